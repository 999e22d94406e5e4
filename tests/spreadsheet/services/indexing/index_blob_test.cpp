/*
 * Pins the stored byte form of a column index set and checks how the manager builds, searches,
 * installs and moves columns. The blob tests write a set, read it back, and feed the reader
 * damaged and older input. Damaged input must leave the target as it was, while older entries load
 * with their type and a dirty mark in place of an index. The manager tests further down work on
 * sets in memory and look at the separate maps for text, ranges and chunk lists.
 */
#include <gtest/gtest.h>

#include "index_test_util.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"

namespace tablarium {
namespace {

using index_test::bytes;
using index_test::concat;
using index_test::texts;

// The blob of: column 0 boolean (true, false), column 2 type 0 (nothing), column 5 an empty text
// column.
const IndexBytes kGolden = bytes({
    2, 0,    0,    0,    3,                    // version, three entries
    0, 0,    0,    0,    3, 3,   0, 0, 0, 20,  // column 0: boolean, 20 payload bytes
    2, 0,    0,    0,    1, 0,   0, 0, 0, 0,  0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  //
    0, 0,    0,    2,    0, 255,                                             // column 2: nothing
    0, 0,    0,    5,    1, 2,   0, 0, 0, 16,  // column 5: text, 16 payload bytes
    0, 0x54, 0x52, 0x41, 1, 0,   0, 0, 0, 0,  0, 0, 0, 0, 0, 0,
});

// Must stay in step with kGolden byte for byte. Column 2 has a value but no index type, and column
// 5 has a type but no rows, so both still take an entry.
IndexManager goldenSet() {
  IndexManager m;
  m.buildColumnIndex(0, {CellValue(true), CellValue(false)}, kIndexTypeBoolean);
  m.buildColumnIndex(2, {CellValue(1.0)}, kIndexTypeNone);
  m.buildColumnIndex(5, {}, kIndexTypeText);
  return m;
}

// A set with every kind and a non-empty text payload, for the malformed-input table.
IndexManager richSet() {
  IndexManager m;
  m.buildColumnIndex(1, texts({"Apple", "apricot", nullptr, "b"}), kIndexTypeText);
  m.buildColumnIndex(3, {CellValue(2.5), CellValue(-1.0)}, kIndexTypeNumber);
  m.buildColumnIndex(4, {CellValue(Date{2024, 2, 29})}, kIndexTypeDate);
  m.buildColumnIndex(7, {CellValue(true)}, kIndexTypeBoolean);
  return m;
}

TEST(IndexBlob, GoldenBytesAndRoundTrip) {
  // Comparing with fixed bytes catches a format change that a round trip would miss, because
  // writer and reader could change together.
  EXPECT_EQ(goldenSet().serialize(), kGolden);
  IndexManager back;
  ASSERT_TRUE(back.deserialize(kGolden));
  EXPECT_EQ(back.columnTypes(), goldenSet().columnTypes());
  EXPECT_EQ(back.boolIndexes().at(0).trueRows(), (IndexRows{0}));
  EXPECT_TRUE(back.textIndexes().at(5).empty());
  EXPECT_TRUE(back.chunkLists().empty());  // chunk lists are never stored
  EXPECT_EQ(back.serialize(), kGolden);

  const IndexManager rich = richSet();
  IndexManager richBack;
  ASSERT_TRUE(richBack.deserialize(rich.serialize()));
  EXPECT_EQ(richBack.serialize(), rich.serialize());
  const ColumnValues column1 = texts({"Apple", "apricot", nullptr, "b"});
  // The query is in capitals and the cells are not, so the restored index must still ignore case.
  EXPECT_EQ(richBack.searchPrefix(1, "AP", column1), (IndexRows{0, 1}));
  // Both bounds are the same day, which finds the row only if both ends of the range are included.
  EXPECT_EQ(richBack.searchRange(4, CellValue(Date{2024, 2, 29}), CellValue(Date{2024, 2, 29})),
            (IndexRows{0}));
}

TEST(IndexBlob, MalformedBlobsChangeNothing) {
  const IndexBytes valid = richSet().serialize();
  std::vector<std::pair<std::string, IndexBytes>> cases;
  // Tries every proper prefix of a valid blob, from no bytes up to one byte short.
  for (std::size_t n = 0; n < valid.size(); ++n) {
    cases.emplace_back("cut at " + std::to_string(n),
                       IndexBytes(valid.begin(), valid.begin() + static_cast<long>(n)));
  }
  // Writes the entry header: a four-byte column with the highest byte first, then type and kind.
  // The caller supplies the payload length and payload.
  const auto entry = [](int column, int type, int kind, const IndexBytes& rest) {
    return concat({bytes({0, 0, 0, column, type, kind}), rest});
  };
  const auto blob = [](int version, std::uint8_t count, const IndexBytes& entries) {
    return concat({bytes({version, 0, 0, 0, count}), entries});
  };
  // An entry with no type and no payload, in the form the golden blob uses for column 2. As it is
  // well formed, a case built on it fails for its named reason only.
  const IndexBytes none = entry(0, 0, 255, {});
  cases.emplace_back("version 0", blob(0, 1, none));
  cases.emplace_back("version 3", blob(3, 1, none));
  cases.emplace_back("unknown kind", blob(2, 1, entry(0, 1, 7, {})));
  cases.emplace_back("unknown type", blob(2, 1, entry(0, 9, 255, {})));
  cases.emplace_back("kind for another type", blob(2, 1, entry(0, 2, 3, bytes({0, 0, 0, 0}))));
  // Claims 4,294,967,295 entries but brings one, so the count cannot be used as it stands to
  // reserve memory.
  cases.emplace_back("huge entry count", concat({bytes({2, 0xFF, 0xFF, 0xFF, 0xFF}), none}));
  // The length claims almost 4 GiB while one byte follows, so it has to be checked against what is
  // left of the blob.
  cases.emplace_back("huge payload length",
                     blob(2, 1, entry(0, 3, 3, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0}))));
  cases.emplace_back("bad payload", blob(2, 1, entry(0, 1, 2, bytes({0, 0, 0, 1, 0}))));
  // The count matches the two entries here; what is refused is column 0 appearing twice.
  cases.emplace_back("repeated column", blob(2, 2, concat({none, none})));
  cases.emplace_back("trailing byte", concat({blob(2, 1, none), bytes({0})}));
  cases.emplace_back("fewer entries than counted", blob(2, 2, none));

