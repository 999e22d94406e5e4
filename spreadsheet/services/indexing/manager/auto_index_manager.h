#pragma once
// Keeps a sheet's column indexes current from a stream of cell changes: queues them, marks their
// columns dirty and rebuilds a column through the sheet's index manager when enough has changed,
// on the caller's thread or, after a delay, on a worker thread; drops indexes to respect a
// memory budget.
//
// A change only marks its column: nothing on the caller's thread copies a column, except a
// rebuild it runs itself (processPendingUpdates, a full batch). The worker reads the sheet only
// through the owner's read access, a bounded number of rows at a time, so a change waits at most
// for one such step; changes made meanwhile are patched into the copy, and the index is built
// from it with no lock of this class held. Without a read access the worker rebuilds nothing
// and dirty columns wait for the caller's flushes. configure() and the destructor wait for the
// worker: never call them while holding what the read access takes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/storage/column_copy.h"
#include "spreadsheet/storage/sheet_index_upkeep.h"

namespace tablarium {

class Sheet;

struct AutoIndexConfig {
  bool enabled = false;
  std::uint64_t minRows = 0;  // a column with fewer values is not rebuilt from the queue
  std::uint64_t maxRebuildsPerFlush = 0;
  std::int32_t delayMs = 0;
  std::uint64_t batchSize = 0;  // pending changes that trigger a flush
  bool background = false;
  std::uint64_t memoryLimitMb = 0;
};

struct IndexStats {
  std::uint64_t rebuildCount = 0;
  std::uint64_t accessCount = 0;  // nothing counts accesses yet
  std::chrono::nanoseconds totalRebuildTime{0};
  std::chrono::nanoseconds lastRebuildTime{0};
  friend bool operator==(const IndexStats&, const IndexStats&) = default;
};

class AutoIndexManager {
 public:
  // Both must outlive this object.
  AutoIndexManager(std::shared_ptr<IIndexManager> indexManager, const Sheet& sheet);
  virtual ~AutoIndexManager();
  AutoIndexManager(const AutoIndexManager&) = delete;
  AutoIndexManager& operator=(const AutoIndexManager&) = delete;

  // Starts or stops the worker as `background` asks; stopping waits for it.
  virtual void configure(const AutoIndexConfig& config);
  virtual void onCellChanged(const CellAddress& address, const CellValue& oldValue,
                             const CellValue& newValue);
  virtual void processPendingUpdates();
  virtual IndexStats getIndexStats(std::uint64_t column) const;
  virtual std::map<std::uint64_t, IndexStats> getAllIndexStats() const;
  virtual void clear();
  virtual std::shared_ptr<IIndexManager> getIndexManager() const { return indexManager_; }
  virtual void enforceMemoryLimit();
  // Columns 0 to 99 of type Text, Number or Boolean.
  virtual void rebuildAllIndexes();

  // Runs a step of the worker's column copies under the owner's reader hold (the sheet's own
  // read-access type); none to stop the worker from reading the sheet.
  using ReadAccess = SheetIndexUpkeep::ReadAccess;
  void setReadAccess(ReadAccess access);
  // Rows per copy step: a change waits for at most one step.
  static constexpr std::uint64_t kRowsPerStep = 1024;

  std::uint64_t pendingCount() const;
  std::uint64_t dirtyCount() const;
  // Rows the worker's column copies have read from the sheet so far (tests, diagnostics).
  std::uint64_t rowsCopied() const;

 private:
  struct DirtyIndex {
    std::uint64_t column = 0;
    std::chrono::steady_clock::time_point firstChange;
    std::uint64_t changes = 0;
  };

  void processPendingLocked();
  void rebuildColumnLocked(std::uint64_t column, const ColumnValues& values);
  void countRebuildLocked(std::uint64_t column, std::chrono::steady_clock::time_point start);
  IndexTypeHint hintFor(std::uint64_t column) const;
  // The number of values getColumnDataForIndex gives for the column, without copying them.
  std::uint64_t valueCount(std::uint64_t column) const;
  void eraseDirtyLocked(std::uint64_t column);
  void workerLoop();
  // Copies the column through the read access and rebuilds its index; false when the sheet
  // could not be read. Called with `lock` held; releases it meanwhile.
  bool copyAndRebuild(std::uint64_t column, const ReadAccess& access,
                      std::unique_lock<std::mutex>& lock);
  void stopWorker();

  std::shared_ptr<IIndexManager> indexManager_;
  const Sheet& sheet_;
  AutoIndexConfig config_;
  // Held through every rebuild, clear and removal, so that none lands after a later clear; taken
  // before `mutex_`, which a rebuild of the worker does not hold.
  std::mutex rebuildMutex_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<DirtyIndex> dirty_;
  // Changes since the last flush: only their count is asked for.
  std::uint64_t pending_ = 0;
  // Pending changes per column, kept beside the list so that a flush does not walk it.
  std::map<std::uint64_t, std::uint64_t> pendingPerColumn_;
  std::map<std::uint64_t, IndexStats> stats_;
  ReadAccess access_;
  // The worker's copies under way; changes patch them.
  std::map<std::uint64_t, ColumnCopy> copies_;
  std::uint64_t rowsCopied_ = 0;
  // Counts clears (changed under both mutexes): a rebuild copied before one is dropped.
  std::uint64_t generation_ = 0;
  std::thread worker_;
  std::atomic<bool> stop_{false};
};

}  // namespace tablarium
