// The enhanced search engine: index-assisted answers equal a scan of the same columns; dirty
// indexes, range searches, type detection and the coverage report.
#include "spreadsheet/services/search/enhanced_search_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/core/null_index_manager.h"
#include "spreadsheet/services/indexing/compact_column_indexes.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Serves indexes built from the sheet's columns as the sheet's manager would.
class ColumnsIndexManager final : public NullIndexManager {
 public:
  bool hasIndex(std::uint64_t column) const override { return indexes.contains(column); }
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t column) const override {
    auto it = indexes.find(column);
    return it == indexes.end() ? nullptr : it->second;
  }
  void buildIndex(std::uint64_t column, const ColumnValues&, IndexTypeHint hint) override {
    builds.emplace_back(column, hint);
  }
  std::map<std::uint64_t, std::shared_ptr<IColumnIndex>> indexes;
  std::vector<std::pair<std::uint64_t, IndexTypeHint>> builds;
};

struct EnhancedSearchTest : ::testing::Test {
  void SetUp() override {
    const char* words[] = {"Apple", "apple pie", "banana", "", "APPLE", "cherry", "pineapple"};
    for (std::int32_t r = 0; r < 7; ++r) {
      if (*words[r]) sheet.setCellValue(at(r, 0), CellValue(words[r]));
      sheet.setCellValue(at(r, 1), CellValue(r * 10));
      sheet.setCellValue(at(r, 2), CellValue(std::string("row ") + words[r]));
    }
    auto text = std::make_shared<CompactTextIndex>();
    text->build(sheet.getColumnDataForIndex(0));
    auto numbers = std::make_shared<CompactRangeIndex>();
    numbers->build(sheet.getColumnDataForIndex(1));
    im->indexes[0] = text;
    im->indexes[1] = numbers;
  }
  static CellAddress at(std::int32_t r, std::int32_t c) {
    return CellAddress(RowIndex(r), ColumnIndex(c));
  }
  // The same search by scanning only.
  std::vector<CellAddress> scanned(const std::vector<std::uint64_t>& columns, const std::string& q,
                                   bool cs, bool whole) {
    EnhancedSearchEngine plain(sheet, nullptr);
    plain.setSearchColumns(columns);
    return plain.find(q, cs, whole);
  }
  Sheet sheet{"S"};
  std::shared_ptr<ColumnsIndexManager> im = std::make_shared<ColumnsIndexManager>();
};

TEST_F(EnhancedSearchTest, IndexedAnswersEqualAScan) {
  struct Case {
    const char* query;
    bool caseSensitive;
    bool wholeCell;
  };
  const Case cases[] = {{"apple", false, false}, {"apple", true, false},   {"Apple", true, true},
                        {"apple", false, true},  {"APPLE", true, false},   {"row a", false, false},
                        {"20", false, true},     {"nothing", false, false}};
  const std::vector<std::vector<std::uint64_t>> columnSets = {{0}, {1}, {2}, {0, 1, 2}};
  for (const auto& columns : columnSets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.query) + " cs=" + std::to_string(c.caseSensitive) +
                   " whole=" + std::to_string(c.wholeCell) +
                   " cols=" + std::to_string(columns.size()) + "/" + std::to_string(columns[0]));
      EnhancedSearchEngine engine(sheet, im);
      engine.setSearchColumns(columns);
      EXPECT_EQ(engine.find(c.query, c.caseSensitive, c.wholeCell),
                scanned(columns, c.query, c.caseSensitive, c.wholeCell));
    }
  }
  // Without search columns the plain search finds the same cells, in row order.
  EnhancedSearchEngine all(sheet, im);
  auto byRow = scanned({0, 1, 2}, "apple", false, false);
  std::sort(byRow.begin(), byRow.end(), [](const CellAddress& a, const CellAddress& b) {
    return std::pair(a.row.value(), a.col.value()) < std::pair(b.row.value(), b.col.value());
  });
  EXPECT_EQ(all.find("apple", false, false), byRow);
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

TEST_F(EnhancedSearchTest, ADirtyIndexIsBypassedByAScan) {
  sheet.setCellValue(at(2, 0), CellValue("apple tart"));  // the index still says banana
  im->indexes[0]->markDirty();
  EnhancedSearchEngine engine(sheet, im);
  engine.setSearchColumns({0});
  const auto hits = engine.find("tart", false, false);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], at(2, 0));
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
  const auto byIndex = engine.findInRange(CellValue(15), CellValue(40), false);
  EXPECT_EQ(byIndex, (std::vector<CellAddress>{at(2, 1), at(3, 1), at(4, 1)}));
  im->indexes.erase(1);
  EXPECT_EQ(engine.findInRange(CellValue(15), CellValue(40), false), byIndex);     // scanned
  EXPECT_TRUE(engine.findInRange(CellValue(15), CellValue(40), true).empty());     // index only
  EXPECT_TRUE(engine.findInRange(CellValue(15), CellValue("zz"), false).empty());  // mixed kinds

  EXPECT_TRUE(
      EnhancedSearchEngine(sheet, nullptr).findInRange(CellValue(0), CellValue(99), false).empty());
  engine.setUseIndexes(false);
  EXPECT_TRUE(engine.findInRange(CellValue(0), CellValue(99), false).empty());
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

TEST_F(EnhancedSearchTest, CreateIndexDetectsAndRecordsTheType) {
  EnhancedSearchEngine engine(sheet, im);
  EXPECT_EQ(engine.detectColumnType(9), CellType::Text);  // empty column
  EXPECT_EQ(engine.detectColumnType(1), CellType::Number);
  engine.createIndex(1, CellType::Empty);
  ASSERT_EQ(im->builds.size(), 1u);
  EXPECT_EQ(im->builds[0], (std::pair<std::uint64_t, IndexTypeHint>{1, kIndexHintDetect}));
  // Recorded as Number, so a range search without search columns reaches it.
  EXPECT_EQ(engine.findInRange(CellValue(0), CellValue(10), false).size(), 2u);
  EXPECT_FALSE(EnhancedSearchEngine(sheet, nullptr).hasIndexForColumn(0));
}

TEST_F(EnhancedSearchTest, Coverage) {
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
