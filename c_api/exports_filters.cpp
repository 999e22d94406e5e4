// Column filters, show-only-selected, the visible rows and the asynchronous filter.
#include <algorithm>
#include <cstring>
#include <string>

#include "c_api/async_operation.h"
#include "c_api/export_frame.h"
#include "c_api/filter_pattern.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/view_state.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// The first filter on a sheet without a header makes row 0 the header, which moves every data
// row's position in the column indexes.
void prepareAutoFilter(SpreadsheetWrapper* h) {
  // Callers must have checked both the active sheet and the filter service, which are dereferenced
  // here without a test.
  Sheet& sheet = *h->table.activeSheet;
  const CellRange used = sheet.getUsedRange();
  // A used range that begins lower down, say at row 3, gets no header, as its row 0 holds nothing
  // to serve as one.
  if (!sheet.hasHeaderRow() && used.start.row.value() == 0) {
    sheet.setHeaderRow(true, 0);
  }
  (void)h->table.filterService->setAutoFilter(used);
}

// Gathers the handle's two row restrictions, the collection and show-only-selected, for the filter
// service. It reads the fields as they are now, so a caller that changes them must do so before
// calling this.
SelectionFilterState selectionState(SpreadsheetWrapper* h) {
  return {h->collectionFilterActive, h->rowCollection, h->showSelectedActive, h->showSelectedRows};
}

// The last step of both the record and the pattern path. The selection state is handed over before
// setFilter so that the service has the current row restrictions when it takes the criterion. The
// view is marked changed only on success, and the column must already be known not to be negative.
SS_Error setCriterion(SpreadsheetWrapper* h, std::int32_t column, const FilterCriteria& c) {
  FilterService& filter = *h->table.filterService;
  filter.setSelectionFilter(selectionState(h));
  const Result<void> r = filter.setFilter(static_cast<std::uint64_t>(column), c);
  if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
  viewChanged(h);
  return SS_OK;
}

// Under the writer side: the pattern path of ss_filter_apply_pattern and the async filter.
SS_Error applyPattern(SpreadsheetWrapper* h, std::int32_t column, std::string_view raw) {
  const TableObjects& t = h->table;
  if (!t.filterService) return fail(h, SS_ERROR_NOT_INITIALIZED, "FilterService not initialized");
  if (t.activeSheet == nullptr) return fail(h, SS_ERROR_NOT_INITIALIZED, "No active sheet");
  if (column < 0) return fail(h, SS_ERROR_INVALID_ADDRESS, "Column index cannot be negative");
  // A pattern with nothing left after trimming removes the column's filter. That path leaves
  // before prepareAutoFilter, so clearing does not turn row 0 into a header.
  const std::string_view pattern = trimmed(raw);
  if (pattern.empty()) {
    t.filterService->setSelectionFilter(selectionState(h));
    const Result<void> r = t.filterService->clearFilter(static_cast<std::uint64_t>(column));
    if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    viewChanged(h);
    return SS_OK;
  }
  // Parsed first, so a pattern that does not read changes nothing.
  const PatternParse p =
      parseFilterPattern(pattern, t.activeSheet->getColumnType(static_cast<std::uint64_t>(column)));
  // The parser's own code and message are passed on, so the caller learns why the pattern was
  // refused.
  if (p.code != SS_OK) return fail(h, p.code, p.message);
  prepareAutoFilter(h);
  return setCriterion(h, column, p.criteria);
}

// Shows exactly the rows every active filter kind lets through.
SS_Error refresh(SpreadsheetWrapper* h) {
  // Returns a code although it has no failure of its own, so that the exports can end their locked
  // body with it.
  reapplyVisibility(h);
  return SS_OK;
}

}  // namespace

