/*
 * Turns mouse, key and character input on a table into changes of its Grid record and a
 * GridInputResult telling the caller what is left to do, such as repainting, setting the pointer
 * or running a copy. Hit tests take the window's bands from Grid_HitLayout, add the scroll offset
 * to reach grid space, find the logical row there and convert it to a physical one through the row
 * map. A press may start a resize, a column drag or a range selection; its state stays in the
 * Grid, moves carry it on and the release ends it or hands it to the caller. Keys belong first to
 * an open inline editor, then to the active filter input, and only then to the grid.
 */
#include "frontend/table/model/grid_input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frontend/common/model/text_edit.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

// Applies on both sides of an edge, so the band that can be grabbed is 8 DIP wide.
constexpr float kEdgeSlop = 4.0f;
constexpr float kColumnDragThreshold = 5.0f;
constexpr float kMinColumnWidth = 20.0f, kMaxColumnWidth = 600.0f;
constexpr int kRowDragMax = 300, kRowDragStep = 3;
constexpr uint32_t kPageKeyIntervalMs = 100;

// Window to grid space, kept in double for far-down rows. With cellsTop 28 and scrollY 290, y =
// 100 gives 362, which lies in row 12 of rows 29 high (348 to 377).
double GridY(const GridHitLayout& l, float y) {
  return static_cast<double>(y) - l.cellsTop + l.scrollY;
}

double GridX(const GridHitLayout& l, float x) {
  return static_cast<double>(x) - l.rowHeaderWidth + l.scrollX;
}

// The logical row whose span holds grid y, -1 past the last row or above the first.
int LogicalRowAt(Grid* grid, double gridY) {
  if (gridY < 0) return -1;
  const int row = RowMap_RowAtOffset(grid, gridY);
  if (row < 0) return -1;
  const double top = RowMap_RowTop(grid, row);
  // The row the map names counts only when y lies inside its span, so an offset below the last row
  // gives -1.
  return gridY >= top && gridY < top + RowMap_GetRowHeight(grid, row) ? row : -1;
}

bool InHeaderBand(const GridHitLayout& l, float y) {
  return y >= l.headerTop && y < l.headerBottom;
}

// Gives the column to the left of the edge, the one a drag resizes: with widths of 100, grid x 103
// is 3 from the first right edge and gives column 0. The left side of the first column is no edge.
int ColumnEdgeAt(Grid* grid, const GridHitLayout& l, float x, float y) {
  if (y < l.headerTop || y > l.headerBottom || x < l.rowHeaderWidth) return -1;
  const double gx = GridX(l, x);
  double right = 0;
  for (int c = 0; c < grid->colCount; ++c) {
    right += grid->columns[static_cast<size_t>(c)].width;
    if (std::abs(gx - right) <= kEdgeSlop) return c;
  }
  return -1;
}

bool CurrentCell(Grid* grid, int& column, int& row) {
  return Grid_GetSelectedCell(grid, &column, &row);
}

// Selects one cell alone and brings it into view.
void MoveTo(Grid* grid, int column, int row) {
  SetSingleSelection(grid, column, row);
  ScrollToCell(grid, column, row);
}

// The shown row next to a physical row (step -1 or 1), -1 at the edge or for a hidden row.
int NeighbourRow(const Grid* grid, int row, int step) {
  // Stepping in logical rows skips the hidden ones: when a filter shows physical rows 2, 7 and 9,
  // one step down from 7 leads to 9.
  const int logical = RowMap_GetLogicalRow(grid, row);
  return logical < 0 ? -1 : RowMap_GetPhysicalRow(grid, logical + step);
}

// The engine's data edge: its used range, the last shown row under a filter.
void DataEdge(Grid* grid, int& column, int& row) {
  column = row = 0;
  if (grid->spreadsheet != nullptr) {
    SS_Range used{};
    if (Engine_UsedRange(grid->spreadsheet, used)) {
      // The used range may reach past what the grid holds, so it is clamped; the inner max keeps
      // the bounds in order when a count is 0.
      column = std::clamp(used.end_col, 0, std::max(0, grid->colCount - 1));
      row = std::clamp(used.end_row, 0, std::max(0, grid->rowCount - 1));
    }
  } else {
    for (int c = 0; c < grid->colCount; ++c) {
      for (int r = 0; r < grid->rowCount; ++r) {
        // The two maxima are independent: texts at column 0, row 9 and at column 4, row 1 give
        // column 4, row 9, a cell that may itself be empty.
        if (!GetCellValue(grid, c, r).empty()) column = std::max(column, c), row = std::max(row, r);
      }
    }
  }
  if (RowMap_Active(grid)) {
    row = RowMap_GetPhysicalRow(grid, RowMap_GetLogicalRowCount(grid) - 1);
  }
}

