/*
 * Turns single cells, drags and whole rows, columns or tables into ranges in the engine, and
 * answers what is selected by reading those ranges back. A drag runs MultiSelection_Begin,
 * MultiSelection_Update and EndMultiSelection in that order; SelectTo takes the same path for
 * SelectAll, SelectColumn and SelectRow. Push orders the corners and maps physical rows to engine
 * rows, and EngineRanges with ToPhysical bring them back. The grid's currentCol, currentRow and
 * multiSelection are written alongside and answer the queries when there is no engine, so a change
 * here has to keep both sides in step.
 */
#include "frontend/table/model/selection.h"

#include <algorithm>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"

namespace {

// The last shown row of the table: a whole column reaches it, however many rows there are.
int LastShownRow(const Grid* grid) {
  return RowMap_GetPhysicalRow(grid, RowMap_GetLogicalRowCount(grid) - 1);
}

// Hands a rectangle of physical rows to the engine as the whole selection.
void Push(Grid* grid, int c0, int r0, int c1, int r1) {
  EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr) return;
  // SS_Range takes the row before the column, while SelectionRect takes the column first. The
  // corners arrive as dragged, so a drag up or to the left is put in order here.
  const SS_Range range{RowMap_ToEngineRow(grid, std::min(r0, r1)), std::min(c0, c1),
                       RowMap_ToEngineRow(grid, std::max(r0, r1)), std::max(c0, c1)};
  // A hidden row cannot be selected; the engine must not keep the selection before it either.
  if (range.start_row < 0 || range.end_row < 0) {
    Engine_ClearSelection(engine);
  } else {
    Engine_SetSelection(engine, range);
  }
}

std::vector<SS_Range> EngineRanges(Grid* grid) {
  std::vector<SS_Range> ranges;
  const EngineWrapper* engine = Grid_Engine(grid);
  int32_t count = 0;
  if (engine == nullptr || !Engine_SelectionCount(engine, count) || count < 1) return ranges;
  ranges.resize(static_cast<size_t>(count));
  int32_t got = 0;
  // A failed read gives an empty list. The clamp below keeps a negative count, or one larger than
  // the buffer, out of the resize.
  if (!Engine_SelectionRanges(engine, ranges.data(), count, got)) got = 0;
  ranges.resize(static_cast<size_t>(std::clamp(got, 0, count)));
  return ranges;
}

// An engine range in physical rows; false when an end row is hidden.
bool ToPhysical(const Grid* grid, const SS_Range& r, SelectionRect& out) {
  // Only the two end rows are mapped, so hidden rows between them do not drop the range.
  const int a = RowMap_FromEngineRow(grid, std::min(r.start_row, r.end_row));
  const int b = RowMap_FromEngineRow(grid, std::max(r.start_row, r.end_row));
  if (a < 0 || b < 0 || std::min(r.start_col, r.end_col) < 0) return false;
  out = {std::min(r.start_col, r.end_col), a, std::max(r.start_col, r.end_col), b};
  return true;
}

// The one range of the engine's selection in physical rows, when there is exactly one.
bool OnlyRange(Grid* grid, SelectionRect& out) {
  const std::vector<SS_Range> ranges = EngineRanges(grid);
  return ranges.size() == 1 && ToPhysical(grid, ranges[0], out);
}

void Normalised(const MultiSelection& m, SelectionRect& out) {
  out = {std::min(m.startCol, m.endCol), std::min(m.startRow, m.endRow),
         std::max(m.startCol, m.endCol), std::max(m.startRow, m.endRow)};
}

// Starts a selection drag that is ended at once at (column, row).
void SelectTo(Grid* grid, int c0, int r0, int c1, int r1) {
  // Without this, selecting the one cell of a 1 x 1 table while it is already current would make
  // EndMultiSelection return early, with no hook run.
  grid->currentCol = grid->currentRow = -1;
  MultiSelection& m = grid->multiSelection;
  m.startCol = m.endCol = c0;
  m.startRow = m.endRow = r0;
  m.isActive = m.selecting = 1;
  MultiSelection_Update(grid, c1, r1);
  EndMultiSelection(grid);
}

}  // namespace

void Grid_SelectionChanged(Grid* grid) {
  if (grid == nullptr) return;
  FormulaBox_FollowSelection(grid);
  if (grid->selectionChanged != nullptr) grid->selectionChanged(grid);
}

