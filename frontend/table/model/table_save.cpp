#include "frontend/table/model/table_save.h"

#include <string>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/row_map.h"

SavePlan ChooseSavePlan(const SaveFacts& f) {
  if (f.loading) return {SaveRoute::kRefuse, false};
  const bool ownData = f.hasPath && f.holdsFileData;
  switch (f.command) {
    case SaveCommand::kSave:
      if (ownData && !f.modified) return {SaveRoute::kNoChanges, false};
      return {SaveRoute::kSaveAs, f.shownRowsOnly};
    case SaveCommand::kSaveAs:
      return {SaveRoute::kSaveAs, f.shownRowsOnly};
    case SaveCommand::kClosing:
      if (!ownData) return {SaveRoute::kSaveAs, false};
      return {f.readOnly ? SaveRoute::kReadOnly : SaveRoute::kInPlace, false};
  }
  return {SaveRoute::kRefuse, false};
}

bool File_IsReadOnly(const std::wstring& path) {
  return !path.empty() && Engine_FileIsReadOnly(path.c_str());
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
  table->filePath = path;
  Table_MarkSaved(table);
}

void Table_FileLoadFailed(TableControl* table) {
  if (table == nullptr) return;
  table->filePath = table->filePathBeforeLoad;
  if (table->modifiedBeforeLoad != 0) Table_MarkModified(table);
}

bool Table_HoldsFileData(const TableControl* table) {
  return table != nullptr && !table->filePath.empty() && table->filePath == table->dataPath;
}

SavePlan Table_ChooseSavePlan(const TableControl* table, SaveCommand command) {
  const Grid* grid = table != nullptr ? table->grid : nullptr;
  if (grid == nullptr) return {SaveRoute::kRefuse, false};
  SaveFacts facts;
  facts.command = command;
  facts.loading = table->isLoadingFile != 0 || grid->fileLoading != 0;
  facts.holdsFileData = Table_HoldsFileData(table);
  facts.shownRowsOnly = Grid_SavesVisibleRowsOnly(grid);
  facts.modified = Table_HasUnsavedChanges(table);
  facts.hasPath = !table->filePath.empty();
  facts.readOnly = command == SaveCommand::kClosing && File_IsReadOnly(table->filePath);
  return ChooseSavePlan(facts);
}
