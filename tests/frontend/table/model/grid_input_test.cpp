#include "frontend/table/model/grid_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"
#include "tests/frontend/table/model/engine_grid.h"
#include "tests/frontend/table/model/fake_clipboard.h"

namespace {

using tablarium::frontend::testing::EngineRanges;
using tablarium::frontend::testing::FakeClipboard;
using tablarium::frontend::testing::FilterKept;
using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;
using tablarium::frontend::testing::MakeKeepDropGrid;
using tablarium::frontend::testing::SheetText;

// Bands: header 3..28, filter row 28..53, cells from y 53 and x 50. Columns 100, 100, 50, 100,
// 100 wide; rows 29 high except row 3 (40).
GridPtr LayoutGrid() {
  GridPtr grid(Grid_Create(5, 20));
  grid->columns[2].width = 50;
  Grid_SetRowHeight(grid.get(), 3, 40);
  grid->filtersVisible = 1;
  return grid;
}

TEST(GridHitTest, PointsLandOnTheDocumentedTargets) {
  GridPtr grid = LayoutGrid();
  using K = GridHitKind;
  const struct {
    double scrollX, scrollY;
    float x, y;
    GridHit hit;
  } cases[] = {
      {0, 0, 60, 40, {K::kFilterInput, 0}},
      {0, 0, 40, 40, {K::kNone}},  // filter row, row-header strip
      {0, 0, 148, 10, {K::kColumnEdge, 0}},
      {0, 0, 154, 28, {K::kFilterInput, 1}},  // the filter row comes before the edges
      {0, 0, 275, 10, {K::kColumnHeader, 2}},
      {0, 0, 248, 10, {K::kColumnEdge, 1}},  // A|B and B|C edges 4 DIP either side
      {0, 0, 30, 55, {K::kRowEdge, -1, -1, 0}},
      {0, 0, 30, 53 + 29 + 3, {K::kRowEdge, -1, 0, 0}},
      {0, 0, 30, 53 + 3 * 29 + 40 - 2, {K::kRowEdge, -1, 3, 3}},
      {0, 0, 30, 53 + 3 * 29 + 20, {K::kRowHeader, -1, 3, 3}},
      {0, 0, 60, 53 + 3 * 29 + 39, {K::kCell, 0, 3, 3}},
      {0, 0, 260, 53 + 3 * 29 + 41, {K::kCell, 2, 4, 4}},
      {40, 29 * 10, 60, 60, {K::kCell, 0, 9, 9}},  // scrolled: grid y 297 is row 9 (row 3 is +11)
      {0, 0, 499, 60, {K::kCell, 4, 0, 0}},
      {0, 0, 501, 60, {K::kNone}},                    // right of the last column
      {0, 0, 60, 53 + 19 * 29 + 40 + 2, {K::kNone}},  // below the last row
  };
  for (const auto& c : cases) {
    grid->scrollX = c.scrollX;
    grid->scrollY = c.scrollY;
    EXPECT_EQ(Grid_HitTest(grid.get(), c.x, c.y), c.hit) << c.x << "," << c.y;
  }
}

TEST(GridHitTest, RowsUnderAFilterAreTheShownRows) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));
  const float cellsTop = grid->inputBarHeight + grid->headerHeight;
  int c = -1, r = -1;
  EXPECT_TRUE(GetCellAtPoint(grid.get(), 60, cellsTop + 29 * 2 + 1, &c, &r));
  EXPECT_EQ(r, 5);
  EXPECT_EQ(HitTestRowHeader(grid.get(), 10, cellsTop + 29 * 3 + 1), 3);
  EXPECT_FALSE(GetCellAtPoint(grid.get(), 60, cellsTop + 29 * 4 + 1, &c, &r));
}

