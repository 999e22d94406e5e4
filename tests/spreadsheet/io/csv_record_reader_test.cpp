/*
 * Pins how CSV bytes are cut into records: where a record ends, which raw text it keeps and how
 * many lines it spans. scanAll runs the scanner over a whole buffer, readFile pulls a file through
 * the reader in chunks, and both copy into Rec so that results compare as plain values.
 * Hand-written cases fix what the scan returns; the random test then takes that scan as the
 * reference for the file reader. The remaining tests deal with partial input, byte order marks,
 * raw bytes and files that cannot be opened.
 */
#include "spreadsheet/io/csv_record_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io_test_util.h"

namespace tablarium {
namespace {

// Owns its text, so a result outlives the one CsvRecord that the loops below reuse for each call.
struct Rec {
  std::string text;
  std::uint32_t lines;
  friend bool operator==(const Rec&, const Rec&) = default;
};

// PrintToString escapes line ends and quotes, which keeps a failed comparison readable.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "{" << ::testing::PrintToString(r.text) << ", " << r.lines << "}";
}

// Passing true to next says that no more bytes follow, so a last record without a line end is
// still delivered: "last" gives one record. The line end is detected from the same bytes before
// the scan starts, because a CR ends records in some inputs and is data in others.
std::vector<Rec> scanAll(std::string_view bytes, char delimiter = ',') {
  CsvRecordScanner scanner(delimiter, detectCsvLineEnd(bytes, delimiter, true));
  std::vector<Rec> out;
  std::size_t pos = 0;
  CsvRecord r;
  while (scanner.next(bytes, pos, true, r)) out.push_back({std::string(r.text), r.lines});
  return out;
}

std::vector<Rec> readFile(const std::string& path, std::size_t chunk, char delimiter = ',') {
  CsvFileReader reader(path, delimiter, chunk);
  std::vector<Rec> out;
  CsvRecord r;
  while (reader.next(r)) out.push_back({std::string(r.text), r.lines});
  return out;
}

TEST(CsvRecords, RecordsNotLines) {
  struct Case {
    std::string bytes;
    // The text leaves out the line end that closes the record but keeps those inside quotes, and
    // the count is one plus the line ends kept. The quoted x, y, z case holds two CR LF pairs,
    // hence 3.
    std::vector<Rec> records;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {{"", 1}}},
      {"a,b\nc,d\n", {{"a,b", 1}, {"c,d", 1}}},
      {"last", {{"last", 1}}},
      {"a\n\nb\n", {{"a", 1}, {"", 1}, {"b", 1}}},
      {"a,b\r\nc\r\n", {{"a,b", 1}, {"c", 1}}},
      // CR alone ends lines in a file without line feeds; elsewhere it is a character.
      {"a,b\rc,d\r\r", {{"a,b", 1}, {"c,d", 1}, {"", 1}}},
      {"\"x\ry\",b\rz", {{"\"x\ry\",b", 2}, {"z", 1}}},
      {"a\rb\nc\n", {{"a\rb", 1}, {"c", 1}}},
      // A line feed inside a quoted field belongs to the field.
      {"a,\"x\ny\",b\nnext\n", {{"a,\"x\ny\",b", 2}, {"next", 1}}},
      {"a,\"x\r\ny\r\nz\"\r\nnext", {{"a,\"x\r\ny\r\nz\"", 3}, {"next", 1}}},
      {"a, \"blank before\nquote\"\n", {{"a, \"blank before\nquote\"", 2}}},
      {"\"\"\"a\"\"\nb\"\nz\n", {{"\"\"\"a\"\"\nb\"", 2}, {"z", 1}}},
      {"\"a,\"\"b\"\",\nc\",d\n", {{"\"a,\"\"b\"\",\nc\",d", 2}}},
      // A quote in the middle of a field is an ordinary character.
      {"a,5\" screen,b\nc,d\n", {{"a,5\" screen,b", 1}, {"c,d", 1}}},
      {"x\"y\nz\n", {{"x\"y", 1}, {"z", 1}}},
      {"37\u00b036'37.8\"N,\"a\nb\"\n", {{"37\u00b036'37.8\"N,\"a\nb\"", 2}}},
      // An open quote at a field start runs to the end of the input.
      {"\"open\nrest\n", {{"\"open\nrest\n", 3}}},
      {"a;\"b;\nc\";d\n", {{"a;\"b;\nc\";d", 2}}},
  };
  for (const Case& c : cases) {
    // A semicolon anywhere in the bytes switches the whole case to that delimiter, so a comma case
    // must not contain one as data.
    const char delimiter = c.bytes.find(';') != std::string::npos ? ';' : ',';
    EXPECT_EQ(scanAll(c.bytes, delimiter), c.records) << ::testing::PrintToString(c.bytes);
  }
}

