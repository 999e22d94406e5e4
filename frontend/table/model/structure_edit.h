#pragma once
// Structure edits from the grid: rows and columns inserted and deleted, columns moved by header
// drag, undo and redo, saving. The engine changes first; the grid's arrays (column records,
// filter texts, row records indexed by physical row) follow only when it succeeded, so the two
// stay in step. Interface thread only; the caller repaints.
#include <memory>
#include <string>
#include <vector>

#include "frontend/table/model/grid_records.h"
#include "frontend/table/model/search_panel.h"

struct Grid;

// A structure edit as the rows or columns it moves: `count` lines inserted or removed at
// `position`, or (kMove) the line at `position` moved to index `count`.
struct LineEdit {
  enum Kind { kInsert, kRemove, kMove };
  Kind kind = kInsert;
  bool columns = false;
  int position = 0, count = 0;
};
// Where line `index` is after the edit; -1 when the edit removed it.
int LineEdit_Apply(const LineEdit& edit, int index);

// The grid's structure edits (rows and columns inserted, deleted, moved) with the engine's
// description of the undo step each made. Undo and redo replay the same change on the grid's
// column and row records when the step they run carries the description of the last entry, so
// widths, filter texts and heights stay with their columns and rows.
struct StructureStep {
  enum Kind { kInsertColumns, kDeleteColumns, kInsertRows, kDeleteRows, kMoveColumn };
  Kind kind = kInsertColumns;
  int position = 0, count = 0;  // kMoveColumn: from and to
  std::string description;
  // What a delete removed, put back by its undo.
  std::vector<GridColumn> columns;
  std::vector<std::wstring> filterTexts;
  std::vector<GridRow> rows;
  std::vector<KeptHit> hits;  // search hits in the removed lines
};

struct StructureJournal {
  std::vector<StructureStep> undo, redo;
};

inline constexpr int kMaxInsertRows = 1000;

// Positions are logical rows while the row map is active. Counts of rows: 1..1000. False when
// refused, when another row insert or delete is running (process-wide) or the engine fails.
// Search hits and cell flashes follow the lines an edit (or its undo and redo) moves.
bool Grid_InsertRows(Grid* grid, int position, int count);
// Inserts directly under the sheet row behind logical row `row`, whatever rows the view hides
// after it.
bool Grid_InsertRowsAfter(Grid* grid, int row, int count);
bool Grid_DeleteRows(Grid* grid, int position, int count);
bool Grid_InsertColumns(Grid* grid, int position, int count);
bool Grid_DeleteColumns(Grid* grid, int position, int count);

// Moves a column (filters do not follow moved columns and are cleared first), fixes the
// selection and fits the widths of the columns in between. False for equal or out-of-range
// columns and on an engine failure.
bool MoveColumn(Grid* grid, int fromColumn, int toColumn);

// The header drag: x in DIP of the table window.
void Grid_UpdateColumnDrag(Grid* grid, float x);
// Ends the drag; true when a column moved.
bool Grid_EndColumnDrag(Grid* grid);

bool Grid_CanUndo(Grid* grid);
bool Grid_CanRedo(Grid* grid);
// Whether the step an undo (redo) replays next is one of the grid's own structure edits, and
// the engine's description of it.
bool Grid_NextStepIsStructureEdit(Grid* grid, bool redo, std::string* description = nullptr);
// An undo or redo of a structure edit made here replays it on the grid's column and row records
// (widths, filter texts and heights stay with their columns and rows); any other step that
// leaves rows or columns outside the grid grows it at its ends.
bool Grid_Undo(Grid* grid);
bool Grid_Redo(Grid* grid);
// Sets the engine's criteria again from the filter texts in force (`GridColumn::filterApplied`)
// while the filter row shows; a text typed but not entered sets none. A text the engine refuses
// stays drawn, untinted and in force no more.
void Grid_SetFiltersInForce(Grid* grid);

// Writes only the visible rows when the filter row is shown or rows are filtered; else the whole
// table. Search hits hide no row.
bool Grid_SaveSpreadsheetFile(Grid* grid, const wchar_t* path);
bool Grid_SavesVisibleRowsOnly(const Grid* grid);

// A UTF-8 copy of the text; null for a null text.
std::unique_ptr<char[]> Utf16ToUtf8Alloc(const wchar_t* text);
