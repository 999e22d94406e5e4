// The enhanced search engine on a sheet with a header row and the sheet's own index manager:
// index-assisted answers equal a scan of the same columns and name the cells' sheet rows; dirty
// indexes, range searches, type detection and the coverage report.
#include "spreadsheet/services/search/enhanced_search_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/counting_index_manager.h"

namespace tablarium {
namespace {

CellAddress at(std::int32_t r, std::int32_t c) {
  return CellAddress(RowIndex(r), ColumnIndex(c));
}

// Row 0 is the header; data rows 1 to 7.
struct EnhancedSearchTest : ::testing::Test {
  void SetUp() override {
    sheet.setHeaderRow(true, 0);
    const char* head[] = {"Fruit", "Count", "Note"};
    for (std::int32_t c = 0; c < 3; ++c) sheet.setCellValue(at(0, c), CellValue(head[c]));
    const char* words[] = {"Apple", "apple pie", "banana", "", "APPLE", "cherry", "pineapple"};
    for (std::int32_t r = 1; r <= 7; ++r) {
      const char* word = words[r - 1];
      if (*word) sheet.setCellValue(at(r, 0), CellValue(word));
      sheet.setCellValue(at(r, 1), CellValue(r * 10));
      sheet.setCellValue(at(r, 2), CellValue(std::string("row ") + word));
    }
    sheet.setIndexManager(im);
    im->indexColumns(sheet, 0, 2);
  }
  // The same search by scanning only.
  std::vector<CellAddress> scanned(const std::vector<std::uint64_t>& columns, const std::string& q,
                                   bool cs, bool whole) {
    EnhancedSearchEngine plain(sheet, nullptr);
    plain.setSearchColumns(columns);
    return plain.find(q, cs, whole);
  }
  Sheet sheet{"S"};
  std::shared_ptr<test_support::CountingIndexManager> im =
      std::make_shared<test_support::CountingIndexManager>();
};

TEST_F(EnhancedSearchTest, IndexedAnswersNameSheetRowsAndEqualAScan) {
  EnhancedSearchEngine engine(sheet, im);
  engine.setSearchColumns({0});
  const int before = im->lookups;
  EXPECT_EQ(engine.find("apple", false, false),
            (std::vector<CellAddress>{at(1, 0), at(2, 0), at(5, 0), at(7, 0)}));
  EXPECT_GT(im->lookups, before) << "the index did not answer";

  struct Case {
    const char* query;
    bool caseSensitive;
    bool wholeCell;
  };
  const Case cases[] = {{"apple", false, false}, {"apple", true, false},    {"Apple", true, true},
                        {"Apple", false, true},  {"APPLE", true, false},    {"row a", false, false},
                        {"20", false, true},     {"nothing", false, false}, {"fruit", false, false},
                        {"", false, false},      {"a*e", false, false},     {"p\xC3", true, false}};
  const std::vector<std::vector<std::uint64_t>> columnSets = {{0}, {1}, {2}, {0, 1, 2}};
  for (const auto& columns : columnSets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.query) + " cs=" + std::to_string(c.caseSensitive) +
                   " whole=" + std::to_string(c.wholeCell) +
                   " cols=" + std::to_string(columns.size()) + "/" + std::to_string(columns[0]));
      engine.setSearchColumns(columns);
      EXPECT_EQ(engine.find(c.query, c.caseSensitive, c.wholeCell),
                scanned(columns, c.query, c.caseSensitive, c.wholeCell));
    }
  }
}