// Guards the index for EditFilterText and FilterKey, which use it on filterTexts unchecked.
bool FilterInputActive(const Grid* grid) {
  return grid->activeFilterColumn >= 0 && grid->activeFilterColumn < grid->colCount &&
         static_cast<size_t>(grid->activeFilterColumn) < grid->filterTexts.size();
}

// Runs one edit of the active filter input's text through the text core.
template <class Edit>
void EditFilterText(Grid* grid, Edit edit) {
  std::wstring& text = grid->filterTexts[static_cast<size_t>(grid->activeFilterColumn)];
  // The text is moved into the field and back, not copied, so the stored entry must not be read
  // while the edit runs. Caret and selection travel along and are written back even when the text
  // stayed the same.
  TextField field{std::move(text), grid->filterCaret, grid->filterSelAnchor, grid->filterSelEnd};
  edit(field);
  text = std::move(field.text);
  grid->filterCaret = field.caret;
  grid->filterSelAnchor = field.selStart;
  grid->filterSelEnd = field.selEnd;
}

// Keys that edit the active filter input; false for keys the grid handles instead. The
// clipboard keys and Delete act on the input's text alone, never on the cells.
bool FilterKey(Grid* grid, int key, bool ctrl, TextClipboard* clipboard, GridInputResult& result) {
  std::wstring& text = grid->filterTexts[static_cast<size_t>(grid->activeFilterColumn)];
  // Enter and Escape end the input below; Tab goes on to the grid.
  const EditKey edit = Keys_EditKey(key, ctrl);
  // These four fall through to the switch: Enter and Escape are answered there, Tab and unknown
  // keys by its default.
  if (edit != EditKey::Other && edit != EditKey::Enter && edit != EditKey::Escape &&
      edit != EditKey::Tab) {
    EditFilterText(grid, [edit, ctrl, clipboard](TextField& field) {
      TextEdit_OnKey(field, edit, KeyModifiers{false, ctrl}, kFilterFieldRules, clipboard);
    });
    result.handled = result.repaint = true;
    return true;
  }
  switch (key) {
    case kKeyEscape:
      Grid_CancelFilterInput(grid);
      break;
    case kKeyReturn: {
      const int column = grid->activeFilterColumn;
      if (grid->spreadsheet != nullptr) {
        // An empty input takes the column's criterion away instead of applying an empty one.
        const int applied =
            !text.empty() ? SpreadsheetWrapper_ApplyFilter(grid->spreadsheet, column, text.c_str())
                          : SpreadsheetWrapper_ClearFilter(grid->spreadsheet, column);
        if (applied == 0) {
          // The engine keeps the column's old criterion: the input shows it again.
          Grid_CancelFilterInput(grid);
          result.filterRefused = true;
          break;
        }
        // Reached only when the engine accepted, so the flag agrees with the criterion it holds.
        grid->columns[static_cast<size_t>(column)].filterApplied = text.empty() ? 0 : 1;
      }
      // The old offsets belonged to another set of shown rows, so the view goes back to the start.
      grid->scrollX = grid->scrollY = 0;
      result.updateScrollbars = true;
      // Reset by hand: Grid_CancelFilterInput would put back the text from before the edit.
      grid->activeFilterColumn = -1;
      // The rows shown changed: a formula field loaded before may name a row now hidden.
      Grid_SelectionChanged(grid);
      break;
    }
    default:
      // Left to OnGridKeyDown, with the filter input still active.
      return false;
  }
  result.handled = result.repaint = true;
  return true;
}

