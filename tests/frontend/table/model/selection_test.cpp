/*
 * Checks how the grid's selection calls end up as ranges in the spreadsheet engine, and how they
 * read back as cells, rows, columns and bounds. Tests select by drag, cell, row, column or
 * everything, then compare the engine's ranges with the grid's own answers. Grid calls and
 * SelectionRect put the column first, while SS_Range puts the row first, so expected values swap
 * order between the two. Under a filter the row numbers differ as well.
 */
#include "frontend/table/model/selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frontend/table/model/grid_core.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace {

using tablarium::frontend::testing::EngineRanges;
using tablarium::frontend::testing::FilterKept;
using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeKeepDropGrid;
using tablarium::frontend::testing::MakeTallGrid;

// Shared by all tests because the callback is a plain function. Tests compare against a value
// saved beforehand, not an absolute count.
int g_changes = 0;
void CountChange(Grid*) {
  ++g_changes;
}

// Five columns by default twelve rows, so the last valid column is 4 and the last row 11. The
// counter restarts with each new grid.
GridPtr Table(int rows = 12, const std::vector<int>& kept = {}) {
  GridPtr grid = MakeKeepDropGrid(rows, kept, 5);
  grid->selectionChanged = CountChange;
  g_changes = 0;
  return grid;
}

SelectionRect Bounds(Grid* grid) {
  SelectionRect b;
  Grid_GetSelectionBounds(grid, &b.startCol, &b.startRow, &b.endCol, &b.endRow);
  return b;
}

// Replays a mouse drag: the press selects the start cell before Begin, and Update moves the far
// corner. Any earlier selection is dropped first, so the result is this rectangle alone.
void Drag(Grid* grid, int c0, int r0, int c1, int r1) {
  ClearMultiSelection(grid);
  SetSingleSelection(grid, c0, r0);
  MultiSelection_Begin(grid, c0, r0);
  MultiSelection_Update(grid, c1, r1);
  EndMultiSelection(grid);
}

TEST(Selection, DragFromB2ToD5SelectsTheRectangleInTheEngine) {
  GridPtr grid = Table();
  Drag(grid.get(), 1, 1, 3, 4);
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{1, 1, 4, 3}}));
  // A rectangle leaves no current cell, so asking for the selected cell fails.
  EXPECT_EQ(grid->currentCol, -1);
  EXPECT_EQ(grid->multiSelection.isActive, 1);
  EXPECT_FALSE(Grid_GetSelectedCell(grid.get(), nullptr, nullptr));
  EXPECT_EQ(Bounds(grid.get()), (SelectionRect{1, 1, 3, 4}));
}

TEST(Selection, PressAndReleaseOnTheCurrentCellChangesNothing) {
  GridPtr grid = Table();
  SetSingleSelection(grid.get(), 2, 3);
  // Taken after the cell is selected, so only the press and release are measured.
  const int before = g_changes;
  MultiSelection_Begin(grid.get(), 2, 3);
  EndMultiSelection(grid.get());
  EXPECT_EQ(g_changes, before);
  int c = -1, r = -1;
  EXPECT_TRUE(Grid_GetSelectedCell(grid.get(), &c, &r));
  EXPECT_EQ(c, 2);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(grid->multiSelection.isActive, 0);
}

TEST(Selection, WholeRowsAndColumnsAndWhetherTheyAreAlreadySelected) {
  GridPtr grid = Table();
  SelectRow(grid.get(), 7);
  // A whole row ends at the kWholeRowLastColumn marker, not at the grid's last column, 4.
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{7, 0, 7, kWholeRowLastColumn}}));
  for (int r = 0; r < grid->rowCount; ++r)
    EXPECT_EQ(grid->rows[static_cast<size_t>(r)].highlighted, r == 7 ? 1 : 0);
  EXPECT_TRUE(Grid_IsRowSelected(grid.get(), 7));
  EXPECT_FALSE(Grid_IsRowSelected(grid.get(), 6));
  EXPECT_FALSE(Grid_IsColumnSelected(grid.get(), 0));
  SelectColumn(grid.get(), 3);
  EXPECT_TRUE(Grid_IsColumnSelected(grid.get(), 3));
  EXPECT_FALSE(Grid_IsColumnSelected(grid.get(), 2));
  EXPECT_FALSE(Grid_IsRowSelected(grid.get(), 7));
  // A rectangle over part of the column is not the column.
  Drag(grid.get(), 3, 0, 3, 5);
  EXPECT_FALSE(Grid_IsColumnSelected(grid.get(), 3));
  // Positions outside the grid are ignored.
  SelectColumn(grid.get(), 5);
  SelectRow(grid.get(), 12);
  // Column 5 and row 12 are each one past the end, so the dragged range, rows 0 to 5 of column 3,
  // survives both calls.
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{0, 3, 5, 3}}));
}

