/*
 * Serves cell states from a cache and falls back to the cell API on a miss. A miss stores the
 * state, evicting an entry when the cache is full, and can queue a pool task that loads the
 * surrounding cells through the same store step. Large ranges are read row by row on the pool,
 * each cell going through getCell. A counter of pending prefetch tasks, guarded by the table's
 * mutex, lets the destructor wait until none of them can touch the table.
 */
#include "spreadsheet/api/performance_api/virtual_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tablarium::api::performance_api {

namespace {
using Lock = std::lock_guard<std::mutex>;
}

VirtualTable::VirtualTable(ICellAPI& cellApi, platform::TaskPool& pool,
                           const VirtualTableConfig& config)
    : cellApi_(cellApi), pool_(pool), config_(config) {}

VirtualTable::~VirtualTable() {
  // Queued tasks hold a raw pointer to this table, so its members must outlive them.
  waitForPrefetch();
}

CellState VirtualTable::getCell(const CellAddress& address) {
  const platform::MonotonicTime started = platform::monotonicNow();
  {
    Lock lock(mutex_);
    const auto it = cache_.find(address);
    // An expired entry is treated as a miss and read again. With a lifetime of 5 seconds, an entry
    // exactly 5 seconds old is already expired.
    if (it != cache_.end() && (config_.timeToLive.count() == 0 ||
                               platform::wallNow() - it->second.storedAt < config_.timeToLive)) {
      ++stats_.cacheHits;
      Entry& entry = it->second;
      if (config_.lruOrder) {
        // Moves the address to the recent end. Removing the old node first keeps each address in
        // the list at most once.
        if (entry.ordered) orderList_.erase(entry.order);
        entry.order = orderList_.insert(orderList_.end(), address);
        entry.ordered = true;
      }
      CellState state = entry.state;
      stats_.lastOperationTime = platform::monotonicNow() - started;
      ++stats_.totalOperations;
      return state;
    }
    ++stats_.cacheMisses;
  }
  // The mutex is free during this read, so other readers can proceed. Two threads may miss the
  // same cell together; both count a miss, and the later store overwrites the earlier one.
  CellState state = cellApi_.getCellState(address);
  Lock lock(mutex_);
  store(state);
  if (config_.prefetch) schedulePrefetch(address);
  stats_.lastOperationTime = platform::monotonicNow() - started;
  ++stats_.totalOperations;
  return state;
}

std::vector<CellState> VirtualTable::getRange(const CellRange& range) {
  std::vector<CellState> states;
  const std::int64_t rows = range.rowCount();
  const std::int64_t columns = range.columnCount();
  const std::int64_t r0 = range.start.row.asInt(), c0 = range.start.col.asInt();
  // 1,000 cells are still read on the calling thread; 1,001 go to the pool.
  if (rows * columns <= kSerialRangeCells) {
    states.reserve(static_cast<std::size_t>(rows * columns));
    for (std::int64_t r = r0; r < r0 + rows; ++r) {
      for (std::int64_t c = c0; c < c0 + columns; ++c) states.push_back(getCell(CellAddress(r, c)));
    }
    return states;
  }
  // Each row has its own slot, so tasks never write to the same vector, and joining the slots in
  // index order restores row order whichever task finishes first.
  std::vector<std::vector<CellState>> rowStates(static_cast<std::size_t>(rows));
  pool_.parallelFor(0, static_cast<std::size_t>(rows), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::vector<CellState>& out = rowStates[i];
      out.reserve(static_cast<std::size_t>(columns));
      const std::int64_t r = r0 + static_cast<std::int64_t>(i);
      for (std::int64_t c = c0; c < c0 + columns; ++c) out.push_back(getCell(CellAddress(r, c)));
    }
  });
  states.reserve(static_cast<std::size_t>(rows * columns));
  for (std::vector<CellState>& row : rowStates) {
    std::move(row.begin(), row.end(), std::back_inserter(states));
  }
  return states;
}

std::vector<CellState> VirtualTable::getRange(const CellRange& range, std::uint64_t& count) {
  std::vector<CellState> states = getRange(range);
  count = states.size();
  return states;
}

void VirtualTable::store(const CellState& state) {
  if (cache_.size() >= config_.maxCachedCells) evictOne();
  // An address already cached reuses its entry, so its old place in the order list is dropped
  // below before the new one is added.
  Entry& entry = cache_[state.address];
  entry.state = state;
  entry.storedAt = platform::wallNow();
  if (config_.lruOrder) {
    if (entry.ordered) orderList_.erase(entry.order);
    entry.order = orderList_.insert(orderList_.end(), state.address);
    entry.ordered = true;
  }
  stats_.cachedItems = cache_.size();
}

