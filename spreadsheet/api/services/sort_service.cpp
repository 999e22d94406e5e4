#include "spreadsheet/api/services/sort_service.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <string>
#include <utility>

#include "spreadsheet/api/services/sort_command.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/data/sort_order.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

const char* const kNotReady = "SortService not ready: no active sheet";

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

// A value made ready for many comparisons: texts folded once.
struct Prepared {
  CellValue value;
  std::string text;  // for Text, Formula and GeoPoint values
  bool hasText = false;
};

Prepared prepare(CellValue v, bool ignoreCase) {
  Prepared p{std::move(v), {}, false};
  const CellType t = p.value.getType();
  if (t == CellType::Text) {
    p.text = ignoreCase ? foldCase(p.value.textView()) : std::string(p.value.textView());
    p.hasText = true;
  } else if (t == CellType::Formula || t == CellType::GeoPoint) {
    p.text = p.value.toString();
    p.hasText = true;
  }
  return p;
}

int comparePrepared(const Prepared& a, const Prepared& b, bool ignoreCase) {
  if (a.hasText && b.hasText && a.value.getType() == b.value.getType()) {
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return compareSortValues(a.value, b.value, ignoreCase);
}

// Runs of equal first keys up to this many rows are resolved on values read once; longer ones
// read the sheet per comparison, so memory stays bounded whatever the data.
constexpr std::size_t kPreparedRunLimit = std::size_t{1} << 16;

// Bottom-up merge sort of indexes: correct (every index kept once, no access outside) whatever
// the comparison answers, unlike std::sort with an inconsistent one.
template <class Less>
void mergeSort(std::vector<std::uint32_t>& a, Less less) {
  std::vector<std::uint32_t> b(a.size());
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

// First by a 64-bit key of the first criterion per row (8 bytes a row beside the 4 of the order
// itself), then each run of rows the keys cannot tell apart by the full comparison of every
// criterion, ending with the row number: a strict weak ordering, so std::sort is safe.
std::vector<std::uint32_t> SortService::computeOrder(
    const CellRange& range, const std::vector<SortCriteria>& criteria) const {
  const Sheet& sheet = *sheet_;
  const std::int64_t firstRow = range.start.row.asInt();
  const auto n = static_cast<std::uint32_t>(range.rowCount());
  const SortCriteria& head = criteria.front();
  const bool headAscending = head.order == 0;
  auto value = [&](std::uint32_t row, std::uint64_t column) {
    return sheet.getStoredValue(at(firstRow + row, column));
  };

  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  {
    std::vector<std::uint64_t> keys(n);
    std::string scratch;
    for (std::uint32_t i = 0; i < n; ++i) {
      keys[i] = sortKey(value(i, head.column), head.ignoreCase, scratch);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (keys[a] != keys[b]) return headAscending ? keys[a] < keys[b] : keys[a] > keys[b];
      return a < b;
    });

    std::vector<std::vector<Prepared>> prepared(criteria.size());
    std::string sa;
    std::string sb;
    for (std::size_t lo = 0; lo < n;) {
      std::size_t hi = lo + 1;
      while (hi < n && keys[order[hi]] == keys[order[lo]]) ++hi;
      const bool settled = criteria.size() == 1 && sortKeyIsExact(keys[order[lo]]);
      if (hi - lo > 1 && !settled) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(lo);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(hi);
        if (hi - lo <= kPreparedRunLimit) {
          // Positions within the run index the prepared values; rows stay the tie-break.
          std::vector<std::uint32_t> local(hi - lo);
          std::iota(local.begin(), local.end(), 0u);
          for (std::size_t c = 0; c < criteria.size(); ++c) {
            prepared[c].clear();
            for (std::size_t k = lo; k < hi; ++k) {
              prepared[c].push_back(
                  prepare(value(order[k], criteria[c].column), criteria[c].ignoreCase));
            }
          }
          std::sort(local.begin(), local.end(), [&](std::uint32_t a, std::uint32_t b) {
            for (std::size_t c = 0; c < criteria.size(); ++c) {
              const int r = comparePrepared(prepared[c][a], prepared[c][b], criteria[c].ignoreCase);
              if (r != 0) return criteria[c].order == 0 ? r < 0 : r > 0;
            }
            return order[lo + a] < order[lo + b];
          });
          std::vector<std::uint32_t> rows(first, last);
          for (std::size_t k = 0; k < local.size(); ++k) order[lo + k] = rows[local[k]];
        } else {
          std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) {
            for (const SortCriteria& key : criteria) {
              const int r = compareSortValues(value(a, key.column), value(b, key.column),
                                              key.ignoreCase, sa, sb);
              if (r != 0) return key.order == 0 ? r < 0 : r > 0;
            }
            return a < b;
          });
        }
      }
      lo = hi;
    }
  }
  return order;
}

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
  if (!isReady()) return Result<void>::err(kNotReady);
  if (criteria.empty()) return Result<void>::err("No sort criteria provided");
  for (const SortCriteria& c : criteria) {
    if (!columnInside(range, c.column)) return Result<void>::err(outside(c.column));
  }
  try {
    return run(range, computeOrder(range, criteria), "Failed to execute sort: ");
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Sort failed: ") + e.what());
  }
}

Result<void> SortService::sortByColumn(const CellRange& range, std::uint64_t column,
                                       std::int32_t order) {
  if (!isReady()) return Result<void>::err(kNotReady);
  if (!columnInside(range, column)) return Result<void>::err(outside(column));
  return sort(range, {SortCriteria{column, order, true}});
}

Result<void> SortService::sortRows(std::uint64_t startRow, std::uint64_t endRow,
                                   std::uint64_t column, std::int32_t order) {
  if (!isReady()) return Result<void>::err(kNotReady);
  if (startRow > endRow) return Result<void>::err("Invalid row range: start row > end row");
  try {
    const CellRange used = sheet_->getUsedRange();
    const CellRange range(at(static_cast<std::int64_t>(startRow), used.start.col.value()),
                          at(static_cast<std::int64_t>(endRow), used.end.col.value()));
    return sortByColumn(range, column, order);
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Sort rows failed: ") + e.what());
  }
}

Result<void> SortService::sortCustom(const CellRange& range, const SortComparison& comparison) {
  if (!isReady()) return Result<void>::err(kNotReady);
  if (!comparison) return Result<void>::err("Comparator function cannot be null");
  try {
    const auto n = static_cast<std::uint32_t>(range.rowCount());
    std::vector<CellValue> values;
    values.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      values.push_back(sheet_->getStoredValue(
          at(static_cast<std::int64_t>(range.start.row.asInt()) + i, range.start.col.value())));
    }
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    mergeSort(order,
              [&](std::uint32_t a, std::uint32_t b) { return comparison(values[a], values[b]); });
    return run(range, std::move(order), "Failed to execute custom sort: ");
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Custom sort failed: ") + e.what());
  }
}

}  // namespace tablarium