  const IndexManager before = goldenSet();
  for (const auto& [name, data] : cases) {
    // A fresh target for each case, so that one case cannot hide damage done by another.
    IndexManager m = goldenSet();
    // The dirty mark is part of the state a failed read must leave alone, and the bytes compared
    // below would not show its loss.
    m.markDirty(2);
    EXPECT_FALSE(m.deserialize(data)) << name;
    EXPECT_EQ(m.serialize(), kGolden) << name;
    EXPECT_EQ(m.columnTypes(), before.columnTypes()) << name;
    EXPECT_TRUE(m.isDirty(2)) << name;
  }
}

TEST(IndexBlob, StaleEntriesComeBackDirty) {
  // Version 1 counted dates with 28-day Februaries: its date entries are rebuilt, numbers kept.
  IndexManager dates;
  dates.buildColumnIndex(0, {CellValue(Date{2024, 3, 1})}, kIndexTypeDate);
  dates.buildColumnIndex(1, {CellValue(2.0)}, kIndexTypeNumber);
  IndexBytes v1 = dates.serialize();
  // Only the version byte changes. The layout stays readable, so the date entry is turned down for
  // its age and not for its form.
  v1[0] = 1;
  IndexManager back;
  ASSERT_TRUE(back.deserialize(v1));
  EXPECT_EQ(back.columnType(0), kIndexTypeDate);
  EXPECT_TRUE(back.isDirty(0));
  // The type survives but the index does not: the column is known to need a date index and waits
  // for a rebuild.
  EXPECT_EQ(back.rangeIndexes().count(0), 0u);
  EXPECT_FALSE(back.isDirty(1));
  // The column passed is empty, so the number index answers this without looking at cells.
  EXPECT_EQ(back.searchExact(1, CellValue(2.0), {}), (IndexRows{0}));

  // An 8-byte range payload (older blobs) and a chunk-list entry are rebuilt as well.
  const IndexBytes old =
      bytes({2, 0, 0, 0, 2,  //
             0, 0, 0, 3, 2, 0, 0, 0, 0, 8, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 4, 1, 1, 0, 3});
  // back still holds the number index of column 1 from the load above. The empty range map below
  // shows that a successful read replaces the whole set.
  ASSERT_TRUE(back.deserialize(old));
  EXPECT_TRUE(back.isDirty(3));
  EXPECT_TRUE(back.isDirty(4));
  EXPECT_TRUE(back.rangeIndexes().empty());
  EXPECT_TRUE(back.chunkLists().empty());
  EXPECT_EQ(back.columnType(4), kIndexTypeText);

  // The writer's chunk-list form is what the reader reads.
  IndexManager chunked;
  chunked.buildColumnIndex(6, texts({"a", "b"}), kIndexTypeText);
  // With the text index gone, the column is left with its chunk lists, which makes the writer use
  // the chunk-list form.
  ASSERT_TRUE(chunked.removeTextIndex(6));
  IndexManager chunkedBack;
  ASSERT_TRUE(chunkedBack.deserialize(chunked.serialize()));
  EXPECT_TRUE(chunkedBack.isDirty(6));
}

