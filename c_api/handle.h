#pragma once
// The record behind a table handle (SpreadsheetWrapper*), its locks and its last-error slot.
//
// Locks, outermost first: dataLock (reader/writer, writers preferred) guards everything reachable
// from the handle; indexWriteLock is for index-building workers; visibleRowsMutex only around the
// check-and-rebuild of the visible-row cache; operationsMutex only around the operation list;
// each operation's own mutex; the error slot's mutex only while the slot is read or written. An
// export takes dataLock once and never calls a host callback while it holds any of them. The
// index cache is held through indexCacheStore (after dataLock when both are taken).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "c_api/collection_rows.h"
#include "c_api/index_cache_store.h"
#include "c_api/rw_lock.h"
#include "c_api/tablarium.h"
#include "c_api/workbook.h"
#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/write_progress.h"

namespace tablarium {
class AsyncIndexManager;
class CacheEngine;
class FilterService;
class IndexCacheManager;
class NamedRangesService;
class NavigationEngine;
class PersistenceService;
class SearchEngine;
class SelectionService;
class Sheet;
class SheetDataSourceAdapter;
class UIStateService;
}  // namespace tablarium

namespace tablarium::capi {

// The last error of a handle. Readers and writers of either side of the data lock may use it at
// once, so every access takes the slot's own short lock.
class ErrorSlot {
 public:
  static constexpr std::size_t kCapacity = 1024;

  void clear() noexcept;
  // The message is cut to 1023 bytes at a character boundary. Never throws.
  void set(SS_Error code, std::string_view message) noexcept;
  void set(SS_Error code, std::string_view prefix, std::string_view message) noexcept;
  // Inside a catch: `code` with `prefix` + the text the engine's exception describer gives.
  void setFromCurrentException(SS_Error code, std::string_view prefix = {}) noexcept;
  SS_Error code() const noexcept;
  // Copies the text into `out` (kCapacity bytes).
  void copyText(char* out) const noexcept;

 private:
  mutable std::mutex mutex_;
  char text_[kCapacity] = {};
  SS_Error code_ = SS_OK;
};

// The find-next memory (filled by the search exports): the hits hold for the sheet and the
// revision they were read at.
struct SearchCache {
  std::string query;
  bool caseSensitive = false;
  bool wholeCell = false;
  std::vector<CellAddress> cachedHits;
  const Sheet* sheet = nullptr;
  std::uint64_t revision = 0;

  void reset() {
    query.clear();
    cachedHits.clear();
    sheet = nullptr;
  }
};

// What the visible rows were built from: they hold while none of it changed.
struct VisibleRowsStamp {
  const Sheet* sheet = nullptr;
  std::uint64_t layoutRevision = 0;
  std::uint64_t rowCount = 0;
  std::uint64_t viewRevision = 0;
  bool operator==(const VisibleRowsStamp&) const = default;
};

// A named snapshot of the row collection.
struct SavedCollection {
  std::string name;
  std::string description;
  std::string source;
  std::set<std::uint64_t> rows;
  std::int64_t timestamp = 0;  // seconds since 1970-01-01 UTC
};

// The engine objects of the table a handle shows; a load builds a new set and swaps it in whole.
// Members are destroyed in reverse order, so the workbook outlives the cache and the services
// that point into its sheet.
struct TableObjects {
  std::shared_ptr<Workbook> spreadsheet;
  Sheet* activeSheet = nullptr;
  DataService* dataService = nullptr;
  HistoryService* historyService = nullptr;
  SheetDataSourceAdapter* dataSource = nullptr;
  NavigationEngine* navigation = nullptr;
  std::unique_ptr<CacheEngine> cacheEngine;
  std::unique_ptr<FilterService> filterService;
  std::unique_ptr<SearchEngine> searchEngine;

  TableObjects();
  TableObjects(TableObjects&&) noexcept;
  TableObjects& operator=(TableObjects&&) noexcept;
  ~TableObjects();
};

// Builds the objects around a workbook's active sheet: the cell cache of 10000 entries, the
// data service reading through it, a filter service and a search engine of the handle's own.
TableObjects bindWorkbook(std::shared_ptr<Workbook> workbook);

// Stops the background index work of the table's sheet (queued builds end without running,
// running ones at their next step) and waits for it, at most kIndexDrainBound: work still
// running then is abandoned (it keeps what it reaches alive and finds the table gone), so the
// table can be destroyed at once. Takes no handle lock.
void drainIndexWork(TableObjects& table) noexcept;
inline constexpr std::chrono::milliseconds kIndexDrainBound{2000};

// Index work abandoned by a close and not yet ended (the tests wait for it to end).
std::int32_t abandonedIndexWorkCount() noexcept;
// Waits at most `bound` for abandoned index work to end; whether it all did.
bool awaitAbandonedIndexWork(std::chrono::milliseconds bound) noexcept;

// A call that the test build sets to act at a chosen point of the background index work.
template <class... Args>
class TestHook {
 public:
  void set(std::function<void(Args...)> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    call_ = std::move(call);
  }
  std::function<void(Args...)> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return call_;
  }
  void run(Args... args) const {
    if (const std::function<void(Args...)> call = get()) call(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::function<void(Args...)> call_;
};

// Runs before each hold of the handle's locks that the background index builds and the index
// upkeep's column copies take, with none of them held.
using IndexHoldHook = TestHook<>;
// Runs on the index pool before a background build installs its index, given the column the
// build was asked for.
using IndexInstallHook = TestHook<std::uint64_t>;
// Runs on the thread that hands a batch build of the column to the index pool, before anything
// of the build is made.
using IndexHandOffHook = TestHook<std::uint64_t>;

// What work that may outlive the handle (the index upkeep's column copies, run on the sheet's
// pool) reaches it through: closed before the record is freed, so that such work finds the handle
// gone rather than freed.
class HandleGate {
 public:
  explicit HandleGate(SpreadsheetWrapper* h) : h_(h) {}
  // Runs `body` with the handle, unless closed; whether it ran. No handle lock is taken.
  template <class Body>
  bool with(Body&& body) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (h_ == nullptr) return false;
    body(h_);
    return true;
  }
  // Waits for the bodies running.
  void close() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    h_ = nullptr;
  }