TEST_F(EnhancedSearchTest, WithoutSearchColumnsThePlainSearchAnswers) {
  EnhancedSearchEngine engine(sheet, im);
  SearchEngine plain(&sheet, im, nullptr);
  EXPECT_EQ(engine.find("apple", false, false), plain.find("apple", false, false));
  const FindOptions options;
  const auto everything = plain.findDetailed("apple", options);
  EXPECT_EQ(engine.findDetailed("apple", options), everything);
  // Column 2 holds "row apple pie" and so on; column 0 hits must be dropped.
  engine.setSearchColumns({2});
  std::vector<SearchResult> inColumn2;
  for (const SearchResult& r : everything) {
    if (r.address.col.value() == 2) inColumn2.push_back(r);
  }
  ASSERT_FALSE(inColumn2.empty());
  ASSERT_LT(inColumn2.size(), everything.size());
  EXPECT_EQ(engine.findDetailed("apple", options), inColumn2);
  // Indexes on every search column do not empty the answer.
  engine.setSearchColumns({0});
  EXPECT_FALSE(engine.findDetailed("apple", options).empty());
}

// An edit the index has not seen is found by a scan; once rebuilt, the index answers again.
TEST_F(EnhancedSearchTest, ADirtyIndexIsBypassedUntilRebuilt) {
  EnhancedSearchEngine engine(sheet, im);
  engine.setSearchColumns({0});
  sheet.setCellValue(at(3, 0), CellValue("apple tart"));  // the index still says banana
  EXPECT_EQ(engine.find("tart", false, false), std::vector<CellAddress>{at(3, 0)});
  engine.rebuildDirtyIndexes();
  im->getAsyncManager().waitForRebuilds();
  ASSERT_FALSE(im->getColumnIndex(0)->isDirty());
  const int before = im->lookups;
  EXPECT_EQ(engine.find("tart", false, false), std::vector<CellAddress>{at(3, 0)});
  EXPECT_GT(im->lookups, before);
}

// The same for a number column's range index: edits inside the column, past its end and into a
// formerly empty cell, each searched before any rebuild.
TEST_F(EnhancedSearchTest, ARangeSearchSeesEditsTheIndexHasNot) {
  EnhancedSearchEngine engine(sheet, im);
  engine.setSearchColumns({1});
  const auto between = [&](double low, double high) {
    return engine.findInRange(CellValue(low), CellValue(high), false);
  };
  ASSERT_EQ(between(15, 35), (std::vector<CellAddress>{at(2, 1), at(3, 1)}));
  sheet.setCellValue(at(4, 1), CellValue(33));
  EXPECT_EQ(between(15, 35), (std::vector<CellAddress>{at(2, 1), at(3, 1), at(4, 1)}));
  sheet.setCellValue(at(9, 1), CellValue(16));
  sheet.setCellValue(at(2, 1), CellValue(99));
  EXPECT_EQ(between(15, 35), (std::vector<CellAddress>{at(3, 1), at(4, 1), at(9, 1)}));
  engine.rebuildDirtyIndexes();
  im->getAsyncManager().waitForRebuilds();
  ASSERT_FALSE(im->getColumnIndex(1)->isDirty());
  EXPECT_EQ(between(15, 35), (std::vector<CellAddress>{at(3, 1), at(4, 1), at(9, 1)}));
  EXPECT_EQ(engine.findInRange(CellValue(15), CellValue(35), true),
            (std::vector<CellAddress>{at(3, 1), at(4, 1), at(9, 1)}));
}

TEST_F(EnhancedSearchTest, SearchColumnsAreSortedWithoutDuplicates) {
  EnhancedSearchEngine engine(sheet, im);
  engine.setSearchColumns({3, 1, 3});
  EXPECT_EQ(engine.getSearchColumns(), (std::vector<std::uint64_t>{1, 3}));
  engine.clearSearchColumns();
  EXPECT_TRUE(engine.getSearchColumns().empty());
}