// A column of a table with more rows than the sheet limit reaches its last row.
TEST(Selection, AColumnCoversRowsBeyond1048576) {
  constexpr int kRows = 1100000;
  // The random suffix keeps runs at the same time from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("tablarium_tall_" + std::to_string(std::random_device{}()) + ".csv");
  {
    // The inner block closes the stream, so every row is flushed before the engine loads the file.
    std::ofstream out(file, std::ios::binary);
    for (int r = 0; r < kRows; ++r) out << "a,b\n";
  }
  GridPtr grid = MakeTallGrid(2, 0);
  ASSERT_TRUE(Grid_AttachEngine(grid.get()));
  const int32_t loaded = ss_load_csv(grid->spreadsheet->handle, file.string().c_str());
  // Removed before the result is asserted, because a failed ASSERT returns at once and would leave
  // the file behind.
  std::filesystem::remove(file);
  ASSERT_EQ(loaded, SS_OK);
  grid->spreadsheet->csvDataReady = 1;
  ASSERT_EQ(SpreadsheetWrapper_GetLastRow(grid->spreadsheet), kRows);
  ASSERT_TRUE(EnsureGridSize(grid.get(), 2, kRows));
  SelectColumn(grid.get(), 1);
  EXPECT_EQ(Bounds(grid.get()), (SelectionRect{1, 0, 1, kRows - 1}));
  EXPECT_TRUE(Grid_IsColumnSelected(grid.get(), 1));
  EXPECT_TRUE(Grid_IsCellSelected(grid.get(), 1, kRows - 1));
}

// Under a filter the engine reads and reports logical rows; the grid's rows stay physical.
TEST(Selection, UnderAFilterTheEngineGetsLogicalRowsAndTheGridPhysicalOnes) {
  GridPtr grid = Table(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));  // shown: 0, 2, 5, 9
  Drag(grid.get(), 1, 2, 2, 9);
  // Physical rows 2 to 9 are logical rows 1 to 3, since the shown rows 0, 2, 5, 9 are numbered 0
  // to 3.
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{1, 1, 3, 2}}));
  EXPECT_EQ(Grid_GetSelectionRects(grid.get()), (std::vector<SelectionRect>{{1, 2, 2, 9}}));
  SetSingleSelection(grid.get(), 4, 5);
  int c = -1, r = -1;
  EXPECT_TRUE(Grid_GetSelectedCell(grid.get(), &c, &r));
  EXPECT_EQ(r, 5);
  SelectAll(grid.get());
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{0, 0, 3, 4}}));
  // The bounds end at physical row 9, the last shown one, not at row 11.
  EXPECT_EQ(Bounds(grid.get()), (SelectionRect{0, 0, 4, 9}));
  SelectRow(grid.get(), 9);
  EXPECT_TRUE(Grid_IsRowSelected(grid.get(), 9));
  SelectColumn(grid.get(), 2);
  EXPECT_TRUE(Grid_IsColumnSelected(grid.get(), 2));
  EXPECT_EQ(Bounds(grid.get()), (SelectionRect{2, 0, 2, 9}));
  SetSingleSelection(grid.get(), 1, 3);  // a hidden row selects nothing
  EXPECT_TRUE(EngineRanges(grid.get()).empty());
}

TEST(Selection, ARowSpanUnderAFilterIsOneRangePerRunOfAdjacentRows) {
  GridPtr grid = Table(12, {2, 3, 4, 8});
  ASSERT_TRUE(FilterKept(grid.get()));  // shown: 0, 2, 3, 4, 8
  // The ends may come in reverse order. Logical rows 1 to 4 are physical 2, 3, 4 and 8, which
  // gives the runs 2 to 4 and 8.
  EXPECT_TRUE(SelectLogicalRowSpan(grid.get(), 4, 1));
  EXPECT_EQ(Grid_GetSelectionRects(grid.get()),
            (std::vector<SelectionRect>{{0, 2, 4, 4}, {0, 8, 4, 8}}));
  EXPECT_FALSE(Grid_IsCellSelected(grid.get(), 0, 0));
}

TEST(Selection, ACellBetweenTwoRangesCountsAsSelected) {
  GridPtr grid = Table();
  const SS_Range two[] = {{0, 0, 0, 0}, {2, 2, 2, 2}};
  ASSERT_EQ(ss_set_selection_multiple(grid->spreadsheet->handle, two, 2), SS_OK);
  // The check uses the box around all ranges: A1 and C3 span columns and rows 0 to 2, so B2 counts
  // although no range holds it. Column 3 lies outside.
  EXPECT_TRUE(Grid_IsCellSelected(grid.get(), 1, 1));
  EXPECT_FALSE(Grid_IsCellSelected(grid.get(), 3, 1));
  EXPECT_FALSE(Grid_IsCellSelected(grid.get(), -1, 0));
}

TEST(Selection, ClearingEmptiesTheEngineAndNotifies) {
  GridPtr grid = Table();
  Drag(grid.get(), 0, 0, 1, 1);
  const int before = g_changes;
  ClearMultiSelection(grid.get());
  SetSingleSelection(grid.get(), -1, -1);
  // The two clearing calls add two notifications, although the first may leave nothing for the
  // second to clear.
  EXPECT_EQ(g_changes, before + 2);
  EXPECT_TRUE(EngineRanges(grid.get()).empty());
  EXPECT_EQ(Bounds(grid.get()), (SelectionRect{}));
}

}  // namespace
