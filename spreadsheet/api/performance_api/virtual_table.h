#pragma once
// A per-cell cache of cell states in front of the cell API, with recency order, expiry and
// prefetch of the neighbourhood of a missed cell on the task pool.
//
// The caller's reads and the pool's prefetch and row tasks share the table: its cache, order,
// settings and statistics are reached only under the table's mutex, and the cell API is called
// outside it (the cell API serialises its own calls). The destructor waits for prefetch tasks
// still queued or running.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/task_pool.h"
#include "spreadsheet/api/performance_api/performance_records.h"
#include "spreadsheet/core/i_cell_api.h"

namespace tablarium::api::performance_api {

class VirtualTable {
 public:
  // Prefetch stays within rows 0 to 999,999 and columns 0 to 16,383.
  static constexpr std::int64_t kPrefetchRows = 1'000'000;
  static constexpr std::int64_t kPrefetchColumns = 16'384;
  // getRange reads larger ranges as a parallel loop over rows.
  static constexpr std::int64_t kSerialRangeCells = 1000;

  VirtualTable(ICellAPI& cellApi, platform::TaskPool& pool, const VirtualTableConfig& config);
  ~VirtualTable();
  VirtualTable(const VirtualTable&) = delete;
  VirtualTable& operator=(const VirtualTable&) = delete;

  CellState getCell(const CellAddress& address);
  std::vector<CellState> getRange(const CellRange& range);
  std::vector<CellState> getRange(const CellRange& range, std::uint64_t& count);

  void setConfig(const VirtualTableConfig& config);
  VirtualTableConfig config() const;
  // Empties the cache and the order.
  void clear();
  PerformanceStats statistics() const;
  void resetStatistics();
  // Blocks until every prefetch task handed to the pool so far has finished.
  void waitForPrefetch();

  bool isEnabled() const;
  void setEnabled(bool on);
  std::uint64_t rowCount() const;
  std::uint64_t columnCount() const;
  void setDimensions(std::uint64_t rows, std::uint64_t columns);
  bool isCached(const CellAddress& address) const;

 private:
  struct Entry {
    CellState state;
    platform::WallTime storedAt;
    bool ordered = false;
    std::list<CellAddress>::iterator order;
  };

  void store(const CellState& state);  // mutex held
  void evictOne();                     // mutex held
  void prefetchAround(const CellAddress& address);
  void schedulePrefetch(const CellAddress& address);  // mutex held
  void submitPrefetch(const CellAddress& address);

  ICellAPI& cellApi_;
  platform::TaskPool& pool_;
  mutable std::mutex mutex_;
  std::condition_variable prefetchDone_;
  std::size_t pendingPrefetch_ = 0;
  VirtualTableConfig config_;
  PerformanceStats stats_;
  std::unordered_map<CellAddress, Entry> cache_;
  std::list<CellAddress> orderList_;  // oldest first, each cached address at most once
  bool enabled_ = true;
  std::uint64_t rowCount_ = 0;
  std::uint64_t columnCount_ = 0;
};

}  // namespace tablarium::api::performance_api
