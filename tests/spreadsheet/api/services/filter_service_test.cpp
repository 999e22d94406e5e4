// Column filters: the criterion kinds over every kind of cell, the header row, merged regions,
// the selection filter and the statistics.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/counting_index_manager.h"

namespace tablarium {
namespace {

const Date kDay{2024, 1, 15};

// Column 0 holds, from row 0: "Name", "abc", 42, nothing, a date, a boolean.
void fill(Sheet& sheet) {
  sheet.setCellValue(CellAddress(0, 0), CellValue("Name")).value();
  sheet.setCellValue(CellAddress(1, 0), CellValue("abc")).value();
  sheet.setCellValue(CellAddress(2, 0), CellValue(42.0)).value();
  sheet.setCellValue(CellAddress(4, 0), CellValue(kDay)).value();
  sheet.setCellValue(CellAddress(5, 0), CellValue(true)).value();
}

FilterCriteria crit(std::int32_t code, std::vector<FilterOperand> values = {}) {
  return FilterCriteria{static_cast<FilterType>(code), std::move(values)};
}

std::string passing(const FilterService& filters) {
  std::string out;
  for (std::uint64_t row = 0; row <= 5; ++row) out += filters.isRowVisible(row) ? '1' : '0';
  return out;
}

TEST(FilterServiceTest, CriterionKindsOverEveryCellKind) {
  const double day = static_cast<double>(kDay.toDayNumber());
  struct Case {
    FilterCriteria criteria;
    std::string pass;  // rows 0..5: Name, abc, 42, empty, date, boolean
  };
  const std::vector<Case> cases = {
      {crit(1, {std::string("abc")}), "010000"},
      {crit(1, {42.0}), "001000"},
      {crit(1), "000000"},
      {crit(2, {42.0}), "110111"},
      {crit(2), "111111"},
      {crit(3, {5.0}), "001010"},  // texts and empty cells read as 0
      {crit(4, {5.0}), "110101"},
      {crit(5, {day}), "000010"},  // a date compares by its day number
      {crit(6, {1.0}), "110101"},  // a boolean reads as 1
      {crit(7, {std::string("ABC")}), "010000"},
      {crit(7, {std::string("")}), "111011"},  // an empty text is in every non-empty text
      {crit(8, {std::string("B")}), "101111"},
      {crit(8), "111111"},
      {crit(9, {std::string("TR")}), "000001"},
      {crit(10, {std::string("-15")}), "000010"},
      {crit(11, {40.0, 50.0}), "001000"},
      {crit(11, {40.0}), "000000"},
      {crit(12, {42.0, std::string("abc"), std::monostate{}}), "011000"},
      {crit(12, {std::string("ABC")}), "000000"},  // case-sensitive
      {crit(12), "000000"},
      {crit(0, {1.0}), "111111"},
      {crit(13, {1.0}), "111111"},
  };
  for (const bool header : {false, true}) {
    Sheet sheet("S");
    fill(sheet);
    sheet.setHeaderRow(header, 0);
    FilterService filters;
    filters.initialize();
    filters.setSheet(&sheet);
    ASSERT_TRUE(filters.setAutoFilter(CellRange(CellAddress(0, 0), CellAddress(5, 3))));
    for (const Case& c : cases) {
      ASSERT_TRUE(filters.setFilter(0, c.criteria));
      std::string expected = c.pass;
      if (header) expected[0] = '1';  // the header row is never evaluated
      EXPECT_EQ(passing(filters), expected)
          << "code " << static_cast<int>(c.criteria.type) << " header " << header;
    }
  }
}

TEST(FilterServiceTest, RefusalsAndFailures) {
  Sheet sheet("S");
  fill(sheet);
  FilterService filters;
  EXPECT_EQ(filters.setFilter(0, crit(1, {1.0})).error().message, "FilterService not ready");
  filters.initialize();
  EXPECT_EQ(filters.setAutoFilter(CellRange()).error().message, "FilterService not ready");
  filters.setSheet(&sheet);
  // Criteria stored before the auto filter hide nothing.
  ASSERT_TRUE(filters.setFilter(0, crit(1, {42.0})));
  EXPECT_EQ(passing(filters), "111111");
  ASSERT_TRUE(filters.setAutoFilter(CellRange(CellAddress(0, 0), CellAddress(5, 0))));
  EXPECT_EQ(passing(filters), "001000");
  // A number where a text is needed fails the whole re-application and says why.
  const auto failed = filters.setFilter(0, crit(7, {3.0}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::InvalidOperation);
  EXPECT_EQ(failed.error().message.rfind("Failed to apply filter: ", 0), 0u);
  // Single marks go at the next re-application.
  filters.hideRow(2);
  EXPECT_FALSE(filters.isRowVisible(2));
  ASSERT_TRUE(filters.clearFilter(0));
  EXPECT_EQ(passing(filters), "111111");
  EXPECT_TRUE(filters.getHiddenRows().empty());
}

TEST(FilterServiceTest, RangeAboveHeaderStartsAtIt) {
  Sheet sheet("S");
  fill(sheet);
  sheet.setHeaderRow(true, 2);
  FilterService filters;
  filters.initialize();
  filters.setSheet(&sheet);
  ASSERT_TRUE(filters.setAutoFilter(CellRange(CellAddress(0, 0), CellAddress(5, 0))));
  EXPECT_EQ(filters.getFilterStats().range.start.row.value(), 2u);
  ASSERT_TRUE(filters.setFilter(0, crit(1, {std::string("abc")})));
  EXPECT_EQ(passing(filters), "111000");  // rows above the range and the header stay
}

TEST(FilterServiceTest, MergedRegionFollowsItsTopRow) {
  Sheet sheet("S");
  for (int row = 1; row <= 6; ++row) {
    sheet.setCellValue(CellAddress(row, 0), CellValue(static_cast<double>(row))).value();
  }
  MergeService merges(nullptr);
  merges.initialize();
  merges.setSheet(&sheet);
  ASSERT_TRUE(merges.mergeCells(CellRange(CellAddress(3, 0), CellAddress(5, 1))));
  FilterService filters(&merges);
  filters.initialize();
  filters.setSheet(&sheet);
  ASSERT_TRUE(filters.setAutoFilter(CellRange(CellAddress(1, 0), CellAddress(6, 1))));
  // Row 3's 3 fails: the region's rows 3 to 5 go together, though 4 and 5 read as empty.
  ASSERT_TRUE(filters.setFilter(0, crit(4, {3.0})));
  EXPECT_EQ(filters.getHiddenRows(), (std::vector<std::uint64_t>{3, 4, 5, 6}));
  // Passing at the top row keeps all three, though below it they are empty.
  ASSERT_TRUE(filters.setFilter(0, crit(5, {3.0})));
  EXPECT_EQ(filters.getHiddenRows(), (std::vector<std::uint64_t>{1, 2}));
  // A criterion on a column inside the region reads the region's first column.
  ASSERT_TRUE(filters.clearFilter(0));
  ASSERT_TRUE(filters.setFilter(1, crit(1, {3.0})));
  EXPECT_EQ(filters.getHiddenRows(), (std::vector<std::uint64_t>{1, 2, 6}));
}

TEST(FilterServiceTest, ShowOnlySelectedHidesTheRest) {
  Sheet sheet("S");
  fill(sheet);
  FilterService filters;
  filters.initialize();
  filters.setSheet(&sheet);
  SelectionFilterState state;
  state.selectedOnly = true;
  state.selectedRows = {1, 2};
  filters.setSelectionFilter(state);
  ASSERT_TRUE(filters.setAutoFilter(CellRange(CellAddress(0, 0), CellAddress(5, 0))));
  EXPECT_EQ(passing(filters), "011000");
  // Excluded rows are never evaluated: a failing criterion there changes nothing.
  ASSERT_TRUE(filters.setFilter(0, crit(1, {42.0})));
  EXPECT_EQ(passing(filters), "001000");
}

TEST(FilterServiceTest, StatisticsCountRowsReallyVisible) {
  for (const bool header : {true, false}) {
    Sheet sheet("S");
    for (int row = 0; row <= 10; ++row) {
      sheet.setCellValue(CellAddress(row, 0), CellValue(static_cast<double>(row))).value();
    }
    sheet.setHeaderRow(header, 0);
    FilterService filters;
    filters.initialize();
    filters.setSheet(&sheet);
    ASSERT_TRUE(filters.setAutoFilter(CellRange(CellAddress(0, 0), CellAddress(10, 0))));
    ASSERT_TRUE(filters.setFilter(0, crit(6, {7.0})));  // hides 8, 9, 10
    const FilterStats stats = filters.getFilterStats();
    EXPECT_EQ(stats.filterCount, 1u);
    EXPECT_EQ(stats.hiddenCount, 3u);
    // Eleven rows less the header and three hidden; without a header row 0 is data too.
    EXPECT_EQ(stats.visibleRows, header ? 7 : 8);
  }
}

// Numbers with gaps, texts, and a column mixing both under a header, with a merged region; the
// sheet's own indexes answer what they answer exactly, and the rows hidden are the walk's.
TEST(FilterServiceTest, IndexedEvaluationHidesWhatTheWalkHides) {
  std::mt19937 rng(7);
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  const char* words[] = {"abc", "ABC", "abd", "x", "Peru"};
  for (int c = 0; c < 3; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue("h" + std::to_string(c))).value();
  }
  for (int r = 1; r <= 200; ++r) {
    if (rng() % 9 != 0) {
      sheet.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(rng() % 80) / 2)).value();
    }
    sheet.setCellValue(CellAddress(r, 1), CellValue(words[rng() % 5])).value();
    sheet
        .setCellValue(CellAddress(r, 2), rng() % 2 == 0 ? CellValue(static_cast<double>(rng() % 9))
                                                        : CellValue(words[rng() % 5]))
        .value();
  }
  MergeService merges(nullptr);
  merges.initialize();
  merges.setSheet(&sheet);
  ASSERT_TRUE(merges.mergeCells(CellRange(CellAddress(10, 0), CellAddress(12, 1))));
  auto indexes = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(indexes);
  indexes->indexColumns(sheet, 0, 2);

