#pragma once
// Whether a table has unsaved changes; the save itself is the grid's (structure_edit.h).
// Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/table_control.h"

// Unsaved changes of a table come from one source: the engine wrapper's modified flag, which
// every engine write through the wrapper sets and a load or a save clears. Front-end code that
// writes to the engine past the wrapper marks the table with Table_MarkModified.
bool Table_HasUnsavedChanges(const TableControl* table);
void Table_MarkModified(TableControl* table);
void Table_MarkSaved(TableControl* table);