TEST(GridDrags, ColumnAndRowSizesAreClamped) {
  GridPtr grid = LayoutGrid();
  const struct {
    float toX;
    float width;
  } widths[] = {{148 + 700, 600}, {-500, 20}, {148 + 30, 130}};
  for (const auto& c : widths) {
    grid->columns[0].width = 100;
    OnGridMouseDown(grid.get(), 148, 10, false, false);
    ASSERT_EQ(grid->resize.resizingColumn, 1);
    OnGridMouseMove(grid.get(), c.toX, 10, true);
    OnGridMouseUp(grid.get(), c.toX, 10, false);
    EXPECT_FLOAT_EQ(grid->columns[0].width, c.width) << c.toX;
    EXPECT_EQ(grid->resize.resizingColumn, 0);
  }
  const float edge = 53 + 29;  // lower edge of row 0
  const struct {
    float by;
    int height;
  } heights[] = {{2, 29}, {221, 200}, {10, 39}};
  for (const auto& c : heights) {
    Grid_SetRowHeight(grid.get(), 0, 29);
    OnGridMouseDown(grid.get(), 30, edge, false, false);
    ASSERT_EQ(grid->resize.resizingRow, 1);
    OnGridMouseMove(grid.get(), 30, edge + c.by, true);
    const GridInputResult up = OnGridMouseUp(grid.get(), 30, edge + c.by, false);
    EXPECT_TRUE(up.updateScrollbars);
    EXPECT_EQ(grid->rows[0].height, c.height) << c.by;
  }
}

TEST(GridDrags, AHeaderPressMovedMoreThan5DipStartsAColumnDrag) {
  GridPtr grid = LayoutGrid();
  OnGridMouseDown(grid.get(), 200, 10, false, false);
  OnGridMouseMove(grid.get(), 205, 10, true);
  EXPECT_EQ(grid->columnDrag.active, 0);
  OnGridMouseMove(grid.get(), 206, 10, true);
  EXPECT_EQ(grid->columnDrag.active, 1);
  EXPECT_EQ(grid->columnDrag.targetColumn, 1);
  EXPECT_EQ(OnGridMouseMove(grid.get(), 260, 10, true).action, GridAction::kUpdateColumnDrag);
  EXPECT_EQ(OnGridMouseUp(grid.get(), 260, 10, false).action, GridAction::kEndColumnDrag);
}

TEST(GridClicks, CellsRowHeadersAndColumnHeadersSelect) {
  GridPtr grid = MakeKeepDropGrid(12, {}, 5);
  const float top = grid->inputBarHeight + grid->headerHeight;
  const auto cellY = [top](int row) { return top + 29.0f * static_cast<float>(row) + 5; };
  // A click selects the cell; a second plain click on it leaves nothing selected.
  OnGridMouseDown(grid.get(), 160, cellY(2), false, false);
  OnGridMouseUp(grid.get(), 160, cellY(2), false);
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{2, 1, 2, 1}}));
  OnGridMouseDown(grid.get(), 160, cellY(2), false, false);
  OnGridMouseUp(grid.get(), 160, cellY(2), false);
  EXPECT_TRUE(EngineRanges(grid.get()).empty());
  // Shift+click with no current cell acts as a plain click; then Shift extends from it.
  OnGridMouseDown(grid.get(), 60, cellY(1), true, false);
  OnGridMouseUp(grid.get(), 60, cellY(1), true);
  OnGridMouseDown(grid.get(), 260, cellY(4), true, false);
  OnGridMouseUp(grid.get(), 260, cellY(4), true);
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{1, 0, 4, 2}}));
  // A row header selects the row; clicking it again clears the whole selection.
  OnGridMouseUp(grid.get(), 10, cellY(5), false);
  EXPECT_TRUE(Grid_IsRowSelected(grid.get(), 5));
  OnGridMouseUp(grid.get(), 10, cellY(5), false);
  EXPECT_TRUE(EngineRanges(grid.get()).empty());
  // The column header with the search panel open makes it the search column, then clears it.
  grid->searchBox.panelVisible = 1;
  OnGridMouseDown(grid.get(), 360, 10, false, false);
  OnGridMouseUp(grid.get(), 360, 10, false);
  EXPECT_TRUE(Grid_IsColumnSelected(grid.get(), 3));
  EXPECT_EQ(grid->searchBox.selectedColumn, 3);
  OnGridMouseDown(grid.get(), 360, 10, false, false);
  OnGridMouseUp(grid.get(), 360, 10, false);
  EXPECT_TRUE(EngineRanges(grid.get()).empty());
  EXPECT_EQ(grid->searchBox.selectedColumn, -1);
  // A double click opens the editor on the cell.
  EXPECT_EQ(OnGridDoubleClick(grid.get(), 160, cellY(3)).action, GridAction::kOpenEditor);
  EXPECT_EQ(EngineRanges(grid.get()), (std::vector<SS_Range>{{3, 1, 3, 1}}));
}

