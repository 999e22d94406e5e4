// Stopping a table's background work ahead of its close, with the table kept for a last save.
#include <memory>
#include <mutex>

#include "c_api/async_operation.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

extern "C" {

SS_API int32_t ss_stop_background_work(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  // The table goes once written: a cache entry of it would only hold up the close.
  h->indexCacheStore.abandon();
  {
    std::lock_guard<std::mutex> lock(h->operationsMutex);
    // As a close does: a load's cancel also closes its table's build queue.
    for (AsyncOperation* op : h->registeredOperations) op->cancel(true);
  }
  // The manager is kept alive past the hold: the wait below must not keep writers out, and the
  // builds it waits for take the reader side.
  std::shared_ptr<IIndexManager> index;
  const SS_Error e = underLock(h, {.side = Side::Read}, [&] {
    if (h->table.activeSheet != nullptr) index = h->table.activeSheet->getIndexManager();
    return SS_OK;
  });
  if (e != SS_OK) return e;
  return guarded(h, SS_ERROR_INTERNAL, {}, [&] {
    if (AsyncIndexManager* manager = index ? index->backgroundManager() : nullptr) {
      manager->closeTasks();
      // Work still running after the bound stops on its own and installs nothing.
      manager->waitUntilIdle(kIndexDrainBound);
    }
    return SS_OK;
  });
}

}  // extern "C"
