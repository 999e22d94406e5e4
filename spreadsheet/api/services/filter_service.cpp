/*
 * Decides which rows of an auto filter range are hidden and keeps that set in step with the sheet.
 * Changes of criteria or range end in applyFilters, which rebuilds hidden_ from nothing: first the
 * selection, then the column criteria, answered from indexes when every filtered column allows it
 * and otherwise by walking the stored cells, and last the merged regions, which correct rows
 * already decided. setSheet registers the listener through which row and column shifts reach
 * hidden_, range_ and filters_. Criteria may be set before the range; they take effect once
 * setAutoFilter turns filtering on.
 */
#include "spreadsheet/api/services/filter_service.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>

#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

Result<void> notReady() {
  return Result<void>::failure(ErrorCode::InvalidOperation, "FilterService not ready");
}

// Turns an exception of the action into a failed Result that starts with the prefix, so a caller
// such as SetFilterCommand sees a refusal and not a throw.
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

void FilterService::setSheet(Sheet* sheet) {
  // The same sheet needs no second listener. After dispose() the token is gone, so setting that
  // sheet again does register anew.
  if (sheet == sheet_ && listening_) return;
  // A new token: the listener left on the former sheet, which may be gone, stays quiet.
  listening_.reset();
  sheet_ = sheet;
  if (sheet == nullptr) return;
  // The service holds the only lasting reference to the token and the listener just a weak one.
  // Resetting or destroying it turns the listener into a no-op, without having to remove it from
  // the sheet.
  listening_ = std::make_shared<FilterService*>(this);
  sheet->addChangeListener(
      [token = std::weak_ptr<FilterService*>(listening_)](const SheetChange& change) {
        const auto service = token.lock();
        if (!service) return;
        if (change.kind == SheetChange::Kind::Rows && change.rowShift) {
          const SheetChange::RowShift& s = *change.rowShift;
          (*service)->shiftRows(s.at, s.inserted, s.removed);
        } else if (change.kind == SheetChange::Kind::Columns && change.columnShift) {
          (*service)->shiftColumns(*change.columnShift);
        }
      });
}

void FilterService::shiftColumns(const ColumnShift& shift) {
  const std::size_t before = filters_.size();
  shift.apply(filters_);
  // An unchanged count means no criterion was dropped, only possibly moved along with its column,
  // so the hidden rows still hold. A dropped criterion may let rows show again and needs a new
  // evaluation.
  if (filters_.size() == before) return;
  // Called from inside the sheet's change, which is done and must not fail here: an evaluation
  // that fails leaves the rows to the next filter change.
  try {
    applyFilters();
  } catch (const std::exception&) {
  }
}

void FilterService::shiftRows(std::uint64_t at, std::uint64_t inserted, std::uint64_t removed) {
  // Hidden rows move even when no auto filter is on; only the range update below depends on it.
  hidden_.shift(at, inserted, removed);
  if (!autoFilterOn_) return;
  std::uint64_t start = range_.start.row.value();
  std::uint64_t end = range_.end.row.value();
  if (removed != 0) {
    // A bound inside the deleted band moves to the band's edge.
    const auto after = [&](std::uint64_t row, std::uint64_t inside) {
      return row < at ? row : row - at >= removed ? row - removed : inside;
    };
    // Range 5 to 10 with four rows deleted at 3: row 5 lies in the band and moves to 3, row 10
    // becomes 6. If the whole range goes, as 5 to 6 with two rows deleted at 5, the end would be 4
    // and max keeps it at 5, leaving one row. The test for at == 0 keeps at - 1 from wrapping.
    start = after(start, at);
    end = std::max(start, after(end, at == 0 ? 0 : at - 1));
  }
  // Rows inserted at the range's start come before it; at its end row, inside it.
  if (at <= start) start += inserted;
  // With range 3 to 6, two rows inserted at 3 give 5 to 8, while two inserted at 6 give 3 to 8.
  // Both bounds are compared after the deletion has been applied.
  if (at <= end) end += inserted;
  range_.start.row = RowIndex(start);
  range_.end.row = RowIndex(end);
}

void FilterService::initialize() {
  ready_ = true;
  hidden_.clear();
  filters_.clear();
}

void FilterService::dispose() {
  sheet_ = nullptr;
  // Drops the token, so later changes of the sheet no longer reach this service.
  listening_.reset();
  filters_.clear();
  hidden_.clear();
  autoFilterOn_ = false;
  ready_ = false;
}