TEST(GridClicks, ShiftOnARowHeaderUnderAFilterSelectsTheShownRowsBetween) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 3, 7, 9}, 3);
  ASSERT_TRUE(FilterKept(grid.get()));  // shown: 0, 2, 3, 7, 9
  OnRowHeaderClick(grid.get(), 1, false);
  EXPECT_TRUE(Grid_IsRowSelected(grid.get(), 2));
  OnRowHeaderClick(grid.get(), 3, true);
  EXPECT_EQ(Grid_GetSelectionRects(grid.get()),
            (std::vector<SelectionRect>{{0, 2, 2, 3}, {0, 7, 2, 7}}));
  EXPECT_EQ(grid->rowAnchor, 1);
}

struct KeyCase {
  int key;
  bool shift, ctrl;
  int fromCol, fromRow;  // -1: nothing selected
  int toCol, toRow;      // -1: nothing selected
};

TEST(GridKeys, NavigationMovesTheCurrentCell) {
  const KeyCase cases[] = {
      {kKeyRight, false, false, 1, 1, 2, 1},    {kKeyLeft, false, false, 0, 1, 0, 1},
      {kKeyDown, false, false, 4, 11, 4, 11},   {kKeyUp, false, false, 2, 5, 2, 4},
      {kKeyTab, false, false, 1, 1, 2, 1},      {kKeyTab, true, false, 1, 1, 0, 1},
      {kKeyTab, false, false, 4, 1, -1, -1},    {kKeyReturn, false, false, 3, 11, -1, -1},
      {kKeyReturn, true, false, 3, 4, 3, 3},    {kKeyHome, false, false, 3, 4, 0, 4},
      {kKeyEnd, false, false, 0, 4, 4, 4},      {kKeyHome, true, true, 3, 4, 0, 0},
      {kKeyEscape, false, false, 3, 4, -1, -1}, {kKeyRight, false, false, -1, -1, -1, -1},
  };
  GridPtr grid = MakeKeepDropGrid(12, {}, 5);
  for (const KeyCase& c : cases) {
    ViewportCache_Load(grid.get(), 0, 12, 0, 5);  // End reads the cached texts
    SetSingleSelection(grid.get(), c.fromCol, c.fromRow);
    OnGridKeyDown(grid.get(), c.key, c.shift, c.ctrl, 600, 0);
    int col = -1, row = -1;
    if (!Grid_GetSelectedCell(grid.get(), &col, &row)) col = row = -1;
    EXPECT_EQ(col, c.toCol) << c.key << " from " << c.fromCol << "," << c.fromRow;
    EXPECT_EQ(row, c.toRow) << c.key << " from " << c.fromCol << "," << c.fromRow;
  }
}

