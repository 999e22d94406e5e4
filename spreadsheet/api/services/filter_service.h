#pragma once
// Column filters of one sheet: at most one criterion per column, an auto-filter range, and the
// hidden rows the rest of the engine asks about. Every change of criteria or range evaluates the
// range again, column by column through the store. With a merge service, the rows of a merged
// region follow the region's top row.
//
// Holds the sheet and the merge service, owns neither; shares the index source. One caller at a
// time. Listens to the sheet so that the hidden marks and the range follow inserted and deleted
// rows; the listener goes quiet when the service is destroyed or bound to another sheet, so the
// sheet may outlive the service and the other way round.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/column_shift.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/services/search/filter_criteria.h"
#include "spreadsheet/services/search/row_bitmap.h"
#include "spreadsheet/services/search/row_visibility.h"

namespace tablarium {

class IMergeService;
class Sheet;

// A pair is active when its flag is set and its rows are not empty; a row missing from an
// active pair's rows is excluded.
struct SelectionFilterState {
  bool collectionActive = false;
  std::set<std::uint64_t> collectionRows;
  bool selectedOnly = false;
  std::set<std::uint64_t> selectedRows;
};

struct FilterStats {
  std::uint64_t filterCount = 0;
  std::uint64_t hiddenCount = 0;
  std::int64_t visibleRows = 0;
  CellRange range;
};

// What the rest of the engine may ask of a filter service.
class IFilterService {
 public:
  virtual ~IFilterService() = default;
  virtual void initialize() = 0;
  virtual void dispose() = 0;
  virtual bool isReady() const = 0;
  virtual Result<void> setFilter(std::uint64_t column, const FilterCriteria& criteria) = 0;
  virtual Result<void> setFilters(const std::map<std::uint64_t, FilterCriteria>& filters) = 0;
  virtual Result<void> clearFilter(std::uint64_t column) = 0;
  virtual void clearAllFilters() = 0;
  virtual std::vector<std::uint64_t> getHiddenRows() const = 0;
  virtual std::vector<std::uint64_t> listHiddenRows() const = 0;
  virtual bool isRowVisible(std::uint64_t row) const = 0;
  virtual Result<void> setAutoFilterRange(CellRange range) = 0;
};

// With an index source and index use switched on, criteria that a column index answers exactly
// take their rows from it (each one confirmed on its cell); every other case walks the columns.
// Both give the same rows.
class FilterService : public IFilterService, public IRowVisibility {
 public:
  explicit FilterService(IMergeService* mergeService = nullptr,
                         std::shared_ptr<IIndexManager> indexSource = nullptr)
      : merge_(mergeService), index_(std::move(indexSource)) {}
  FilterService(const FilterService&) = delete;
  FilterService& operator=(const FilterService&) = delete;

  void initialize() override;
  void dispose() override;
  bool isReady() const noexcept override { return ready_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet);
  // Rows deleted or inserted at `at` (the sheet's order: `removed` go, then `inserted` come):
  // the marks of the other rows move with them, inserted rows show, and the auto-filter range
  // grows or shrinks by the rows inside it. Nothing is evaluated again.
  void shiftRows(std::uint64_t at, std::uint64_t inserted, std::uint64_t removed);
  // Columns inserted, deleted or moved: each criterion stays with its column. A deleted column's
  // criterion goes, and the rows are evaluated again so that those only it hid show.
  void shiftColumns(const ColumnShift& shift);

  void setSelectionFilter(SelectionFilterState state) { selection_ = std::move(state); }
  const SelectionFilterState& getSelectionFilter() const noexcept { return selection_; }

  Result<void> setAutoFilter(CellRange range);
  Result<void> setAutoFilterRange(CellRange range) override { return setAutoFilter(range); }
  Result<void> setFilter(std::uint64_t column, const FilterCriteria& criteria) override;
  Result<void> setFilters(const std::map<std::uint64_t, FilterCriteria>& filters) override;
  Result<void> clearFilter(std::uint64_t column) override;
  // No readiness check; a failure reaches the caller.
  void clearAllFilters() override;

  std::vector<std::uint64_t> getHiddenRows() const override { return hidden_.toVector(); }
  std::vector<std::uint64_t> listHiddenRows() const override { return hidden_.toVector(); }
  bool isRowVisible(std::uint64_t row) const override { return !hidden_.contains(row); }
  bool hidesAnyRow() const override { return hidden_.size() != 0; }
  bool isRowHidden(std::uint64_t row) const { return hidden_.contains(row); }
  // Single marks without evaluation; the next evaluation discards them.
  void hideRow(std::uint64_t row) { hidden_.insert(row); }
  void unhideRow(std::uint64_t row) { hidden_.erase(row); }

  FilterCriteria getFilter(std::uint64_t column) const;
  bool hasFilter(std::uint64_t column) const { return filters_.count(column) != 0; }
  std::vector<std::uint64_t> getFilteredColumns() const;
  FilterStats getFilterStats() const;
  std::uint64_t hiddenRowsMemoryBytes() const noexcept { return hidden_.memoryBytes(); }

  void setUseIndexes(bool on) noexcept { useIndexes_ = on; }
  bool canUseIndexes() const noexcept { return useIndexes_ && index_ != nullptr; }

 private:
  bool excludedBySelection(std::uint64_t row) const;
  void applyFilters();
  // Marks the evaluation rows in [first, last] that fail a criterion, walking each column.
  void evaluateColumns(std::uint64_t first, std::uint64_t last);
  // The same from the column indexes; false (nothing marked) when one criterion has no answer.
  bool evaluateFromIndexes(std::uint64_t first, std::uint64_t last);
  // The rows in [first, last] that pass the criterion, when the column's index gives exactly
  // them; nullopt otherwise.
  std::optional<std::vector<std::uint64_t>> queryIndex(std::uint64_t column,
                                                       const FilterCriteria& criteria,
                                                       std::uint64_t first, std::uint64_t last);
  // Rows inside merged regions follow the regions' top rows.
  void syncMergedRows(std::uint64_t first, std::uint64_t last);
  bool rowPasses(std::uint64_t row, const std::map<std::uint64_t, std::uint64_t>& remap) const;

  Sheet* sheet_ = nullptr;
  IMergeService* merge_ = nullptr;
  std::shared_ptr<IIndexManager> index_;
  std::map<std::uint64_t, FilterCriteria> filters_;
  RowBitmap hidden_;
  CellRange range_;
  bool autoFilterOn_ = false;
  bool ready_ = false;
  bool useIndexes_ = false;
  SelectionFilterState selection_;
  // The sheet's listener calls through this while it lives.
  std::shared_ptr<FilterService*> listening_;
};

}  // namespace tablarium
