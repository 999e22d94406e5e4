#pragma once
// Sorting the rows of a range of the active sheet by one or more of its columns, or by a
// caller's comparison, as one undoable step (a SortCommand through the history, or run directly
// when the service has none). Every failure is an InvalidOperation error and changes nothing.
//
// Holds the sheet and the history it is given, owns neither; both must outlive it. One caller at
// a time (the exported interface holds its data lock around every call).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class HistoryService;
class Sheet;

// One sort key: an absolute sheet column, order 0 ascending (any other value descending).
struct SortCriteria {
  std::uint64_t column = 0;
  std::int32_t order = 0;
  bool ignoreCase = true;
};

// Whether the first value sorts before the second.
using SortComparison = std::function<bool(const CellValue&, const CellValue&)>;

class ISortService : public IService {
 public:
  virtual Result<void> sortByColumn(const CellRange& range, std::uint64_t column,
                                    std::int32_t order) = 0;
  virtual Result<void> sort(const CellRange& range, const std::vector<SortCriteria>& criteria) = 0;
  virtual Result<void> sortRows(std::uint64_t startRow, std::uint64_t endRow, std::uint64_t column,
                                std::int32_t order) = 0;
  virtual Result<void> sortCustom(const CellRange& range, const SortComparison& comparison) = 0;
};

class SortService : public ISortService {
 public:
  // The history may be null.
  explicit SortService(HistoryService* history);
  void initialize() override { ready_ = true; }
  void dispose() override;
  bool isReady() const override { return ready_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet) noexcept { sheet_ = sheet; }

  Result<void> sortByColumn(const CellRange& range, std::uint64_t column,
                            std::int32_t order) override;
  // Keys in order; rows whose keys are all equal keep their order, in both directions.
  Result<void> sort(const CellRange& range, const std::vector<SortCriteria>& criteria) override;
  // The rows start .. end across the used columns.
  Result<void> sortRows(std::uint64_t startRow, std::uint64_t endRow, std::uint64_t column,
                        std::int32_t order) override;
  // By the values of the range's first column. The comparison need not be consistent: every row
  // is still kept once.
  Result<void> sortCustom(const CellRange& range, const SortComparison& comparison) override;

 private:
  Result<void> run(const CellRange& range, std::vector<std::uint32_t> order,
                   const char* historyFailure);

  Sheet* sheet_ = nullptr;
  HistoryService* history_;
  bool ready_ = false;
};

}  // namespace tablarium