 private:
  std::shared_mutex mutex_;
  SpreadsheetWrapper* h_;
};

}  // namespace tablarium::capi

struct SpreadsheetWrapper {
  SpreadsheetWrapper();
  ~SpreadsheetWrapper();
  SpreadsheetWrapper(const SpreadsheetWrapper&) = delete;
  SpreadsheetWrapper& operator=(const SpreadsheetWrapper&) = delete;

  tablarium::capi::TableObjects table;
  std::unique_ptr<tablarium::PersistenceService> persistence;
  tablarium::TableSettings settings;  // the selection service points at it
  std::unique_ptr<tablarium::SelectionService> selection;
  std::unique_ptr<tablarium::NamedRangesService> namedRanges;
  std::unique_ptr<tablarium::UIStateService> uiState;
  // Shared with a store still running, which may end after the handle.
  std::shared_ptr<tablarium::IndexCacheManager> indexCache;

  std::mutex operationsMutex;
  std::vector<AsyncOperation*> registeredOperations;  // in registration order
  bool pendingDestroy = false;

  tablarium::capi::WriterPreferringLock dataLock;
  tablarium::capi::WriterPreferringLock indexWriteLock;
  tablarium::capi::IndexHoldHook indexHoldHook;
  // Shared with the table's index manager, which calls it from its pool without the gate: the
  // pool may install from inside a step that holds the gate already.
  const std::shared_ptr<tablarium::capi::IndexInstallHook> indexInstallHook =
      std::make_shared<tablarium::capi::IndexInstallHook>();
  const std::shared_ptr<tablarium::capi::IndexHandOffHook> indexHandOffHook =
      std::make_shared<tablarium::capi::IndexHandOffHook>();
  const std::shared_ptr<tablarium::capi::HandleGate> gate;
  tablarium::capi::ErrorSlot error;

  // View state.
  bool showSelectedActive = false;
  std::set<std::uint64_t> showSelectedRows;
  std::set<std::uint64_t> rowCollection;
  bool collectionFilterActive = false;
  std::vector<tablarium::capi::SavedCollection> savedCollections;
  tablarium::capi::CollectionUpkeep collectionUpkeep;
  // Grows whenever what the filters, the collection or show-selected hide may have changed.
  std::atomic<std::uint64_t> viewRevision{1};
  std::mutex visibleRowsMutex;
  std::shared_ptr<const std::vector<std::int32_t>> visibleRows;  // installed arrays never change
  tablarium::capi::VisibleRowsStamp visibleRowsStamp;
  std::int32_t scrollRow = 0;
  std::int32_t scrollColumn = 0;
  tablarium::capi::SearchCache searchCache;
  std::string currentFilePath;
  // The CSV write running on the handle (ss_save_progress reads it without a lock).
  tablarium::WriteProgress saveProgress;
  // The sheet's revision when currentFilePath was loaded: cached indexes fit only that state.
  std::uint64_t loadedRevision = 0;
  // Table loads numbered as they are asked for, and the number of the one whose table is in
  // (under the writer side): a load that ends after a later one put its table in puts nothing in.
  std::atomic<std::uint64_t> loadsAsked{0};
  std::uint64_t loadInstalled = 0;

  // Declared last: destroyed first, so a store still running stops looking at the data lock
  // before the lock goes.
  tablarium::capi::IndexCacheStore indexCacheStore;
};

namespace tablarium::capi {

// The reader or writer side of the data lock, taken after the argument checks; the error slot
// is cleared once it is held.
class ReadHold {
 public:
  explicit ReadHold(SpreadsheetWrapper* h, bool clearError = true) : lock_(h->dataLock) {
    if (clearError) h->error.clear();
  }

 private:
  std::shared_lock<WriterPreferringLock> lock_;
};

class WriteHold {
 public:
  explicit WriteHold(SpreadsheetWrapper* h, bool clearError = true) : lock_(h->dataLock) {
    if (clearError) h->error.clear();
  }

 private:
  std::unique_lock<WriterPreferringLock> lock_;
};

// Stores the code and message of a failure in the slot and returns the code.
inline SS_Error fail(SpreadsheetWrapper* h, SS_Error code, std::string_view message = {}) {
  h->error.set(code, message);
  return code;
}

// Runs an export's body and turns any exception into `code` with `prefix` + message in the slot.
template <class Body>
SS_Error guarded(SpreadsheetWrapper* h, SS_Error code, std::string_view prefix,
                 Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    h->error.setFromCurrentException(code, prefix);
  }
  return code;
}

// The sheet's index manager that builds on its own threads (status, waits, fuzzy lookups), or
// null without a sheet, an index manager or such a manager.
AsyncIndexManager* backgroundIndexes(Sheet* sheet);

// Destroys the handle's engine objects and frees the record: called by ss_destroy, or by the
// unregistration of the last operation of a handle marked for destruction.
void reallyDestroy(SpreadsheetWrapper* h) noexcept;

// Handle records allocated and not yet freed (the tests watch deferred destruction with it).
std::int32_t liveHandleCount() noexcept;

// Whether ss_initialize has run (and ss_shutdown not since).
bool runtimeRunning() noexcept;

}  // namespace tablarium::capi
