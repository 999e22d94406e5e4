#include "spreadsheet/api/services/filter_service.h"

#include <algorithm>
#include <exception>

#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

Result<void> notReady() {
  return Result<void>::failure(ErrorCode::InvalidOperation, "FilterService not ready");
}

template <class F>
Result<void> guarded(const char* prefix, F&& action) {
  try {
    action();
    return Result<void>::ok();
  } catch (const std::exception& e) {
    return Result<void>::failure(ErrorCode::InvalidOperation, std::string(prefix) + e.what());
  }
}

CellAddress at(std::uint64_t row, std::uint64_t column) {
  return CellAddress(row, column);
}

}  // namespace

void FilterService::initialize() {
  ready_ = true;
  hidden_.clear();
  filters_.clear();
}

void FilterService::dispose() {
  sheet_ = nullptr;
  filters_.clear();
  hidden_.clear();
  autoFilterOn_ = false;
  ready_ = false;
}

Result<void> FilterService::setAutoFilter(CellRange range) {
  if (!isReady()) return notReady();
  return guarded("Failed to set auto filter: ", [&] {
    if (sheet_->hasHeaderRow() && range.start.row.value() < sheet_->getHeaderRowIndex()) {
      range.start.row = RowIndex(sheet_->getHeaderRowIndex());
    }
    range_ = range;
    autoFilterOn_ = true;
    applyFilters();
  });
}

Result<void> FilterService::setFilter(std::uint64_t column, const FilterCriteria& criteria) {
  if (!isReady()) return notReady();
  return guarded("Failed to apply filter: ", [&] {
    filters_[column] = criteria;
    applyFilters();
  });
}

Result<void> FilterService::setFilters(const std::map<std::uint64_t, FilterCriteria>& filters) {
  if (!isReady()) return notReady();
  return guarded("Failed to apply filters: ", [&] {
    filters_ = filters;
    applyFilters();
  });
}

Result<void> FilterService::clearFilter(std::uint64_t column) {
  if (!isReady()) return notReady();
  return guarded("Failed to clear filter: ", [&] {
    if (filters_.erase(column) != 0) applyFilters();
  });
}

void FilterService::clearAllFilters() {
  filters_.clear();
  applyFilters();
}

FilterCriteria FilterService::getFilter(std::uint64_t column) const {
  const auto it = filters_.find(column);
  return it != filters_.end() ? it->second : FilterCriteria{};
}

std::vector<std::uint64_t> FilterService::getFilteredColumns() const {
  std::vector<std::uint64_t> columns;
  for (const auto& entry : filters_) columns.push_back(entry.first);
  return columns;
}

FilterStats FilterService::getFilterStats() const {
  FilterStats stats;
  stats.filterCount = filters_.size();
  stats.hiddenCount = hidden_.size();
  if (autoFilterOn_) {
    // The rows of the range that really show: the header row never counts as data.
    const std::uint64_t first = range_.start.row.value();
    const std::uint64_t last = range_.end.row.value();
    std::uint64_t rows = last - first + 1;
    if (sheet_ != nullptr && sheet_->hasHeaderRow() && sheet_->getHeaderRowIndex() >= first &&
        sheet_->getHeaderRowIndex() <= last) {
      --rows;
    }
    stats.visibleRows = static_cast<std::int64_t>(rows - hidden_.countIn(first, last));
    if (sheet_ != nullptr && sheet_->hasHeaderRow() &&
        hidden_.contains(sheet_->getHeaderRowIndex()) && sheet_->getHeaderRowIndex() >= first &&
        sheet_->getHeaderRowIndex() <= last) {
      ++stats.visibleRows;  // a hidden header was not counted in the first place
    }
    stats.range = range_;
  } else if (sheet_ != nullptr) {
    stats.visibleRows = static_cast<std::int64_t>(sheet_->getUsedRange().end.row.value() + 1) -
                        static_cast<std::int64_t>(stats.hiddenCount);
  }
  return stats;
}

bool FilterService::excludedBySelection(std::uint64_t row) const {
  if (selection_.collectionActive && !selection_.collectionRows.empty() &&
      selection_.collectionRows.count(row) == 0) {
    return true;
  }
  return selection_.selectedOnly && !selection_.selectedRows.empty() &&
         selection_.selectedRows.count(row) == 0;
}

