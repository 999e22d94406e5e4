/*
 * Checks the grid model with no engine attached, so cell texts live in the grid's own store. The
 * tests start from a new grid's values and follow how zoom, row heights, fitting and growth change
 * them. Some facts are held twice, such as row heights in the checkpoints of row tops and the row
 * count in the row map, and a change has to reach both. Cells are addressed by column, then row,
 * from 0.
 */
#include "frontend/table/model/grid_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;

// Tests that pass no arguments rely on these defaults, for example where column 26 or row 100 must
// be rejected.
GridPtr MakeGrid(int cols = 26, int rows = 100) {
  return GridPtr(Grid_Create(cols, rows));
}

// One and two letters cover 26 + 26 x 26 = 702 columns, so 701 is the last with a name. Index 26
// is AA, not BA, because no letter stands for zero.
TEST(ColumnNames, LettersUpToZZThenQuestionMarks) {
  const struct {
    int index;
    const wchar_t* name;
  } cases[] = {{0, L"A"},   {25, L"Z"},   {26, L"AA"},   {51, L"AZ"},
               {52, L"BA"}, {701, L"ZZ"}, {702, L"???"}, {-1, L"???"}};
  for (const auto& c : cases) {
    wchar_t buffer[4];
    EXPECT_EQ(FormatColumnName(c.index, buffer, 4), static_cast<int>(std::wcslen(c.name)));
    EXPECT_STREQ(buffer, c.name) << c.index;
  }
  // One letter and the terminator fit; the result counts letters written, not the two the full
  // name needs.
  wchar_t small[2];
  EXPECT_EQ(FormatColumnName(26, small, 2), 1);  // cut to the capacity
  EXPECT_STREQ(small, L"A");
}

TEST(GridCreate, StartsWithTheDocumentedValues) {
  GridPtr grid = MakeGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->colCount, 26);
  EXPECT_EQ(grid->rowCount, 100);
  EXPECT_STREQ(grid->columns[25].name, L"Z");
  EXPECT_FLOAT_EQ(grid->columns[3].width, 100.0f);
  EXPECT_EQ(grid->rows[99].number, 100);
  EXPECT_EQ(grid->rows[0].height, 29);
  EXPECT_EQ(grid->filterTexts.size(), 26u);
  EXPECT_EQ(grid->cells.size(), 26u);
  EXPECT_EQ(grid->cells[4][7].row, 7);
  EXPECT_EQ(grid->currentCol, -1);
  EXPECT_EQ(grid->rowMap.logicalRowCount, 100);
  EXPECT_EQ(grid->contextMenu.items.size(), 6u);
  EXPECT_EQ(grid->contextMenu.items[1].text, L"Copy As Markdown");
  EXPECT_EQ(grid->contextMenu.items[1].commandId, 12);
  EXPECT_EQ(grid->searchBox.searchSlot, -1);
  EXPECT_EQ(grid->slotCapacity, 3);
  EXPECT_EQ(grid->spreadsheet, nullptr);
}

TEST(GridZoom, ClampsAndRescalesSizes) {
  const struct { float asked, stored; } cases[] = {{3.0f, 2.0f}, {0.1f, 0.5f}, {1.5f, 1.5f}};
  for (const auto& c : cases) {
    // A new grid per case, so that sizes scale from zoom 1. They follow the clamped factor, not
    // the one asked for.
    GridPtr grid = MakeGrid();
    EXPECT_TRUE(Grid_ApplyZoom(grid.get(), c.asked));
    EXPECT_FLOAT_EQ(grid->zoom, c.stored);
    EXPECT_FLOAT_EQ(grid->columns[0].width, 100.0f * c.stored);
    EXPECT_FLOAT_EQ(grid->headerHeight, 25.0f * c.stored);
    EXPECT_FLOAT_EQ(grid->rowHeaderWidth, 50.0f * c.stored);
    EXPECT_FLOAT_EQ(grid->cellFontScale, c.stored);
    EXPECT_FLOAT_EQ(grid->headerFontScale, c.stored * 0.9f);
  }
  GridPtr grid = MakeGrid();
  // Marked valid first so that the zoom is seen to drop it: row tops stored for height 29 would be
  // wrong at 32.
  grid->checkpoints.checkpointsValid = 1;
  EXPECT_TRUE(Grid_ApplyZoom(grid.get(), grid->zoom * kZoomStep));
  EXPECT_EQ(grid->rows[0].height, 32);  // 31.9 rounded
  EXPECT_EQ(grid->checkpoints.checkpointsValid, 0);
  EXPECT_FALSE(Grid_ApplyZoom(grid.get(), grid->zoom));  // nothing changes
  Grid_SetDpiScale(grid.get(), 1.5f);                    // drops the zoom's header scaling
  EXPECT_FLOAT_EQ(grid->headerHeight, 25.0f);
  EXPECT_FLOAT_EQ(grid->dpiScale, 1.5f);
}