TEST(GridKeys, UnderAFilterRowStepsGoToTheNextShownRow) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));
  SetSingleSelection(grid.get(), 1, 2);
  OnGridKeyDown(grid.get(), kKeyDown, false, false, 600, 0);
  int col = -1, row = -1;
  ASSERT_TRUE(Grid_GetSelectedCell(grid.get(), &col, &row));
  EXPECT_EQ(row, 5);
  OnGridKeyDown(grid.get(), kKeyReturn, false, false, 600, 0);
  ASSERT_TRUE(Grid_GetSelectedCell(grid.get(), &col, &row));
  EXPECT_EQ(row, 9);
}

// Ctrl+End read only the cached cells and answered A1 when the data lay outside them.
TEST(GridKeys, CtrlEndGoesToTheEnginesDataEdge) {
  GridPtr grid = MakeKeepDropGrid(3000, {}, 4);  // nothing cached
  OnGridKeyDown(grid.get(), kKeyEnd, false, true, 600, 0);
  int col = -1, row = -1;
  ASSERT_TRUE(Grid_GetSelectedCell(grid.get(), &col, &row));
  EXPECT_EQ(col, 3);
  EXPECT_EQ(row, 2999);
  EXPECT_GT(grid->scrollY, 2900 * 29.0);  // brought into view
}

TEST(GridKeys, DeleteHandsTheCurrentCellOrTheRangesOn) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  ASSERT_TRUE(FilterKept(grid.get()));
  SetSingleSelection(grid.get(), 1, 5);
  EXPECT_EQ(OnGridKeyDown(grid.get(), kKeyDelete, false, false, 600, 0).action,
            GridAction::kDeleteSelection);
  ASSERT_TRUE(Grid_DeleteSelectedCells(grid.get(), CellBlock{1, 5, 1, 5}));
  EXPECT_EQ(SheetText(grid.get(), 5, 1), "");
  EXPECT_EQ(SheetText(grid.get(), 2, 1), "r2");
  EXPECT_EQ(ss_undo(grid->spreadsheet->handle), SS_OK);  // one undo step
  EXPECT_EQ(SheetText(grid.get(), 5, 1), "r5");
  MultiSelection_Begin(grid.get(), 0, 2);
  MultiSelection_Update(grid.get(), 1, 9);
  EndMultiSelection(grid.get());
  EXPECT_EQ(OnGridKeyDown(grid.get(), kKeyDelete, false, false, 600, 0).action,
            GridAction::kDeleteSelection);
  EXPECT_EQ(OnGridKeyDown(grid.get(), 'C', false, true, 600, 0).action, GridAction::kCopy);
}

TEST(GridKeys, PageDownScrollsByWholeFirstRowsAtMostEvery100Ms) {
  GridPtr grid = MakeKeepDropGrid(400, {}, 2);
  Grid_SetRowHeight(grid.get(), 1, 60);  // other heights do not change the step
  // 600 - (3 + 25 + 20) = 552 DIP: 19 rows of 29.
  EXPECT_TRUE(OnGridKeyDown(grid.get(), kKeyPageDown, false, false, 600, 1000).takeFocus);
  EXPECT_DOUBLE_EQ(grid->scrollY, 19 * 29);
  OnGridKeyDown(grid.get(), kKeyPageDown, false, false, 600, 1099);
  EXPECT_DOUBLE_EQ(grid->scrollY, 19 * 29);
  OnGridKeyDown(grid.get(), kKeyPageUp, false, false, 600, 1099);  // its own clock
  EXPECT_DOUBLE_EQ(grid->scrollY, 0);
  OnGridKeyDown(grid.get(), kKeyPageDown, false, false, 600, 1100);
  EXPECT_DOUBLE_EQ(grid->scrollY, 19 * 29);
  grid->scrollY = 400 * 29;
  OnGridKeyDown(grid.get(), kKeyPageDown, false, false, 600, 2000);
  EXPECT_DOUBLE_EQ(grid->scrollY, 400 * 29 - 552);
}