// Scrolls the view by whole rows and leaves the selection where it is.
void PageKey(Grid* grid, int key, float clientHeight, uint32_t now, GridInputResult& result) {
  result.takeFocus = result.handled = true;
  const size_t which = key == kKeyPageUp ? 0 : 1;
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it is
  // 32. pageKeyActed tells a key never used from one last used at tick 0. A press that comes too
  // early still counts as handled.
  if (grid->pageKeyActed[which] != 0 && now - grid->pageKeyTick[which] < kPageKeyIntervalMs) {
    return;
  }
  grid->pageKeyActed[which] = 1;
  grid->pageKeyTick[which] = now;
  // What is left for cells once the bars, the header and an open bottom panel are taken off the
  // client height.
  double view = clientHeight - (grid->inputBarHeight + grid->headerHeight + grid->scrollBarWidth +
                                (grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0.0f));
  if (grid->filtersVisible != 0) view -= grid->filterRowHeight;
  // The first shown row's height stands for all of them, in the step as well as in the limit.
  int h = RowMap_GetRowHeight(grid, 0);
  if (h <= 0) h = kMinRowHeight;
  // A view of 300 with rows of 29 holds 10 whole rows, so the step is 290. At least one row is
  // scrolled even when the view is lower than a row.
  const double step = std::max(1.0, std::floor(view / h)) * h;
  if (key == kKeyPageUp) {
    grid->scrollY = std::max(0.0, grid->scrollY - step);
  } else {
    // Shown rows under a filter; the engine's row count otherwise.
    int rows = RowMap_GetLogicalRowCount(grid);
    if (!RowMap_Active(grid) && grid->spreadsheet != nullptr) {
      const int last = SpreadsheetWrapper_GetLastRow(grid->spreadsheet);
      if (last > 0) rows = last;
    }
    // The last page ends at the bottom of the view: 1000 rows of 29 in a view of 300 allow 29000 -
    // 300 = 28700, and fewer rows than fill the view allow 0.
    const double limit = std::max(0.0, static_cast<double>(rows) * h - view);
    grid->scrollY = std::min(grid->scrollY + step, limit);
  }
  result.repaint = true;
}

// A second click on a selected column takes the selection back, and the search panel's column
// follows both ways, with -1 for none.
void ColumnHeaderClick(Grid* grid, int column) {
  if (Grid_IsColumnSelected(grid, column)) {
    ClearMultiSelection(grid);
    SearchBox_ChooseColumn(grid, -1);
  } else {
    SelectColumn(grid, column);
    SearchBox_ChooseColumn(grid, column);
  }
}

}  // namespace

GridHitLayout Grid_HitLayout(const Grid* grid) {
  GridHitLayout l;
  if (grid == nullptr) return l;
  l.rowHeaderWidth = grid->rowHeaderWidth;
  l.headerTop = grid->inputBarHeight;
  l.headerBottom = l.filterTop = grid->inputBarHeight + grid->headerHeight;
  // A hidden filter row has equal top and bottom, which Grid_HitTest reads as no filter row. With
  // an input bar of 3 and a header of 25 the cells start at 28, or at 53 with filters of 25.
  l.filterBottom = l.filterTop + (grid->filtersVisible != 0 ? grid->filterRowHeight : 0.0f);
  l.cellsTop = l.filterBottom;
  l.scrollX = grid->scrollX;
  l.scrollY = grid->scrollY;
  return l;
}

int Grid_ColumnAt(const Grid* grid, double gridX) {
  if (grid == nullptr || gridX < 0) return -1;
  double left = 0;
  for (int c = 0; c < grid->colCount; ++c) {
    const double right = left + grid->columns[static_cast<size_t>(c)].width;
    // The right end is excluded, so a point exactly on a border belongs to the column on its
    // right: with widths of 100, x = 100 is column 1.
    if (gridX >= left && gridX < right) return c;
    left = right;
  }
  return -1;
}

// The outputs are written only on success, and either may be null when the caller does not need
// it.
bool GetCellAtPoint(Grid* grid, float x, float y, int* column, int* physicalRow) {
  if (grid == nullptr) return false;
  const GridHitLayout l = Grid_HitLayout(grid);
  if (x < l.rowHeaderWidth || y < l.cellsTop) return false;
  const int c = Grid_ColumnAt(grid, GridX(l, x));
  const int p = c < 0 ? -1 : RowMap_GetPhysicalRow(grid, LogicalRowAt(grid, GridY(l, y)));
  if (p < 0) return false;
  if (column != nullptr) *column = c;
  if (physicalRow != nullptr) *physicalRow = p;
  return true;
}

int HitTestColumnEdge(Grid* grid, float x, float y) {
  return grid == nullptr ? -1 : ColumnEdgeAt(grid, Grid_HitLayout(grid), x, y);
}

