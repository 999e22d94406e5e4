#include "spreadsheet/io/csv_record_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/task_pool.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/io/csv_text.h"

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
  if (std::filesystem::is_directory(path, ec)) throw FileException("Cannot open file: " + utf8Path);
  std::ifstream in;
  // Block reads go to the file directly either way; its own buffer would only be allocated.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(path, std::ios::in | std::ios::binary);
  if (!in) throw FileException("Cannot open file: " + utf8Path);
  return in;
}

std::unique_ptr<platform::InputFile> openSharedInput(const std::string& utf8Path) {
  const std::filesystem::path path = platform::pathFromUtf8(utf8Path);
  try {
    return std::make_unique<platform::InputFile>(path);
  } catch (const std::system_error&) {
    throw FileException("Cannot open file: " + utf8Path);
  }
}

bool isUtf16Text(std::string_view head, bool whole) noexcept {
  if (!startsWithUtf16Mark(head)) return false;
  if (head.size() > kUtf16SampleBytes) {
    head = head.substr(0, kUtf16SampleBytes);
    whole = false;
  }
  const bool little = head[0] == '\xFF';
  const std::string_view body = head.substr(2);
  if (body.empty()) return true;  // the mark alone: an empty UTF-16 file
  // A stray last byte (an odd length) leaves the units before it UTF-16 text.
  const std::size_t units = body.size() / 2;
  if (units == 0) return false;
  std::size_t zeroByte = 0;
  std::size_t alphabetic = 0;
  // Units of the scripts whose high byte is a tab, a line feed or a carriage return, and the
  // joiners written between their letters.
  std::size_t spaced[3] = {};
  std::size_t joiners = 0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < units; ++i) {
    const auto lo = static_cast<unsigned char>(body[2 * i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(body[2 * i + (little ? 1 : 0)]);
    const unsigned unit = (unsigned{hi} << 8) | lo;
    // A code-page text has no control byte besides a tab or a line end, where the alphabets
    // below U+2000 (Latin to Cyrillic, Hebrew, Arabic, ...) put one in every unit.
    if (hi != 0 && hi < 0x20 && hi != '\t' && hi != '\n' && hi != '\r') ++alphabetic;
    // No one-byte code page (nor UTF-8 text) has a NUL byte; UTF-16 has one in every unit
    // below U+0100 and in many others.
    if (hi == 0 || lo == 0) ++zeroByte;
    if (hi == '\t') ++spaced[0];
    if (hi == '\n') ++spaced[1];
    if (hi == '\r') ++spaced[2];
    if (unit >= 0x200B && unit <= 0x200D) ++joiners;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs a low one next, unless the sample ends first; at the end of the
      // whole file it is a broken pair.
      if (i + 1 == units) {
        if (whole) ++bad;
        break;
      }
      const auto nextHi = static_cast<unsigned char>(body[2 * (i + 1) + (little ? 1 : 0)]);
      if (nextHi >= 0xDC && nextHi <= 0xDF) {
        ++i;
      } else {
        ++bad;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      ++bad;
    } else if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') {
      ++bad;
    }
  }
  // Read in a code page, text of one of those scripts puts the same tab or line end after every
  // character: a code-page file does that only when every field is one character long.
  const std::size_t oneScript = std::max({spaced[0], spaced[1], spaced[2]});
  const bool spacedScript = oneScript >= 2 && oneScript + joiners == units;
  // A stray control character or broken pair in a long text still leaves it UTF-16.
  return (zeroByte > 0 || alphabetic * 2 >= units || spacedScript) && bad * 64 <= units;
}

void refuseUtf16File(std::string_view head, bool whole, const std::string& utf8Path) {
  if (!isUtf16Text(head, whole)) return;
  std::string name = utf8Path;
  try {
    name = platform::pathToUtf8(platform::pathFromUtf8(utf8Path).filename());
  } catch (const std::exception&) {
    // The whole text as given names the file as well.
  }
  throw InvalidFormatException(name + " is UTF-16; save it as UTF-8 and open it again");
}

CsvFileReader::CsvFileReader(const std::string& utf8Path, char delimiter, std::size_t chunkBytes)
    : in_(openBinaryInput(utf8Path)),
      scanner_(delimiter),
      chunkBytes_(chunkBytes < 16 ? 16 : chunkBytes),
      chunk_(std::make_shared<const std::string>()) {
  in_.seekg(0, std::ios::end);
  const std::streamoff size = in_.tellg();
  fileSize_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  sizeKnown_ = size >= 0;
  in_.seekg(0, std::ios::beg);
  std::string head(kUtf16SampleBytes, '\0');
  in_.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in_.gcount()));
  refuseUtf16File(head, head.size() < kUtf16SampleBytes || (sizeKnown_ && fileSize_ == head.size()),
                  utf8Path);
  in_.clear();
  in_.seekg(0, std::ios::beg);
}

bool CsvFileReader::refill() {
  if (eof_) return false;
  const std::string_view rest = std::string_view(*chunk_).substr(pos_);
  // A record longer than a chunk makes the next chunk larger.
  std::size_t want = rest.size() >= chunkBytes_ / 2 ? rest.size() * 2 : chunkBytes_;
  // A small file takes a buffer of its size (one byte more to see its end), not a whole chunk.
  if (sizeKnown_) {
    const std::uint64_t read = chunkOffset_ + chunk_->size();
    const std::uint64_t left = fileSize_ > read ? fileSize_ - read : 0;
    if (left < want - rest.size()) want = rest.size() + static_cast<std::size_t>(left) + 1;
  }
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
  chunkOffset_ += pos_;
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
