#pragma once
// Whether a table has unsaved changes; the save itself is the grid's (structure_edit.h).
// Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/table_control.h"

// What a save does. A table being loaded is not saved at all: its file is being read and its
// data is about to be replaced. Save writes nothing for a table that holds its file's data
// unchanged since the load or the last save (the file may hold what the table does not: lines
// added meanwhile, bytes it could not read); an edited table goes through Save As, which writes
// the shown rows when the grid shows only some. A table closing with unsaved changes is written
// whole in place when it holds its file's data, unless that file is marked read-only, else
// through Save As. A write in place is always the whole table through the whole-table writer.
enum class SaveRoute { kInPlace, kSaveAs, kRefuse, kNoChanges, kReadOnly };
enum class SaveCommand { kSave, kSaveAs, kClosing };
struct SaveFacts {
  SaveCommand command = SaveCommand::kSave;
  bool loading = false;
  bool holdsFileData = false;
  bool shownRowsOnly = false;  // the grid shows only some rows (Grid_SavesVisibleRowsOnly)
  bool modified = false;
  bool hasPath = false;
  bool readOnly = false;  // the table's file is marked read-only
};
struct SavePlan {
  SaveRoute route = SaveRoute::kRefuse;
  bool shownRowsOnly = false;  // the write takes the shown rows only
  bool operator==(const SavePlan&) const = default;
};
SavePlan ChooseSavePlan(const SaveFacts& facts);
inline constexpr const wchar_t* kNoChangesNotice = L"No changes to save";

// Whether the file at `path` exists and is marked read-only.
bool File_IsReadOnly(const std::wstring& path);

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
// What the command does for the table as it is now.
SavePlan Table_ChooseSavePlan(const TableControl* table, SaveCommand command);