TEST(CsvRecords, IncompleteRecordWaitsForMoreInput) {
  CsvRecordScanner scanner(',');
  CsvRecord r;
  std::size_t pos = 0;
  // With false as the third argument more bytes may follow, so a record whose end is not visible
  // is held back. The three refused calls share pos, which must stay at 0 so that the record can
  // be tried again from its first byte.
  EXPECT_FALSE(scanner.next("abc", pos, false, r));
  EXPECT_FALSE(scanner.next("\"a\nb", pos, false, r));
  EXPECT_FALSE(scanner.next("\"ab\"", pos, false, r));  // closing or doubled quote: unknown yet
  EXPECT_EQ(pos, 0u);
  // The line feed settles the question: the quote before it was the closing one.
  ASSERT_TRUE(scanner.next("\"ab\"\n", pos, false, r));
  EXPECT_EQ(r.text, "\"ab\"");
}

TEST(CsvRecords, FileReaderMatchesWholeBufferAtEveryChunkSize) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Lone and doubled quotes, CR LF and a two-byte character are included because a chunk boundary
  // can split them or leave their meaning open.
  const std::string pieces[] = {"abc", ",", "\n", "\"", "\"\"", "\r\n", "x y", ";", "\xC3\xA9"};
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += pieces[rng() % std::size(pieces)];
  bytes += "\nend\n";
  testing::ScratchDir dir;
  const std::string path = dir.write("mixed.csv", bytes);
  const std::vector<Rec> expected = scanAll(bytes);
  // Quotes can swallow many line feeds into one record; this floor ensures that enough records
  // remain to compare.
  ASSERT_GT(expected.size(), 100u);
  // A piece has at most three bytes, so the file stays near 9000 at most: a chunk of 1 << 20 holds
  // all of it, while 16 and 17 cut it at many different places.
  for (const std::size_t chunk : {16u, 17u, 61u, 256u, 4096u, 1u << 20}) {
    EXPECT_EQ(readFile(path, chunk), expected) << "chunk " << chunk;
  }
}

TEST(CsvRecords, ByteOrderMarkSkippedOnlyAtTheStart) {
  testing::ScratchDir dir;
  // The second mark takes bytes 13 to 15, so the first 16 bytes end exactly behind it.
  const std::string path = dir.write("bom.csv", "\xEF\xBB\xBFid,name\n1,\xEF\xBB\xBFx\n");
  EXPECT_EQ(readFile(path, 16), (std::vector<Rec>{{"id,name", 1}, {"1,\xEF\xBB\xBFx", 1}}));
}

TEST(CsvRecords, BinaryModeKeepsEveryByte) {
  // Text mode on Windows would stop at 0x1A and turn CRLF into LF.
  testing::ScratchDir dir;
  // The explicit length 3 keeps the leading NUL; built from the bare literal, the string would be
  // empty.
  const std::string bytes = std::string("a\x1A,b\r\n") + std::string("\0c\n", 3) + "\xFF\xFE\n";
  const std::string path = dir.write("binary.csv", bytes);
  EXPECT_EQ(readFile(path, 1 << 20),
            (std::vector<Rec>{{"a\x1A,b", 1}, {std::string("\0c", 2), 1}, {"\xFF\xFE", 1}}));
}

