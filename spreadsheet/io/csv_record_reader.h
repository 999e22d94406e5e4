#pragma once
// Reads a delimited text file record by record. A record usually is one line, but a line end
// inside a quoted field belongs to the field: a field opened with a quote at its start (blanks
// before it allowed) runs until its closing quote, across lines. A quote anywhere else is an
// ordinary character, so one stray quote cannot swallow the rest of the file.
// Lines end with LF or CR LF, or with CR alone in files whose first chunk holds no LF.
// Files are read in binary (text mode on Windows stops at byte 0x1A); a UTF-8 byte order mark at
// the start of the file is skipped and remembered; bytes are passed on as they are, valid UTF-8
// or not.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tablarium {

struct CsvRecord {
  std::string_view text;    // without the line end that ends it
  std::uint32_t lines = 1;  // physical lines the record spans
};

// Finds record ends in a byte buffer.
class CsvRecordScanner {
 public:
  explicit CsvRecordScanner(char delimiter = ',', char lineEnd = '\n')
      : delimiter_(delimiter), lineEnd_(lineEnd) {}

  char delimiter() const noexcept { return delimiter_; }
  // '\n' (LF, a CR before it dropped) or '\r' (CR alone).
  void setLineEnd(char lineEnd) noexcept { lineEnd_ = lineEnd; }
  char lineEnd() const noexcept { return lineEnd_; }

  // Takes the record starting at `pos`. Without a line end ending it inside `buf` the record
  // is complete only at the end of the input (`atEnd`); otherwise returns false and leaves
  // `pos` alone. At the end of the input an empty rest gives no record.
  bool next(std::string_view buf, std::size_t& pos, bool atEnd, CsvRecord& record) const;

 private:
  void take(const char* data, std::size_t length, std::uint32_t lines,
            CsvRecord& record) const noexcept;

  char delimiter_;
  char lineEnd_;
};

// The line end of a file from its first bytes: '\r' when they hold no LF and a CR outside quotes,
// else '\n'. `atEnd`: `head` is the whole file.
char detectCsvLineEnd(std::string_view head, char delimiter, bool atEnd) noexcept;

// How much of a file's start refuseUtf16File looks at.
inline constexpr std::size_t kUtf16SampleBytes = std::size_t{64} << 10;

// Whether a file starting with `head` is UTF-16 text: a byte order mark, then code units of text
// in its byte order (surrogates in pairs, also at the end when `whole`, the head being the whole
// file; hardly a control character; a stray last byte not counted), with a NUL byte in one of
// them (every unit below U+0100 has one: ASCII, a line end, an accented Latin letter), or half of
// them in the alphabets below U+2000 other than those whose high byte is a tab or a line end, or
// two or more all of one of those (Devanagari to Gujarati, Malayalam, Sinhala; joiners aside). A
// file in a one-byte code page that happens to start with the bytes FF FE never has a NUL byte,
// a control byte other than a tab or a line end hardly ever, and the same tab or line end after
// each of its characters only when every field is one character long.
bool isUtf16Text(std::string_view head, bool whole) noexcept;

// Refuses a UTF-16 file (isUtf16Text): read as UTF-8 its text would be garbage. `head` is the
// file's start, kUtf16SampleBytes of it or the whole file (`whole`).
void refuseUtf16File(std::string_view head, bool whole, const std::string& utf8Path);

// "Cannot open file: " + path on failure. The stream has no buffer of its own: its readers take
// blocks into theirs.
std::ifstream openBinaryInput(const std::string& utf8Path);
// The same failure for a file read at any offset from several threads.
std::unique_ptr<platform::InputFile> openSharedInput(const std::string& utf8Path);

// Streams the records of a file through chunks of shared, immutable buffers. A record always
// lies inside one chunk; the views handed out stay valid while that chunk is referenced.
class CsvFileReader {
 public:
  using Chunk = std::shared_ptr<const std::string>;

  CsvFileReader(const std::string& utf8Path, char delimiter,
                std::size_t chunkBytes = std::size_t{4} << 20);

  bool next(CsvRecord& record);
  const Chunk& chunk() const { return chunk_; }  // holds the last record returned
  // Whether the file starts with a UTF-8 byte order mark; known once next() was called.
  bool hadByteOrderMark() const noexcept { return byteOrderMark_; }
  // Bytes of the file up to the end of the last record returned, its line end included.
  std::uint64_t consumed() const noexcept { return chunkOffset_ + pos_; }
  std::uint64_t fileSize() const noexcept { return fileSize_; }

 private:
  bool refill();

  std::ifstream in_;
  CsvRecordScanner scanner_;
  std::size_t chunkBytes_;
  Chunk chunk_;
  std::vector<std::shared_ptr<std::string>> buffers_;  // every chunk buffer made, for reuse
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool first_ = true;
  bool byteOrderMark_ = false;
  std::uint64_t chunkOffset_ = 0;  // file offset of the chunk's first byte
  std::uint64_t fileSize_ = 0;
  bool sizeKnown_ = false;  // not for a pipe
};

}  // namespace tablarium
