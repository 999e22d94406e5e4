/*
 * Finds and replaces text in the cells of one sheet, within a custom range or else the sheet's
 * used range. Finding all hits combines column text indexes, where they can be relied on, with a
 * scan of the stored cells, then sorts the result; finding the next hit walks cell by cell and
 * wraps round. Replacing reads a cell, changes its text and stores it again, and replacing
 * everywhere runs that over the collected hits. The searches must agree on which text of a cell
 * counts, or a found cell could not be replaced.
 */
#include "spreadsheet/api/services/search_service.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/core/text_replace.h"
#include "spreadsheet/services/search/index_coverage.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

template <class T>
Result<T> fail(std::string message) {
  return Result<T>::failure(ErrorCode::InvalidOperation, std::move(message));
}

// The searched text of a cell: its formula, or its stored value's text; none for an empty cell.
std::optional<std::pair<std::string, bool>> searchedText(const Cell& cell,
                                                         const ServiceSearchOptions& options) {
  // The flag in the result is true when the text is the formula, which tells replaceInCell what to
  // write back. With both options on, a formula cell is searched by its formula alone, not by its
  // value.
  if (cell.isEmpty()) return std::nullopt;
  if (options.searchFormulas && cell.hasFormula()) return std::pair(cell.getFormula(), true);
  if (options.searchValues) return std::pair(cell.getValue().toString(), false);
  return std::nullopt;
}

bool textMatches(const std::string& text, const std::string& find,
                 const ServiceSearchOptions& options) {
  if (options.wholeCell) {
    // Both sides are folded, so neither text needs to arrive in a particular case.
    return options.caseSensitive ? text == find : foldCase(text) == foldCase(find);
  }
  return findFirstOccurrence(text, find, options.caseSensitive).has_value();
}

}  // namespace

bool SearchService::canUseIndexes() const {
  return useIndexes_ && sheet_ != nullptr && sheet_->hasIndexManager();
}

void SearchService::setSheet(Sheet* sheet) {
  sheet_ = sheet;
  // A custom range survives a change of sheet; otherwise the range is taken from the new sheet.
  if (sheet_ != nullptr && !customRange_) searchRange_ = sheet_->getUsedRange();
}

void SearchService::resetSearchRange() {
  customRange_ = false;
  if (sheet_ != nullptr) searchRange_ = sheet_->getUsedRange();
}

CellRange SearchService::activeRange() const {
  // Without a custom range the sheet is asked each time, so cells filled since setSheet are
  // covered. Needs a sheet, so callers check isReady() first.
  return customRange_ ? searchRange_ : sheet_->getUsedRange();
}

// Makes the same choice between formula and value as searchedText, but on the parts the scan
// delivers, without fetching the cell. Change both together.
bool SearchService::storedCellMatches(const CellValue& value, std::string_view formula,
                                      const std::string& text,
                                      const ServiceSearchOptions& options) {
  try {
    if (value.isEmpty() && formula.empty()) return false;
    if (options.searchFormulas && !formula.empty()) {
      return textMatches(std::string(formula), text, options);
    }
    return options.searchValues && textMatches(value.toString(), text, options);
  } catch (const std::exception&) {
    // A cell whose text cannot be produced counts as no match, so it does not end the whole
    // search.
    return false;
  }
}

bool SearchService::cellMatches(const CellAddress& address, const std::string& text,
                                const ServiceSearchOptions& options) const {
  try {
    const auto searched = searchedText(sheet_->getCellAt(address), options);
    return searched && textMatches(searched->first, text, options);
  } catch (const std::exception&) {
    return false;
  }
}