// Gives the logical row whose lower edge is near, -1 for the top edge of the cells area and kNoRow
// for none. As -1 is a hit, callers must compare with kNoRow and not test the sign.
int HitTestRowEdge(Grid* grid, float x, float y) {
  if (grid == nullptr) return kNoRow;
  const GridHitLayout l = Grid_HitLayout(grid);
  if (x > l.rowHeaderWidth) return kNoRow;
  // Tested in window coordinates, so the top edge can be grabbed at any scroll position.
  if (std::abs(y - l.cellsTop) <= kEdgeSlop) return -1;
  if (y < l.cellsTop || RowMap_GetLogicalRowCount(grid) < 1) return kNoRow;
  const double gy = GridY(l, y);
  const int row = RowMap_RowAtOffset(grid, gy);
  const double top = RowMap_RowTop(grid, row);
  // Close to a row's top the edge belongs to the row above: with rows of 29, grid y 60 lies in row
  // 2 (58 to 87), 2 from its top, and gives row 1, while 85 gives row 2.
  if (row > 0 && std::abs(gy - top) <= kEdgeSlop) return row - 1;
  if (std::abs(gy - (top + RowMap_GetRowHeight(grid, row))) <= kEdgeSlop) return row;
  return kNoRow;
}

int HitTestRowHeader(Grid* grid, float x, float y) {
  if (grid == nullptr) return -1;
  const GridHitLayout l = Grid_HitLayout(grid);
  if (x >= l.rowHeaderWidth || y < l.cellsTop) return -1;
  return LogicalRowAt(grid, GridY(l, y));
}

// The order decides where areas overlap. The filter row comes before the column edges, whose band
// includes the header's bottom line, and the edges come before the headers, which they would
// otherwise never win against.
GridHit Grid_HitTest(Grid* grid, float x, float y) {
  GridHit hit;
  if (grid == nullptr) return hit;
  const GridHitLayout l = Grid_HitLayout(grid);
  const int column = x >= l.rowHeaderWidth ? Grid_ColumnAt(grid, GridX(l, x)) : -1;
  if (l.filterBottom > l.filterTop && y >= l.filterTop && y < l.filterBottom && column >= 0) {
    return {GridHitKind::kFilterInput, column};
  }
  if (const int edge = ColumnEdgeAt(grid, l, x, y); edge >= 0) {
    return {GridHitKind::kColumnEdge, edge};
  }
  if (const int row = HitTestRowEdge(grid, x, y); row != kNoRow) {
    // The top edge keeps logical row -1 but names the first shown row as its physical one, since
    // that is the row a drag there resizes.
    return {GridHitKind::kRowEdge, -1, row, RowMap_GetPhysicalRow(grid, std::max(0, row))};
  }
  if (InHeaderBand(l, y) && column >= 0) return {GridHitKind::kColumnHeader, column};
  if (const int row = HitTestRowHeader(grid, x, y); row >= 0) {
    return {GridHitKind::kRowHeader, -1, row, RowMap_GetPhysicalRow(grid, row)};
  }
  int c = -1, p = -1;
  if (GetCellAtPoint(grid, x, y, &c, &p)) {
    return {GridHitKind::kCell, c, RowMap_GetLogicalRow(grid, p), p};
  }
  return hit;
}