extern "C" {

// Takes a ready-made criteria record where ss_filter_apply_pattern parses text; both meet in
// setCriterion. The record is decoded before the sheet is touched, so an unknown kind creates no
// header and sets no range.
SS_API int32_t ss_filter_apply(SpreadsheetWrapper* h, int32_t column,
                               const SS_FilterCriteria* criteria) {
  if (anyNull(h, criteria)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    const TableObjects& t = h->table;
    if (!t.filterService) return fail(h, SS_ERROR_NOT_INITIALIZED, "FilterService not initialized");
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_NOT_INITIALIZED, "No active sheet");
    if (column < 0) return fail(h, SS_ERROR_INVALID_ADDRESS, "Column index cannot be negative");
    FilterCriteria c;
    if (!criteriaFromRecord(*criteria, c))
      return fail(h, SS_ERROR_INVALID_RANGE,
                  "Unknown filter kind " + std::to_string(criteria->kind));
    prepareAutoFilter(h);
    // Read again after prepareAutoFilter, which may have made row 0 the header. The range set here
    // replaces the one set there: it starts at the default address instead of the used range's own
    // start, and its result is checked.
    const CellRange used = t.activeSheet->getUsedRange();
    const Result<void> r = t.filterService->setAutoFilter(CellRange(CellAddress(), used.end));
    if (!r)
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  "Failed to set autoFilter range: " + r.error().message);
    return setCriterion(h, column, c);
  });
}

// The pattern is viewed in place, not copied, so the caller's text must stay unchanged until the
// call returns.
SS_API int32_t ss_filter_apply_pattern(SpreadsheetWrapper* h, int32_t column, const char* pattern) {
  if (anyNull(h, pattern)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED},
                   [&] { return applyPattern(h, column, pattern); });
}

SS_API int32_t ss_filter_clear(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    FilterService* filter = h->table.filterService.get();
    if (filter == nullptr)
      return fail(h, SS_ERROR_NOT_INITIALIZED, "FilterService not initialized");
    filter->setSelectionFilter(selectionState(h));
    // A negative column clears no filter and is no error: the selection state is still handed
    // over, the view is marked changed and the call returns SS_OK.
    if (column >= 0) (void)filter->clearFilter(static_cast<std::uint64_t>(column));
    viewChanged(h);
    return SS_OK;
  });
}

SS_API int32_t ss_filter_clear_all(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    FilterService* filter = h->table.filterService.get();
    if (filter == nullptr)
      return fail(h, SS_ERROR_NOT_INITIALIZED, "FilterService not initialized");
    // Both fields are reset before selectionState reads them; in the other order the service would
    // be given the old selected rows again.
    h->showSelectedActive = false;
    h->showSelectedRows.clear();
    filter->setSelectionFilter(selectionState(h));
    filter->clearAllFilters();
    // The collection filter stays on: its rows are applied again.
    return refresh(h);
  });
}

SS_API int32_t ss_filter_show_only_selected(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    const TableObjects& t = h->table;
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_NOT_INITIALIZED, "No active sheet");
    if (!t.filterService)
      return fail(h, SS_ERROR_NOT_INITIALIZED, "Filter service not initialized");
    const auto& selections = t.activeSheet->getSelections();
    if (selections.empty()) return fail(h, SS_ERROR_OPERATION_FAILED, "No cells selected");
    // A set, so overlapping selections give each row once: rows 2 to 5 and rows 4 to 7 yield the
    // six rows 2 to 7.
    std::set<std::uint64_t> rows;
    for (const CellRange& range : selections)
      forEachUsedRow(h, range, [&](std::uint64_t r) { rows.insert(r); });
    // The rows are gathered in a local set and checked before the handle changes, so a failed call
    // leaves an earlier show-only-selected in force.
    if (rows.empty()) return fail(h, SS_ERROR_OPERATION_FAILED, "No cells selected");
    h->showSelectedRows = std::move(rows);
    h->showSelectedActive = true;
    return refresh(h);
  });
}

SS_API int32_t ss_filter_clear_show_selected(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    const TableObjects& t = h->table;
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_NOT_INITIALIZED, "No active sheet");
    if (!t.filterService)
      return fail(h, SS_ERROR_NOT_INITIALIZED, "Filter service not initialized");
    // Drops only the selected-rows restriction; column filters and the collection are left alone,
    // and refresh applies what remains.
    h->showSelectedActive = false;
    h->showSelectedRows.clear();
    return refresh(h);
  });
}

