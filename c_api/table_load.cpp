#include "c_api/table_load.h"

#include <algorithm>

#include "c_api/collection_rows.h"
#include "c_api/edit_upkeep.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

ImportOutcome importTable(PersistenceService& persistence, const std::string& path,
                          const std::atomic<std::uint8_t>* cancel, ImportProgressCallback progress,
                          TableObjects& out) {
  TableObjects fresh = bindWorkbook(makeWorkbook());
  if (fresh.activeSheet == nullptr) return {SS_ERROR_INTERNAL, "Failed to get active sheet"};
  const Result<void> r =
      persistence.importCSV(*fresh.activeSheet, path, true, true, cancel, progress);
  if (!r.isOk()) return {SS_ERROR_PARSE_ERROR, r.error().message};
  out = std::move(fresh);
  return {};
}

void stopIndexTasks(SpreadsheetWrapper* h) noexcept {
  try {
    Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr) return;
    const std::shared_ptr<IIndexManager>& index = sheet->getIndexManager();
    if (AsyncIndexManager* background = index ? index->backgroundManager() : nullptr)
      background->stopAllTasks();
  } catch (...) {
    // Only a speed-up before a load: the tasks end on their own once the table is gone.
  }
}

std::uint64_t askLoad(SpreadsheetWrapper* h) noexcept {
  return h->loadsAsked.fetch_add(1) + 1;
}

bool laterLoadIn(const SpreadsheetWrapper* h, std::uint64_t load) noexcept {
  return h->loadInstalled > load;
}

TableObjects installTable(SpreadsheetWrapper* h, TableObjects fresh, std::string filePath,
                          std::uint64_t load) {
  std::swap(h->table, fresh);
  h->loadInstalled = std::max(h->loadInstalled, load);
  h->searchCache.reset();
  h->currentFilePath = std::move(filePath);
  h->loadedRevision = h->table.activeSheet != nullptr ? h->table.activeSheet->revision() : 0;
  // Another sheet may take the address of the one that goes: the visible rows are built anew.
  viewChanged(h);
  ensureIndexReadAccess(h);
  // The new table's history is empty: no deletion of the old one is undone there.
  h->collectionUpkeep.removals.clear();
  followRowChanges(h);
  return fresh;
}

void disposeTable(TableObjects table) noexcept {
  drainIndexWork(table);
  try {
    table = TableObjects();
  } catch (...) {
    // Disposal never fails the export that replaced the table.
  }
}

}  // namespace tablarium::capi