GridInputResult OnGridMouseDown(Grid* grid, float x, float y, bool shift, bool ctrl) {
  GridInputResult result;
  if (grid == nullptr) return result;
  result.handled = result.repaint = true;
  const GridHit hit = Grid_HitTest(grid, x, y);
  // A press anywhere else in the grid leaves the filter input as Escape does: the keys that
  // follow are meant for what was pressed.
  if (hit.kind != GridHitKind::kFilterInput) Grid_CancelFilterInput(grid);
  switch (hit.kind) {
    case GridHitKind::kFilterInput: {
      // Another press in the input already active only moves the caret, so Escape still brings
      // back the text from before the first press.
      if (hit.column != grid->activeFilterColumn) {
        Grid_CancelFilterInput(grid);  // left without Enter, as Escape leaves it
        grid->activeFilterColumn = hit.column;
        grid->filterTextBeforeEdit = grid->filterTexts[static_cast<size_t>(hit.column)];
      }
      grid->filterCaret =
          static_cast<int>(grid->filterTexts[static_cast<size_t>(hit.column)].size());
      grid->filterSelAnchor = grid->filterSelEnd = -1;
      return result;
    }
    case GridHitKind::kColumnEdge:
      grid->resize.resizingColumn = 1;
      grid->resize.index = hit.column;
      // Columns are measured in window x, rows below in grid y; OnGridMouseMove has to use the
      // same space for each.
      grid->resize.startCoordinate = x;
      grid->resize.startSize = grid->columns[static_cast<size_t>(hit.column)].width;
      return result;
    case GridHitKind::kRowEdge:
      grid->resize.resizingRow = 1;
      grid->resize.index = std::max(0, hit.logicalRow);
      // In grid space the dragged edge stays under the pointer even if the view scrolls during the
      // drag.
      grid->resize.startCoordinate = static_cast<float>(GridY(Grid_HitLayout(grid), y));
      if (hit.physicalRow >= 0) {
        grid->resize.startSize =
            static_cast<float>(grid->rows[static_cast<size_t>(hit.physicalRow)].height);
      }
      return result;
    case GridHitKind::kColumnHeader:
      // Only a candidate so far: OnGridMouseMove makes it a drag once the pointer has gone far
      // enough, otherwise OnGridMouseUp treats it as a click on the header.
      grid->columnDrag.pressX = x;
      grid->columnDrag.sourceColumn = hit.column;
      return result;
    case GridHitKind::kRowHeader:
      return result;  // handled on release
    case GridHitKind::kCell: {
      int cc = -1, cr = -1;
      const bool current = CurrentCell(grid, cc, cr);
      const bool dragging = MultiSelection_IsActive(grid);
      // Shift extends from the current cell, or from the existing range's start when one is
      // active. Without a current cell the press is handled as if Shift were not held.
      if (shift && current) {
        if (!dragging) MultiSelection_Begin(grid, cc, cr);
        MultiSelection_Update(grid, hit.column, hit.physicalRow);
        return result;
      }
      if (ctrl) {
        if (!dragging) {
          // Unlike Shift, Ctrl also works without a current cell; the range then starts at the
          // pressed one.
          MultiSelection_Begin(grid, current ? cc : hit.column, current ? cr : hit.physicalRow);
        }
        MultiSelection_Update(grid, hit.column, hit.physicalRow);
        return result;
      }
      if (!current || cc != hit.column || cr != hit.physicalRow || dragging) {
        ClearMultiSelection(grid);
        SetSingleSelection(grid, hit.column, hit.physicalRow);
        // The range starts at once with the pressed cell, so the moves that follow only have to
        // update its end.
        MultiSelection_Begin(grid, hit.column, hit.physicalRow);
        return result;
      }
      break;  // a plain click on the current cell clears the selection
    }
    case GridHitKind::kNone:
      break;
  }
  // Reached by a press on nothing and by a plain click on the cell that is already current.
  ClearMultiSelection(grid);
  SetSingleSelection(grid, -1, -1);
  return result;
}