TEST(IndexManager, BuildsChunksOfSixtyFourRows) {
  ColumnValues column;
  // Texts repeat every seven rows. "t6" sits at rows 6, 13 and so on up to 125, which makes the 18
  // hits expected below.
  for (int i = 0; i < 130; ++i) column.emplace_back("t" + std::to_string(i % 7));
  IndexManager m;
  m.buildColumnIndex(0, column, kIndexTypeText);
  const auto& chunks = m.chunkLists().at(0);
  // 130 rows split into 64, 64 and a last chunk of 2.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].startRow(), 0u);
  EXPECT_EQ(chunks[1].startRow(), 64u);
  EXPECT_EQ(chunks[2].startRow(), 128u);
  EXPECT_EQ(chunks[2].valueCount(), 2u);
  EXPECT_EQ(m.searchExact(0, CellValue("T6"), column).size(), 18u);
  // A number looked up in a text column is an error, not an empty answer.
  EXPECT_THROW(m.searchExact(0, CellValue(6.0), column), std::runtime_error);
}

TEST(IndexManager, AnIndexBuiltAsideComesInClean) {
  ColumnValues column;
  for (int i = 0; i < 10; ++i) column.emplace_back(static_cast<double>(i));
  IndexManager live;
  live.buildColumnIndex(0, column, kIndexTypeNumber);
  // Marked dirty so that the check after the install shows the mark being cleared.
  live.markDirty(0);
  IndexManager aside;
  aside.buildColumnIndex(0, column, kIndexTypeNumber);
  live.installColumnFrom(aside, 0, kIndexTypeNumber);
  EXPECT_FALSE(live.isDirty(0));
  EXPECT_EQ(live.rangeIndexes().count(0), 1u);
}

TEST(IndexManager, TextAnswersAreCheckedAgainstTheCells) {
  // The accented word is written as two literals because "c" is a hex digit and would otherwise be
  // read as part of the escape.
  const ColumnValues column = texts({"abcx", "ABCD", "apple",
                                     "\xC3\x89"
                                     "cole",
                                     "ap"});
  IndexManager m;
  m.buildColumnIndexEx(0, column, kIndexTypeText, false);  // key array only, as after a restore
  EXPECT_EQ(m.searchExact(0, CellValue("abcd"), column), (IndexRows{1}));  // same key as abcx
  EXPECT_EQ(m.searchPrefix(0, "ap", column), (IndexRows{2, 4}));
  EXPECT_EQ(m.searchPrefix(0, "\xC3\xA9", column), (IndexRows{3}));
  // An empty prefix finds nothing, although every text starts with it.
  EXPECT_EQ(m.searchPrefix(0, "", column), IndexRows{});
  EXPECT_EQ(m.searchContains(0, "PP", column), (IndexRows{2}));
  EXPECT_EQ(m.searchContains(0, "c", column), (IndexRows{0, 1, 3}));
}

TEST(IndexManager, MovesAndSwapsEveryMap) {
  IndexManager m;
  m.buildColumnIndex(0, {CellValue(1.0)}, kIndexTypeNumber);
  m.buildColumnIndex(1, texts({"x"}), kIndexTypeText);
  // Column 0 goes to place 2 and the columns between close up, so the text column moves from 1 to
  // 0 and place 1 is left without an index.
  m.moveColumn(0, 2);
  EXPECT_EQ(m.textIndexes().count(0), 1u);
  EXPECT_EQ(m.chunkLists().count(0), 1u);
  EXPECT_FALSE(m.hasIndex(1));
  EXPECT_EQ(m.rangeIndexes().count(2), 1u);
  EXPECT_EQ(m.columnType(2), kIndexTypeNumber);

  m.moveColumn(2, 0);  // back again
  EXPECT_EQ(m.rangeIndexes().count(0), 1u);
  EXPECT_EQ(m.textIndexes().count(1), 1u);
  EXPECT_FALSE(m.hasIndex(2));

  m.markDirty(1);
  // Column 9 has no index, so the swap leaves 1 bare, and the dirty mark travels with the column.
  m.swapColumns(1, 9);
  EXPECT_TRUE(m.isDirty(9));
  EXPECT_FALSE(m.hasIndex(1));
  EXPECT_EQ(m.columnType(9), kIndexTypeText);
  // Everything above column 0 shifts down by one, so the text column lands on 8. Stepping through
  // each place up to the largest 64-bit number would never finish.
  m.moveColumn(0, ~std::uint64_t{0});  // far moves touch only present keys
  EXPECT_EQ(m.columnType(~std::uint64_t{0}), kIndexTypeNumber);
  EXPECT_EQ(m.columnType(8), kIndexTypeText);
}

}  // namespace
}  // namespace tablarium
