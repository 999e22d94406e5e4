#include "frontend/table/model/row_map.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/visible_range.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace {

using tablarium::frontend::testing::FilterKept;
using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeKeepDropGrid;
using tablarium::frontend::testing::SheetText;

std::vector<int> EngineVisibleRows(Grid* grid) {
  int32_t count = 0;
  ss_get_visible_rows(grid->spreadsheet->handle, nullptr, 0, &count);
  std::vector<int> rows(static_cast<size_t>(count));
  ss_get_visible_rows(grid->spreadsheet->handle, rows.data(), count, &count);
  return rows;
}

TEST(RowMap, WithoutFiltersLogicalRowsArePhysicalRows) {
  GridPtr grid = MakeKeepDropGrid(12, {});
  UpdateRowMapping(grid.get());
  EXPECT_EQ(grid->rowMap.filterActive, 0);
  EXPECT_EQ(grid->rowMap.engineFiltered, 0);
  EXPECT_EQ(RowMap_GetLogicalRowCount(grid.get()), 12);
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(RowMap_GetPhysicalRow(grid.get(), r), r);
    EXPECT_EQ(RowMap_GetLogicalRow(grid.get(), r), r);
    EXPECT_EQ(RowMap_ToEngineRow(grid->rowMap, r), r);
  }
  EXPECT_EQ(RowMap_GetLogicalRow(grid.get(), 12), -1);
  EXPECT_EQ(RowMap_GetPhysicalRow(grid.get(), 12), -1);
  EXPECT_EQ(RowMap_GetPhysicalRow(grid.get(), -1), -1);
}

TEST(RowMap, MapsBothWaysUnderAFilter) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 9, 50));
  EXPECT_EQ(grid->rowMap.map, (std::vector<int>{0, 2, 5, 9}));  // row 0 is the header
  EXPECT_EQ(RowMap_GetLogicalRowCount(grid.get()), 4);
  const struct {
    int physical, logical;
  } cases[] = {{0, 0}, {2, 1}, {5, 2}, {9, 3}, {1, -1}, {3, -1}, {10, -1}, {11, -1}, {12, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(RowMap_GetLogicalRow(grid.get(), c.physical), c.logical) << c.physical;
    EXPECT_EQ(RowMap_ToEngineRow(grid->rowMap, c.physical), c.logical) << c.physical;
    if (c.logical >= 0) {
      EXPECT_EQ(RowMap_GetPhysicalRow(grid.get(), c.logical), c.physical);
      EXPECT_EQ(RowMap_FromEngineRow(grid->rowMap, c.logical), c.physical);
    }
  }
  EXPECT_EQ(RowMap_GetPhysicalRow(grid.get(), 4), -1);
  EXPECT_EQ(RowMap_GetRowHeight(grid.get(), 3), 50);
  EXPECT_EQ(RowMap_GetRowHeight(grid.get(), 4), 0);
  // Content height and positions count the shown rows only.
  EXPECT_DOUBLE_EQ(Grid_ContentHeight(grid.get()), 29 * 3 + 50);
  EXPECT_DOUBLE_EQ(RowMap_RowTop(grid.get(), 3), 29 * 3);
  EXPECT_EQ(RowMap_RowAtOffset(grid.get(), 29 * 3 + 49), 3);
  // Clearing the filter drops the map.
  ASSERT_EQ(ss_filter_clear(grid->spreadsheet->handle, 0), SS_OK);
  UpdateRowMapping(grid.get());
  EXPECT_EQ(grid->rowMap.filterActive, 0);
  EXPECT_EQ(grid->rowMap.engineFiltered, 0);
  EXPECT_EQ(RowMap_GetLogicalRowCount(grid.get()), 12);
}

// Positions from the prefix sums agree with adding up the shown rows, also after a height changes.
TEST(RowMap, PrefixSumsMatchTheSumOfShownRows) {
  std::vector<int> kept;
  for (int r = 1; r < 700; r += 3) kept.push_back(r);
  GridPtr grid = MakeKeepDropGrid(700, kept, 2);
  std::mt19937 random(7);
  for (int r = 0; r < 700; ++r) {
    Grid_SetRowHeight(grid.get(), r, 29 + static_cast<int>(random() % 40));
  }
  ASSERT_TRUE(FilterKept(grid.get()));
  const auto check = [&] {
    const int n = RowMap_GetLogicalRowCount(grid.get());
    double top = 0;
    for (int l = 0; l < n; ++l) {
      ASSERT_DOUBLE_EQ(RowMap_RowTop(grid.get(), l), top) << l;
      ASSERT_EQ(RowMap_RowAtOffset(grid.get(), top), l);
      ASSERT_EQ(RowMap_RowAtOffset(grid.get(), top + RowMap_GetRowHeight(grid.get(), l) - 0.5), l);
      top += RowMap_GetRowHeight(grid.get(), l);
    }
    EXPECT_DOUBLE_EQ(Grid_ContentHeight(grid.get()), top);
    EXPECT_EQ(RowMap_RowAtOffset(grid.get(), top + 1000), n - 1);
  };
  check();
  Grid_SetRowHeight(grid.get(), kept[100], 150);      // a shown row
  Grid_SetRowHeight(grid.get(), kept[100] + 1, 150);  // a hidden row changes nothing shown
  check();
}