TEST(GridRowHeight, ClampsAndMarksRowsNonUniform) {
  GridPtr grid = MakeGrid();
  // 10 is raised to the minimum of 29; the call succeeds although the row stays as it was.
  EXPECT_TRUE(Grid_SetRowHeight(grid.get(), 3, 10));
  EXPECT_EQ(grid->rows[3].height, 29);
  EXPECT_EQ(grid->checkpoints.unevenRows, 0);  // clamped to the height it had
  EXPECT_TRUE(Grid_SetRowHeight(grid.get(), 3, 250));
  EXPECT_EQ(grid->rows[3].height, 200);
  EXPECT_EQ(grid->checkpoints.unevenRows, 1);
  EXPECT_EQ(grid->checkpoints.uniformRowHeight, 0);
  EXPECT_FALSE(Grid_SetRowHeight(grid.get(), 100, 40));  // no such row

  // Valid checkpoints after the changed row's block move by the change.
  RowCheckpoints& cp = grid->checkpoints;
  // With 10 rows to a checkpoint, row 12 lies between checkpoints 1 and 2. Growing from 29 to 40
  // moves checkpoint 2 by 11, while checkpoint 1 above it stays. Tops are shifted, not summed
  // anew: row 3 is already 200 tall, which these hand-set values leave out.
  cp.checkpointInterval = 10;
  cp.checkpoints = {0, 290, 580};
  cp.checkpointCount = 3;
  cp.checkpointsValid = 1;
  EXPECT_TRUE(Grid_SetRowHeight(grid.get(), 12, 40));
  EXPECT_EQ(cp.checkpoints[1], 290);
  EXPECT_EQ(cp.checkpoints[2], 591);
}

TEST(GridCellRect, SumsWidthsAndHeightsAndRejectsOutsideCells) {
  GridPtr grid = MakeGrid();
  grid->columns[0].width = 80;
  Grid_SetRowHeight(grid.get(), 1, 40);
  // Left is 80 + 100. The top adds rows 0 to 2, giving 98, and the bottom adds row 3's own 29.
  const GridRect rect = Grid_GetCellRect(grid.get(), 2, 3);
  EXPECT_DOUBLE_EQ(rect.left, 180);
  EXPECT_DOUBLE_EQ(rect.right, 280);
  EXPECT_DOUBLE_EQ(rect.top, 29 + 40 + 29);
  EXPECT_DOUBLE_EQ(rect.bottom, 29 + 40 + 29 + 29);
  for (auto [c, r] : {std::pair{26, 0}, std::pair{0, 100}, std::pair{-1, 0}, std::pair{0, -1}}) {
    const GridRect zero = Grid_GetCellRect(grid.get(), c, r);
    EXPECT_EQ(zero.right, 0);
    EXPECT_EQ(zero.bottom, 0);
  }
}

// Row tops stay exact far beyond where a float would round them.
TEST(GridCellRect, TallTablesKeepWholeRowTops) {
  GridPtr grid = MakeGrid(1, 0);
  ASSERT_TRUE(EnsureGridSize(grid.get(), 1, 2000000));
  // The top is 57999971. Floats of that size are 4 apart and would give 57999972.
  const GridRect rect = Grid_GetCellRect(grid.get(), 0, 1999999);
  EXPECT_DOUBLE_EQ(rect.top, 1999999.0 * 29);
  EXPECT_DOUBLE_EQ(rect.bottom - rect.top, 29);
}

TEST(GridCells, LocalStoreWithoutEngine) {
  GridPtr grid = MakeGrid();
  EXPECT_TRUE(Grid_SetCellValue(grid.get(), 2, 5, L"text"));
  EXPECT_EQ(GetCellValue(grid.get(), 2, 5), L"text");
  SetCellValue(grid.get(), 2, 5, L"");
  EXPECT_EQ(GetCellValue(grid.get(), 2, 5), L"");
  // Column 26 does not exist, so the write reports failure; reads outside the grid give an empty
  // text.
  EXPECT_FALSE(Grid_SetCellValue(grid.get(), 26, 0, L"x"));
  EXPECT_EQ(GetCellValue(grid.get(), 99, 99), L"");
  EXPECT_EQ(GetCellValue(nullptr, 0, 0), L"");
  Grid_SetCellValue(grid.get(), 0, 0, L"gone");
  // Moved off -1 so that the reset by GridClearData shows.
  grid->currentCol = grid->currentRow = 4;
  GridClearData(grid.get());
  EXPECT_EQ(GetCellValue(grid.get(), 0, 0), L"");
  EXPECT_EQ(grid->currentCol, -1);
}

