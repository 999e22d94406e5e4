/*
 * Applies performance modes, times batches and runs bulk cell operations on top of the cell API.
 * The current mode's settings decide the cache size and prefetch of the virtual tables and whether
 * range work is split over the task pool. The range writers run inside a named batch, which feeds
 * its operation count and duration into the shared statistics when it ends. Reads by range go to a
 * virtual table if an enabled one exists, otherwise straight to the cell API.
 */
#include "spreadsheet/api/performance_api/performance_api.h"

#include <atomic>
#include <limits>
#include <stdexcept>
#include <utility>

#include "spreadsheet/core/address_walk.h"

namespace tablarium::api::performance_api {

PerformanceAPI::PerformanceAPI(ICellAPI& cellApi, platform::TaskPool& pool)
    : cellApi_(cellApi), pool_(pool) {
  // The fields are cache size, parallel use, parallel threshold and prefetch. The threshold is
  // exclusive: in Balanced, 10,000 cells are still written serially and 10,001 go to the pool.
  modeSettings_[PerformanceMode::Balanced] = ModeSettings{50'000, true, 10'000, true};
  modeSettings_[PerformanceMode::Speed] = ModeSettings{200'000, true, 1'000, true};
  modeSettings_[PerformanceMode::LowMemory] =
      ModeSettings{5'000, false, std::numeric_limits<std::uint64_t>::max(), false};
}

const ModeSettings& PerformanceAPI::settings() const {
  const auto it = modeSettings_.find(mode_);
  if (it == modeSettings_.end()) {
    // setMode refuses a mode without a row before storing it, so this guards the lookup rather
    // than a normal path.
    throw std::invalid_argument("Unknown performance mode: " +
                                std::to_string(static_cast<std::int32_t>(mode_)));
  }
  return it->second;
}

void PerformanceAPI::setMode(PerformanceMode mode) {
  // The check comes before any assignment, so a rejected mode leaves the current mode, the
  // defaults and the tables as they were.
  if (modeSettings_.count(mode) == 0) {
    throw std::invalid_argument("Unknown performance mode: " +
                                std::to_string(static_cast<std::int32_t>(mode)));
  }
  mode_ = mode;
  const ModeSettings& row = settings();
  // Only the cache size and prefetch come from the mode; expiry, recency order and radius keep
  // their earlier defaults. The whole default is then pushed to each existing table, replacing any
  // configuration it was created with.
  defaultTableConfig_.maxCachedCells = row.cacheSize;
  defaultTableConfig_.prefetch = row.prefetch;
  for (const auto& table : tables_) table->setConfig(defaultTableConfig_);
}

BatchContext PerformanceAPI::beginBatch(const std::string& name) {
  BatchContext context{name, 0, platform::wallNow(), true};
  // The map holds a copy. The caller's own context carries the start time and operation count that
  // endBatch reads.
  batches_.insert_or_assign(name, context);
  inBatch_ = true;
  return context;
}

void PerformanceAPI::endBatch(BatchContext& context) {
  // Ending a context twice is harmless: the second call returns here, so its time and operations
  // are not added again.
  if (!context.active) return;
  context.active = false;
  batches_.erase(context.name);
  // The flag drops only when no named batch is left, so an inner batch with a different name does
  // not clear it for the outer one.
  if (batches_.empty()) inBatch_ = false;
  stats_.batchOperations += context.operationCount;
  stats_.totalBatchTime += platform::wallNow() - context.startTime;
}

void PerformanceAPI::batch(const std::function<void()>& work) {
  // The work receives no counter, so this batch adds its duration to the statistics but zero
  // operations.
  BatchContext context = beginBatch("default");
  try {
    work();
  } catch (...) {
    endBatch(context);
    throw;
  }
  endBatch(context);
}

void PerformanceAPI::inNamedBatch(const std::string& name,
                                  const std::function<void(std::atomic<std::uint64_t>&)>& work) {
  BatchContext context = beginBatch(name);
  // Atomic because range work may add to it from several pool threads at once.
  std::atomic<std::uint64_t> operations{0};
  try {
    work(operations);
  } catch (...) {
    // The count is copied before endBatch, which adds it to the totals. Operations completed
    // before the failure therefore still count.
    context.operationCount = operations.load();
    endBatch(context);
    throw;
  }
  context.operationCount = operations.load();
  endBatch(context);
}

VirtualTable& PerformanceAPI::createVirtualTable(const VirtualTableConfig& config) {
  // A configuration equal to a default-constructed one means "use the current defaults". After
  // switching to Speed, passing VirtualTableConfig{} gives a cache of 200,000 cells, not 50,000.
  const VirtualTableConfig& used = config == VirtualTableConfig{} ? defaultTableConfig_ : config;
  tables_.push_back(std::make_unique<VirtualTable>(cellApi_, pool_, used));
  // The tables are held by pointer, so this reference stays valid when the vector grows.
  return *tables_.back();
}

std::vector<CellState> PerformanceAPI::getCellStates(const CellRange& range, std::uint64_t& count) {
  // The first enabled table answers for the whole range with one state per address, empty cells
  // included. Without an enabled table, the loop below skips empty cells.
  for (const auto& table : tables_) {
    if (!table->isEnabled()) continue;
    count = table->rowCount() * table->columnCount();
    return table->getRange(range, count);
  }
  std::vector<CellState> states;
  forEachAddress(range, [&](const CellAddress& address) {
    const Cell cell = cellApi_.getCell(address);
    if (cell.isEmpty()) return;
    CellState state;
    state.address = address;
    state.value = cell.getValue();
    state.type = state.value.getType();
    states.push_back(std::move(state));
  });
  count = states.size();
  return states;
}

void PerformanceAPI::setDefaultTableConfig(const VirtualTableConfig& config) {
  defaultTableConfig_ = config;
  for (const auto& table : tables_) table->setConfig(defaultTableConfig_);
}

void PerformanceAPI::clearCaches() {
  for (const auto& table : tables_) table->clear();
  stats_.cachedItems = 0;
}

void PerformanceAPI::prefetchRange(const CellRange& range) {
  const std::int64_t r0 = range.start.row.asInt(), rows = range.rowCount();
  const std::int64_t c0 = range.start.col.asInt(), c1 = range.end.col.asInt();
  auto readRow = [&](std::int64_t r) {
    for (std::int64_t c = c0; c <= c1; ++c) (void)cellApi_.getCellState(CellAddress(r, c));
  };
  // Only the mode's parallel flag matters here; the threshold is not consulted, so even a small
  // range goes to the pool. Rows are the unit of work.
  if (settings().useParallel) {
    pool_.parallelFor(0, static_cast<std::size_t>(rows), 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) readRow(r0 + static_cast<std::int64_t>(i));
    });
  } else {
    for (std::int64_t r = r0; r < r0 + rows; ++r) readRow(r);
  }
}