Result<void> FilterService::setAutoFilter(CellRange range) {
  if (!isReady()) return notReady();
  return guarded("Failed to set auto filter: ", [&] {
    // A range that begins above the header row is cut to begin at it: start 0 with the header at 2
    // becomes 2. A start at or below the header stays.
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
    // Stored even while no auto filter is on; applyFilters then returns at once and setAutoFilter
    // evaluates the criterion later.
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
    // Clearing a column that has no criterion succeeds without a new evaluation.
    if (filters_.erase(column) != 0) applyFilters();
  });
}

void FilterService::clearAllFilters() {
  filters_.clear();
  // With no criteria left, applyFilters stops after the selection step, so under an auto filter
  // only rows the selection excludes stay hidden.
  applyFilters();
}

FilterCriteria FilterService::getFilter(std::uint64_t column) const {
  const auto it = filters_.find(column);
  // A column without a filter gives a default criterion, so callers that must tell the two apart
  // ask hasFilter first, as SetFilterCommand does.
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
    // Needs last >= first, as the subtraction is unsigned. Range 0 to 10 with its header at 0
    // gives 11 rows, 10 of them data; with three data rows hidden, 7 show.
    std::uint64_t rows = last - first + 1;
    if (sheet_ != nullptr && sheet_->hasHeaderRow() && sheet_->getHeaderRowIndex() >= first &&
        sheet_->getHeaderRowIndex() <= last) {
      --rows;
    }
    stats.visibleRows = static_cast<std::int64_t>(rows - hidden_.countIn(first, last));
    // In that example a hidden header raises the hidden count to 4 and the result drops to 6, so
    // one is added back. With all 11 rows hidden the difference is -1 after the cast, and this
    // brings it to 0.
    if (sheet_ != nullptr && sheet_->hasHeaderRow() &&
        hidden_.contains(sheet_->getHeaderRowIndex()) && sheet_->getHeaderRowIndex() >= first &&
        sheet_->getHeaderRowIndex() <= last) {
      ++stats.visibleRows;  // a hidden header was not counted in the first place
    }
    stats.range = range_;
  } else if (sheet_ != nullptr) {
    // Without an auto filter the count runs from row 0 to the end of the used range, less all
    // hidden rows.
    stats.visibleRows = static_cast<std::int64_t>(sheet_->getUsedRange().end.row.value() + 1) -
                        static_cast<std::int64_t>(stats.hiddenCount);
  }
  return stats;
}

bool FilterService::excludedBySelection(std::uint64_t row) const {
  // An active mode with an empty set excludes nothing, so it cannot blank the whole range. When
  // both modes are active with rows in them, a row must be in both sets to stay.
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
    // Covers the whole range, header row included; the column criteria below start only after the
    // header.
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
  // evaluateFromIndexes touches hidden_ only when it succeeds, so the walk can take over from a
  // clean state after a refusal.
  if (!canUseIndexes() || !evaluateFromIndexes(first, end)) evaluateColumns(first, end);
  // Must come last: merged regions overrule row verdicts that have to be in hidden_ by now.
  if (merge_ != nullptr && range_.end.col >= range_.start.col) syncMergedRows(first, end);
}