// A gesture under way takes the move for itself, tested in a fixed order; only when there is none
// does the pointer's shape depend on what lies below it.
GridInputResult OnGridMouseMove(Grid* grid, float x, float y, bool leftDown) {
  GridInputResult result;
  if (grid == nullptr) return result;
  result.setCursor = true;  // every move over the grid chooses the pointer, the arrow included
  ColumnDrag& drag = grid->columnDrag;
  ResizeState& resize = grid->resize;
  if (drag.active != 0) {
    result.cursor = GridCursor::kMoveAll;
    // The target column is not worked out here; the caller does that on this action.
    result.action = GridAction::kUpdateColumnDrag;
    result.handled = true;
    return result;
  }
  if (drag.sourceColumn >= 0 && leftDown && std::abs(x - drag.pressX) > kColumnDragThreshold) {
    // Starting with the source as target means that a drop right away names no other place.
    drag.targetColumn = drag.sourceColumn;
    drag.active = 1;
    result.cursor = GridCursor::kMoveAll;
    result.handled = result.repaint = true;
    return result;
  }
  if (resize.resizingColumn != 0) {
    if (resize.index >= 0 && resize.index < grid->colCount) {
      // A drag begun at x = 300 on a width of 100 gives 150 at x = 350. The limits hold for
      // dragging alone; zoom and auto-fit do not use them.
      grid->columns[static_cast<size_t>(resize.index)].width = std::clamp(
          x - resize.startCoordinate + resize.startSize, kMinColumnWidth, kMaxColumnWidth);
    }
    result.cursor = GridCursor::kSizeWestEast;
    result.handled = result.repaint = true;
    return result;
  }
  if (resize.resizingRow != 0) {
    const double gy = GridY(Grid_HitLayout(grid), y);
    const int height =
        static_cast<int>(std::lround(std::clamp(gy - resize.startCoordinate + resize.startSize,
                                                double{kMinRowHeight}, double{kRowDragMax})));
    // The index was stored as a logical row, so it is mapped again on each move.
    const int row = RowMap_GetPhysicalRow(grid, resize.index);
    // Changes under 3 are skipped to spare the row map and the checkpoints an update on each small
    // move: from 100, a height of 102 is ignored and 103 is set.
    if (row >= 0 &&
        std::abs(height - grid->rows[static_cast<size_t>(row)].height) >= kRowDragStep) {
      Grid_SetRowHeight(grid, row, height);
    }
    result.cursor = GridCursor::kSizeNorthSouth;
    result.handled = result.repaint = true;
    return result;
  }
  if (MultiSelection_IsDragging(grid)) {
    int c = -1, r = -1, endCol = -1, endRow = -1;
    MultiSelection_DragEnd(grid, &endCol, &endRow);
    // Moves within the same cell cost no repaint, and outside the cells the range keeps its last
    // end.
    if (GetCellAtPoint(grid, x, y, &c, &r) && (c != endCol || r != endRow)) {
      MultiSelection_Update(grid, c, r);
      result.repaintNow = true;
    }
    result.handled = true;
    return result;
  }
  const GridHitLayout l = Grid_HitLayout(grid);
  if (ColumnEdgeAt(grid, l, x, y) >= 0) {
    result.cursor = GridCursor::kSizeWestEast;
  } else if (HitTestRowEdge(grid, x, y) != kNoRow) {
    result.cursor = GridCursor::kSizeNorthSouth;
  } else if (InHeaderBand(l, y) && x >= l.rowHeaderWidth && Grid_ColumnAt(grid, GridX(l, x)) >= 0) {
    result.cursor = GridCursor::kHand;
  }
  return result;
}

GridInputResult OnGridMouseUp(Grid* grid, float x, float y, bool shift) {
  GridInputResult result;
  if (grid == nullptr) return result;
  result.handled = result.repaint = true;
  if (grid->columnDrag.active != 0) {
    // The drag's state is left in place, since the caller still needs source and target to finish
    // it; ColumnDrag_Reset clears it.
    result.action = GridAction::kEndColumnDrag;
    return result;
  }
  if (grid->resize.resizingRow != 0) {
    // Heights changed one at a time during the drag, so whether the rows are all equal is settled
    // once at its end.
    Checkpoints_RecheckUniformity(grid);
    grid->resize.resizingRow = 0;
    result.updateScrollbars = true;
    return result;
  }
  if (grid->resize.resizingColumn != 0) {
    grid->resize.resizingColumn = 0;
    return result;
  }
  if (MultiSelection_IsDragging(grid)) {
    EndMultiSelection(grid);
    return result;
  }
  // The pressed header is forgotten before the click is handled, or a later move with the button
  // down could start a drag from it.
  grid->columnDrag.sourceColumn = -1;
  grid->columnDrag.pressX = 0;
  const GridHitLayout l = Grid_HitLayout(grid);
  // Header clicks count where the button is released, not where it was pressed.
  if (const int row = HitTestRowHeader(grid, x, y); row >= 0) {
    OnRowHeaderClick(grid, row, shift);
  } else if (InHeaderBand(l, y) && x >= l.rowHeaderWidth) {
    const int column = Grid_ColumnAt(grid, GridX(l, x));
    if (column >= 0) ColumnHeaderClick(grid, column);
  } else {
    result.repaint = false;
  }
  return result;
}

GridInputResult OnGridDoubleClick(Grid* grid, float x, float y) {
  GridInputResult result;
  if (grid == nullptr) return result;
  // The second press of a quick pair in a filter input is still a press there: dropping it left
  // the caret out of the input and sent what was typed next to the grid.
  if (Grid_HitTest(grid, x, y).kind == GridHitKind::kFilterInput) {
    return OnGridMouseDown(grid, x, y, false, false);
  }
  int c = -1, r = -1;
  if (!GetCellAtPoint(grid, x, y, &c, &r)) return result;
  // The first click of the pair may have cleared the selection, as a plain click on the current
  // cell does, so the cell is selected anew before the editor opens on it.
  ClearMultiSelection(grid);
  SetSingleSelection(grid, c, r);
  result.handled = result.repaint = true;
  if (!InlineEditor_IsOpen(grid)) result.action = GridAction::kOpenEditor;
  return result;
}