TEST_F(EnhancedSearchTest, RangeSearchByIndexAndByScan) {
  EnhancedSearchEngine engine(sheet, im);
  engine.setSearchColumns({1});
  struct Case {
    CellValue low, high;
    std::vector<CellAddress> cells;
  };
  const Case cases[] = {
      {CellValue(15), CellValue(40), {at(2, 1), at(3, 1), at(4, 1)}},
      {CellValue(70), CellValue(99), {at(7, 1)}},
      {CellValue("A"), CellValue("D"), {at(0, 1)}},  // the header text "Count"
      {CellValue(15), CellValue("zz"), {}},          // mixed kinds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low.toString() + ".." + c.high.toString());
    EXPECT_EQ(engine.findInRange(c.low, c.high, false), c.cells);
  }
  im->removeIndex(1);
  for (const Case& c : cases) {
    EXPECT_EQ(engine.findInRange(c.low, c.high, false), c.cells);  // scanned
    EXPECT_TRUE(engine.findInRange(c.low, c.high, true).empty());  // index only
  }

  EXPECT_TRUE(
      EnhancedSearchEngine(sheet, nullptr).findInRange(CellValue(0), CellValue(99), false).empty());
  engine.setUseIndexes(false);
  EXPECT_TRUE(engine.findInRange(CellValue(0), CellValue(99), false).empty());
}

// Number columns of each shape a range index keeps differently (ids in order, cents over a wide
// span with gaps, a few small integers, thirds no power of ten makes whole), indexed from the
// sheet: the range searches of the sheet's index manager equal a scan of the cells as built,
// after edits, after rows are inserted and deleted, and in a manager restored from the saved
// indexes.
TEST(EnhancedSearchRanges, IndexAnswersFollowEditsRowChangesAndARestore) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  for (std::int32_t c = 0; c < 4; ++c) sheet.setCellValue(at(0, c), CellValue("h"));
  for (std::int32_t r = 1; r <= 600; ++r) {
    sheet.setCellValue(at(r, 0), CellValue(r));
    if (r % 13 != 5) sheet.setCellValue(at(r, 1), CellValue(((r * 7919) % 100003 - 20000) / 100.0));
    sheet.setCellValue(at(r, 2), CellValue(r % 7));
    sheet.setCellValue(at(r, 3), CellValue((r % 50) / 3.0));
  }
  auto im = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(im);
  im->indexColumns(sheet, 0, 3);

  const auto agrees = [&](test_support::CountingIndexManager& index, const char* step) {
    SCOPED_TRACE(step);
    index.getAsyncManager().waitForRebuilds();
    const std::uint64_t last = sheet.getUsedRange().end.row.value();
    for (std::int32_t c = 0; c < 4; ++c) {
      const auto column = static_cast<std::uint64_t>(c);
      ASSERT_TRUE(index.hasIndex(column) && !index.isDirty(column)) << "column " << c;
      // Bounds at held values, between them and beyond them.
      std::vector<double> bounds{-1e9, 1e9, 0.5};
      for (std::uint64_t r = 1; r <= last; r += 37) {
        const CellValue v = sheet.getCellValue(at(static_cast<std::int32_t>(r), c));
        if (v.isNumber()) bounds.push_back(v.asNumber());
      }
      for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const double lo = std::min(bounds[i], bounds[i + 1]);
        const double hi = std::max(bounds[i], bounds[i + 1]);
        IndexRows scanned;
        for (std::uint64_t r = 1; r <= last; ++r) {
          const CellValue v = sheet.getCellValue(at(static_cast<std::int32_t>(r), c));
          if (v.isNumber() && lo <= v.asNumber() && v.asNumber() <= hi) scanned.push_back(r - 1);
        }
        EXPECT_EQ(index.searchRange(column, CellValue(lo), CellValue(hi)), scanned)
            << "column " << c << " " << lo << ".." << hi;
      }
    }
  };
  // Edited columns are built again from the sheet, as its own requests do.
  const auto rebuilt = [&] {
    im->getAsyncManager().waitForRebuilds();
    im->indexColumns(sheet, 0, 3);
  };
  agrees(*im, "as built");
  sheet.setCellValue(at(3, 0), CellValue(-4.0));
  sheet.setCellValue(at(10, 1), CellValue(123456.78));
  sheet.setCellValue(at(5, 1), CellValue(-0.25));  // a gap filled
  ASSERT_TRUE(sheet.clearCell(at(20, 2)).isOk());
  sheet.setCellValue(at(40, 3), CellValue(1e300));
  rebuilt();
  agrees(*im, "after edits");
  sheet.insertRows(7, 3);
  for (std::int32_t c = 0; c < 4; ++c) sheet.setCellValue(at(8, c), CellValue(2.5 * c));
  rebuilt();
  agrees(*im, "after rows inserted");
  sheet.deleteRows(100, 25);
  rebuilt();
  agrees(*im, "after rows deleted");

  auto restored = std::make_shared<test_support::CountingIndexManager>();
  ASSERT_TRUE(restored->deserialize(im->serialize()));
  sheet.setIndexManager(restored);
  agrees(*restored, "restored from the saved indexes");
}

