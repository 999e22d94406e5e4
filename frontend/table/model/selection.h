#pragma once
// The grid's selection: the current cell and the dragged rectangle live here, the selection
// itself in the engine, and every change is pushed to it at once. Rows are physical; the engine
// gets and gives them through the row map's boundary (row_map.h). Each change calls
// Grid_SelectionChanged. Interface thread only.
#include <vector>

struct Grid;

struct MultiSelection {
  int startCol = 0, startRow = 0, endCol = 0, endRow = 0;
  int isActive = 0;
  int selecting = 0;
};

inline constexpr int kWholeRowLastColumn = 16383;

// A normalised rectangle of physical rows, ends inclusive.
struct SelectionRect {
  int startCol = -1, startRow = -1, endCol = -1, endRow = -1;
  bool operator==(const SelectionRect&) const = default;
};

// The one hook of the selection: the selection, or what its cells hold, changed. The open
// formula panel loads the selected cell again, then grid->selectionChanged runs. Every change
// below calls it, and so do the edits that change the cells under the selection (paste, delete,
// undo, redo, row and column edits).
void Grid_SelectionChanged(Grid* grid);

// Drops the whole selection (current cell, rectangle, drag and the engine's ranges) and runs the
// hook: the data under it was replaced (a load) or the rows it named are shown anew (the filter
// row toggled).
void Grid_ResetSelection(Grid* grid);

// (-1, -1) clears the current cell and the engine's selection.
void SetSingleSelection(Grid* grid, int column, int row);
void ClearMultiSelection(Grid* grid);
void MultiSelection_Begin(Grid* grid, int column, int row);
void MultiSelection_Update(Grid* grid, int column, int row);
void EndMultiSelection(Grid* grid);

// Every shown row; a whole column down to the table's last row (past 1,048,576 when it has
// more); a whole row (columns 0..16383), highlighting its header only.
void SelectAll(Grid* grid);
void SelectColumn(Grid* grid, int column);
void SelectRow(Grid* grid, int row);
// The logical rows from one to the other, one range per run of rows that are next to each other
// in the sheet, in one engine call. False when no row of the span is shown.
bool SelectLogicalRowSpan(Grid* grid, int fromLogical, int toLogical);

// The engine's ranges in physical rows, for drawing and bounds; ranges with a hidden end row
// (selected before the filter) are left out. Without an engine: the rectangle or current cell.
std::vector<SelectionRect> Grid_GetSelectionRects(Grid* grid);
bool Grid_GetSelectionBounds(Grid* grid, int* startColumn, int* startRow, int* endColumn,
                             int* endRow);
// True when exactly one cell is selected.
bool Grid_GetSelectedCell(Grid* grid, int* column, int* row);
// A cell inside a range, or inside the bounding rectangle of all of them.
bool Grid_IsCellSelected(Grid* grid, int column, int row);
// Whether the engine's selection is exactly that whole row or that whole column.
bool Grid_IsRowSelected(Grid* grid, int row);
bool Grid_IsColumnSelected(Grid* grid, int column);

// The dragged rectangle as other components see it.
bool MultiSelection_IsActive(const Grid* grid);
// A drag with the button held is under way.
bool MultiSelection_IsDragging(const Grid* grid);
// The rectangle's first and last column as dragged (either may be the larger); false when
// there is no rectangle.
bool MultiSelection_Columns(const Grid* grid, int* first, int* last);
void MultiSelection_SetColumns(Grid* grid, int first, int last);
// The cell the drag has reached.
void MultiSelection_DragEnd(const Grid* grid, int* column, int* row);
// The rectangle normalised; false when there is none.
bool MultiSelection_Rect(const Grid* grid, SelectionRect* rect);
// Drops the rectangle (and separately the drag) without telling the engine, whose selection the
// caller replaces or keeps.
void MultiSelection_Forget(Grid* grid);
void MultiSelection_ForgetDrag(Grid* grid);