PerformanceStats PerformanceAPI::getStatistics() const {
  // Works on a copy: adding the tables' counters to stats_ itself would count them again on the
  // next call.
  PerformanceStats stats = stats_;
  for (const auto& table : tables_) {
    const PerformanceStats t = table->statistics();
    stats.totalOperations += t.totalOperations;
    stats.cacheHits += t.cacheHits;
    stats.cacheMisses += t.cacheMisses;
  }
  // With no table reads there is nothing to divide by, and the average is zero.
  stats.averageOperationTime =
      stats.totalOperations > 0
          ? stats.totalBatchTime / static_cast<std::int64_t>(stats.totalOperations)
          : std::chrono::nanoseconds{0};
  return stats;
}

void PerformanceAPI::resetStatistics() {
  stats_ = PerformanceStats{};
  for (const auto& table : tables_) table->resetStatistics();
}

void PerformanceAPI::setRangeValues(const CellRange& range, const std::vector<CellValue>& values) {
  inNamedBatch("setRangeValues", [&](std::atomic<std::uint64_t>& operations) {
    std::vector<Task> tasks;
    tasks.reserve(
        std::min<std::size_t>(values.size(), static_cast<std::size_t>(range.cellCount64())));
    // Values are paired with addresses on the calling thread, because the running index depends on
    // the order of the walk. Once paired, the tasks can be written in any order.
    std::size_t next = 0;
    forEachAddress(range, [&](const CellAddress& a) {
      if (next < values.size()) tasks.push_back(Task{a.row.value(), a.col.value(), values[next++]});
    });
    auto handle = [&](const Task& task) {
      cellApi_.setCellValue(CellAddress(task.row, task.column), task.value);
      operations.fetch_add(1, std::memory_order_relaxed);
    };
    const ModeSettings& row = settings();
    if (row.useParallel && values.size() > row.parallelThreshold) {
      pool_.parallelFor(0, tasks.size(), 256, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) handle(tasks[i]);
      });
    } else {
      for (const Task& task : tasks) handle(task);
    }
  });
}