// Walks the stored cells column by column and collects failures in a bitmap where bit i stands for
// row first + i. For rows 1 to 100 the span is 100 and takes two words; row 70 is i = 69, bit 5 of
// word 1.
void FilterService::evaluateColumns(std::uint64_t first, std::uint64_t last) {
  const std::uint64_t span = last - first + 1;
  const std::size_t words = static_cast<std::size_t>((span + 63) / 64);
  std::vector<std::uint64_t> failing(words, 0);
  std::vector<std::uint64_t> differs(words);
  for (const auto& entry : filters_) {
    const std::uint64_t column = entry.first;
    const FilterTest test(entry.second);
    // Decide the empty cells once; then only the stored cells that differ from them are walked.
    const bool emptyPasses = test.passes(CellValue());
    std::fill(differs.begin(), differs.end(), 0);
    sheet_->storedCells().forEachCellView(
        column, first, last, [&](std::uint64_t row, const StoredCellView& cell) {
          bool passes;
          // A formula cell is judged by the value the sheet reports for it, not by its stored
          // view.
          if (cell.formulaId != 0) {
            passes = test.passes(sheet_->getCellValue(at(row, column)));
          } else {
            passes = cell.isText() ? test.passesText(cell.text) : test.passes(*cell.value);
          }
          if (passes != emptyPasses) {
            const std::uint64_t i = row - first;
            differs[static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
          }
          return true;
        });
    // Where empty cells fail, differs marks the rows that pass, so its complement fails every
    // blank row without a visit; where they pass, it marks the failures themselves. OR over the
    // columns means a row must satisfy every criterion. The complement also sets unused bits of
    // the last word, so insertBits is told the span.
    for (std::size_t w = 0; w < words; ++w) failing[w] |= emptyPasses ? differs[w] : ~differs[w];
  }
  hidden_.insertBits(first, failing, span);
}

// All or nothing: one column the index cannot answer sends the whole evaluation back to the walk.
// Otherwise the rows passing each column are intersected, so {3, 5, 9} and {5, 9, 12} leave {5,
// 9}, and every other row of the span is hidden.
bool FilterService::evaluateFromIndexes(std::uint64_t first, std::uint64_t last) {
  std::optional<std::vector<std::uint64_t>> matched;
  for (const auto& [column, criteria] : filters_) {
    auto rows = queryIndex(column, criteria, first, last);
    if (!rows) return false;
    if (!matched) {
      matched = std::move(rows);
      continue;
    }
    std::vector<std::uint64_t> both;
    std::set_intersection(matched->begin(), matched->end(), rows->begin(), rows->end(),
                          std::back_inserter(both));
    *matched = std::move(both);
  }
  if (!matched) return false;
  const std::uint64_t span = last - first + 1;
  // Starts with every row failing; the loop then clears the bits of the matched rows.
  std::vector<std::uint64_t> failing(static_cast<std::size_t>((span + 63) / 64), ~std::uint64_t{0});
  for (const std::uint64_t row : *matched) {
    const std::uint64_t i = row - first;
    failing[static_cast<std::size_t>(i / 64)] &= ~(std::uint64_t{1} << (i % 64));
  }
  hidden_.insertBits(first, failing, span);
  return true;
}

std::optional<std::vector<std::uint64_t>> FilterService::queryIndex(std::uint64_t column,
                                                                    const FilterCriteria& criteria,
                                                                    std::uint64_t first,
                                                                    std::uint64_t last) {
  // The index holds one kind of cell and nothing else: a row it leaves out passes only when an
  // empty cell would, or when the column holds something else. Index rows count from the first
  // data row of the physical column, so a moved column is not looked up.
  if (!canUseIndexes() || sheet_->isColumnOrderModified()) return std::nullopt;
  const FilterTest test(criteria);
  try {
    // If an empty cell passes, rows missing from the index would pass too, and the index cannot
    // list them.
    if (test.passes(CellValue())) return std::nullopt;
    if (!index_->hasIndex(column)) return std::nullopt;
    const auto info = index_->getIndexInfo(column);
    if (!info || info->rebuilding) return std::nullopt;
    if (auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(index_.get())) {
      if (adapter->getAsyncManager().isDirty(column)) return std::nullopt;  // missed edits
    }
    const std::shared_ptr<IColumnIndex> index = index_->getColumnIndex(column);
    if (index == nullptr) return std::nullopt;
    const ColumnContents contents = sheet_->storedCells().columnContents(column, first, last);
    if (contents.formulas) return std::nullopt;
    const auto only = [&contents](CellType type) {
      // True when no type bit other than the given one is set. A column with both text and numbers
      // fails for either, since the index would leave out the cells of the other kind.
      return (contents.types & ~(1U << static_cast<unsigned>(type))) == 0;
    };
    const auto& ops = criteria.values;
    const auto number = [&ops](std::size_t i) { return std::get_if<double>(&ops[i]); };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    IndexRows rows;
    if (const auto* text = dynamic_cast<const CompactTextIndex*>(index.get())) {
      // Key candidates of the exact text: every cell showing it, and some that share its key.
      if (criteria.type != FilterType::Equals || ops.empty() || !only(CellType::Text)) {
        return std::nullopt;
      }
      const std::string* operand = std::get_if<std::string>(&ops[0]);
      if (operand == nullptr) return std::nullopt;
      rows = text->index().findExact(*operand);
    } else if (const auto* range = dynamic_cast<const CompactRangeIndex*>(index.get())) {
      if (range->getColumnType() != kIndexTypeNumber || !only(CellType::Number)) {
        return std::nullopt;
      }
      // Bounds reach the infinities: a range that stopped at the largest finite number would
      // leave out infinite cells that pass.
      const double* a = ops.empty() ? nullptr : number(0);
      switch (criteria.type) {
        case FilterType::Equals:
          if (a == nullptr) return std::nullopt;
          rows = range->find(CellValue(*a));
          break;
        case FilterType::GreaterThan:
        case FilterType::GreaterOrEqual:
          if (a == nullptr) return std::nullopt;
          // Serves both > and >=. For > 5 the lookup also returns cells holding 5, which the check
          // on the cell itself drops later.
          rows = range->findRange(CellValue(*a), CellValue(kInf));
          break;
        case FilterType::LessThan:
        case FilterType::LessOrEqual:
          if (a == nullptr) return std::nullopt;
          rows = range->findRange(CellValue(-kInf), CellValue(*a));
          break;
        case FilterType::Between: {
          const double* b = ops.size() < 2 ? nullptr : number(1);
          if (a == nullptr || b == nullptr) return std::nullopt;
          rows = range->findRange(CellValue(*a), CellValue(*b));
          break;
        }
        default:
          return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    // An empty answer is not trusted as "no row passes"; the walk decides instead.
    if (rows.empty()) return std::nullopt;
    // Each candidate is confirmed on its cell: keys are shared, and bounds are inclusive.
    const std::uint64_t offset = sheet_->hasHeaderRow() ? sheet_->getFirstDataRow() : 0;
    std::vector<std::uint64_t> passing;
    for (const std::uint64_t r : rows) {
      const std::uint64_t row = r + offset;
      if (row < first || row > last) continue;
      if (test.passes(sheet_->getCellValue(at(row, column)))) passing.push_back(row);
    }
    // evaluateFromIndexes intersects these lists with set_intersection, which needs them in
    // ascending order.
    std::sort(passing.begin(), passing.end());
    passing.erase(std::unique(passing.begin(), passing.end()), passing.end());
    return passing;
  } catch (const std::exception&) {
    return std::nullopt;  // the walk decides, and reports what fails
  }
}

bool FilterService::rowPasses(std::uint64_t row,
                              const std::map<std::uint64_t, std::uint64_t>& remap) const {
  for (const auto& [column, criteria] : filters_) {
    const auto it = remap.find(column);
    // A criterion on a column covered by a merge reads the column given in remap, as
    // syncMergedRows points it at the region's first column; other criteria read their own.
    const std::uint64_t source = it != remap.end() ? it->second : column;
    if (!filterPasses(sheet_->getCellValue(at(row, source)), criteria)) return false;
  }
  return true;
}

void FilterService::syncMergedRows(std::uint64_t first, std::uint64_t last) {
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
  // The ordered set visits rows from the top down, so a region's first row, when it is among them,
  // is settled before the rows below copy its state.
  std::set<std::uint64_t> rows;
  for (const CellRange& region : regions) {
    const std::uint64_t top = std::max(region.start.row.value(), first);
    const std::uint64_t bottom = std::min(region.end.row.value(), last);
    for (std::uint64_t row = top; row <= bottom; ++row) rows.insert(row);
  }
  for (const std::uint64_t row : rows) {
    // A row the selection excludes stays hidden whatever its merged region says.
    if (excludedBySelection(row)) continue;
    const CellRange* startsHere = nullptr;
    const CellRange* startsAbove = nullptr;
    // Regions are met from left to right. The first one that began on an earlier row ends the scan
    // and governs this row; otherwise the rightmost region starting here is used.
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
      // A merge over rows 4 to 6 shows or hides as one: rows 5 and 6 follow row 4, whatever their
      // own cells gave.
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
        // For a merge over columns 1 to 3, a criterion on column 2 is tested against column 1
        // instead of the covered cell.
        remap[entry.first] = startsHere->start.col.value();
      }
    }
    // The row may have been hidden because a covered cell looked empty; passing by the region's
    // first column brings it back. Failing hides the region's rows down to its end.
    if (rowPasses(row, remap)) {
      hidden_.erase(row);
    } else {
      for (std::uint64_t r = row; r <= startsHere->end.row.value(); ++r) hidden_.insert(r);
    }
  }
}

}  // namespace tablarium