TEST(GridFilterInput, ADoubleClickInTheFilterRowPutsTheCaretInTheInput) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  grid->filtersVisible = 1;
  SetSingleSelection(grid.get(), 1, 2);
  const float filterY = grid->inputBarHeight + grid->headerHeight + 5;
  OnGridMouseDown(grid.get(), 60, filterY, false, false);
  OnGridKeyDown(grid.get(), kKeyEscape, false, false, 600, 0);
  ASSERT_EQ(grid->activeFilterColumn, -1);
  const GridInputResult result = OnGridDoubleClick(grid.get(), 60, filterY);
  EXPECT_NE(result.action, GridAction::kOpenEditor);
  ASSERT_EQ(grid->activeFilterColumn, 0);
  OnGridChar(grid.get(), L'k');
  EXPECT_EQ(grid->filterTexts[0], L"k");
}

TEST(GridFilterInput, TypingEditsTheTextAndEnterAppliesIt) {
  GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
  grid->filtersVisible = 1;
  const float filterY = grid->inputBarHeight + grid->headerHeight + 5;
  OnGridMouseDown(grid.get(), 60, filterY, false, false);
  ASSERT_EQ(grid->activeFilterColumn, 0);
  for (const wchar_t ch : std::wstring(L"kexp")) OnGridChar(grid.get(), ch);
  OnGridChar(grid.get(), L'\x01');  // control characters are ignored
  OnGridKeyDown(grid.get(), kKeyBack, false, false, 600, 0);
  OnGridKeyDown(grid.get(), kKeyLeft, false, false, 600, 0);
  OnGridKeyDown(grid.get(), kKeyDelete, false, false, 600, 0);
  OnGridChar(grid.get(), L'e');
  OnGridKeyDown(grid.get(), kKeyEnd, false, false, 600, 0);
  OnGridChar(grid.get(), L'p');
  EXPECT_EQ(grid->filterTexts[0], L"keep");
  EXPECT_FALSE(RowMap_Active(grid.get()));  // applied only by Enter
  const GridInputResult enter = OnGridKeyDown(grid.get(), kKeyReturn, false, false, 600, 0);
  EXPECT_TRUE(enter.updateScrollbars);
  EXPECT_EQ(grid->activeFilterColumn, -1);
  ASSERT_TRUE(RowMap_Active(grid.get()));
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{0, 2, 5, 9}));
  // Typing over the grid with no filter input does not edit anything.
  EXPECT_FALSE(OnGridChar(grid.get(), L'x').handled);
}