TEST(GridAutoFit, WidthRule) {
  EXPECT_FLOAT_EQ(AutoFitWidth(0), 80.0f);    // 50 x 1.05, raised to the minimum
  EXPECT_FLOAT_EQ(AutoFitWidth(10), 105.0f);  // (10 x 8 + 20) x 1.05
  EXPECT_FLOAT_EQ(AutoFitWidth(50), 400.0f);  // 441, lowered to the maximum
  // Row 4 is the last one examined, so its ten characters set the width; the 60 in row 5 would
  // have raised it to the cap of 400.
  GridPtr grid = MakeGrid(3, 10);
  Grid_SetCellValue(grid.get(), 1, 4, L"0123456789");
  Grid_SetCellValue(grid.get(), 1, 5, std::wstring(60, L'w').c_str());  // row 5 is not examined
  EXPECT_TRUE(Grid_AutoFitColumn(grid.get(), 1));
  EXPECT_FLOAT_EQ(grid->columns[1].width, 105.0f);
  EXPECT_FALSE(Grid_AutoFitColumn(grid.get(), 3));
}

TEST(EnsureGridSize, GrowsWithNewRecordsAndNeverShrinks) {
  GridPtr grid = MakeGrid();
  // Differs from the default of 100, so a record rebuilt during growth would be noticed.
  grid->columns[0].width = 55;
  EXPECT_TRUE(EnsureGridSize(grid.get(), 10, 50));  // smaller: nothing changes
  EXPECT_EQ(grid->colCount, 26);
  EXPECT_EQ(grid->rowCount, 100);
  ASSERT_TRUE(EnsureGridSize(grid.get(), 30, 120));
  ASSERT_EQ(grid->colCount, 30);
  ASSERT_EQ(grid->columns.size(), 30u);
  ASSERT_EQ(grid->filterTexts.size(), 30u);
  const wchar_t* names[] = {L"AA", L"AB", L"AC", L"AD"};
  for (int c = 26; c < 30; ++c) {
    EXPECT_STREQ(grid->columns[static_cast<size_t>(c)].name, names[c - 26]);
    EXPECT_FLOAT_EQ(grid->columns[static_cast<size_t>(c)].width, 100.0f);
    EXPECT_FLOAT_EQ(grid->columns[static_cast<size_t>(c)].color.r, 0.9f);
    EXPECT_EQ(grid->columns[static_cast<size_t>(c)].hasColor, 0);
    EXPECT_TRUE(grid->filterTexts[static_cast<size_t>(c)].empty());
  }
  EXPECT_FLOAT_EQ(grid->columns[0].width, 55.0f);  // existing records kept
  ASSERT_EQ(grid->rows.size(), 120u);
  EXPECT_EQ(grid->rows[119].number, 120);
  EXPECT_EQ(grid->rows[119].height, 29);
  EXPECT_EQ(grid->rowMap.logicalRowCount, 120);
  EXPECT_EQ(grid->cells.size(), 26u);  // the local store is never resized
}

// Room prepared for more, as many or fewer rows than the grid then grows to: the prepared room
// changes no record, and the grown grid is the one a grid without it would be.
TEST(EnsureGridSize, RoomPreparedAheadChangesNoRecord) {
  // The cases prepare nothing, fewer rows than present, exactly the later target, and far more
  // than needed.
  for (const int prepared : {0, 50, 120, 500, 100000}) {
    SCOPED_TRACE(prepared);
    GridPtr grid = MakeGrid();
    // One row gets its own height, so records that lost their values when moved to new storage
    // would show.
    ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 7, 40));
    Grid_PrepareRows(grid.get(), prepared);
    EXPECT_EQ(grid->rowCount, 100);
    ASSERT_EQ(grid->rows.size(), 100u);
    EXPECT_EQ(grid->rows[7].height, 40);
    EXPECT_GE(grid->rows.capacity(), static_cast<size_t>(prepared));
    ASSERT_TRUE(EnsureGridSize(grid.get(), 26, 120));
    ASSERT_EQ(grid->rows.size(), 120u);
    for (int r = 0; r < 120; ++r) {
      EXPECT_EQ(grid->rows[static_cast<size_t>(r)].number, r + 1) << r;
      EXPECT_EQ(grid->rows[static_cast<size_t>(r)].height, r == 7 ? 40 : 29) << r;
      EXPECT_EQ(grid->rows[static_cast<size_t>(r)].highlighted, 0) << r;
    }
    EXPECT_EQ(grid->rowMap.logicalRowCount, 120);
  }
}

}  // namespace