void FilterService::applyFilters() {
  if (!autoFilterOn_) return;
  hidden_.clear();
  const std::uint64_t start = range_.start.row.value();
  const std::uint64_t end = range_.end.row.value();
  const bool selectionActive =
      (selection_.collectionActive && !selection_.collectionRows.empty()) ||
      (selection_.selectedOnly && !selection_.selectedRows.empty());
  if (selectionActive) {
    for (std::uint64_t row = start; row <= end; ++row) {
      if (excludedBySelection(row)) hidden_.insert(row);
    }
  }
  std::uint64_t first = start;
  if (sheet_ != nullptr && sheet_->hasHeaderRow() && sheet_->getHeaderRowIndex() >= start &&
      sheet_->getHeaderRowIndex() <= end) {
    first = sheet_->getHeaderRowIndex() + 1;
  }
  if (first > end || filters_.empty() || sheet_ == nullptr) return;
  evaluateColumns(first, end);
  if (merge_ != nullptr && range_.end.col >= range_.start.col) applyMergedRegions(first, end);
}

void FilterService::evaluateColumns(std::uint64_t first, std::uint64_t last) {
  const std::size_t span = static_cast<std::size_t>(last - first + 1);
  for (const auto& entry : filters_) {
    const std::uint64_t column = entry.first;
    const FilterCriteria& criteria = entry.second;
    // Decide the empty cells once; then only the stored cells that differ from them are walked.
    const bool emptyPasses = filterPasses(CellValue(), criteria);
    std::vector<bool> differs(span, false);
    const CellRange walk(at(first, column), at(last, column));
    sheet_->forEachStoredCellInRange(walk, [&](const CellAddress& address, const CellValue& value,
                                               std::string_view formula) {
      const bool passes = formula.empty() ? filterPasses(value, criteria)
                                          : filterPasses(sheet_->getCellValue(address), criteria);
      differs[static_cast<std::size_t>(address.row.value() - first)] = passes != emptyPasses;
      return true;
    });
    for (std::size_t i = 0; i < span; ++i) {
      const bool passes = differs[i] ? !emptyPasses : emptyPasses;
      if (!passes) hidden_.insert(first + i);
    }
  }
}

bool FilterService::rowPasses(std::uint64_t row,
                              const std::map<std::uint64_t, std::uint64_t>& remap) const {
  for (const auto& [column, criteria] : filters_) {
    const auto it = remap.find(column);
    const std::uint64_t source = it != remap.end() ? it->second : column;
    if (!filterPasses(sheet_->getCellValue(at(row, source)), criteria)) return false;
  }
  return true;
}

void FilterService::applyMergedRegions(std::uint64_t first, std::uint64_t last) {
  std::vector<CellRange> regions;
  for (const CellRange& region : merge_->getMergedRegions()) {
    if (region.end.col < range_.start.col || region.start.col > range_.end.col) continue;
    if (region.end.row.value() < first || region.start.row.value() > last) continue;
    regions.push_back(region);
  }
  if (regions.empty()) return;
  // The column at which a left-to-right scan of the range meets each region.
  const auto metAt = [&](const CellRange& r) { return std::max(r.start.col, range_.start.col); };
  std::sort(regions.begin(), regions.end(),
            [&](const CellRange& a, const CellRange& b) { return metAt(a) < metAt(b); });
  std::set<std::uint64_t> rows;
  for (const CellRange& region : regions) {
    const std::uint64_t top = std::max(region.start.row.value(), first);
    const std::uint64_t bottom = std::min(region.end.row.value(), last);
    for (std::uint64_t row = top; row <= bottom; ++row) rows.insert(row);
  }
  for (const std::uint64_t row : rows) {
    if (excludedBySelection(row)) continue;
    const CellRange* startsHere = nullptr;
    const CellRange* startsAbove = nullptr;
    for (const CellRange& region : regions) {
      if (region.start.row.value() > row || region.end.row.value() < row) continue;
      if (region.start.row.value() == row) {
        startsHere = &region;
        continue;
      }
      startsAbove = &region;
      break;
    }
    if (startsAbove != nullptr) {
      if (hidden_.contains(startsAbove->start.row.value())) {
        hidden_.insert(row);
      } else {
        hidden_.erase(row);
      }
      continue;
    }
    if (startsHere == nullptr) continue;
    std::map<std::uint64_t, std::uint64_t> remap;
    for (const auto& entry : filters_) {
      if (entry.first >= startsHere->start.col.value() &&
          entry.first <= startsHere->end.col.value()) {
        remap[entry.first] = startsHere->start.col.value();
      }
    }
    if (rowPasses(row, remap)) {
      hidden_.erase(row);
    } else {
      for (std::uint64_t r = row; r <= startsHere->end.row.value(); ++r) hidden_.insert(r);
    }
  }
}

}  // namespace tablarium