TEST_F(EnhancedSearchTest, RangeValueCases) {
  struct Case {
    CellValue v, lo, hi;
    bool in;
  };
  const Case cases[] = {
      {CellValue(5), CellValue(5), CellValue(6), true},
      {CellValue(7), CellValue(5), CellValue(6), false},
      {CellValue("b"), CellValue("a"), CellValue("c"), true},
      {CellValue(), CellValue(1), CellValue(2), false},
      {CellValue(Date{2024, 2, 1}), CellValue(Date{2024, 1, 31}), CellValue(Date{2024, 2, 1}),
       true},
      {CellValue(DateTime{{2024, 2, 2}, {1, 0, 0}}), CellValue(DateTime{{2024, 2, 2}, {5, 0, 0}}),
       CellValue(DateTime{{2024, 2, 2}, {6, 0, 0}}), true},  // by calendar date only
      {CellValue(true), CellValue(false), CellValue(true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnhancedSearchEngine::valueInRange(c.v, c.lo, c.hi), c.in) << c.v.toString();
  }
}

TEST_F(EnhancedSearchTest, CreateIndexBuildsFromTheColumnAndRecordsTheType) {
  im->removeIndex(1);
  EnhancedSearchEngine engine(sheet, im);
  EXPECT_EQ(engine.detectColumnType(9), CellType::Text);  // empty column
  EXPECT_EQ(engine.detectColumnType(0), CellType::Text);
  EXPECT_EQ(engine.detectColumnType(1), CellType::Number);  // 7 numbers against one header
  engine.createIndex(1, CellType::Empty);
  ASSERT_TRUE(engine.hasIndexForColumn(1));
  // Recorded as Number, so a range search without search columns reaches it, by its index.
  EXPECT_EQ(engine.findInRange(CellValue(0), CellValue(20), true),
            (std::vector<CellAddress>{at(1, 1), at(2, 1)}));
  EXPECT_FALSE(EnhancedSearchEngine(sheet, nullptr).hasIndexForColumn(0));
}

TEST_F(EnhancedSearchTest, Coverage) {
  im->removeIndex(2);
  EnhancedSearchEngine engine(sheet, im);
  IndexCoverage c = engine.getIndexCoverage();
  EXPECT_EQ(c.columnCount, 3u);
  EXPECT_EQ(c.indexedColumns, 2u);
  EXPECT_EQ(c.consideredColumns, 3u);
  EXPECT_TRUE(c.indexesActive);
  EXPECT_DOUBLE_EQ(c.coverage, 2.0 / 3.0);
  engine.setSearchColumns({2});
  engine.setUseIndexes(false);
  c = engine.getIndexCoverage();
  EXPECT_FALSE(c.indexesActive);
  EXPECT_EQ(c.coverage, 0.0);
  Sheet empty("E");
  const IndexCoverage none = EnhancedSearchEngine(empty, nullptr).getIndexCoverage();
  EXPECT_EQ(none.indexedColumns, 0u);
}

}  // namespace
}  // namespace tablarium