void Grid_ResetSelection(Grid* grid) {
  if (grid == nullptr) return;
  // The grid's fields go before the hook runs: Grid_GetSelectionBounds falls back to them once the
  // engine is empty and would still report the old cells.
  grid->currentCol = grid->currentRow = -1;
  MultiSelection_Forget(grid);
  MultiSelection_ForgetDrag(grid);
  if (EngineWrapper* engine = Grid_Engine(grid)) Engine_ClearSelection(engine);
  Grid_SelectionChanged(grid);
}

// Leaves multiSelection as it is. Without an engine, a rectangle that is still active wins over
// this cell in Grid_GetSelectionRects.
void SetSingleSelection(Grid* grid, int column, int row) {
  if (grid == nullptr) return;
  grid->currentCol = column;
  grid->currentRow = row;
  if (EngineWrapper* engine = Grid_Engine(grid)) {
    if (column < 0 && row < 0) {
      Engine_ClearSelection(engine);
    } else {
      Push(grid, column, row, column, row);
    }
  }
  Grid_SelectionChanged(grid);
}

// The current cell's fields stay. With an engine, Grid_GetSelectedCell then reports nothing, while
// Grid_GetSelectionBounds still falls back to that cell.
void ClearMultiSelection(Grid* grid) {
  if (grid == nullptr) return;
  grid->multiSelection.isActive = grid->multiSelection.selecting = 0;
  if (EngineWrapper* engine = Grid_Engine(grid)) Engine_ClearSelection(engine);
  Grid_SelectionChanged(grid);
}

// Only records the start corner: nothing is pushed and no hook runs until the drag moves or ends.
void MultiSelection_Begin(Grid* grid, int column, int row) {
  if (grid == nullptr) return;
  MultiSelection& m = grid->multiSelection;
  m.startCol = m.endCol = column;
  m.startRow = m.endRow = row;
  m.isActive = m.selecting = 1;
}

// Pushes each step of the drag but leaves the hook to EndMultiSelection. Does nothing once the
// rectangle has been forgotten.
void MultiSelection_Update(Grid* grid, int column, int row) {
  if (grid == nullptr || grid->multiSelection.isActive == 0) return;
  MultiSelection& m = grid->multiSelection;
  m.endCol = column;
  m.endRow = row;
  Push(grid, m.startCol, m.startRow, m.endCol, m.endRow);
  // Leaving the start cell drops the current cell, and coming back does not restore it. A drag
  // from (2, 5) to (3, 5) and back therefore reaches EndMultiSelection with no current cell, which
  // makes it push (2, 5) again in place of the wider range.
  if (m.endCol != m.startCol || m.endRow != m.startRow) grid->currentCol = grid->currentRow = -1;
}

// Call it after a drag was started, as it uses the stored corners without testing isActive. A drag
// over several cells leaves the rectangle active; one that ends on its start cell becomes the
// current cell instead.
void EndMultiSelection(Grid* grid) {
  if (grid == nullptr) return;
  MultiSelection& m = grid->multiSelection;
  m.selecting = 0;
  if (m.startCol == m.endCol && m.startRow == m.endRow) {
    const bool current = grid->currentCol == m.startCol && grid->currentRow == m.startRow;
    m.isActive = 0;
    // The drag ended on the cell that was already current, so there is no change to push or
    // announce.
    if (current) return;
    grid->currentCol = m.startCol;
    grid->currentRow = m.startRow;
  } else {
    grid->currentCol = grid->currentRow = -1;
  }
  Push(grid, m.startCol, m.startRow, m.endCol, m.endRow);
  if (Grid_Engine(grid) != nullptr) Grid_SelectionChanged(grid);
}

void SelectAll(Grid* grid) {
  if (grid == nullptr || grid->colCount < 1 || RowMap_GetLogicalRowCount(grid) < 1) return;
  SelectTo(grid, 0, RowMap_GetPhysicalRow(grid, 0), grid->colCount - 1, LastShownRow(grid));
}

void SelectColumn(Grid* grid, int column) {
  if (grid == nullptr || column < 0 || column >= grid->colCount) return;
  if (RowMap_GetLogicalRowCount(grid) < 1) return;
  SelectTo(grid, column, RowMap_GetPhysicalRow(grid, 0), column, LastShownRow(grid));
  // EndMultiSelection runs the hook only when there is an engine; this call also covers a grid
  // without one.
  Grid_SelectionChanged(grid);
}

