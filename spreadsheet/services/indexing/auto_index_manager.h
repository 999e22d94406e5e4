#pragma once
// Keeps a sheet's column indexes current from a stream of cell changes: queues them, marks their
// columns dirty and rebuilds a column through the sheet's index manager when enough has changed,
// on the caller's thread or, after a delay, on a worker thread; drops indexes to respect a
// memory budget.
//
// The sheet is read only on the caller's thread. The worker rebuilds from copies of the dirty
// columns' values taken when their changes were reported.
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

  std::uint64_t pendingCount() const;
  std::uint64_t dirtyCount() const;

 private:
  struct DirtyIndex {
    std::uint64_t column = 0;
    std::chrono::steady_clock::time_point firstChange;
    std::uint64_t changes = 0;
  };
  struct PendingUpdate {
    CellAddress address;
    CellValue oldValue;
    CellValue newValue;
    std::chrono::steady_clock::time_point time;
  };

  void processPendingLocked();
  void rebuildColumnLocked(std::uint64_t column, const ColumnValues& values);
  IndexTypeHint hintFor(std::uint64_t column) const;
  void eraseDirtyLocked(std::uint64_t column);
  void workerLoop();
  void stopWorker();

  std::shared_ptr<IIndexManager> indexManager_;
  const Sheet& sheet_;
  AutoIndexConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<DirtyIndex> dirty_;
  std::vector<PendingUpdate> pending_;
  std::map<std::uint64_t, IndexStats> stats_;
  // What the worker rebuilds from: each dirty column's values with their type hint.
  std::map<std::uint64_t, std::pair<ColumnValues, IndexTypeHint>> workerCopies_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
};

}  // namespace tablarium
