#pragma once
// Whether a table has unsaved changes; the save itself is the grid's (structure_edit.h).
// Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/table_control.h"
#include "frontend/window/model/commands.h"

// Unsaved changes of a table come from one source: the engine wrapper's modified flag, which
// every engine write through the wrapper sets and a load or a save clears. Front-end code that
// writes to the engine past the wrapper marks the table with Table_MarkModified.
bool Table_HasUnsavedChanges(const TableControl* table);
void Table_MarkModified(TableControl* table);
void Table_MarkSaved(TableControl* table);

// Open gives the table the chosen file before its load starts (unsaved changes none); a load
// that ends before its data reached the grid gives the previous file and flag back, since the
// table still holds the previous data.
void Table_BeginFileLoad(TableControl* table, const std::wstring& path);
void Table_FileLoadFailed(TableControl* table);
// Whether the table holds the whole data of the file it names: it was loaded from there or
// saved whole there.
bool Table_HoldsFileData(const TableControl* table);
// What Save does for the table as it is now.
SaveRoute Table_ChooseSaveRoute(const TableControl* table);