void SelectRow(Grid* grid, int row) {
  if (grid == nullptr || row < 0 || row >= grid->rowCount) return;
  for (GridRow& r : grid->rows) r.highlighted = 0;
  grid->rows[static_cast<size_t>(row)].highlighted = 1;
  // The range ends at column 16383 even in a narrower table, because Grid_IsRowSelected recognises
  // a whole row by that end.
  SelectTo(grid, 0, row, kWholeRowLastColumn, row);
  Grid_SelectionChanged(grid);
}

// Leaves the current cell and the rectangle alone. With physical rows 2, 3 and 7 shown in the
// span, the engine gets two ranges, 2..3 and 7..7. They end at the table's last column, so in a
// table narrower than 16384 columns Grid_IsRowSelected does not take one for a whole row.
bool SelectLogicalRowSpan(Grid* grid, int fromLogical, int toLogical) {
  if (grid == nullptr || Grid_Engine(grid) == nullptr) return false;
  std::vector<RowRun> rows;
  RowMap_PhysicalRuns(grid, std::min(fromLogical, toLogical), std::max(fromLogical, toLogical),
                      rows);
  std::vector<SS_Range> runs;
  for (const RowRun& run : rows) {
    runs.push_back({RowMap_ToEngineRow(grid, run.first), 0,
                    RowMap_ToEngineRow(grid, run.first + run.count - 1), grid->colCount - 1});
  }
  // Cleared first, so a span without shown rows leaves nothing selected.
  Engine_ClearSelection(Grid_Engine(grid));
  if (!runs.empty()) {
    Engine_SetSelections(Grid_Engine(grid), runs.data(), static_cast<int32_t>(runs.size()));
  }
  Grid_SelectionChanged(grid);
  return !runs.empty();
}

std::vector<SelectionRect> Grid_GetSelectionRects(Grid* grid) {
  std::vector<SelectionRect> rects;
  if (grid == nullptr) return rects;
  if (Grid_Engine(grid) != nullptr) {
    for (const SS_Range& r : EngineRanges(grid)) {
      SelectionRect rect;
      if (ToPhysical(grid, r, rect)) rects.push_back(rect);
    }
    // With an engine its answer is final, even when empty; the fallback to the grid's fields is in
    // Grid_GetSelectionBounds.
    return rects;
  }
  SelectionRect rect;
  if (grid->multiSelection.isActive != 0) {
    Normalised(grid->multiSelection, rect);
    rects.push_back(rect);
  } else if (grid->currentCol >= 0 && grid->currentRow >= 0) {
    rects.push_back({grid->currentCol, grid->currentRow, grid->currentCol, grid->currentRow});
  }
  return rects;
}

bool Grid_GetSelectionBounds(Grid* grid, int* startColumn, int* startRow, int* endColumn,
                             int* endRow) {
  SelectionRect bounds;
  if (grid != nullptr) {
    for (const SelectionRect& r : Grid_GetSelectionRects(grid)) {
      // A start column of -1 marks that no rectangle was taken yet; std::min would otherwise keep
      // the -1. The ends can use std::max from the start. Columns 2..3, rows 5..9 joined with
      // columns 0..1, row 7 give columns 0..3, rows 5..9.
      const bool first = bounds.startCol < 0;
      bounds.startCol = first ? r.startCol : std::min(bounds.startCol, r.startCol);
      bounds.startRow = first ? r.startRow : std::min(bounds.startRow, r.startRow);
      bounds.endCol = std::max(bounds.endCol, r.endCol);
      bounds.endRow = std::max(bounds.endRow, r.endRow);
    }
    // The grid's own fields serve while the engine holds nothing usable.
    if (bounds.startCol < 0 && grid->multiSelection.isActive != 0) {
      Normalised(grid->multiSelection, bounds);
    } else if (bounds.startCol < 0 && grid->currentCol >= 0 && grid->currentRow >= 0) {
      bounds = {grid->currentCol, grid->currentRow, grid->currentCol, grid->currentRow};
    }
  }
  if (startColumn != nullptr) *startColumn = bounds.startCol;
  if (startRow != nullptr) *startRow = bounds.startRow;
  if (endColumn != nullptr) *endColumn = bounds.endCol;
  if (endRow != nullptr) *endRow = bounds.endRow;
  return bounds.startCol >= 0 && bounds.startRow >= 0;
}

