#pragma once
// Writing a table as CSV from the grid, and whether a table has unsaved changes. A save writes
// only the rows on screen while the filter row is shown, a row map is in force, the collection
// view is on or search results are held; else the whole table. Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/table/model/table_control.h"

// Whether a save writes the visible rows only.
bool Grid_SavesVisibleRowsOnly(const Grid* grid);
// True when the file was written; false with the wrapper's last-error text set otherwise.
bool Grid_SaveSpreadsheetFile(Grid* grid, const wchar_t* path);

// Unsaved changes of a table come from one source: the engine wrapper's modified flag, which
// every engine write through the wrapper sets and a load or a save clears. Front-end code that
// writes to the engine past the wrapper marks the table with Table_MarkModified.
bool Table_HasUnsavedChanges(const TableControl* table);
void Table_MarkModified(TableControl* table);
void Table_MarkSaved(TableControl* table);
