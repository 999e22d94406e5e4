#pragma once
// Whether a table has unsaved changes; the save itself is the grid's (structure_edit.h).
// Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/table_control.h"

// What Save does. A table being loaded is not saved at all: its file is being read and its data
// is about to be replaced. In place only for a table shown whole, unmodified, and holding the
// whole data of the file it names; anything else goes through Save As.
enum class SaveRoute { kInPlace, kSaveAs, kRefuse };
struct SaveFacts {
  bool loading = false;
  bool holdsFileData = false;
  bool filterActive = false;
  bool collectionFilterActive = false;
  bool modified = false;
  bool hasPath = false;
};
SaveRoute ChooseSaveRoute(const SaveFacts& facts);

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
