#include "spreadsheet/io/csv_record_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "platform/task_pool.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TABLARIUM_CSV_SSE2 1
#endif

namespace tablarium {
namespace {

// Position of the first line end or quote at or after `pos`, or `n`.
std::size_t findLineEndOrQuote(const char* p, std::size_t pos, std::size_t n,
                               char lineEnd) noexcept {
#ifdef TABLARIUM_CSV_SSE2
  const __m128i ends = _mm_set1_epi8(lineEnd);
  const __m128i quote = _mm_set1_epi8('"');
  for (; pos + 16 <= n; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, ends), _mm_cmpeq_epi8(v, quote)));
    if (mask != 0)
      return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; pos < n; ++pos) {
    if (p[pos] == lineEnd || p[pos] == '"') return pos;
  }
  return n;
}

bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

}  // namespace

void CsvRecordScanner::take(const char* data, std::size_t length, std::uint32_t lines,
                            CsvRecord& record) const noexcept {
  // The carriage return of a CR LF line end is no part of the record.
  if (lineEnd_ == '\n' && length > 0 && data[length - 1] == '\r') --length;
  record.text = std::string_view(data, length);
  record.lines = lines;
}

bool CsvRecordScanner::next(std::string_view buf, std::size_t& pos, bool atEnd,
                            CsvRecord& record) const {
  const char* data = buf.data();
  const std::size_t n = buf.size();
  if (pos >= n) return false;
  const std::size_t start = pos;
  const std::size_t hit = findLineEndOrQuote(data, start, n, lineEnd_);
  if (hit == n || data[hit] == lineEnd_) {
    if (hit == n && !atEnd) return false;
    take(data + start, hit - start, 1, record);
    pos = hit == n ? n : hit + 1;
    return true;
  }

  // A quote opens a quoted field only at the field's start (blanks before it allowed); elsewhere
  // it is an ordinary character. Inside quotes a doubled quote is one quote and line ends belong
  // to the field.
  bool quoting = false;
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
      } else if (c == lineEnd_) {
        ++lines;
      }
    } else if (c == lineEnd_) {
      take(data + start, i - start, lines, record);
      pos = i + 1;
      return true;
    } else if (c == delimiter_) {
      atFieldStart = true;
    } else if (c == '"') {
      quoting = atFieldStart;
      atFieldStart = false;
    } else if (!isBlank(c)) {
      atFieldStart = false;
    }
  }
  if (!atEnd) return false;
  take(data + start, n - start, lines, record);
  pos = n;
  return true;
}

char detectCsvLineEnd(std::string_view head, char delimiter, bool atEnd) noexcept {
  // A file with line feeds keeps stray carriage returns in its fields.
  if (head.find('\n') != std::string_view::npos) return '\n';
  bool quoting = false;
  bool atFieldStart = true;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (quoting) {
      if (c == '"') quoting = false;  // a doubled quote reopens at once
      continue;
    }
    if (c == '\r') return i + 1 < head.size() || atEnd ? '\r' : '\n';
    if (c == delimiter) {
      atFieldStart = true;
    } else if (c == '"') {
      quoting = atFieldStart;
      atFieldStart = false;
    } else if (!isBlank(c)) {
      atFieldStart = false;
    }
  }
  return '\n';
}

std::ifstream openBinaryInput(const std::string& utf8Path) {
  const std::filesystem::path path = platform::pathFromUtf8(utf8Path);
  std::error_code ec;
  // A folder opens as a stream on some systems and then reads as empty.
  if (std::filesystem::is_directory(path, ec))
    throw std::runtime_error("Cannot open file: " + utf8Path);
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file: " + utf8Path);
  return in;
}

std::uint64_t countLinesInBuffer(std::string_view bytes) noexcept {
#ifdef TABLARIUM_CSV_SSE2
  // 64 bytes per step: byte compares summed in 8-bit lanes (at most 4 a step), folded before
  // they can overflow.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t lines = 0;
  std::size_t pos = 0;
  const std::size_t n = bytes.size();
  const char* p = bytes.data();
  while (pos + 64 <= n) {
    __m128i sums = _mm_setzero_si128();
    const std::size_t stop = std::min(n - 63, pos + 64 * 63);
    for (; pos < stop; pos += 64) {
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 16 * k));
        sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(v, lf));
      }
    }
    const __m128i wide = _mm_sad_epu8(sums, zero);
    lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(wide)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
  for (; pos < n; ++pos) lines += p[pos] == '\n';
  return lines;
#else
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
#endif
}

namespace {

std::uint64_t countLinesInRange(const std::string& utf8Path, std::uint64_t begin,
                                std::uint64_t end) {
  std::ifstream in = openBinaryInput(utf8Path);
  in.seekg(static_cast<std::streamoff>(begin));
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t lines = 0;
  std::uint64_t left = end - begin;
  while (left > 0 && in) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    lines += countLinesInBuffer(std::string_view(buffer.data(), got));
    left -= got;
  }
  return lines;
}

}  // namespace

std::uint64_t countLines(const std::string& utf8Path, std::uint64_t pieceBytes) {
  std::ifstream in = openBinaryInput(utf8Path);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  if (size == 0) return 0;
  char last = '\n';
  in.seekg(static_cast<std::streamoff>(size - 1));
  in.read(&last, 1);
  in.close();
  // Large files are counted in pieces on the shared pool, each piece through its own stream.
  platform::TaskPool& pool = platform::TaskPool::shared();
  const std::uint64_t pieces = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(size / std::max<std::uint64_t>(pieceBytes, 1),
                                 pool.threadCount() + 1));
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(pieces), 0);
  const std::uint64_t step = (size + pieces - 1) / pieces;
  pool.parallelFor(0, counts.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::uint64_t begin = step * i;
      counts[i] = countLinesInRange(utf8Path, begin, std::min(size, begin + step));
    }
  });
  std::uint64_t lines = last != '\n' ? 1 : 0;
  for (const std::uint64_t c : counts) lines += c;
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
  // A buffer nobody holds any more is filled again: fresh memory costs page faults and zeroing.
  std::shared_ptr<std::string> fresh;
  for (const auto& buffer : buffers_) {
    if (buffer.use_count() == 1 && buffer->capacity() >= want) {
      fresh = buffer;
      break;
    }
  }
  if (!fresh) {
    std::erase_if(buffers_,
                  [](const std::shared_ptr<std::string>& b) { return b.use_count() == 1; });
    fresh = std::make_shared<std::string>();
    buffers_.push_back(fresh);
  }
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
    if (fresh->size() >= 3 && std::memcmp(fresh->data(), "\xEF\xBB\xBF", 3) == 0) {
      pos_ = 3;
      byteOrderMark_ = true;
    }
    scanner_.setLineEnd(
        detectCsvLineEnd(std::string_view(*fresh).substr(pos_), scanner_.delimiter(), eof_));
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
