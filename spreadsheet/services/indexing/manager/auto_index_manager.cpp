/*
 * Keeps a sheet's column indexes up to date after edits, by two routes that share their
 * bookkeeping under mutex_. Each reported change raises a pending count and marks its column
 * dirty; once the count reaches the batch size, the reporting thread flushes it. An optional
 * worker copies columns that have been dirty long enough, a step at a time under the owner's read
 * access, and rebuilds from the copy. rebuildMutex_ keeps rebuilds and clears apart and is taken
 * before mutex_ wherever both are held.
 */
#include "spreadsheet/services/indexing/manager/auto_index_manager.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

AutoIndexManager::AutoIndexManager(std::shared_ptr<IIndexManager> indexManager, const Sheet& sheet)
    : indexManager_(std::move(indexManager)), sheet_(sheet) {}

AutoIndexManager::~AutoIndexManager() {
  // The worker uses this object's members, so it must end before they are destroyed; destroying a
  // thread that is still joinable would also terminate the program.
  stopWorker();
}

void AutoIndexManager::stopWorker() {
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) return;
    stop_ = true;
    // Moving the thread out under the mutex leaves worker_ not joinable, so of two concurrent
    // callers only one joins it.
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
      // An earlier stop leaves the flag set, and a new worker would end at once if it were not
      // reset first.
      stop_ = false;
      worker_ = std::thread([this] { workerLoop(); });
    } else if (!config.background && worker_.joinable()) {
      // Only noted here, because stopWorker locks mutex_ itself and would deadlock if called under
      // it.
      stop = true;
    }
  }
  if (stop) stopWorker();
}

IndexTypeHint AutoIndexManager::hintFor(std::uint64_t column) const {
  return indexHintFor(sheet_.getColumnType(column));
}

void AutoIndexManager::onCellChanged(const CellAddress& address, const CellValue& /*oldValue*/,
                                     const CellValue& /*newValue*/) {
  bool flush = false;
  {
    std::lock_guard lock(mutex_);
    if (!config_.enabled) return;
    const std::uint64_t column = address.col.value();
    ++pending_;
    ++pendingPerColumn_[column];
    auto d = std::find_if(dirty_.begin(), dirty_.end(),
                          [&](const DirtyIndex& x) { return x.column == column; });
    if (d != dirty_.end()) {
      ++d->changes;
    } else {
      // The time of the first change is kept when more follow, so steady editing cannot put off
      // the background rebuild for ever.
      dirty_.push_back({column, platform::monotonicNow(), 1});
    }
    const auto copy = copies_.find(column);
    // The row may have been copied already, so a copy under way is patched. The patch works from
    // the sheet and not from the new value, so the sheet must hold the change before it is
    // reported.
    if (copy != copies_.end()) copy->second.patch(sheet_, column, address.row.value());
    flush = pending_ >= config_.batchSize;
  }
  // Run after mutex_ is released, since the flush takes rebuildMutex_ first.
  if (flush) processPendingUpdates();
}

void AutoIndexManager::setReadAccess(ReadAccess access) {
  std::lock_guard lock(mutex_);
  access_ = std::move(access);
}

void AutoIndexManager::processPendingUpdates() {
  std::lock_guard rebuild(rebuildMutex_);
  std::lock_guard lock(mutex_);
  processPendingLocked();
}

std::uint64_t AutoIndexManager::valueCount(std::uint64_t column) const {
  const auto [lastRow, lastColumn] = sheet_.storedCells().bounds();
  const std::uint64_t first = sheet_.getFirstDataRow();
  // Both bounds are inclusive: rows 1 to 10 give 10. The guard comes before the unsigned
  // subtraction, which would wrap. The last row is the sheet's, so a shorter column counts as if
  // it were full.
  return column > lastColumn || first > lastRow ? 0 : lastRow - first + 1;
}

