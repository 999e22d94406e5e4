// Engine start and stop, and the creation and destruction of table handles.
#include <atomic>
#include <cstdio>
#include <new>

#include "c_api/async_operation.h"
#include "c_api/collection_rows.h"
#include "c_api/edit_upkeep.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "platform/log.h"
#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/selection_service.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/ui/state/ui_state_service.h"

#if defined(_WIN32)
#include <malloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tablarium::capi {
namespace {

std::atomic<bool> initialized{false};
std::atomic_flag initializing = ATOMIC_FLAG_INIT;

void returnFreeMemory() noexcept {
#if defined(_WIN32)
  _heapmin();
#elif defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

bool runtimeRunning() noexcept {
  return initialized.load();
}

}  // namespace tablarium::capi

using namespace tablarium;
using namespace tablarium::capi;

extern "C" {

SS_API int32_t ss_initialize(void) {
  if (initialized.load()) return SS_OK;
  if (initializing.test_and_set()) return initialized.load() ? SS_OK : SS_ERROR_THREAD_ERROR;
  // The engine needs no runtime of its own: its threads start with the work that needs them
  // (a handle's index builds, an import's parallel batches).
  initialized.store(true);
  initializing.clear();
  return SS_OK;
}

SS_API void ss_shutdown(void) {
  if (!initialized.load()) {
    TBL_LOG("[ss_shutdown] ", "Engine is not running");
    return;
  }
  initialized.store(false);
  std::fflush(stdout);
}

SS_API int32_t ss_is_initialized(void) {
  return initialized.load() ? 1 : 0;
}

SS_API SpreadsheetWrapper* ss_create(void) {
  if (!initialized.load()) return nullptr;
  try {
    auto h = std::make_unique<SpreadsheetWrapper>();
    h->indexCache = std::make_shared<IndexCacheManager>();
    h->indexCache->setEnabled(true);  // entries unused for 30 days go at cleanup
    h->persistence = std::make_unique<PersistenceService>();
    h->table = bindWorkbook(makeWorkbook());
    if (h->table.activeSheet != nullptr) {
      h->settings.defaultColumnWidth = 12.0f;
      h->settings.defaultFontFamily = "Arial";
      h->settings.maxColumns = 16384;
      h->settings.maxRows = 1048576;
      h->selection = std::make_unique<SelectionService>(&h->settings);
      h->namedRanges = std::make_unique<NamedRangesService>();
      h->uiState = std::make_unique<UIStateService>(h->selection.get(), *h->namedRanges);
    }
    ensureIndexReadAccess(h.get());
    followRowChanges(h.get());
    return h.release();
  } catch (...) {
    // ss_create answers a null handle for any failure; there is no handle to hold an error.
    return nullptr;
  }
}

SS_API void ss_destroy(SpreadsheetWrapper* h) {
  if (h == nullptr) return;
  // A cache entry still being stored is given up at its next step: a close does not wait for
  // indexes to be serialised or the file digested, only for an entry being written to be taken
  // back (a megabyte), as the process may end right after.
  h->indexCacheStore.abandon();
  try {
    std::size_t count;
    {
      std::lock_guard<std::mutex> lock(h->operationsMutex);
      count = h->registeredOperations.size();
      if (count != 0) {
        h->pendingDestroy = true;
        // A load's cancel also closes its table's build queue: no build of it starts from here.
        for (AsyncOperation* op : h->registeredOperations) op->cancel(true);
      }
    }
    if (count == 0) reallyDestroy(h);
  } catch (const std::exception& e) {
    // ss_destroy returns nothing and the handle is gone: a failure can only be logged.
    TBL_LOG("[ss_destroy] ", "ERROR: ", e.what());
  } catch (...) {
  }
}

SS_API void ss_force_gc_collect(SpreadsheetWrapper* h) {
  if (h != nullptr) tablarium::capi::returnFreeMemory();
}

SS_API void* ss_get_current_thread_id(void) {
  // The address of a per-thread object: stable for the thread, distinct between live threads.
  thread_local char marker;
  return &marker;
}

}  // extern "C"