// Meant for two calls: one with null `rows` for the count, one with a buffer of that size. The
// lock is released in between and the number may change, so the count from the second call is the
// one that describes the buffer.
SS_API int32_t ss_get_visible_rows(SpreadsheetWrapper* h, int32_t* rows, int32_t capacity,
                                   int32_t* out_count) {
  if (anyNull(h, out_count)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    const TableObjects& t = h->table;
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_NOT_INITIALIZED, "No active sheet");
    if (!t.filterService)
      return fail(h, SS_ERROR_NOT_INITIALIZED, "Filter service not initialized");
    // Served from the cache: the loader asks on every scroll.
    const auto visible = visibleRowsCached(h);
    if (rows == nullptr) {
      *out_count = static_cast<std::int32_t>(
          std::min<std::size_t>(visible->size(), static_cast<std::size_t>(INT32_MAX)));
      return SS_OK;
    }
    // The capacity is tested before the cast, which would turn a negative one into a huge size.
    // With 10 visible rows and a capacity of 4, four rows are copied and the count is 4, not 10.
    const std::size_t n =
        capacity < 1 ? 0 : std::min(visible->size(), static_cast<std::size_t>(capacity));
    if (n != 0) std::memcpy(rows, visible->data(), n * sizeof(std::int32_t));
    *out_count = static_cast<std::int32_t>(n);
    return SS_OK;
  });
}

// Answers 1 for hidden, 0 for visible and -1 for failure, so callers must not treat the result as
// a plain boolean. A negative row counts as not hidden, provided there is a filter service.
SS_API int32_t ss_is_row_hidden(SpreadsheetWrapper* h, int32_t row) {
  if (h == nullptr) return -1;
  try {
    ReadHold hold(h, false);
    if (!h->table.filterService) return -1;
    if (row < 0) return 0;
    return h->table.filterService->isRowVisible(static_cast<std::uint64_t>(row)) ? 0 : 1;
  } catch (...) {
    // -1 is this export's failure answer; it sets no error.
    return -1;
  }
}

// Any nonzero `include` turns hidden rows on. The flag is kept by the search engine, so the call
// fails while there is none.
SS_API int32_t ss_search_set_include_hidden_rows(SpreadsheetWrapper* h, int32_t include) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.searchEngine) return fail(h, SS_ERROR_INTERNAL, "Search engine not initialized");
    h->table.searchEngine->setIncludeHiddenRows(include != 0);
    return SS_OK;
  });
}

SS_API int32_t ss_filter_apply_async(SpreadsheetWrapper* h, int32_t column, const char* value,
                                     AsyncOperation** out) {
  if (anyNull(h, value, out)) return SS_ERROR_NULL_POINTER;
  try {
    auto* op = new AsyncOperation();
    op->column = column;
    // Copied because the worker may run after this call has returned, when the caller's buffer may
    // be gone. The handle itself is captured as a plain pointer and must outlive the operation.
    std::string text(value);
    // The worker applies the value as ss_filter_apply_pattern does.
    const auto work = [h, column, text = std::move(text)](AsyncOperation& o) {
      // The worker may wait here for other holders of the lock, which is why cancellation is
      // looked at only after it. Past that check a cancel no longer stops the filter.
      WriteHold hold(h, false);
      o.progress.store(0.0f);
      o.rowsProcessed.store(0);
      if (o.isCancelled.load() != 0) {
        o.setResult(SS_ERROR_OPERATION_FAILED);
        return;
      }
      // Cleared by hand after the cancel check, so a cancelled operation leaves the last error as
      // it was.
      h->error.clear();
      // Stands as the result if applyPattern throws, since the assignment below is then never
      // reached.
      SS_Error r = SS_ERROR_INTERNAL;
      try {
        o.progress.store(0.2f);
        r = applyPattern(h, column, text);
      } catch (const std::exception& e) {
        h->error.set(SS_ERROR_INTERNAL, "Async filter failed: ", e.what());
      }
      // The whole filter counts as one unit of work, so progress steps from 0 to 0.2 to 1 and the
      // totals read 1 of 1, after a failure as well.
      o.progress.store(1.0f);
      o.rowsProcessed.store(1);
      o.totalRows.store(1);
      // Set last, once progress and row counts have their final values.
      o.setResult(r);
    };
    return startOperation(h, op, work, "Failed to start async filter: ", SS_ERROR_INTERNAL, out);
  } catch (const std::exception& e) {
    return fail(h, SS_ERROR_INTERNAL, std::string("Failed to start async filter: ") + e.what());
  }
}

}  // extern "C"