// Expects rebuildMutex_ and mutex_ to be held. Columns are taken in map order until the limit per
// flush is reached.
void AutoIndexManager::processPendingLocked() {
  if (pending_ == 0) return;
  std::uint64_t rebuilt = 0;
  for (const auto& [column, changes] : pendingPerColumn_) {
    if (rebuilt >= config_.maxRebuildsPerFlush) break;
    if (indexManager_->isRebuilding()) continue;
    const std::uint64_t values = valueCount(column);
    if (values < config_.minRows) continue;
    if (indexManager_->hasIndex(column)) {
      // An existing index is rebuilt only when more than a tenth of its values changed: with 1000
      // values, 100 changes are skipped and 101 are not.
      if (static_cast<double>(changes) <= 0.1 * static_cast<double>(values)) continue;
    } else {
      const CellType type = sheet_.getColumnType(column);
      if (type != CellType::Text && type != CellType::Number) continue;
    }
    rebuildColumnLocked(column, sheet_.getColumnDataForIndex(column));
    ++rebuilt;
    eraseDirtyLocked(column);
  }
  // One rebuild resets the counts of skipped columns as well, though these stay in dirty_ for the
  // worker. With no rebuild the counts remain, so the next change tries again.
  if (rebuilt > 0) {
    pending_ = 0;
    pendingPerColumn_.clear();
  }
}

void AutoIndexManager::rebuildColumnLocked(std::uint64_t column, const ColumnValues& values) {
  if (values.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  indexManager_->rebuildIndex(column, values, hintFor(column));
  countRebuildLocked(column, start);
}

void AutoIndexManager::countRebuildLocked(std::uint64_t column,
                                          std::chrono::steady_clock::time_point start) {
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  // The first rebuild creates the entry, and enforceMemoryLimit considers only columns that have
  // one.
  IndexStats& s = stats_[column];
  ++s.rebuildCount;
  s.totalRebuildTime += took;
  s.lastRebuildTime = took;
}

void AutoIndexManager::eraseDirtyLocked(std::uint64_t column) {
  std::erase_if(dirty_, [&](const DirtyIndex& d) { return d.column == column; });
  // A worker pass that finds its copy missing takes the column as dealt with.
  copies_.erase(column);
}

void AutoIndexManager::workerLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // At least 1 ms, so that a zero or negative delay does not make the loop spin.
    const auto delay = std::chrono::milliseconds(std::max(config_.delayMs, 1));
    wake_.wait_for(lock, delay, [this] { return stop_.load(); });
    if (stop_) break;
    const auto now = platform::monotonicNow();
    const auto minAge = std::chrono::milliseconds(std::max(config_.delayMs, 0));
    // Collected beforehand because copyAndRebuild lets the mutex go, and dirty_ may change during
    // that time.
    std::vector<std::uint64_t> due;
    for (const DirtyIndex& d : dirty_) {
      if (now - d.firstChange >= minAge) due.push_back(d.column);
    }
    for (std::uint64_t column : due) {
      if (stop_ || !access_) break;
      if (indexManager_->isRebuilding()) continue;
      // A flush of the caller's may have rebuilt it meanwhile.
      if (std::none_of(dirty_.begin(), dirty_.end(),
                       [&](const DirtyIndex& d) { return d.column == column; })) {
        continue;
      }
      // A copy, since setReadAccess can replace the original while the mutex is free.
      const ReadAccess access = access_;
      if (!copyAndRebuild(column, access, lock)) break;
    }
  }
}

// Entered and left with the lock held. False means that the read access was refused or threw: the
// column stays dirty, and the caller ends this round.
bool AutoIndexManager::copyAndRebuild(std::uint64_t column, const ReadAccess& access,
                                      std::unique_lock<std::mutex>& lock) {
  // Keeps a copy left by an interrupted pass, which is then continued instead of begun again.
  copies_.try_emplace(column);
  ColumnValues values;
  IndexTypeHint hint = 0;
  std::uint64_t generation = 0;
  bool finished = false;
  bool gone = false;
  while (!finished && !gone && !stop_) {
    // The mutex is let go between steps: changes get in, and the owner's hold is never awaited
    // while it is held.
    lock.unlock();
    bool read = false;
    try {
      read = access([&] {
        std::lock_guard hold(mutex_);
        const auto it = copies_.find(column);
        if (it == copies_.end()) {
          gone = true;
          return;
        }
        std::uint64_t rows = kRowsPerStep;
        finished = it->second.step(sheet_, column, rows);
        // The step counts its allowance down, so the difference is what it copied: 300 left of an
        // allowance of 1000 adds 700.
        rowsCopied_ += kRowsPerStep - rows;
        if (!finished) return;
        // Every change reported so far is in the copy: later ones mark the column again.
        values = std::move(it->second.values);
        hint = hintFor(column);
        generation = generation_;
        eraseDirtyLocked(column);
      });
    } catch (...) {
      // An exception counts as a refused read; leaving the thread function with it would terminate
      // the program.
      read = false;
    }
    // A writer woken by the end of the step gets in before the next one.
    if (read && !finished) std::this_thread::yield();
    lock.lock();
    if (!read) return false;
  }
  if (!finished) return true;
  // The build runs without mutex_, so changes can still be reported while it lasts.
  lock.unlock();
  if (!values.empty()) {
    std::lock_guard rebuild(rebuildMutex_);
    // A clear since the copy was taken drops it.
    if (generation == generation_) {
      const auto start = std::chrono::steady_clock::now();
      indexManager_->rebuildIndex(column, values, hint);
      std::lock_guard stats(mutex_);
      countRebuildLocked(column, start);
    }
  }
  lock.lock();
  return true;
}

