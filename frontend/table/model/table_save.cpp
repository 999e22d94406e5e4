#include "frontend/table/model/table_save.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/search_panel.h"

SavePlan ChooseSavePlan(const SaveFacts& f) {
  if (f.loading) return {SaveRoute::kRefuse, false};
  const bool ownData = f.hasPath && f.holdsFileData;
  switch (f.command) {
    case SaveCommand::kSave:
      if (f.rowsHidden) return {SaveRoute::kSaveAs, true};
      if (ownData && !f.modified) return {SaveRoute::kNoChanges, false};
      return {SaveRoute::kSaveAs, f.shownRowsOnly};
    case SaveCommand::kSaveAs:
      return {SaveRoute::kSaveAs, f.shownRowsOnly, f.fileChanged};
    case SaveCommand::kClosing:
      if (!ownData) return {SaveRoute::kSaveAs, false};
      if (f.readOnly) return {SaveRoute::kReadOnly, false};
      return {SaveRoute::kInPlace, false, f.fileChanged};
  }
  return {SaveRoute::kRefuse, false};
}

bool File_IsReadOnly(const std::wstring& path) {
  return !path.empty() && Engine_FileIsReadOnly(path.c_str());
}

namespace {

std::filesystem::path PathOfWide(const std::wstring& path) {
  const std::string utf8 = tablarium::frontend::WideToUtf8(path);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whether `path` is the table's file and no longer as the table read or wrote it (a file gone
// meanwhile is replaced by nothing).
bool Table_FileChanged(const TableControl* table, const std::wstring& path) {
  if (!File_Same(path, table->filePath)) return false;
  const FileStamp& s = table->fileStamp;
  return Engine_FileChanged(path.c_str(), SS_FileStamp{s.exists ? 1 : 0, s.crc32, s.size, s.time});
}

}  // namespace

FileStamp File_Stamp(const std::wstring& path) {
  if (path.empty()) return {};
  return File_StampOf(Engine_FileStamp(path.c_str()));
}

FileStamp File_StampOf(const SS_FileStamp& s) {
  if (s.exists == 0) return {};
  return {true, s.size, s.time, s.crc32};
}

bool File_Same(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(PathOfWide(a), PathOfWide(b), ec) && !ec;
}

bool Table_HasUnsavedChanges(const TableControl* table) {
  return table != nullptr && table->wrapper != nullptr && table->wrapper->modified != 0;
}

void Table_MarkModified(TableControl* table) {
  if (table == nullptr) return;
  table->modified = 1;
  if (table->wrapper != nullptr) table->wrapper->modified = 1;
}

void Table_MarkSaved(TableControl* table) {
  if (table == nullptr) return;
  table->modified = 0;
  if (table->wrapper != nullptr) table->wrapper->modified = 0;
}

void Table_BeginFileLoad(TableControl* table, const std::wstring& path) {
  if (table == nullptr) return;
  table->filePathBeforeLoad = table->filePath;
  table->modifiedBeforeLoad = Table_HasUnsavedChanges(table) ? 1 : 0;
  table->fileStampBeforeLoad = table->fileStamp;
  table->madeForLoad = 0;
  table->filePath = path;
  // The load stamps the file on its own thread before it reads it: a pass over a large file
  // here would stop the window.
  table->fileStamp = FileStamp{};
  Table_MarkSaved(table);
}

void Table_FileLoaded(TableControl* table, const FileStamp& read) {
  if (table != nullptr) table->fileStamp = read;
}

void Table_FileLoadFailed(TableControl* table) {
  if (table == nullptr) return;
  table->filePath = table->filePathBeforeLoad;
  table->fileStamp = table->fileStampBeforeLoad;
  if (table->modifiedBeforeLoad != 0) Table_MarkModified(table);
}

bool Table_HoldsFileData(const TableControl* table) {
  return table != nullptr && !table->filePath.empty() && table->filePath == table->dataPath;
}

SavePlan Table_ChooseSavePlan(const TableControl* table, SaveCommand command,
                              const std::wstring& target, const FileCheckRunner& run) {
  const Grid* grid = table != nullptr ? table->grid : nullptr;
  if (grid == nullptr) return {SaveRoute::kRefuse, false};
  SaveFacts facts;
  facts.command = command;
  facts.loading = table->isLoadingFile != 0 || grid->fileLoading != 0;
  facts.holdsFileData = Table_HoldsFileData(table);
  facts.shownRowsOnly = Grid_SavesVisibleRowsOnly(grid);
  facts.rowsHidden = RowMap_Active(grid) || SearchBox_CollectionFilterOn(grid);
  facts.modified = Table_HasUnsavedChanges(table);
  facts.hasPath = !table->filePath.empty();
  facts.readOnly = command == SaveCommand::kClosing && File_IsReadOnly(table->filePath);
  // The file the write replaces: the table's own on closing, Save As's choice once it is made.
  // Save replaces no file but through Save As, which asks again; the check may read the file.
  if (command != SaveCommand::kSave) {
    const std::wstring& path = command == SaveCommand::kClosing ? table->filePath : target;
    const auto check = [table, &path] { return Table_FileChanged(table, path); };
    facts.fileChanged = run ? run(check) : check();
  }
  return ChooseSavePlan(facts);
}

void Table_FileWritten(TableControl* writer, const std::wstring& path, bool shownRowsOnly,
                       const std::vector<TableControl*>& tables, const FileStamp& written) {
  if (writer == nullptr) return;
  // The write's own stamp: the file read back now could hold another program's bytes.
  if (!shownRowsOnly) {
    writer->filePath = path;
    writer->dataPath = path;
    writer->fileStamp = written;
    Table_MarkSaved(writer);
  } else if (File_Same(writer->filePath, path)) {
    writer->fileStamp = written;
    Table_MarkModified(writer);
  }
  for (TableControl* table : tables) {
    if (table == nullptr || table == writer || !File_Same(table->filePath, path)) continue;
    // It no longer holds what its file holds: its save and its close ask first.
    table->fileStamp = FileStamp{};
    Table_MarkModified(table);
  }
}
