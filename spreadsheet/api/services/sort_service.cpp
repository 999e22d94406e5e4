/*
 * Turns a sort request into an order vector, in which entry i is the range row that goes to
 * position i, and applies it as one SortCommand. Sorts by criteria get that vector from
 * orderRowsByKeys, while a caller's comparison is served by the merge sort here. Both paths end in
 * run, which sends the command through the history or executes it directly. The sheet has to be
 * set and the service initialized first. Exceptions thrown while ordering or applying come back as
 * error results.
 */
#include "spreadsheet/api/services/sort_service.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <string>
#include <utility>

#include "spreadsheet/api/services/sort_command.h"
#include "spreadsheet/api/services/sort_keys.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

const char* const kSortNotReady = "SortService not ready: no active sheet";

CellAddress at(std::int64_t row, std::uint64_t column) {
  return CellAddress(RowIndex(static_cast<std::int32_t>(row)),
                     ColumnIndex(static_cast<std::int32_t>(column)));
}

bool columnInside(const CellRange& range, std::uint64_t column) {
  return column >= range.start.col.value() && column <= range.end.col.value();
}

std::string outside(std::uint64_t column) {
  return "Sort column " + std::to_string(column) + " is outside the range";
}

// Bottom-up merge sort of indexes: correct (every index kept once, no access outside) whatever
// the comparison answers, unlike std::sort with an inconsistent one.
template <class Less>
void mergeSort(std::vector<std::uint32_t>& a, Less less) {
  std::vector<std::uint32_t> b(a.size());
  // Runs of length width are already sorted, and each pass merges neighbouring pairs. With 5
  // entries the passes use widths 1, 2 and 4; at width 1 the pair starting at 4 has mid = hi = 5,
  // so its lone entry is just copied. On a tie the left entry is taken, which keeps equal rows in
  // their order.
  for (std::size_t width = 1; width < a.size(); width *= 2) {
    for (std::size_t lo = 0; lo < a.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, a.size());
      const std::size_t hi = std::min(lo + 2 * width, a.size());
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t k = lo;
      while (i < mid && j < hi) b[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    a.swap(b);
  }
}

}  // namespace

SortService::SortService(HistoryService* history) : history_(history) {}

void SortService::dispose() {
  sheet_ = nullptr;
  ready_ = false;
}

// Dereferences sheet_, so callers check isReady first. The order is moved into the command, and
// historyFailure starts the error text on both paths.
Result<void> SortService::run(const CellRange& range, std::vector<std::uint32_t> order,
                              const char* historyFailure) {
  auto command = std::make_unique<SortCommand>(*sheet_, range, std::move(order));
  if (history_ != nullptr) {
    Result<void> done = history_->execute(std::move(command));
    if (!done.isOk()) return Result<void>::err(historyFailure + done.errorText());
    return Result<void>::ok();
  }
  if (!command->execute()) return Result<void>::err(std::string(historyFailure) + "not applied");
  return Result<void>::ok();
}

Result<void> SortService::sort(const CellRange& range, const std::vector<SortCriteria>& criteria) {
  if (!isReady()) return Result<void>::err(kSortNotReady);
  if (criteria.empty()) return Result<void>::err("No sort criteria provided");
  // Checked before any key is read, because orderRowsByKeys requires the criteria's columns to lie
  // inside the range.
  for (const SortCriteria& c : criteria) {
    if (!columnInside(range, c.column)) return Result<void>::err(outside(c.column));
  }
  try {
    return run(range, orderRowsByKeys(*sheet_, range, criteria), "Failed to execute sort: ");
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Sort failed: ") + e.what());
  }
}

Result<void> SortService::sortByColumn(const CellRange& range, std::uint64_t column,
                                       std::int32_t order) {
  if (!isReady()) return Result<void>::err(kSortNotReady);
  if (!columnInside(range, column)) return Result<void>::err(outside(column));
  // The last field is ignoreCase, so a sort by a single column ignores case.
  return sort(range, {SortCriteria{column, order, true}});
}

Result<void> SortService::sortRows(std::uint64_t startRow, std::uint64_t endRow,
                                   std::uint64_t column, std::int32_t order) {
  if (!isReady()) return Result<void>::err(kSortNotReady);
  if (startRow > endRow) return Result<void>::err("Invalid row range: start row > end row");
  try {
    // The row numbers go into the addresses unchanged, and the columns come from the used range. A
    // sort column outside the used columns is therefore refused by sortByColumn.
    const CellRange used = sheet_->getUsedRange();
    const CellRange range(at(static_cast<std::int64_t>(startRow), used.start.col.value()),
                          at(static_cast<std::int64_t>(endRow), used.end.col.value()));
    return sortByColumn(range, column, order);
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Sort rows failed: ") + e.what());
  }
}

Result<void> SortService::sortCustom(const CellRange& range, const SortComparison& comparison) {
  if (!isReady()) return Result<void>::err(kSortNotReady);
  if (!comparison) return Result<void>::err("Comparator function cannot be null");
  try {
    const auto n = static_cast<std::uint32_t>(range.rowCount());
    // Each value is read once up front, so comparisons work on this list and not on the sheet.
    // values[i] belongs to the i-th row of the range, the same numbering that order uses.
    std::vector<CellValue> values;
    values.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      values.push_back(sheet_->storedCells().value(
          at(static_cast<std::int64_t>(range.start.row.asInt()) + i, range.start.col.value())));
    }
    std::vector<std::uint32_t> order(n);
    // Starts as the present order, so a comparison that always answers false leaves the rows where
    // they are.
    std::iota(order.begin(), order.end(), 0u);
    mergeSort(order,
              [&](std::uint32_t a, std::uint32_t b) { return comparison(values[a], values[b]); });
    return run(range, std::move(order), "Failed to execute custom sort: ");
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Custom sort failed: ") + e.what());
  }
}

}  // namespace tablarium