// With the caret in a filter input, Ctrl+V pasted into the current cell and Ctrl+A, Ctrl+X cut
// every cell of the table: the clipboard keys and Delete act on the input's text alone.
TEST(GridFilterInput, ClipboardKeysAndDeleteEditTheInputNotTheCells) {
  const struct {
    const char* name;
    std::vector<std::pair<int, bool>> keys;  // key, ctrl
    std::wstring clipboard;
    bool hasClipboard;
    std::wstring text, clipboardAfter;
  } cases[] = {
      {"Ctrl+A, Ctrl+X", {{'A', true}, {'X', true}}, L"Paris", true, L"", L"keep"},
      {"Ctrl+V", {{'V', true}}, L"Paris", true, L"keepParis", L"Paris"},
      {"Ctrl+A, Ctrl+C", {{'A', true}, {'C', true}}, L"Paris", true, L"keep", L"keep"},
      {"Ctrl+A, Delete", {{'A', true}, {kKeyDelete, false}}, L"Paris", true, L"", L"Paris"},
      {"Ctrl+A, Ctrl+V", {{'A', true}, {'V', true}}, L"Paris", true, L"Paris", L"Paris"},
      {"a paste past 32,767 characters",
       {{'V', true}},
       std::wstring(32764, L'x'),
       true,
       L"keep",
       std::wstring(32764, L'x')},
      {"a paste up to 32,767 characters",
       {{'V', true}},
       std::wstring(32763, L'x'),
       true,
       L"keep" + std::wstring(32763, L'x'),
       std::wstring(32763, L'x')},
      {"no clipboard: Ctrl+A, Ctrl+X", {{'A', true}, {'X', true}}, L"", false, L"keep", L""},
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeKeepDropGrid(6, {2, 4});
    grid->filtersVisible = 1;
    SetSingleSelection(grid.get(), 1, 2);
    const std::vector<std::string> sheet = tablarium::frontend::testing::SheetRows(grid.get(), 3);
    const float filterY = grid->inputBarHeight + grid->headerHeight + 5;
    OnGridMouseDown(grid.get(), 60, filterY, false, false);
    ASSERT_EQ(grid->activeFilterColumn, 0);
    for (const wchar_t ch : std::wstring(L"keep")) OnGridChar(grid.get(), ch);
    FakeClipboard clipboard;
    clipboard.text = c.clipboard;
    for (const auto& [key, ctrl] : c.keys) {
      const GridInputResult r = OnGridKeyDown(grid.get(), key, false, ctrl, 600, 0,
                                              c.hasClipboard ? &clipboard : nullptr);
      EXPECT_TRUE(r.handled) << c.name;
      EXPECT_EQ(r.action, GridAction::kNone) << c.name;
    }
    EXPECT_EQ(grid->filterTexts[0], c.text) << c.name;
    EXPECT_EQ(clipboard.text, c.clipboardAfter) << c.name;
    EXPECT_EQ(grid->activeFilterColumn, 0) << c.name;
    EXPECT_EQ(tablarium::frontend::testing::SheetRows(grid.get(), 3), sheet) << c.name;
    int column = -1, row = -1;
    EXPECT_TRUE(Grid_GetSelectedCell(grid.get(), &column, &row)) << c.name;
    EXPECT_EQ(column * 100 + row, 102) << c.name;
  }
}

// A refused pattern stayed in the filter row, tinting the header, while the old criterion held.
TEST(GridFilterInput, ARefusedPatternGivesTheAppliedTextBack) {
  GridPtr grid = MakeCsvGrid("n\n1\n2\n3\n4\n", 2, 5);
  grid->filtersVisible = 1;
  const float filterY = grid->inputBarHeight + grid->headerHeight + 5;
  const auto enter = [&](const std::wstring& text) {
    OnGridMouseDown(grid.get(), 60, filterY, false, false);
    grid->filterTexts[0].clear();
    grid->filterCaret = 0;
    for (const wchar_t ch : text) OnGridChar(grid.get(), ch);
    return OnGridKeyDown(grid.get(), kKeyReturn, false, false, 600, 0);
  };
  EXPECT_FALSE(enter(L">=3").filterRefused);
  ASSERT_TRUE(RowMap_Active(grid.get()));
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{0, 3, 4}));
  const GridInputResult refused = enter(L">=abc");
  EXPECT_TRUE(refused.filterRefused);
  EXPECT_NE(SpreadsheetWrapper_GetLastError()[0], L'\0');
  EXPECT_EQ(grid->filterTexts[0], L">=3");  // what is still applied
  ASSERT_TRUE(RowMap_Active(grid.get()));
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(grid->activeFilterColumn, -1);
}