// A byte order mark makes a file UTF-16 only when the bytes after it read as UTF-16 text; the
// file reader refuses exactly those.
TEST(CsvRecords, Utf16MarkCountsOnlyBeforeUtf16Text) {
  using namespace std::string_literals;
  const std::string longAscii = [] {
    std::string s = "\xFF\xFE";
    // The s suffix keeps the NUL, so each round adds two bytes and the text reaches 80002 with its
    // mark.
    for (int i = 0; i < 40000; ++i) s += "a\0"s;
    return s;
  }();
  struct Case {
    const char* name;
    std::string bytes;
    // False marks a sample cut from a longer text: a high surrogate at its end may have its
    // partner behind the cut.
    bool whole;
    // Expected from isUtf16Text, and for whole inputs also whether the reader's constructor
    // throws.
    bool utf16;
  };
  // A mark before the letter a needs a literal of its own, since \xFEa would be read as one
  // escape. Literals with NUL bytes carry the s suffix, or they would end at the first NUL.
  const std::vector<Case> cases = {
      {"no mark", "a,b\n", true, false},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "a\n",
       true, false},
      {"mark alone", "\xFF\xFE", true, true},
      {"little endian",
       "\xFF\xFE"
       "a\0,\0b\0\n\0"s,
       true, true},
      {"big endian",
       "\xFE\xFF"
       "\0a\0,\0b\0\n"s,
       true, true},
      {"little endian, no ASCII but a line end", "\xFF\xFE\x2D\x4E\x3D\xD8\x00\xDE\x0A\x00"s, true,
       true},
      {"a stray last byte",
       "\xFF\xFE"
       "a\0,\0b"s,
       true, true},
      {"no ASCII: Cyrillic", "\xFF\xFE\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04"s, true,
       true},
      {"no ASCII, big endian, a stray last byte", "\xFE\xFF\x04\x1F\x04\x40\x04\x38\x0A"s, true,
       true},
      {"odd length of a cut sample",
       "\xFF\xFE"
       "a\0,\0b"s,
       false, true},
      {"high surrogate cut by the sample",
       "\xFF\xFE"
       "a\0\x3D\xD8"s,
       false, true},
      {"unpaired low surrogate",
       "\xFF\xFE"
       "a\0\x00\xDE"s,
       true, false},
      {"unpaired high surrogate",
       "\xFF\xFE"
       "\x3D\xD8"
       "a\0"s,
       true, false},
      {"control characters",
       "\xFF\xFE"
       "a\0\x01\0"s,
       true, false},
      {"UTF-32 little endian",
       "\xFF\xFE\0\0"
       "a\0\0\0"s,
       true, false},
      {"bytes not UTF-8 after a mark", "\xFF\xFE\xFD", true, false},
      {"the same saved with a line end", "\xFF\xFE\xFD\n", true, false},
      {"one-byte code page",
       "\xFF\xFE"
       "ab,cd\n",
       true, false},
      {"one-byte code page, big endian",
       "\xFE\xFF"
       "hello,1\n",
       true, false},
      {"one-byte code page, the mark and a line end", "\xFF\xFE\n", true, false},
      {"one-byte code page with an end-of-file byte",
       "\xFF\xFE"
       "abc\x1A,d\n",
       true, false},
      {"long ASCII past the sample", longAscii, true, true},
  };
  testing::ScratchDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(isUtf16Text(c.bytes, c.whole), c.utf16) << c.name;
    // On disk a cut sample would simply be a complete file, so only whole inputs go to the reader.
    if (!c.whole) continue;
    const std::string path = dir.write("mark.csv", c.bytes);
    try {
      CsvFileReader reader(path, ',');
      // Reached only if the constructor did not throw; no record has to be read for the refusal.
      EXPECT_FALSE(c.utf16) << c.name;
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.utf16) << c.name;
      EXPECT_EQ(std::string(e.what()), "mark.csv is UTF-16; save it as UTF-8 and open it again");
    }
  }
}

TEST(CsvRecords, MissingFileFailsWithItsName) {
  try {
    CsvFileReader reader("/no/such/dir/file.csv", ',');
    // FAIL by default records the failure and returns from the test instead of throwing, so the
    // handler below does not see it.
    FAIL() << "expected a failure";
  } catch (const std::exception& e) {
    // This message carries the full path, whereas the UTF-16 one gives only the file name.
    EXPECT_EQ(std::string(e.what()), "Cannot open file: /no/such/dir/file.csv");
  }
}

}  // namespace
}  // namespace tablarium
