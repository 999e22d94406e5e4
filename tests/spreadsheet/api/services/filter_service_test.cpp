// Column filters: the criterion kinds over every kind of cell, the header row, merged regions,
// the selection filter and the statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/storage/sheet.h"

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

}  // namespace
}  // namespace tablarium