// With recency order the front of the list is the least recently used cell and goes at once.
// Without it, the whole cache is scanned for the earliest storage time.
void VirtualTable::evictOne() {
  if (config_.lruOrder && !orderList_.empty()) {
    // The key is a reference into the front list node, so the cache entry must be erased before
    // that node is popped.
    cache_.erase(orderList_.front());
    orderList_.pop_front();
    return;
  }
  if (cache_.empty()) return;
  auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
    return a.second.storedAt < b.second.storedAt;
  });
  if (oldest->second.ordered) orderList_.erase(oldest->second.order);
  cache_.erase(oldest);
}

void VirtualTable::schedulePrefetch(const CellAddress& address) {
  // Counted before the task is queued, so a waiter cannot see zero while a task is still on its
  // way.
  ++pendingPrefetch_;
  try {
    submitPrefetch(address);
  } catch (...) {
    --pendingPrefetch_;  // not queued: nothing to wait for
    throw;
  }
}

void VirtualTable::submitPrefetch(const CellAddress& address) {
  pool_.submit([this, address] {
    try {
      prefetchAround(address);
    } catch (...) {
      // A prefetch only warms the cache; a failed read is read again, and reported, on demand.
    }
    // Notifying with the mutex held keeps a waiting destructor, which needs the same mutex to
    // wake, from destroying the condition variable during the call.
    Lock lock(mutex_);
    --pendingPrefetch_;
    prefetchDone_.notify_all();
  });
}

void VirtualTable::prefetchAround(const CellAddress& address) {
  std::int64_t radius = 0;
  {
    // The radius is copied under the mutex because setConfig may change it. Capping it before the
    // cast keeps a huge unsigned value from turning negative.
    Lock lock(mutex_);
    radius =
        static_cast<std::int64_t>(std::min<std::uint64_t>(config_.prefetchRadius, kPrefetchRows));
  }
  const std::int64_t row = address.row.asInt(), col = address.col.asInt();
  // The window is clipped at the sheet's edges. For row 3, column 0 and radius 10 it covers rows 0
  // to 13 and columns 0 to 10.
  const std::int64_t firstRow = std::max<std::int64_t>(0, row - radius);
  const std::int64_t lastRow = std::min<std::int64_t>(kPrefetchRows - 1, row + radius);
  const std::int64_t firstCol = std::max<std::int64_t>(0, col - radius);
  const std::int64_t lastCol = std::min<std::int64_t>(kPrefetchColumns - 1, col + radius);
  for (std::int64_t r = firstRow; r <= lastRow; ++r) {
    for (std::int64_t c = firstCol; c <= lastCol; ++c) {
      if (r == row && c == col) continue;
      const CellAddress target(r, c);
      if (isCached(target)) continue;
      CellState state = cellApi_.getCellState(target);
      Lock lock(mutex_);
      store(state);
    }
  }
}

void VirtualTable::waitForPrefetch() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting releases the mutex, which the tasks need to store their cells and lower the counter.
  prefetchDone_.wait(lock, [this] { return pendingPrefetch_ == 0; });
}

void VirtualTable::setConfig(const VirtualTableConfig& config) {
  Lock lock(mutex_);
  if (!config.lruOrder) {
    // Clearing the list invalidates the iterators kept in the entries. The flags must drop with
    // it, or a later store or hit would erase through a dead iterator.
    for (auto& [address, entry] : cache_) entry.ordered = false;
    orderList_.clear();
  }
  config_ = config;
}

VirtualTableConfig VirtualTable::config() const {
  Lock lock(mutex_);
  return config_;
}

void VirtualTable::clear() {
  Lock lock(mutex_);
  cache_.clear();
  orderList_.clear();
  stats_.cachedItems = 0;
}

PerformanceStats VirtualTable::statistics() const {
  Lock lock(mutex_);
  PerformanceStats stats = stats_;
  // Taken from the cache itself, because resetStatistics zeroes the stored count while the cells
  // stay cached.
  stats.cachedItems = cache_.size();
  return stats;
}

void VirtualTable::resetStatistics() {
  Lock lock(mutex_);
  stats_ = PerformanceStats{};
}

// Tests presence only: an expired entry still counts as cached, and neither the order nor the hit
// counters change.
bool VirtualTable::isCached(const CellAddress& address) const {
  Lock lock(mutex_);
  return cache_.count(address) != 0;
}

bool VirtualTable::isEnabled() const {
  Lock lock(mutex_);
  return enabled_;
}

// The flag does not stop getCell or getRange; PerformanceAPI::getCellStates reads it to skip this
// table.
void VirtualTable::setEnabled(bool on) {
  Lock lock(mutex_);
  enabled_ = on;
}

std::uint64_t VirtualTable::rowCount() const {
  Lock lock(mutex_);
  return rowCount_;
}

std::uint64_t VirtualTable::columnCount() const {
  Lock lock(mutex_);
  return columnCount_;
}

// These dimensions limit neither reads nor prefetch, which is bounded by the class constants.
void VirtualTable::setDimensions(std::uint64_t rows, std::uint64_t columns) {
  Lock lock(mutex_);
  rowCount_ = rows;
  columnCount_ = columns;
}

}  // namespace tablarium::api::performance_api