  FilterService walked(&merges);
  FilterService indexed(&merges, indexes);
  EXPECT_FALSE(indexed.canUseIndexes());
  indexed.setUseIndexes(true);
  EXPECT_TRUE(indexed.canUseIndexes());
  EXPECT_FALSE(walked.canUseIndexes());
  for (FilterService* f : {&walked, &indexed}) {
    f->initialize();
    f->setSheet(&sheet);
    // Rows past the stored ones are evaluated as empty cells.
    ASSERT_TRUE(f->setAutoFilter(CellRange(CellAddress(0, 0), CellAddress(205, 2))));
  }
  using Filters = std::map<std::uint64_t, FilterCriteria>;
  const std::vector<Filters> cases = {
      {{0, crit(1, {12.0})}},
      {{0, crit(3, {20.0})}},
      {{0, crit(5, {20.0})}},
      {{0, crit(4, {5.0})}},  // empty cells pass: only the walk can say which
      {{0, crit(6, {-1.0})}},
      {{0, crit(11, {10.0, 20.0})}},
      {{0, crit(11, {10.0})}},
      {{0, crit(3, {500.0})}},  // nothing passes
      {{1, crit(1, {std::string("abc")})}},
      {{1, crit(1, {std::string("ABC")})}},
      {{1, crit(7, {std::string("b")})}},
      {{2, crit(1, {3.0})}},  // numbers and texts: no index holds both
      {{0, crit(3, {10.0})}, {1, crit(1, {std::string("abc")})}},
  };
  const auto check = [&](const char* stage) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      ASSERT_TRUE(walked.setFilters(cases[i]));
      ASSERT_TRUE(indexed.setFilters(cases[i]));
      EXPECT_EQ(indexed.getHiddenRows(), walked.getHiddenRows()) << stage << " case " << i;
    }
  };
  check("fresh");
  EXPECT_GT(indexes->lookups, 0);  // the indexes really answered
  // The first edit of a column rebuilds its index at once, the next one leaves it waiting.
  sheet.setCellValue(CellAddress(3, 0), CellValue(12.0)).value();
  sheet.setCellValue(CellAddress(4, 0), CellValue(30.0)).value();
  sheet.setCellValue(CellAddress(5, 1), CellValue("abc")).value();
  sheet.setCellValue(CellAddress(6, 1), CellValue("abc")).value();
  check("edited");
  indexes->indexColumns(sheet, 0, 2);
  check("rebuilt");
}

}  // namespace
}  // namespace tablarium
