#pragma once
// A performance layer over the cell API: switchable modes, named batches with timing and
// operation counts, virtual tables, and range operations that run in parallel on the task pool
// above a mode's threshold.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/task_pool.h"
#include "spreadsheet/api/performance_api/performance_records.h"
#include "spreadsheet/api/performance_api/virtual_table.h"
#include "spreadsheet/core/i_cell_api.h"

namespace tablarium::api::performance_api {

class IPerformanceAPI {
 public:
  virtual ~IPerformanceAPI() = default;
  virtual void setMode(PerformanceMode mode) = 0;
  virtual PerformanceMode getMode() const = 0;
  virtual BatchContext beginBatch(const std::string& name) = 0;
  virtual void endBatch(BatchContext& context) = 0;
  virtual void batch(const std::function<void()>& work) = 0;
  virtual VirtualTable& createVirtualTable(const VirtualTableConfig& config) = 0;
  virtual std::vector<CellState> getCellStates(const CellRange& range, std::uint64_t& count) = 0;
  virtual void setDefaultTableConfig(const VirtualTableConfig& config) = 0;
  virtual void clearCaches() = 0;
  virtual void prefetchRange(const CellRange& range) = 0;
  virtual PerformanceStats getStatistics() const = 0;
  virtual void resetStatistics() = 0;
  virtual void setRangeValues(const CellRange& range, const std::vector<CellValue>& values) = 0;
  virtual void setRangeTypes(const CellRange& range, CellType type) = 0;
  virtual void copyRange(const CellRange& source, const CellAddress& target) = 0;
  virtual void fillRange(const CellRange& range, const CellValue& value) = 0;
};

class PerformanceAPI : public IPerformanceAPI {
 public:
  // One cell of a range paired with the value meant for it.
  struct Task {
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    CellValue value;
  };

  // The pool runs parallel range work and the tables' prefetch; the process-wide one by default.
  explicit PerformanceAPI(ICellAPI& cellApi,
                          platform::TaskPool& pool = platform::TaskPool::shared());

  void setMode(PerformanceMode mode) override;
  PerformanceMode getMode() const override { return mode_; }
  BatchContext beginBatch(const std::string& name) override;
  void endBatch(BatchContext& context) override;
  // Ends the batch also when the work throws.
  void batch(const std::function<void()>& work) override;
  VirtualTable& createVirtualTable(const VirtualTableConfig& config) override;
  std::vector<CellState> getCellStates(const CellRange& range, std::uint64_t& count) override;
  void setDefaultTableConfig(const VirtualTableConfig& config) override;
  void clearCaches() override;
  void prefetchRange(const CellRange& range) override;
  PerformanceStats getStatistics() const override;
  void resetStatistics() override;
  // Writes the values into the range's cells in row order until either runs out.
  void setRangeValues(const CellRange& range, const std::vector<CellValue>& values) override;
  void setRangeTypes(const CellRange& range, CellType type) override;
  // Writes each source cell's value (and formula text, unchanged) at the same offset from target.
  void copyRange(const CellRange& source, const CellAddress& target) override;
  void fillRange(const CellRange& range, const CellValue& value) override;

  const ModeSettings& settings() const;
  const VirtualTableConfig& defaultTableConfig() const noexcept { return defaultTableConfig_; }
  bool inBatch() const noexcept { return inBatch_; }
  const std::vector<std::unique_ptr<VirtualTable>>& tables() const noexcept { return tables_; }

 private:
  // Runs work in a batch of that name whose count the work adds to; the batch ends also on
  // failure.
  void inNamedBatch(const std::string& name,
                    const std::function<void(std::atomic<std::uint64_t>&)>& work);

  ICellAPI& cellApi_;
  platform::TaskPool& pool_;
  PerformanceMode mode_ = PerformanceMode::Balanced;
  std::map<PerformanceMode, ModeSettings> modeSettings_;
  VirtualTableConfig defaultTableConfig_;
  PerformanceStats stats_;
  std::map<std::string, BatchContext> batches_;
  bool inBatch_ = false;
  std::vector<std::unique_ptr<VirtualTable>> tables_;
};

}  // namespace tablarium::api::performance_api