IndexStats AutoIndexManager::getIndexStats(std::uint64_t column) const {
  std::lock_guard lock(mutex_);
  auto it = stats_.find(column);
  return it == stats_.end() ? IndexStats{} : it->second;
}

std::map<std::uint64_t, IndexStats> AutoIndexManager::getAllIndexStats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void AutoIndexManager::clear() {
  std::lock_guard rebuild(rebuildMutex_);
  std::lock_guard lock(mutex_);
  ++generation_;
  indexManager_->clearAll();
  pending_ = 0;
  pendingPerColumn_.clear();
  dirty_.clear();
  copies_.clear();
  stats_.clear();
}

void AutoIndexManager::enforceMemoryLimit() {
  std::lock_guard rebuild(rebuildMutex_);
  std::lock_guard lock(mutex_);
  for (auto it = stats_.begin(); it != stats_.end();) {
    // Columns rebuilt six times or more with no recorded access lose their index whatever the
    // limit is.
    if (it->second.rebuildCount >= 6 && it->second.accessCount == 0) {
      indexManager_->removeIndex(it->first);
      it = stats_.erase(it);
    } else {
      ++it;
    }
  }
  const auto estimate = [&] {
    std::uint64_t bytes = 0;
    for (const auto& [column, s] : stats_) {
      if (indexManager_->hasIndex(column)) {
        // A flat 16 bytes per value, whatever the index type: 65536 rows come to exactly 1 MB,
        // which a limit of 1 still allows.
        bytes += 16 * valueCount(column);
      }
    }
    return bytes;
  };
  const std::uint64_t limit = config_.memoryLimitMb * 1'048'576;
  while (!stats_.empty() && estimate() > limit) {
    // The least accessed column goes first, and on a tie the lowest one. Each turn erases an
    // entry, so the loop ends.
    auto victim = std::min_element(stats_.begin(), stats_.end(), [](const auto& a, const auto& b) {
      return a.second.accessCount < b.second.accessCount;
    });
    indexManager_->removeIndex(victim->first);
    stats_.erase(victim);
  }
}

void AutoIndexManager::rebuildAllIndexes() {
  std::lock_guard rebuild(rebuildMutex_);
  std::lock_guard lock(mutex_);
  for (std::uint64_t column = 0; column < 100; ++column) {
    const CellType type = sheet_.getColumnType(column);
    // Boolean columns are indexed here, whereas a flush creates new indexes for text and number
    // columns only.
    if (type == CellType::Text || type == CellType::Number || type == CellType::Boolean) {
      rebuildColumnLocked(column, sheet_.getColumnDataForIndex(column));
    }
  }
  dirty_.clear();
  pending_ = 0;
  pendingPerColumn_.clear();
  // A worker pass under way finds its copy gone and gives up the column.
  copies_.clear();
}

std::uint64_t AutoIndexManager::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::uint64_t AutoIndexManager::rowsCopied() const {
  std::lock_guard lock(mutex_);
  // A running total over all passes, which clear() does not reset.
  return rowsCopied_;
}

std::uint64_t AutoIndexManager::dirtyCount() const {
  std::lock_guard lock(mutex_);
  return dirty_.size();
}

}  // namespace tablarium