// The wrong row was edited under a filter: the grid's physical row went to an export that takes
// logical rows.
TEST(RowMap, AnEditUnderAFilterLandsOnTheRowShown) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));
  SetCellValue(grid.get(), 1, 5, L"edited");
  EXPECT_EQ(SheetText(grid.get(), 5, 1), "edited");
  EXPECT_EQ(SheetText(grid.get(), 9, 1), "r9");
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 1, 9), L"r9");
  SetCellValue(grid.get(), 1, 9, nullptr);
  EXPECT_EQ(SheetText(grid.get(), 9, 1), "");
  // A hidden row is refused rather than written somewhere else.
  EXPECT_EQ(SpreadsheetWrapper_SetCellText(grid->spreadsheet, 1, 3, L"x"), 0);
  EXPECT_EQ(SheetText(grid.get(), 3, 1), "r3");
}

// The map follows the engine after each insert or delete through the wrapper; a stale one kept
// rows that no longer exist.
TEST(RowMap, FollowsARowInsertAndDeleteUnderAFilter) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));
  ASSERT_TRUE(Engine_DeleteRows(grid->spreadsheet, 9, 3));
  ASSERT_NE(RowMap_ShownRows(grid.get()), nullptr);
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(RowMap_GetLogicalRow(grid.get(), 9), -1);
  ASSERT_TRUE(Engine_InsertRows(grid->spreadsheet, 3, 4));
  EnsureGridSize(grid.get(), 3, 13);
  ASSERT_NE(RowMap_ShownRows(grid.get()), nullptr);
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), EngineVisibleRows(grid.get()));
  EXPECT_EQ(RowMap_GetLogicalRowCount(grid.get()), static_cast<int>(grid->rowMap.map.size()));
  EXPECT_GT(grid->rowMap.map.size(), 3u);  // the rows past the old end are not hidden
}

TEST(Collection, ShowOnlyWhenNotEmptyAndClearTurnsTheFilterOff) {
  GridPtr grid = MakeKeepDropGrid(12, {});
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  EXPECT_FALSE(Collection_ToggleFilter(grid.get()));  // empty: nothing changes
  EXPECT_FALSE(ss_collection_is_filter_active(h));
  const SS_Range picked[] = {{3, 0, 4, 0}, {8, 0, 8, 0}};
  ASSERT_EQ(ss_set_selection_multiple(h, picked, 2), SS_OK);
  EXPECT_TRUE(Collection_AddSelectedRows(grid.get()));
  EXPECT_EQ(grid->searchBox.collectionSize, 3u);
  EXPECT_TRUE(Collection_ToggleFilter(grid.get()));
  EXPECT_EQ(grid->searchBox.collectionFilterActive, 1);
  ASSERT_TRUE(RowMap_Active(grid.get()));
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{3, 4, 8}));
  EXPECT_TRUE(Collection_Clear(grid.get()));
  EXPECT_FALSE(ss_collection_is_filter_active(h));
  EXPECT_EQ(grid->searchBox.collectionFilterActive, 0);
  EXPECT_EQ(grid->searchBox.collectionSize, 0u);
  EXPECT_EQ(grid->rowMap.filterActive, 0);
  EXPECT_EQ(RowMap_GetLogicalRowCount(grid.get()), 12);
}

// Showing or hiding the collection renumbers the shown rows the selection counts in: it goes,
// through the selection hook, so an open formula field lets go of its cell.
TEST(Collection, ShowingOrHidingItDropsTheSelection) {
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show ? "show" : "hide");
    GridPtr grid = MakeKeepDropGrid(12, {});
    const SS_Range picked[] = {{3, 0, 4, 0}, {8, 0, 8, 0}};
    ASSERT_EQ(ss_set_selection_multiple(grid->spreadsheet->handle, picked, 2), SS_OK);
    ASSERT_TRUE(Collection_AddSelectedRows(grid.get()));
    if (!show) {
      ASSERT_TRUE(Collection_ToggleFilter(grid.get()));
    }
    const int row = show ? 1 : 4;  // its engine row names row 4 (or 1) after the toggle
    SetSingleSelection(grid.get(), 0, row);
    OpenFormulaBox(grid.get(), 0, row);
    ASSERT_TRUE(FormulaBox_Cell(grid.get(), nullptr, nullptr));
    ASSERT_TRUE(Collection_ToggleFilter(grid.get()));
    int column = -1, selected = -1;
    EXPECT_FALSE(Grid_GetSelectedCell(grid.get(), &column, &selected)) << column << "," << selected;
    EXPECT_EQ(grid->currentRow, -1);
    EXPECT_FALSE(FormulaBox_Cell(grid.get(), nullptr, nullptr));
  }
}

}  // namespace