void OnRowHeaderClick(Grid* grid, int logicalRow, bool shift) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return;
  const int n = RowMap_GetLogicalRowCount(grid);
  const int row = RowMap_GetPhysicalRow(grid, logicalRow);
  if (logicalRow < 0 || logicalRow >= n || row < 0) return;
  // The anchor is a logical row and stays put while Shift is held: with anchor 3, Shift on row 8
  // spans 3 to 8, and Shift on row 5 after that spans from 3 again.
  if (shift && grid->rowAnchor >= 0 && grid->rowAnchor < n) {
    SelectLogicalRowSpan(grid, grid->rowAnchor, logicalRow);
  } else if (Grid_IsRowSelected(grid, row)) {
    ClearMultiSelection(grid);
    // Without an anchor the next Shift click acts as a plain one.
    grid->rowAnchor = -1;
  } else {
    SelectRow(grid, row);
    grid->rowAnchor = logicalRow;
  }
}

GridInputResult OnGridKeyDown(Grid* grid, int key, bool shift, bool ctrl, float clientHeight,
                              uint32_t now, TextClipboard* clipboard) {
  GridInputResult result;
  if (grid == nullptr || InlineEditor_IsOpen(grid)) return result;  // the editor's keys
  if (FilterInputActive(grid) && FilterKey(grid, key, ctrl, clipboard, result)) return result;
  if (key == kKeyPageUp || key == kKeyPageDown) {
    PageKey(grid, key, clientHeight, now, result);
    return result;
  }
  // Taken as handled from here on; only a break out of the last switch reaches the end, where this
  // is withdrawn.
  result.handled = result.repaint = true;
  int cc = -1, cr = -1;
  const bool current = CurrentCell(grid, cc, cr);
  if (ctrl) {
    switch (key) {
      case kKeyEnd: {
        ClearMultiSelection(grid);
        int column = 0, row = 0;
        DataEdge(grid, column, row);
        MoveTo(grid, column, row);
        return result;
      }
      case kKeyHome:
        ClearMultiSelection(grid);
        // The first shown row, which under a filter need not be physical row 0; the max covers the
        // case that no row is shown.
        MoveTo(grid, 0, std::max(0, RowMap_GetPhysicalRow(grid, 0)));
        return result;
      case 'A':
        SelectAll(grid);
        return result;
      case 'C':
        result.action = GridAction::kCopy;
        return result;
      case 'V':
        result.action = GridAction::kPaste;
        return result;
      case 'X':
        result.action = GridAction::kCut;
        return result;
      default:
        // Other keys go on to the plain switch, so Ctrl with an arrow moves one cell like the
        // arrow alone.
        break;
    }
  }
  switch (key) {
    case kKeyTab:
    case kKeyReturn: {
      if (!current) break;
      ClearMultiSelection(grid);
      const bool back = shift;
      int column = cc, row = cr;
      if (key == kKeyTab) {
        column = back ? cc - 1 : cc + 1;
        // Tab stops at the first and last column and does not wrap to another row. The key still
        // counts as handled, and so does Enter at the first or last shown row.
        if (column < 0 || column >= grid->colCount) return result;
      } else {
        row = NeighbourRow(grid, cr, back ? -1 : 1);
        if (row < 0) return result;
      }
      MoveTo(grid, column, row);
      return result;
    }
    case kKeyEscape:
      ClearMultiSelection(grid);
      return result;
    case kKeyEnd:
    case kKeyHome: {
      ClearMultiSelection(grid);
      if (!current) return result;
      int column = 0;
      if (key == kKeyEnd) {
        // Searches from the right for the last cell with text. Column 0 is not read, because 0 is
        // the result both when only it has text and when the row is empty.
        for (int c = grid->colCount - 1; c > 0 && column == 0; --c) {
          if (!GetCellValue(grid, c, cr).empty()) column = c;
        }
      }
      SetSingleSelection(grid, column, cr);
      return result;
    }
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown: {
      if (!current) break;
      int column = cc, row = cr;
      if (key == kKeyLeft || key == kKeyRight) {
        column += key == kKeyLeft ? -1 : 1;
        // An arrow at the edge leaves before the range is cleared, so a selection survives it and
        // the key is reported as not handled.
        if (column < 0 || column >= grid->colCount) break;
      } else {
        row = NeighbourRow(grid, cr, key == kKeyUp ? -1 : 1);
        if (row < 0) break;
      }
      ClearMultiSelection(grid);
      MoveTo(grid, column, row);
      return result;
    }
    case kKeyDelete:
      // The current cell alone too: an empty cell is left alone (no undo step, no change).
      if (current || Grid_GetSelectionBounds(grid, nullptr, nullptr, nullptr, nullptr)) {
        result.action = GridAction::kDeleteSelection;
      }
      return result;
    default:
      break;
  }
  result.handled = result.repaint = false;
  return result;
}