Result<std::vector<CellAddress>> SearchService::findAll(const std::string& text,
                                                        const ServiceSearchOptions& options) const {
  using R = Result<std::vector<CellAddress>>;
  if (!isReady()) return fail<std::vector<CellAddress>>("SearchService not ready: no active sheet");
  if (text.empty()) return fail<std::vector<CellAddress>>("Search text cannot be empty");
  try {
    std::vector<CellAddress> hits;
    const CellRange range = activeRange();
    // Stays empty when no index is used; the scan below then reads every column.
    std::vector<bool> fromIndex;
    // Index rows start at the first data row; header rows above it are read from the store.
    const std::uint64_t dataRow = sheet_->hasHeaderRow()
                                      ? std::max(range.start.row.value(), sheet_->getFirstDataRow())
                                      : range.start.row.value();
    // A custom range or a search without values goes entirely through the scan.
    if (canUseIndexes() && !customRange_ && options.searchValues) {
      IIndexManager& manager = *sheet_->getIndexManager();
      // Indexed by the sheet's own column number, not by the offset in the range: a range ending
      // at column 4 gets 5 flags, even if it starts at column 2.
      fromIndex.assign(range.end.col.value() + 1, false);
      for (std::uint64_t column = range.start.col.value(); column <= range.end.col.value();
           ++column) {
        // Only a text index over texts alone holds every cell a scan would find; the rest are
        // scanned.
        if (!textIndexIsCurrent(*sheet_, manager, column) ||
            !holdsTextOnly(sheet_->storedCells().columnContents(column, range.start.row.value(),
                                                                range.end.row.value()))) {
          continue;
        }
        // Set even when the lookup yields nothing, since the index then proves there is no hit in
        // the column's data rows.
        fromIndex[column] = true;
        // A folded substring lookup holds every cell the cell test passes, whole cell or not;
        // an exact or '%' lookup would lose substring hits.
        const IndexRows rows = manager.searchContains(column, text);
        for (const std::uint64_t r : rows) {
          // Index rows are numbered apart from sheet rows and must be converted before any use as
          // an address.
          const CellAddress address(sheetRowOfIndexRow(*sheet_, r), column);
          // The lookup gives only candidates. Testing the cell again applies the case, whole-cell
          // and formula options.
          if (range.contains(address) && cellMatches(address, text, options)) {
            hits.push_back(address);
          }
        }
      }
    }
    sheet_->forEachStoredCellInRange(
        range, [&](const CellAddress& address, const CellValue& value, std::string_view formula) {
          const std::uint64_t column = address.col.value();
          // Skips what the index has answered, which keeps a hit from being listed twice. With a
          // used range from row 0 and data from row 1, row 0 of an indexed column is still
          // scanned. The size test comes first because the flags may be empty.
          if (column < fromIndex.size() && fromIndex[column] && address.row.value() >= dataRow) {
            return true;
          }
          if (storedCellMatches(value, formula, text, options)) hits.push_back(address);
          return true;
        });
    // Index hits arrive column by column and scan hits after them, so only sorting gives one order
    // that does not depend on which columns had an index.
    std::sort(hits.begin(), hits.end(),
              [](const CellAddress& a, const CellAddress& b) { return a.compare(b) < 0; });
    return R::ok(std::move(hits));
  } catch (const std::exception& e) {
    return fail<std::vector<CellAddress>>(std::string("Search failed: ") + e.what());
  }
}

