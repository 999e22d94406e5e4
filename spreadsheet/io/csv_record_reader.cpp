#include "spreadsheet/io/csv_record_reader.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

namespace tablarium {

bool CsvRecordScanner::next(std::string_view buf, std::size_t& pos, bool atEnd,
                            CsvRecord& record) const {
  const char* data = buf.data();
  const std::size_t n = buf.size();
  if (pos >= n) return false;
  const std::size_t start = pos;
  const void* lf = std::memchr(data + start, '\n', n - start);
  const std::size_t lineEnd = lf ? static_cast<const char*>(lf) - data : n;
  if (std::memchr(data + start, '"', lineEnd - start) == nullptr) {
    if (lf == nullptr && !atEnd) return false;
    record.text = std::string_view(data + start, lineEnd - start);
    record.lines = 1;
    pos = lf ? lineEnd + 1 : n;
    return true;
  }

  // Same quote toggling as the field splitter, plus where each quoted run was opened.
  bool quoting = false;
  bool spansLines = false;  // the open quote began a field
  bool atFieldStart = true;
  std::uint32_t lines = 1;
  for (std::size_t i = start; i < n; ++i) {
    const char c = data[i];
    if (quoting) {
      if (c == '"') {
        if (i + 1 < n && data[i + 1] == '"') {
          ++i;
        } else if (i + 1 == n && !atEnd) {
          return false;  // cannot tell a closing quote from a doubled one yet
        } else {
          quoting = false;
        }
      } else if (c == '\n') {
        if (!spansLines) {
          record.text = std::string_view(data + start, i - start);
          record.lines = lines;
          pos = i + 1;
          return true;
        }
        ++lines;
      }
    } else if (c == '"') {
      quoting = true;
      spansLines = atFieldStart;
      atFieldStart = false;
    } else if (c == delimiter_) {
      atFieldStart = true;
    } else if (c == '\n') {
      record.text = std::string_view(data + start, i - start);
      record.lines = lines;
      pos = i + 1;
      return true;
    } else if (c != ' ' && c != '\t') {
      atFieldStart = false;
    }
  }
  if (!atEnd) return false;
  record.text = std::string_view(data + start, n - start);
  record.lines = lines;
  pos = n;
  return true;
}

std::ifstream openBinaryInput(const std::string& utf8Path) {
  std::ifstream in(platform::pathFromUtf8(utf8Path), std::ios::in | std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file: " + utf8Path);
  return in;
}

std::uint64_t countLinesInBuffer(std::string_view bytes) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>('\n');
  std::uint64_t count = 0;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    const std::uint64_t x = word ^ pattern;  // zero bytes where a line feed was
    // High bit set exactly in the zero bytes (no borrow across bytes in this form).
    const std::uint64_t zero = ~(((x & kLow) + kLow) | x | kLow) & kHigh;
    // Sum of the flags in the top byte; no popcount instruction needed.
    count += ((zero >> 7) * kOnes) >> 56;
  }
  for (; i < n; ++i) count += bytes[i] == '\n';
  return count;
}

std::uint64_t countLines(const std::string& utf8Path) {
  std::ifstream in = openBinaryInput(utf8Path);
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t lines = 0;
  char last = '\n';
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    lines += countLinesInBuffer(std::string_view(buffer.data(), got));
    last = buffer[got - 1];
  }
  if (last != '\n') ++lines;
  return lines;
}

CsvFileReader::CsvFileReader(const std::string& utf8Path, char delimiter, std::size_t chunkBytes)
    : in_(openBinaryInput(utf8Path)),
      scanner_(delimiter),
      chunkBytes_(chunkBytes < 16 ? 16 : chunkBytes),
      chunk_(std::make_shared<const std::string>()) {}

bool CsvFileReader::refill() {
  if (eof_) return false;
  const std::string_view rest = std::string_view(*chunk_).substr(pos_);
  // A record longer than a chunk makes the next chunk larger.
  const std::size_t want = rest.size() >= chunkBytes_ / 2 ? rest.size() * 2 : chunkBytes_;
  auto fresh = std::make_shared<std::string>();
  fresh->resize(want);
  std::memcpy(fresh->data(), rest.data(), rest.size());
  std::size_t filled = rest.size();
  while (filled < want && in_) {
    in_.read(fresh->data() + filled, static_cast<std::streamsize>(want - filled));
    filled += static_cast<std::size_t>(in_.gcount());
  }
  if (filled < want) eof_ = true;
  fresh->resize(filled);
  pos_ = 0;
  if (first_) {
    first_ = false;
    if (fresh->size() >= 3 && std::memcmp(fresh->data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  }
  chunk_ = std::move(fresh);
  return true;
}

bool CsvFileReader::next(CsvRecord& record) {
  while (true) {
    if (scanner_.next(*chunk_, pos_, eof_, record)) return true;
    if (eof_) return false;
    refill();
  }
}

}  // namespace tablarium