GridInputResult OnGridChar(Grid* grid, wchar_t character) {
  GridInputResult result;
  if (grid == nullptr) return result;
  result.repaint = true;
  if (InlineEditor_IsOpen(grid) || !FilterInputActive(grid)) return result;
  EditResult edited = EditResult::None;
  EditFilterText(grid, [&](TextField& field) {
    edited = TextEdit_OnChar(field, character, kFilterFieldRules);
  });
  // A character the text core did not act on is reported as not handled, though a repaint is still
  // asked for.
  result.handled = edited != EditResult::None;
  return result;
}

// Puts back only the input's text; the engine's criterion is not touched. With no active input it
// changes nothing of note, so callers need not check first.
void Grid_CancelFilterInput(Grid* grid) {
  if (grid == nullptr) return;
  if (FilterInputActive(grid)) {
    grid->filterTexts[static_cast<size_t>(grid->activeFilterColumn)] = grid->filterTextBeforeEdit;
  }
  grid->activeFilterColumn = -1;
}

bool ScrollToCell(Grid* grid, int column, int physicalRow) {
  if (grid == nullptr || column < 0 || column >= grid->colCount) return false;
  const int logical = RowMap_GetLogicalRow(grid, physicalRow);
  // A row hidden by the filter has no place to scroll to.
  if (logical < 0) return false;
  const double x = Grid_GetColumnLeft(grid, column);
  const double w = grid->columns[static_cast<size_t>(column)].width;
  const double y = RowMap_RowTop(grid, logical);
  const double h = RowMap_GetRowHeight(grid, logical);
  double viewWidth = SearchBox_ViewWidth(grid) - grid->rowHeaderWidth;
  // A view this small gives no useful centre, so a window of 800 by 600 is assumed instead.
  if (viewWidth < 100) viewWidth = 800 - grid->rowHeaderWidth;
  double viewHeight = SearchBox_ViewHeight(grid) - grid->headerHeight - grid->inputBarHeight;
  if (viewHeight < 100) viewHeight = 600 - grid->headerHeight - grid->inputBarHeight;
  // An offset moves when the cell is outside the view or more than 30 % off its centre.
  const auto centre = [](double pos, double size, double scroll, double view, double& out) {
    // In a view of 400 at offset 0, a cell from 200 to 229 has its centre 14.5 off the middle and
    // stays; one from 371 to 400 is 185.5 off, more than 120, and moves the offset to 185.5.
    const bool away = pos < scroll || pos + size > scroll + view ||
                      std::abs(pos + size / 2 - scroll - view / 2) > 0.3 * view;
    const double target = std::max(0.0, pos + size / 2 - view / 2);
    // Near the start the target is held at 0; when the offset is 0 already nothing moves and false
    // is returned.
    if (!away || target == out) return false;
    out = target;
    return true;
  };
  const bool movedX = centre(x, w, grid->scrollX, viewWidth, grid->scrollX);
  const bool movedY = centre(y, h, grid->scrollY, viewHeight, grid->scrollY);
  return movedX || movedY;
}

bool ColumnDrag_Columns(const Grid* grid, int* source, int* target) {
  *source = grid->columnDrag.sourceColumn;
  *target = grid->columnDrag.targetColumn;
  // Both columns are filled in whether or not a drag is active, so the result has to be checked
  // before they are used.
  return grid->columnDrag.active != 0;
}

void ColumnDrag_SetTarget(Grid* grid, int column) {
  grid->columnDrag.targetColumn = column;
}

void ColumnDrag_Reset(Grid* grid) {
  grid->columnDrag.active = 0;
  grid->columnDrag.sourceColumn = grid->columnDrag.targetColumn = -1;
}

bool Resize_Active(const Grid* grid) {
  return grid->resize.resizingColumn != 0 || grid->resize.resizingRow != 0;
}
