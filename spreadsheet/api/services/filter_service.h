#pragma once
// Column filters of one sheet: at most one criterion per column, an auto-filter range, and the
// hidden rows the rest of the engine asks about. Every change of criteria or range evaluates the
// range again, column by column through the store. With a merge service, the rows of a merged
// region follow the region's top row.
//
// Holds the sheet and the merge service, owns neither. One caller at a time.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "spreadsheet/core/cell_address.h"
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

class FilterService : public IRowVisibility {
 public:
  explicit FilterService(IMergeService* mergeService = nullptr) : merge_(mergeService) {}

  void initialize();
  void dispose();
  bool isReady() const noexcept { return ready_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet) noexcept { sheet_ = sheet; }

  void setSelectionFilter(SelectionFilterState state) { selection_ = std::move(state); }
  const SelectionFilterState& getSelectionFilter() const noexcept { return selection_; }

  Result<void> setAutoFilter(CellRange range);
  Result<void> setAutoFilterRange(CellRange range) { return setAutoFilter(range); }
  Result<void> setFilter(std::uint64_t column, const FilterCriteria& criteria);
  Result<void> setFilters(const std::map<std::uint64_t, FilterCriteria>& filters);
  Result<void> clearFilter(std::uint64_t column);
  // No readiness check; a failure reaches the caller.
  void clearAllFilters();

  std::vector<std::uint64_t> getHiddenRows() const { return hidden_.toVector(); }
  std::vector<std::uint64_t> listHiddenRows() const { return hidden_.toVector(); }
  bool isRowVisible(std::uint64_t row) const override { return !hidden_.contains(row); }
  bool isRowHidden(std::uint64_t row) const { return hidden_.contains(row); }
  // Single marks without evaluation; the next evaluation discards them.
  void hideRow(std::uint64_t row) { hidden_.insert(row); }
  void unhideRow(std::uint64_t row) { hidden_.erase(row); }

  FilterCriteria getFilter(std::uint64_t column) const;
  bool hasFilter(std::uint64_t column) const { return filters_.count(column) != 0; }
  std::vector<std::uint64_t> getFilteredColumns() const;
  FilterStats getFilterStats() const;
  std::uint64_t hiddenRowsMemoryBytes() const noexcept { return hidden_.memoryBytes(); }

 private:
  bool excludedBySelection(std::uint64_t row) const;
  void applyFilters();
  // Marks the evaluation rows in [first, last] that fail a criterion.
  void evaluateColumns(std::uint64_t first, std::uint64_t last);
  void applyMergedRegions(std::uint64_t first, std::uint64_t last);
  bool rowPasses(std::uint64_t row, const std::map<std::uint64_t, std::uint64_t>& remap) const;

  Sheet* sheet_ = nullptr;
  IMergeService* merge_ = nullptr;
  std::map<std::uint64_t, FilterCriteria> filters_;
  RowBitmap hidden_;
  CellRange range_;
  bool autoFilterOn_ = false;
  bool ready_ = false;
  SelectionFilterState selection_;
};

}  // namespace tablarium
