/*
 * Each reported cell change is queued and marks its column dirty, and two paths turn that into
 * rebuilds. The queue path runs on the calling thread, once a batch is full or on request, and
 * reads the sheet directly. The worker path wakes at intervals and rebuilds columns that have been
 * dirty long enough, from values copied earlier. A rebuild from the queue also unmarks the column,
 * so the worker does not repeat it. One mutex guards queue, marks, copies and statistics and stays
 * held during rebuilds, so a caller may wait for one to end.
 */
#include "spreadsheet/services/indexing/auto_index_manager.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

AutoIndexManager::AutoIndexManager(std::shared_ptr<IIndexManager> indexManager, const Sheet& sheet)
    : indexManager_(std::move(indexManager)), sheet_(sheet) {}

AutoIndexManager::~AutoIndexManager() {
  stopWorker();
}

// Must be called without the mutex, which it takes itself. Moving the thread out under the lock
// means a second call finds nothing joinable and returns.
void AutoIndexManager::stopWorker() {
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) return;
    stop_ = true;
    worker = std::move(worker_);
  }
  wake_.notify_all();
  // Joined without the mutex: the worker may be waiting for it to finish a pass.
  worker.join();
}

void AutoIndexManager::configure(const AutoIndexConfig& config) {
  bool stop = false;
  {
    std::lock_guard lock(mutex_);
    config_ = config;
    if (config.background && !worker_.joinable()) {
      // Reset before the thread starts, because a flag left set by an earlier stop would end the
      // new loop at once.
      stop_ = false;
      worker_ = std::thread([this] { workerLoop(); });
    } else if (!config.background && worker_.joinable()) {
      stop = true;
    }
  }
  // Runs after the lock above is released, since stopWorker locks the same non-recursive mutex.
  if (stop) stopWorker();
}

IndexTypeHint AutoIndexManager::hintFor(std::uint64_t column) const {
  switch (sheet_.getColumnType(column)) {
    case CellType::Text:
      return kIndexHintText;
    case CellType::Number:
      return kIndexHintNumeric;
    case CellType::Boolean:
      return kIndexHintBoolean;
    default:
      return 0;
  }
}

void AutoIndexManager::onCellChanged(const CellAddress& address, const CellValue& oldValue,
                                     const CellValue& newValue) {
  std::lock_guard lock(mutex_);
  if (!config_.enabled) return;
  const auto now = platform::monotonicNow();
  const std::uint64_t column = address.col.value();
  pending_.push_back({address, oldValue, newValue, now});
  auto d = std::find_if(dirty_.begin(), dirty_.end(),
                        [&](const DirtyIndex& x) { return x.column == column; });
  if (d != dirty_.end()) {
    // firstChange keeps the time of the first change, so steady edits cannot keep postponing the
    // worker's rebuild.
    ++d->changes;
  } else {
    dirty_.push_back({column, now, 1});
  }
  if (worker_.joinable()) {
    // Replaces the column's earlier copy on each change, so the worker rebuilds from the values as
    // of the latest report.
    workerCopies_[column] = {sheet_.getColumnDataForIndex(column), hintFor(column)};
  }
  // The unlocked inner step: the mutex is already held here.
  if (pending_.size() >= config_.batchSize) processPendingLocked();
}

void AutoIndexManager::processPendingUpdates() {
  std::lock_guard lock(mutex_);
  processPendingLocked();
}

// Requires the mutex to be held. Groups the queue by column and visits the columns in ascending
// order. If none is rebuilt the queue is kept, so changes add up toward the threshold over several
// calls.
void AutoIndexManager::processPendingLocked() {
  if (pending_.empty()) return;
  std::map<std::uint64_t, std::vector<std::uint64_t>> changedRows;
  for (const PendingUpdate& u : pending_) {
    changedRows[u.address.col.value()].push_back(u.address.row.value());
  }
  std::uint64_t rebuilt = 0;
  for (const auto& [column, rows] : changedRows) {
    if (rebuilt >= config_.maxRebuildsPerFlush) break;
    if (indexManager_->isRebuilding()) continue;
    ColumnValues values = sheet_.getColumnDataForIndex(column);
    if (values.size() < config_.minRows) continue;
    if (indexManager_->hasIndex(column)) {
      // An indexed column is rebuilt only when its queued changes exceed a tenth of its values:
      // with 1000 values, 100 changes are passed over and 101 cause a rebuild. Repeated edits of
      // one cell count each time.
      if (static_cast<double>(rows.size()) <= 0.1 * static_cast<double>(values.size())) continue;
    } else {
      // A first index is created from the queue for text and number columns only; a boolean column
      // must already have one.
      const CellType type = sheet_.getColumnType(column);
      if (type != CellType::Text && type != CellType::Number) continue;
    }
    rebuildColumnLocked(column, values);
    ++rebuilt;
    eraseDirtyLocked(column);
  }
  if (rebuilt > 0) pending_.clear();
}

