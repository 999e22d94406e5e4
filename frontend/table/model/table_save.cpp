#include "frontend/table/model/table_save.h"

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/row_map.h"

SaveRoute ChooseSaveRoute(const SaveFacts& f) {
  if (f.loading) return SaveRoute::kRefuse;
  if (!f.filterActive && !f.collectionFilterActive && !f.modified && f.hasPath && f.holdsFileData) {
    return SaveRoute::kInPlace;
  }
  return SaveRoute::kSaveAs;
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

SaveRoute Table_ChooseSaveRoute(const TableControl* table) {
  const Grid* grid = table != nullptr ? table->grid : nullptr;
  if (grid == nullptr) return SaveRoute::kRefuse;
  SaveFacts facts;
  facts.loading = table->isLoadingFile != 0 || grid->fileLoading != 0;
  facts.holdsFileData = Table_HoldsFileData(table);
  facts.filterActive = RowMap_Active(grid);
  facts.collectionFilterActive = SearchBox_CollectionFilterOn(grid);
  facts.modified = Table_HasUnsavedChanges(table);
  facts.hasPath = !table->filePath.empty();
  return ChooseSaveRoute(facts);
}
