#include "c_api/edit_upkeep.h"

#include <functional>

#include "c_api/visible_rows.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/indexing/async_index_manager_adapter.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

void ensureIndexReadAccess(SpreadsheetWrapper* h) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr || sheet->hasIndexReadAccess()) return;
  // The sheet goes only after the table's index work was drained, and a table swapped out is
  // no longer the active one: its steps stop there.
  sheet->setIndexReadAccess([h, sheet](const std::function<void()>& step) {
    ReadHold hold(h, false);
    if (h->table.activeSheet != sheet) return false;
    step();
    return true;
  });
}

void markColumnsDirty(SpreadsheetWrapper* h, std::uint64_t first, std::uint64_t last) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return;
  ensureIndexReadAccess(h);
  auto* index = dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
  if (index == nullptr) return;
  for (std::uint64_t c = first; c <= last; ++c) index->markDirty(c);
}

void afterEdit(SpreadsheetWrapper* h, const CellRange& range, bool wholeCache) {
  TableObjects& t = h->table;
  ensureIndexReadAccess(h);
  h->searchCache.reset();
  if (t.historyService != nullptr && t.historyService->isInBatch()) {
    h->batchPending = true;
    for (std::uint64_t c = range.start.col.value(); c <= range.end.col.value(); ++c)
      h->batchDirtyColumns.insert(c);
    return;
  }
  if (t.cacheEngine) {
    if (wholeCache)
      t.cacheEngine->clear();
    else
      t.cacheEngine->invalidateRange(range);
  }
  markColumnsDirty(h, range.start.col.value(), range.end.col.value());
}

void afterHistoryChange(SpreadsheetWrapper* h) {
  TableObjects& t = h->table;
  ensureIndexReadAccess(h);
  if (t.cacheEngine) t.cacheEngine->clear();
  invalidateVisibleRows(h);
  if (h->batchPending) {
    h->searchCache.reset();
    for (std::uint64_t c : h->batchDirtyColumns) markColumnsDirty(h, c, c);
    h->batchDirtyColumns.clear();
    h->batchPending = false;
  }
}

}  // namespace tablarium::capi