void AutoIndexManager::rebuildColumnLocked(std::uint64_t column, const ColumnValues& values) {
  // An empty column keeps whatever index and statistics it had.
  if (values.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  indexManager_->rebuildIndex(column, values, hintFor(column));
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  IndexStats& s = stats_[column];
  ++s.rebuildCount;
  s.totalRebuildTime += took;
  s.lastRebuildTime = took;
}

void AutoIndexManager::eraseDirtyLocked(std::uint64_t column) {
  std::erase_if(dirty_, [&](const DirtyIndex& d) { return d.column == column; });
  // The copy goes with the mark, since the worker looks up copies only for dirty columns.
  workerCopies_.erase(column);
}

void AutoIndexManager::workerLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // At least one millisecond, so that a zero delay does not make the loop spin. The wait
    // releases the mutex, which lets callers report changes meanwhile.
    const auto delay = std::chrono::milliseconds(std::max(config_.delayMs, 1));
    wake_.wait_for(lock, delay, [this] { return stop_.load(); });
    if (stop_) break;
    const auto now = platform::monotonicNow();
    const auto minAge = std::chrono::milliseconds(std::max(config_.delayMs, 0));
    // Collected first because eraseDirtyLocked removes elements from dirty_, which would
    // invalidate a loop running over it.
    std::vector<std::uint64_t> due;
    for (const DirtyIndex& d : dirty_) {
      if (now - d.firstChange >= minAge) due.push_back(d.column);
    }
    for (std::uint64_t column : due) {
      if (indexManager_->isRebuilding()) continue;
      auto copy = workerCopies_.find(column);
      if (copy == workerCopies_.end()) continue;  // dirtied before the worker ran: caller's turn
      const ColumnValues& values = copy->second.first;
      if (!values.empty()) {
        const auto start = std::chrono::steady_clock::now();
        // Uses the hint saved with the copy; hintFor would read the sheet from this thread.
        indexManager_->rebuildIndex(column, values, copy->second.second);
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start);
        IndexStats& s = stats_[column];
        ++s.rebuildCount;
        s.totalRebuildTime += took;
        s.lastRebuildTime = took;
      }
      // Ends the life of the copy that `values` refers to, so it has to come after the rebuild.
      eraseDirtyLocked(column);
    }
  }
}

IndexStats AutoIndexManager::getIndexStats(std::uint64_t column) const {
  std::lock_guard lock(mutex_);
  auto it = stats_.find(column);
  // Looked up with find so that asking about an unknown column adds no entry, which
  // enforceMemoryLimit would then take into account.
  return it == stats_.end() ? IndexStats{} : it->second;
}

std::map<std::uint64_t, IndexStats> AutoIndexManager::getAllIndexStats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void AutoIndexManager::clear() {
  std::lock_guard lock(mutex_);
  indexManager_->clearAll();
  pending_.clear();
  dirty_.clear();
  workerCopies_.clear();
  stats_.clear();
}

// Works only on columns that have statistics here; an index without an entry is neither counted
// nor removed. Columns rebuilt at least six times with no counted access go first, whatever the
// limit.
void AutoIndexManager::enforceMemoryLimit() {
  std::lock_guard lock(mutex_);
  for (auto it = stats_.begin(); it != stats_.end();) {
    if (it->second.rebuildCount >= 6 && it->second.accessCount == 0) {
      indexManager_->removeIndex(it->first);
      it = stats_.erase(it);
    } else {
      ++it;
    }
  }
  // Reckons 16 bytes per value of each indexed column, an estimate and not a measurement.
  const auto estimate = [&] {
    std::uint64_t bytes = 0;
    for (const auto& [column, s] : stats_) {
      if (indexManager_->hasIndex(column)) {
        bytes += 16 * sheet_.getColumnDataForIndex(column).size();
      }
    }
    return bytes;
  };
  // With a limit of 1, 65,536 values come to exactly 1,048,576 bytes and stay, while one more
  // value leads to a removal.
  const std::uint64_t limit = config_.memoryLimitMb * 1'048'576;
  while (!stats_.empty() && estimate() > limit) {
    // On equal access counts min_element returns the first, so the lowest column number goes.
    // Erasing the entry lowers the next estimate and guarantees that the loop ends.
    auto victim = std::min_element(stats_.begin(), stats_.end(), [](const auto& a, const auto& b) {
      return a.second.accessCount < b.second.accessCount;
    });
    indexManager_->removeIndex(victim->first);
    stats_.erase(victim);
  }
}

void AutoIndexManager::rebuildAllIndexes() {
  std::lock_guard lock(mutex_);
  for (std::uint64_t column = 0; column < 100; ++column) {
    const CellType type = sheet_.getColumnType(column);
    if (type == CellType::Text || type == CellType::Number || type == CellType::Boolean) {
      rebuildColumnLocked(column, sheet_.getColumnDataForIndex(column));
    }
  }
  // The rebuilds above read the current sheet, so the older marks, changes and copies are dropped
  // together.
  dirty_.clear();
  pending_.clear();
  workerCopies_.clear();
}

std::uint64_t AutoIndexManager::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::uint64_t AutoIndexManager::dirtyCount() const {
  std::lock_guard lock(mutex_);
  return dirty_.size();
}

}  // namespace tablarium
