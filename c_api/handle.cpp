#include "c_api/handle.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "c_api/text_copy.h"
#include "platform/log.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/api/services/selection_service.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_data_source_adapter.h"
#include "spreadsheet/ui/state/ui_state_service.h"

namespace tablarium::capi {

void ErrorSlot::clear() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  text_[0] = '\0';
  code_ = SS_OK;
}

void ErrorSlot::set(SS_Error code, std::string_view message) noexcept {
  set(code, {}, message);
}

void ErrorSlot::set(SS_Error code, std::string_view prefix, std::string_view message) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  code_ = code;
  // Built in place: no allocation, so a failure report cannot itself fail.
  const std::size_t p = copyValidUtf8(text_, kCapacity - 1, prefix);
  const std::size_t m = copyValidUtf8(text_ + p, kCapacity - 1 - p, message);
  text_[p + m] = '\0';
}

void ErrorSlot::setFromCurrentException(SS_Error code, std::string_view prefix) noexcept {
  try {
    set(code, prefix, describeException(std::current_exception()).text);
  } catch (...) {
    // Describing it needs memory too; the code alone still reports the failure.
    set(code, prefix, {});
  }
}

SS_Error ErrorSlot::code() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return code_;
}

void ErrorSlot::copyText(char* out) const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(out, text_, kCapacity);
}

TableObjects::TableObjects() = default;
TableObjects::TableObjects(TableObjects&&) noexcept = default;
TableObjects& TableObjects::operator=(TableObjects&&) noexcept = default;
TableObjects::~TableObjects() = default;

AsyncIndexManager* backgroundIndexes(Sheet* sheet) {
  if (sheet == nullptr || !sheet->getIndexManager()) return nullptr;
  return sheet->getIndexManager()->backgroundManager();
}

TableObjects bindWorkbook(std::shared_ptr<Workbook> workbook) {
  TableObjects t;
  t.spreadsheet = std::move(workbook);
  t.dataService = &dataService(*t.spreadsheet);
  t.historyService = &historyService(*t.spreadsheet);
  t.activeSheet = activeSheet(*t.spreadsheet);
  if (t.activeSheet != nullptr) {
    Sheet& sheet = *t.activeSheet;
    t.dataSource = &sheet.getDataSource();
    t.cacheEngine = std::make_unique<CacheEngine>(*t.dataSource, 10000);
    t.navigation = &sheet.getNavigationEngine();
    t.dataService->setCacheEngine(t.cacheEngine.get());
    t.dataService->setSheet(&sheet);
    rowColumnService(*t.spreadsheet).setSheet(&sheet);
    t.filterService = std::make_unique<FilterService>();
    t.filterService->setSheet(&sheet);
    t.filterService->initialize();
    std::shared_ptr<IIndexManager> index;
    if (backgroundIndexes(&sheet) != nullptr) index = sheet.getIndexManager();
    t.searchEngine = std::make_unique<SearchEngine>(&sheet, index, t.filterService.get());
  }
  return t;
}

namespace {

// Index work that a close gave up waiting for; never freed, as a reaper may still count out at
// process exit.
struct AbandonedWork {
  std::mutex mutex;
  std::condition_variable ended;
  std::int32_t count = 0;
};

AbandonedWork& abandonedWork() {
  static AbandonedWork* const work = new AbandonedWork();
  return *work;
}

// Keeps the manager, whose tasks use it, until its pool has run them, on a thread of its own.
void abandonIndexWork(std::shared_ptr<IIndexManager> keep, AsyncIndexManager* manager) {
  AbandonedWork& work = abandonedWork();
  {
    std::lock_guard<std::mutex> lock(work.mutex);
    ++work.count;
  }
  try {
    std::thread([keep = std::move(keep), manager]() mutable {
      while (!manager->waitUntilIdle(std::chrono::seconds(1))) {
      }
      keep.reset();
      AbandonedWork& w = abandonedWork();
      std::lock_guard<std::mutex> lock(w.mutex);
      --w.count;
      w.ended.notify_all();
    }).detach();
  } catch (...) {
    // No thread to wait with: the manager is let go of without being destroyed.
    static_cast<void>(new std::shared_ptr<IIndexManager>(std::move(keep)));
  }
}

}  // namespace

std::int32_t abandonedIndexWorkCount() noexcept {
  AbandonedWork& work = abandonedWork();
  std::lock_guard<std::mutex> lock(work.mutex);
  return work.count;
}

bool awaitAbandonedIndexWork(std::chrono::milliseconds bound) noexcept {
  AbandonedWork& work = abandonedWork();
  std::unique_lock<std::mutex> lock(work.mutex);
  return work.ended.wait_for(lock, bound, [&work] { return work.count == 0; });
}

void drainIndexWork(TableObjects& table) noexcept {
  try {
    if (AsyncIndexManager* background = backgroundIndexes(table.activeSheet)) {
      AsyncIndexManager& manager = *background;
      manager.closeTasks();
      // Queued tasks end without running and running builds stop at their next step; until
      // then they use the manager, which must outlive them. Those that reach the sheet find it
      // detached once it is gone.
      const bool idle = manager.waitUntilIdle(kIndexDrainBound);
      manager.setProgressCallback({});
      if (!idle) {
        TBL_LOG("[ReallyDestroy] ", "Index work still running: left to end on its own");
        abandonIndexWork(table.activeSheet->getIndexManager(), background);
      }
    }
  } catch (const std::exception& e) {
    TBL_LOG("[ReallyDestroy] ", "ERROR while stopping index tasks: ", e.what());
  } catch (...) {
    // Destruction never fails: a manager still working keeps its own pool until it is idle.
  }
}

void reallyDestroy(SpreadsheetWrapper* h) noexcept {
  try {
    // Work abandoned below may still run: from here on it finds the handle gone.
    h->gate->close();
    TableObjects old;
    {
      std::unique_lock<WriterPreferringLock> lock(h->dataLock);
      old = std::move(h->table);
      if (old.cacheEngine) {
        try {
          old.cacheEngine->clear();
        } catch (...) {
          // Only frees memory early; the cache goes with the table below.
        }
      }
    }
    drainIndexWork(old);
    old = TableObjects();
    delete h;
  } catch (const std::exception& e) {
    TBL_LOGF("[ReallyDestroy] ", "ERROR during destruction: %s", e.what());
  } catch (...) {
    TBL_LOG("[ReallyDestroy] ", "ERROR during destruction: unknown error");
  }
}

}  // namespace tablarium::capi

namespace {
std::atomic<std::int32_t> liveHandles{0};
}

std::int32_t tablarium::capi::liveHandleCount() noexcept {
  return liveHandles.load();
}

SpreadsheetWrapper::SpreadsheetWrapper()
    : gate(std::make_shared<tablarium::capi::HandleGate>(this)) {
  liveHandles.fetch_add(1);
}
SpreadsheetWrapper::~SpreadsheetWrapper() {
  liveHandles.fetch_sub(1);
}
