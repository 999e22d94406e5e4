/*
 * Checks case folding and the text lookups built on it, using small columns built by each test.
 * ARTIndex reduces every non-empty text to a 64-bit key and answers with rows by key; its byte
 * form is compared with fixed bytes and fed damaged ones. MTreeIndex is built over a slice of a
 * column, given as cell values or as ColumnTexts, and numbers its rows from a base passed to
 * build. ColumnTexts has to read back the same text for a row whether or not repeats are stored
 * once. An index is built or deserialized before it is queried, and building again replaces its
 * content.
 */
#include <gtest/gtest.h>

#include <string>

#include "index_test_util.h"
#include "platform/log.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/text_keys/sorted_array_text_index.h"
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"

namespace tablarium {
namespace {

using index_test::bytes;
using index_test::texts;

// Folding looks at one code point at a time, with no regard to its neighbours. The result may
// differ in length from the input: İ goes from two bytes to three, and the single invalid byte FF
// becomes the three bytes of U+FFFD.
TEST(TextFold, FoldsEachCodePointAlone) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ApPle", "apple"},
      {"\xC3\x89"
       "cole",
       "\xC3\xA9"
       "cole"},                                  // É -> é
      {"\xC4\xB0", "i\xCC\x87"},                 // İ -> i + combining dot
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x83"},  // ΟΣ -> οσ, no final form
      {"\xC3\x9F", "\xC3\x9F"},                  // ß has no lower-case change
      {"a\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},  // invalid byte -> U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(foldCase(c.in), c.out) << c.in;
  // Prefix lookups need fold(a + b) == fold(a) + fold(b), which the final-sigma rule breaks.
  EXPECT_EQ(foldCase("\xCE\x9F\xCE\xA3"
                     "A"),
            foldCase("\xCE\x9F\xCE\xA3") + foldCase("A"));
}

// The second argument is text that is already folded, only the first is folded during the
// comparison. Byte lengths cannot decide early: the Kelvin sign takes three bytes but equals the
// one-byte k.
TEST(TextFold, FoldedComparisonsMatchFoldingFirst) {
  struct Case {
    const char* text;
    const char* folded;
    bool equals, startsWith;
  };
  const Case cases[] = {
      {"K", "k", true, true},
      {"\xE2\x84\xAA", "k", true, true},  // the Kelvin sign folds to ASCII k
      {"\xE2\x84\xAA"
       "a",
       "ka", true, true},
      {"Ka", "k", false, true},
      {"K", "ka", false, false},
      {"abc", "abd", false, false},
      {"\xC3\x89"
       "cole",
       "\xC3\xA9"
       "cole",
       true, true},
      {"x\xC3\x89", "x", false, true},
      {"", "", true, true},
  };
  // One buffer serves every case, so what an earlier call left in it must not affect a later
  // answer.
  std::string scratch;
  for (const auto& c : cases) {
    EXPECT_EQ(foldedEquals(c.text, c.folded, scratch), c.equals) << c.text;
    EXPECT_EQ(foldedStartsWith(c.text, c.folded, scratch), c.startsWith) << c.text;
    EXPECT_EQ(foldCase(c.text) == c.folded, c.equals) << c.text;  // the table itself is right
  }
}

// The key holds three UTF-16 units of the folded text above 16 zero bits: the first, the second,
// and the one at index n/2 of n units. For apricot n is 7, so the third is unit 3, the i, giving
// 0061 0070 0069. With fewer than three units the places left over are FFFF, as for "A". Texts
// that share these units share a key, so a key match alone does not prove equal texts.
TEST(ARTIndexKey, UnitsOfTheFoldedText) {
  struct Case {
    const char* text;
    std::uint64_t key;
  };
  const Case cases[] = {
      {"abc", 0x0061006200620000ULL},
      {"abcd", 0x0061006200630000ULL},
      {"ab", 0x00610062FFFF0000ULL},
      {"A", 0x0061FFFFFFFF0000ULL},
      {"", ARTIndex::kEmptyTextKey},
      {"Apple", 0x0061007000700000ULL},
      {"APPLE", 0x0061007000700000ULL},
      {"apricot", 0x0061007000690000ULL},
      {"\xC3\x89t\xC3\xA9", 0x00E9007400740000ULL},  // Été: é t t
      {"\xF0\x9D\x92\xB3x", 0xD835DCB3DCB30000ULL},  // 𝒳x: a surrogate pair, then x
  };
  for (const auto& c : cases) EXPECT_EQ(ARTIndex::makeKey(c.text), c.key) << c.text;
}

TEST(ARTIndex, CandidatesByKeyAndByFirstCharacter) {
  ARTIndex index;
  index.build(texts({"Apple", "apricot", nullptr, "ap", "APPLE", "b", "", "\xC3\xA9t\xC3\xA9"}));
  ASSERT_EQ(index.size(), 6u);  // empty cells and empty texts are not indexed
  // The order in which rows come back is not part of what is checked, so they are sorted before
  // comparing.
  const auto sorted = [](IndexRows r) {
    std::sort(r.begin(), r.end());
    return r;
  };
  // A one-byte query selects by first character and gets every text starting with a. The two-byte
  // query below goes by its whole key, 0061 0070 FFFF, which only the text "ap" has.
  EXPECT_EQ(sorted(index.findCandidates("a")), (IndexRows{0, 1, 3, 4}));
  EXPECT_EQ(sorted(index.findCandidates("ap")), (IndexRows{3}));
  EXPECT_EQ(sorted(index.findExact("aPPle")), (IndexRows{0, 4}));
  // Being two bytes long, this query is looked up by key: 00E9 FFFF FFFF does not equal the 00E9
  // 0074 0074 of row 7. The prefix lookup further down does find that row.
  EXPECT_EQ(sorted(index.findCandidates("\xC3\xA9")), IndexRows{});  // é is one unit, two bytes
  // A contained piece cannot be narrowed by these keys, so every indexed row is a candidate even
  // though no text holds zz. An empty query gives none.
  EXPECT_EQ(index.findContaining("zz").size(), 6u);
  EXPECT_TRUE(index.findContaining("").empty());
  // The prefix range covers every text that starts with the prefix.
  EXPECT_EQ(sorted(index.findPrefixCandidates("AP")), (IndexRows{0, 1, 3, 4}));
  EXPECT_EQ(sorted(index.findPrefixCandidates("\xC3\x89")), (IndexRows{7}));
  EXPECT_EQ(sorted(index.findPrefixCandidates("b")), (IndexRows{5}));

  // Building again replaces what the index held.
  index.build(texts({"b", "Apple"}));
  // Equality with an index built once shows that nothing of the first, larger build remains.
  ARTIndex fresh;
  fresh.build(texts({"b", "Apple"}));
  EXPECT_EQ(index, fresh);
  EXPECT_EQ(index.findExact("apple"), (IndexRows{1}));
}

TEST(ARTIndexPayload, GoldenBytesAndRoundTrip) {
  ARTIndex index;
  index.build(texts({"b", "Apple"}));
  // Little-endian layout: four magic bytes, a four-byte version, an eight-byte count, then all
  // keys in ascending order, then all row numbers in the order of their keys. Apple sorts before
  // b, so its row 1 is written before row 0.
  const IndexBytes expected =
      bytes({0x00, 0x54, 0x52, 0x41, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
             // keys: apple, b
             0, 0, 0x70, 0, 0x70, 0, 0x61, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x62, 0,
             // rows
             1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(index.serialize(), expected);
  ARTIndex back;
  back.deserialize(expected);
  EXPECT_EQ(back, index);

  ARTIndex none;
  none.build(texts({nullptr}));
  // An index without entries is still written, as the header alone: 4 + 4 + 8 bytes.
  EXPECT_EQ(none.serialize().size(), 16u);
}

TEST(ARTIndexPayload, MalformedPayloadsFailAndChangeNothing) {
  ARTIndex good;
  good.build(texts({"x", "y"}));
  // Two entries make 48 bytes: the header up to 15, keys at 16 to 31, rows at 32 to 47. The cuts
  // and edits below depend on these offsets; keeping 15 bytes breaks the header, keeping 40 loses
  // the second row number.
  const IndexBytes valid = good.serialize();
  struct Case {
    IndexBytes data;
    const char* message;
  };
  std::vector<Case> cases = {
      {IndexBytes(valid.begin(), valid.begin() + 15), "Invalid ART index data: too short"},
      {bytes({1, 0x54, 0x52, 0x41, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Invalid ART index data: bad magic number"},
      {bytes({0, 0x54, 0x52, 0x41, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Unsupported ART index version"},
      // A count of 2^64 - 1 must not be reserved.
      {bytes({0, 0x54, 0x52, 0x41, 1, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}),
       "Invalid ART index data: truncated keys"},
      {IndexBytes(valid.begin(), valid.begin() + 40), "Invalid ART index data: truncated rows"},
  };
  IndexBytes trailing = valid;
  trailing.push_back(0);
  cases.push_back({trailing, "Invalid ART index data: trailing bytes"});
  IndexBytes unsorted = valid;
  // Swaps the two eight-byte keys, so the key of y comes before that of x while the length stays
  // right. Only the order check can reject this.
  std::swap_ranges(unsorted.begin() + 16, unsorted.begin() + 24, unsorted.begin() + 24);
  cases.push_back({unsorted, "Invalid ART index data: keys out of order"});
  IndexBytes wideRow = valid;
  wideRow[32 + 4] = 1;  // row 2^32: beyond any row the store numbers
  cases.push_back({wideRow, "Invalid ART index data: row out of range"});

  for (const auto& c : cases) {
    // Each case starts from a filled index, so a failed read that had already cleared or replaced
    // part of it would show in the comparison after the catch.
    ARTIndex index = good;
    try {
      index.deserialize(c.data);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const SpreadsheetException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(index, good) << c.message;
  }
}

TEST(MTreeIndex, ChunkLookupsAreCaseInsensitive) {
  auto column = std::make_shared<const ColumnValues>(
      ColumnValues{CellValue("Apple"), CellValue("apple"), CellValue(), CellValue("APPLE"),
                   CellValue(3.0), CellValue(true), CellValue("apricot"), CellValue("")});
  MTreeIndex chunk;
  // Takes all eight values from value 0 on and numbers them from row 128, so the APPLE at value 3
  // is reported as row 131.
  chunk.build(column, 0, column->size(), 128);
  EXPECT_EQ(chunk.entryCount(), 4u);
  EXPECT_EQ(chunk.leaves().size(), 1u);
  EXPECT_EQ(chunk.hashRanges().size(), 1u);
  EXPECT_EQ(chunk.searchExact("aPPle"), (IndexRows{128, 129, 131}));
  EXPECT_EQ(chunk.searchExact("3"), IndexRows{});  // numbers are not indexed
  EXPECT_EQ(chunk.searchPrefix("AP"), (IndexRows{128, 129, 131, 134}));
  EXPECT_EQ(chunk.searchPrefix(""), IndexRows{});
  EXPECT_EQ(chunk.searchExact(""), IndexRows{});
}

// The duplicate report shows cell texts: the general log switch alone does not print it.
TEST(MTreeIndex, DuplicateReportNeedsTheValueSwitch) {
  auto column = std::make_shared<const ColumnValues>(texts({"secret", "secret", "other"}));
  const auto linesWithText = [&](bool valueSwitch) {
    platform::ScopedLogCapture capture(/*enable=*/true);
    platform::setValueLogEnabled(valueSwitch);
    MTreeIndex chunk;
    chunk.build(column, 0, column->size(), 0);
    // The switch lives outside this test, so it is turned off again and does not stay on for tests
    // that run later.
    platform::setValueLogEnabled(false);
    std::size_t n = 0;
    for (const std::string& line : capture.lines()) n += line.find("secret") != std::string::npos;
    return n;
  };
  EXPECT_EQ(linesWithText(false), 0u);
  // The text occurs in two cells but is reported on a single line.
  EXPECT_EQ(linesWithText(true), 1u);
}

TEST(MTreeIndex, HashCollisionsAreToldApartByText) {
  // The premise of the test: should the hash function change so that these two words no longer
  // collide, this stops the test instead of letting it pass without a collision.
  ASSERT_EQ(MTreeIndex::hashText("costarring"), MTreeIndex::hashText("liquid"));
  auto column = std::make_shared<const ColumnValues>(texts({"liquid", "costarring", "Liquid"}));
  MTreeIndex chunk;
  chunk.build(column, 0, 3, 0);
  EXPECT_EQ(chunk.searchExact("LIQUID"), (IndexRows{0, 2}));
  EXPECT_EQ(chunk.searchExact("costarring"), (IndexRows{1}));
}

TEST(ColumnTexts, EachRowKeepsItsTextAndOtherCellsHoldNone) {
  const ColumnValues values{CellValue("short"),
                            CellValue(2.5),
                            CellValue(),
                            CellValue(""),
                            CellValue("a text longer than the inline capacity of a cell"),
                            CellValue(true),
                            CellValue("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0")};
  const ColumnTexts texts(values);
  ASSERT_EQ(texts.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A number, an empty cell and an empty text all read as an empty view, so the view alone
    // cannot tell them apart.
    EXPECT_EQ(texts.at(i), values[i].isText() ? values[i].textView() : std::string_view()) << i;
  }
  EXPECT_EQ(texts.at(values.size()), std::string_view());

  // A chunk's own rows only, clamped to the column.
  struct Slice {
    std::size_t first, count, size;
  };
  // The column has seven values: starting at 4 and asking for 10 leaves 3, and starting at 7 or 9
  // leaves none. Positions in a part count from its own first value.
  for (const Slice s :
       {Slice{0, 7, 7}, Slice{2, 3, 3}, Slice{4, 10, 3}, Slice{7, 1, 0}, Slice{9, 2, 0}}) {
    const ColumnTexts part(values, s.first, s.count);
    ASSERT_EQ(part.size(), s.size) << s.first << "+" << s.count;
    for (std::size_t i = 0; i < s.size; ++i) {
      const CellValue& v = values[s.first + i];
      EXPECT_EQ(part.at(i), v.isText() ? v.textView() : std::string_view()) << s.first + i;
    }
  }
}

// A column of repeats keeps each distinct text once; chunks over it answer as over the column.
TEST(ColumnTexts, DistinctTextsServeEveryRow) {
  ColumnValues repeated;
  // Every third cell holds no text; the other 200 rows share just two texts, so storing each once
  // saves much.
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0) {
      repeated.emplace_back(i % 2 ? CellValue() : CellValue(1.5));
    } else {
      repeated.emplace_back(i % 2 ? "Krak\xC3\xB3w, Ma\xC5\x82opolska" : "PARIS");
    }
  }
  const auto whole = std::make_shared<const ColumnTexts>(repeated);
  const auto shared = ColumnTexts::distinctOf(whole);
  ASSERT_NE(shared, whole);
  EXPECT_LT(shared->memoryBytes() * 2, whole->memoryBytes());
  ASSERT_EQ(shared->size(), repeated.size());
  // Runs one past the last row on purpose, to compare the answer beyond the end as well.
  for (std::size_t i = 0; i <= repeated.size(); ++i) EXPECT_EQ(shared->at(i), whole->at(i)) << i;

  MTreeIndex chunk;
  // The first value and the base row are both 64, so the rows found equal positions in the whole
  // column and can be computed directly below.
  chunk.build(shared, 64, 64, 64);
  IndexRows paris;
  for (std::uint64_t r = 64; r < 128; ++r) {
    if (r % 3 != 0 && r % 2 == 0) paris.push_back(r);
  }
  EXPECT_EQ(chunk.searchExact("paris"), paris);
  EXPECT_EQ(chunk.searchPrefix("pa"), paris);

  // Without repeats, and for nothing, the texts stay as they are.
  const auto distinct = std::make_shared<const ColumnTexts>(texts({"one", "two", "three"}));
  // The same pointer comes back, not an equal copy.
  EXPECT_EQ(ColumnTexts::distinctOf(distinct), distinct);
  EXPECT_EQ(ColumnTexts::distinctOf(nullptr), nullptr);
}

// Text numbers take one, two or three bytes a row by the count of distinct texts (four past
// 2^24 of them); every row still reads back its own text, the numbers past the narrower widths
// included.
TEST(ColumnTexts, DistinctTextNumbersOfEveryWidth) {
  for (const std::size_t distinctCount : {3u, 300u, 70000u}) {
    ColumnValues column;
    for (std::size_t i = 0; i < 3 * distinctCount; ++i) {
      column.emplace_back("city number " + std::to_string((i * 7) % distinctCount));
    }
    const auto whole = std::make_shared<const ColumnTexts>(column);
    const auto shared = ColumnTexts::distinctOf(whole);
    ASSERT_NE(shared, whole) << distinctCount;
    EXPECT_LT(shared->memoryBytes(), whole->memoryBytes()) << distinctCount;
    ASSERT_EQ(shared->size(), column.size());
    for (std::size_t i = 0; i < column.size(); ++i) {
      ASSERT_EQ(shared->at(i), column[i].textView()) << distinctCount << " row " << i;
    }
  }
}

TEST(MTreeIndex, OutlivesTheCallersColumn) {
  MTreeIndex chunk;
  {
    auto column = std::make_shared<ColumnValues>(
        texts({"a long text that lives in a shared buffer", "second"}));
    // Covers one value, the one at position 1, and numbers it row 10.
    chunk.build(column, 1, 1, 10);
  }  // the caller's handle is gone; the chunk still owns the cells
  EXPECT_EQ(chunk.searchExact("SECOND"), (IndexRows{10}));  // the chunk starts at value 1
  EXPECT_EQ(chunk.searchPrefix("sec"), (IndexRows{10}));
  // Value 0 lies outside the chunk's slice, so it is not found although it is in the column the
  // chunk was built from.
  EXPECT_EQ(chunk.searchExact("a long text that lives in a shared buffer"), IndexRows{});
}

}  // namespace
}  // namespace tablarium
