#pragma once
// Whether a table has unsaved changes; the save itself is the grid's (structure_edit.h).
// Interface thread only.
#include <functional>
#include <string>
#include <vector>

#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/table_control.h"

// What a save does. A table being loaded is not saved at all: its file is being read and its
// data is about to be replaced. While the collection view or a filter hides rows, Save goes
// through Save As of the shown rows, edited or not; otherwise Save writes nothing for a table that
// holds its file's data unchanged since the load or the last save (the file may hold what the
// table does not: lines added meanwhile, bytes it could not read), and an edited table goes
// through Save As, which writes the shown rows when the grid shows only some. A table closing
// with unsaved changes is written whole in place when it holds its file's data, unless that file
// is marked read-only, else through Save As. A write in place is always the whole table through
// the whole-table writer. A write that would replace the table's own file after another program
// or another table changed it asks first.
enum class SaveRoute { kInPlace, kSaveAs, kRefuse, kNoChanges, kReadOnly };
enum class SaveCommand { kSave, kSaveAs, kClosing };
struct SaveFacts {
  SaveCommand command = SaveCommand::kSave;
  bool loading = false;
  bool holdsFileData = false;
  bool shownRowsOnly = false;  // the grid shows only some rows (Grid_SavesVisibleRowsOnly)
  bool rowsHidden = false;     // the collection view or a filter hides rows (search hits do not)
  bool modified = false;
  bool hasPath = false;
  bool readOnly = false;  // the table's file is marked read-only
  // The file the write replaces (the table's own on closing, the chosen one of Save As) is the
  // table's file and changed since the table read or wrote it.
  bool fileChanged = false;
};
struct SavePlan {
  SaveRoute route = SaveRoute::kRefuse;
  bool shownRowsOnly = false;  // the write takes the shown rows only
  bool askReplace = false;     // ask before replacing a file changed since the table read it
  bool operator==(const SavePlan&) const = default;
};
SavePlan ChooseSavePlan(const SaveFacts& facts);
inline constexpr const wchar_t* kNoChangesNotice = L"No changes to save";

// Whether the file at `path` exists and is marked read-only.
bool File_IsReadOnly(const std::wstring& path);

// The file's stamp now (exists false when there is no such file); reads the whole file.
FileStamp File_Stamp(const std::wstring& path);
// The engine's stamp record as the table keeps it.
FileStamp File_StampOf(const SS_FileStamp& stamp);
// Whether the two paths name one file (the same text, or one file reached by both).
bool File_Same(const std::wstring& a, const std::wstring& b);

// Unsaved changes of a table come from one source: the engine wrapper's modified flag, which
// every engine write through the wrapper sets and a load or a save clears. Front-end code that
// writes to the engine past the wrapper marks the table with Table_MarkModified.
bool Table_HasUnsavedChanges(const TableControl* table);
void Table_MarkModified(TableControl* table);
void Table_MarkSaved(TableControl* table);

// Open gives the table the chosen file before its load starts (unsaved changes none); a load
// that ends before its data reached the grid gives the previous file and flag back, since the
// table still holds the previous data. The file's stamp is the one the load took as it read
// the file (Table_FileLoaded, with the data); until then the table knows no stamp of it.
void Table_BeginFileLoad(TableControl* table, const std::wstring& path);
void Table_FileLoaded(TableControl* table, const FileStamp& read);
void Table_FileLoadFailed(TableControl* table);
// Whether the table holds the whole data of the file it names: it was loaded from there or
// saved whole there.
bool Table_HoldsFileData(const TableControl* table);
// Runs a check that may read a whole file and gives its answer: the window runs it on another
// thread while it paints. Without one, the check runs on the caller's thread.
using FileCheckRunner = std::function<bool(const std::function<bool()>& check)>;
// What the command does for the table as it is now; `target` is the file Save As chose (empty
// before the choice).
SavePlan Table_ChooseSavePlan(const TableControl* table, SaveCommand command,
                              const std::wstring& target = {}, const FileCheckRunner& run = {});
// After `writer` wrote `path` (the whole table, or only its shown rows) and the write gave
// `written`, the stamp of the bytes it wrote: a whole write gives the writer that file, its data
// and that stamp; every other table of that file counts as changed and no longer knows the file
// as it is (its save and its close ask first); and a write of the shown rows over the writer's
// own file leaves the writer changed too.
void Table_FileWritten(TableControl* writer, const std::wstring& path, bool shownRowsOnly,
                       const std::vector<TableControl*>& tables, const FileStamp& written);