bool Grid_GetSelectedCell(Grid* grid, int* column, int* row) {
  if (grid == nullptr) return false;
  SelectionRect cell{grid->currentCol, grid->currentRow, grid->currentCol, grid->currentRow};
  if (Grid_Engine(grid) != nullptr) {
    // OnlyRange overwrites the current cell taken above, so with an engine only its single range
    // counts. The outputs stay untouched on false.
    if (!OnlyRange(grid, cell) || cell.startCol != cell.endCol || cell.startRow != cell.endRow) {
      return false;
    }
  } else if (cell.startCol < 0 || cell.startRow < 0) {
    return false;
  }
  if (column != nullptr) *column = cell.startCol;
  if (row != nullptr) *row = cell.startRow;
  return true;
}

bool Grid_IsCellSelected(Grid* grid, int column, int row) {
  if (grid == nullptr || column < 0 || row < 0) return false;
  const auto inside = [column, row](const SelectionRect& r) {
    return column >= r.startCol && column <= r.endCol && row >= r.startRow && row <= r.endRow;
  };
  if (Grid_Engine(grid) != nullptr) {
    for (const SelectionRect& r : Grid_GetSelectionRects(grid)) {
      if (inside(r)) return true;
    }
  }
  // Cells in a gap between ranges count too: with rows 2 and 6 selected in column 1, the cell in
  // row 4 of that column gives true.
  SelectionRect bounds;
  return Grid_GetSelectionBounds(grid, &bounds.startCol, &bounds.startRow, &bounds.endCol,
                                 &bounds.endRow) &&
         inside(bounds);
}

bool Grid_IsRowSelected(Grid* grid, int row) {
  SelectionRect r;
  return grid != nullptr && row >= 0 && OnlyRange(grid, r) && r.startRow == row &&
         r.endRow == row && r.startCol == 0 && r.endCol >= kWholeRowLastColumn;
}

// Compares with the first and last rows shown now, so a range made before more rows were shown
// below it no longer counts as the whole column.
bool Grid_IsColumnSelected(Grid* grid, int column) {
  SelectionRect r;
  return grid != nullptr && column >= 0 && OnlyRange(grid, r) && r.startCol == column &&
         r.endCol == column && r.startRow == RowMap_GetPhysicalRow(grid, 0) &&
         r.endRow >= LastShownRow(grid);
}

// Stays true after the button is released on a rectangle of several cells. This and the functions
// below need a non-null grid.
bool MultiSelection_IsActive(const Grid* grid) {
  return grid->multiSelection.isActive != 0;
}

bool MultiSelection_IsDragging(const Grid* grid) {
  return grid->multiSelection.selecting != 0;
}

// Both outputs are written even on false, and then hold the columns of an earlier rectangle.
bool MultiSelection_Columns(const Grid* grid, int* first, int* last) {
  const MultiSelection& m = grid->multiSelection;
  *first = m.startCol;
  *last = m.endCol;
  return m.isActive != 0;
}

// Moves the rectangle without a push. The order given is kept: when column 1 moves to 3, a
// rectangle over 1..2 becomes 3..1, which Push and MultiSelection_Rect put in order.
void MultiSelection_SetColumns(Grid* grid, int first, int last) {
  grid->multiSelection.startCol = first;
  grid->multiSelection.endCol = last;
}

void MultiSelection_DragEnd(const Grid* grid, int* column, int* row) {
  *column = grid->multiSelection.endCol;
  *row = grid->multiSelection.endRow;
}

// Unlike MultiSelection_Columns, leaves the output untouched on false.
bool MultiSelection_Rect(const Grid* grid, SelectionRect* rect) {
  const MultiSelection& m = grid->multiSelection;
  if (m.isActive == 0) return false;
  *rect = {std::min(m.startCol, m.endCol), std::min(m.startRow, m.endRow),
           std::max(m.startCol, m.endCol), std::max(m.startRow, m.endRow)};
  return true;
}

// The corners keep their values; only the flag goes, which also makes later MultiSelection_Update
// calls do nothing.
void MultiSelection_Forget(Grid* grid) {
  grid->multiSelection.isActive = 0;
}

// The rectangle stays active, so MultiSelection_Update would still extend it.
void MultiSelection_ForgetDrag(Grid* grid) {
  grid->multiSelection.selecting = 0;
}