Result<CellAddress> SearchService::findNext(const std::string& text, const CellAddress& from,
                                            const ServiceSearchOptions& options) const {
  if (!isReady()) return fail<CellAddress>("SearchService not ready: no active sheet");
  if (text.empty()) return fail<CellAddress>("Search text cannot be empty");
  try {
    const CellRange range = activeRange();
    // Signed on purpose: the backward walk below goes under zero before it wraps.
    const std::int64_t columns = range.columnCount();
    const std::int64_t cells = range.cellCount64();
    const auto addressAt = [&](std::int64_t i) {
      // With 3 columns, position 7 is 2 rows down and 1 column right of the range's start.
      return CellAddress(range.start.row.value() + static_cast<std::uint64_t>(i / columns),
                         range.start.col.value() + static_cast<std::uint64_t>(i % columns));
    };
    // Row-major position of `from`; outside the range every cell is searched once.
    std::int64_t origin = -1;
    if (range.contains(from)) {
      origin = (static_cast<std::int64_t>(from.row.value()) - range.start.row.asInt()) * columns +
               (static_cast<std::int64_t>(from.col.value()) - range.start.col.asInt());
    }
    // Any direction other than 0 searches backwards.
    const bool forward = options.direction == 0;
    // A starting cell inside the range is left out, so when it holds the only match the search
    // reports none.
    const std::int64_t span = origin < 0 ? cells : cells - 1;
    for (std::int64_t k = 1; k <= span; ++k) {
      std::int64_t i;
      if (origin < 0) {
        // With no origin, forward runs from position 0 and backward from the last cell, where k =
        // 1 gives cells - 1.
        i = forward ? k - 1 : cells - k;
      } else {
        // Adding the cell count repairs the negative remainder: with 6 cells, one step back from
        // position 0 gives -1, then 5. One step forward from 5 gives 0.
        i = forward ? (origin + k) % cells : ((origin - k) % cells + cells) % cells;
      }
      const CellAddress address = addressAt(i);
      if (cellMatches(address, text, options)) return Result<CellAddress>::ok(address);
    }
    return fail<CellAddress>("No match found");
  } catch (const std::exception& e) {
    return fail<CellAddress>(std::string("Search failed: ") + e.what());
  }
}

Result<bool> SearchService::replaceInCell(const CellAddress& address, const std::string& find,
                                          const std::string& replacement,
                                          const ServiceSearchOptions& options) {
  if (!isReady()) return fail<bool>("SearchService not ready: no active sheet");
  if (find.empty()) return fail<bool>("Find text cannot be empty");
  try {
    // This is a copy; the sheet does not change until setCell below.
    Cell cell = sheet_->getCellAt(address);
    const auto searched = searchedText(cell, options);
    // Nothing to search is not an error: the result is success with false, as for a text that does
    // not match.
    if (!searched) return Result<bool>::ok(false);
    std::string changed;
    if (options.wholeCell) {
      if (!textMatches(searched->first, find, options)) return Result<bool>::ok(false);
      changed = replacement;
    } else {
      // Tested apart from the replacement, so replacing a text by itself still reports true.
      if (!findFirstOccurrence(searched->first, find, options.caseSensitive)) {
        return Result<bool>::ok(false);
      }
      // Changes the first occurrence only: "aba" with "a" replaced by "x" becomes "xba".
      changed = replaceFirstOccurrence(searched->first, find, replacement, options.caseSensitive);
    }
    if (searched->second) {
      cell.setFormula(changed);
    } else {
      // The new value is built from text, whatever kind of value the cell held before.
      cell.setValue(CellValue(changed));
    }
    const Result<void> stored = sheet_->setCell(address, cell);
    if (!stored) return fail<bool>("Replace failed: " + stored.error().message);
    return Result<bool>::ok(true);
  } catch (const std::exception& e) {
    return fail<bool>(std::string("Replace failed: ") + e.what());
  }
}

Result<std::int32_t> SearchService::replaceAll(const std::string& find,
                                               const std::string& replacement,
                                               const ServiceSearchOptions& options) {
  if (!isReady()) return fail<std::int32_t>("SearchService not ready: no active sheet");
  if (find.empty()) return fail<std::int32_t>("Find text cannot be empty");
  // All hits are collected before the first write, so replacing "a" by "aa" cannot find its own
  // results and run on.
  const auto found = findAll(find, options);
  if (!found) return fail<std::int32_t>(found.error().message);
  try {
    std::int32_t count = 0;
    for (const CellAddress& address : found.value()) {
      // Each cell is tested again as it is replaced. One that fails is left out of the count
      // without stopping the rest, and earlier replacements stay. The count is of cells, not
      // occurrences.
      const auto replaced = replaceInCell(address, find, replacement, options);
      if (replaced && replaced.value()) ++count;
    }
    return Result<std::int32_t>::ok(count);
  } catch (const std::exception& e) {
    return fail<std::int32_t>(std::string("Replace all failed: ") + e.what());
  }
}

}  // namespace tablarium