// With B's filter input active, a click on a cell left the caret in the input: "lo" typed then
// went on "Os" and Enter filtered by "Oslo" while the clicked cell was drawn selected. A press
// anywhere else in the grid ends the input as Escape does: the text in force comes back, and
// what follows goes to the grid.
TEST(GridFilterInput, APressElsewhereInTheGridEndsTheInputAsEscapeDoes) {
  const struct {
    const char* name;
    float x, y;  // y relative to the cells' top (negative: the header band above the filter row)
  } presses[] = {
      {"a cell", 60, 5},
      {"a row header", 10, 5},
      {"a column header", 60, -30},
      {"a column edge", 0, -30},  // x set to column A's right edge below
  };
  for (const auto& press : presses) {
    GridPtr grid = MakeKeepDropGrid(12, {2, 5, 9});
    ASSERT_NE(grid, nullptr);
    grid->filtersVisible = 1;
    const GridHitLayout l = Grid_HitLayout(grid.get());
    const float filterY = (l.filterTop + l.filterBottom) / 2;
    OnGridMouseDown(grid.get(), 60, filterY, false, false);
    for (const wchar_t ch : std::wstring(L"keep")) OnGridChar(grid.get(), ch);
    OnGridKeyDown(grid.get(), kKeyReturn, false, false, 600, 0);
    ASSERT_TRUE(RowMap_Active(grid.get())) << press.name;
    // Back into the input: "ke" typed after the text in force, then the press.
    OnGridMouseDown(grid.get(), 60, filterY, false, false);
    OnGridChar(grid.get(), L'k');
    OnGridChar(grid.get(), L'e');
    ASSERT_EQ(grid->filterTexts[0], L"keepke") << press.name;
    const float x = press.x > 0 ? press.x : l.rowHeaderWidth + grid->columns[0].width;
    const float y = press.y >= 0 ? l.cellsTop + press.y : (l.headerTop + l.headerBottom) / 2;
    ASSERT_NE(Grid_HitTest(grid.get(), x, y).kind, GridHitKind::kFilterInput) << press.name;
    OnGridMouseDown(grid.get(), x, y, false, false);
    OnGridMouseUp(grid.get(), x, y, false);
    EXPECT_EQ(grid->activeFilterColumn, -1) << press.name;
    EXPECT_EQ(grid->filterTexts[0], L"keep") << press.name;
    EXPECT_FALSE(OnGridChar(grid.get(), L'p').handled) << press.name;
    OnGridKeyDown(grid.get(), kKeyReturn, false, false, 600, 0);
    EXPECT_EQ(grid->filterTexts[0], L"keep") << press.name;
    ASSERT_TRUE(RowMap_Active(grid.get())) << press.name;
    EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{0, 2, 5, 9})) << press.name;
  }
}

// The sizing and hand pointers were chosen but never shown: a move over the grid always says
// which pointer it wants.
TEST(GridPointer, HoverChoosesSizingHandOrArrow) {
  GridPtr grid = LayoutGrid();
  grid->filtersVisible = 0;  // cells from y 28
  const struct {
    float x, y;
    GridCursor cursor;
  } cases[] = {
      {149, 10, GridCursor::kSizeWestEast},            // A|B edge in the header
      {30, 28 + 29 + 2, GridCursor::kSizeNorthSouth},  // row 1's upper edge
      {200, 10, GridCursor::kHand},                    // B's header
      {200, 100, GridCursor::kArrow},                  // a cell
  };
  for (const auto& c : cases) {
    const GridInputResult r = OnGridMouseMove(grid.get(), c.x, c.y, false);
    EXPECT_TRUE(r.setCursor) << c.x << "," << c.y;
    EXPECT_EQ(r.cursor, c.cursor) << c.x << "," << c.y;
  }
  EXPECT_FALSE(OnGridKeyDown(grid.get(), kKeyDown, false, false, 600, 0).setCursor);
}

TEST(ScrollToCellTest, CentresCellsThatAreNotComfortablyInView) {
  GridPtr grid = LayoutGrid();  // view: 800 - 50 by 600 - 25 - 3 DIP
  EXPECT_FALSE(ScrollToCell(grid.get(), 5, 0));
  EXPECT_FALSE(ScrollToCell(grid.get(), 0, 20));
  grid->scrollY = 0;
  EXPECT_TRUE(ScrollToCell(grid.get(), 0, 15));  // row 15: y 446, centre 460.5 vs 286
  EXPECT_DOUBLE_EQ(grid->scrollY, 446 + 14.5 - 286);
  EXPECT_DOUBLE_EQ(grid->scrollX, 0);
  EXPECT_FALSE(ScrollToCell(grid.get(), 0, 15));  // now at the centre
}

}  // namespace