void PerformanceAPI::setRangeTypes(const CellRange& range, CellType type) {
  inNamedBatch("setRangeTypes", [&](std::atomic<std::uint64_t>& operations) {
    cellApi_.convertRangeType(range, type);
    // Set only after the conversion returns, so a conversion that throws leaves the batch with
    // zero operations.
    operations = static_cast<std::uint64_t>(range.cellCount64());
  });
}

void PerformanceAPI::copyRange(const CellRange& source, const CellAddress& target) {
  inNamedBatch("copyRange", [&](std::atomic<std::uint64_t>& operations) {
    // All source states are read before the first write, so overlapping source and target ranges
    // do not feed copied cells back into the copy.
    const std::vector<CellState> states = cellApi_.getCellStates(source);
    // The offset may be negative. With a source starting at row 2 and a target at row 5 it is 3,
    // so source row 4 lands on row 7.
    const std::int64_t dRow =
        static_cast<std::int64_t>(target.row.asInt()) - source.start.row.asInt();
    const std::int64_t dCol =
        static_cast<std::int64_t>(target.col.asInt()) - source.start.col.asInt();
    for (const CellState& state : states) {
      const CellAddress to(state.address.row.asInt() + dRow, state.address.col.asInt() + dCol);
      cellApi_.setCellValue(to, state.value);
      if (!state.formula.empty()) cellApi_.setCellFormula(to, state.formula);
      operations.fetch_add(1, std::memory_order_relaxed);
    }
  });
}

void PerformanceAPI::fillRange(const CellRange& range, const CellValue& value) {
  inNamedBatch("fillRange", [&](std::atomic<std::uint64_t>& operations) {
    const std::int64_t width = range.columnCount();
    const std::int64_t r0 = range.start.row.asInt(), c0 = range.start.col.asInt();
    const std::uint64_t count = static_cast<std::uint64_t>(range.cellCount64());
    auto fillCell = [&](std::uint64_t i) {
      const std::int64_t k = static_cast<std::int64_t>(i);
      // Turns a flat index into a cell, row by row. With a width of 3, index 7 is two rows down (7
      // / 3) and one column right (7 % 3). Each index maps to its own cell, so the pool can split
      // the indexes freely.
      cellApi_.setCellValue(CellAddress(r0 + k / width, c0 + k % width), value);
      operations.fetch_add(1, std::memory_order_relaxed);
    };
    const ModeSettings& row = settings();
    if (row.useParallel && count > row.parallelThreshold) {
      pool_.parallelFor(0, static_cast<std::size_t>(count), 256,
                        [&](std::size_t lo, std::size_t hi) {
                          for (std::size_t i = lo; i < hi; ++i) fillCell(i);
                        });
    } else {
      for (std::uint64_t i = 0; i < count; ++i) fillCell(i);
    }
  });
}

}  // namespace tablarium::api::performance_api
