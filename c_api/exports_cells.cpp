// Reading and writing single cells, the used range, the active cell and the filter statistics.
#include <limits>
#include <memory>

#include "c_api/cell_access.h"
#include "c_api/cell_record.h"
#include "c_api/edit_upkeep.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "c_api/view_state.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/navigation/navigation_engine.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/ui/state/ui_state_service.h"

namespace tablarium::capi {

std::optional<std::int32_t> physicalRow(SpreadsheetWrapper* h, std::int32_t row) {
  // Without filters the row passes through unchanged, even when it is negative or past the table,
  // so range tests stay with the caller.
  if (!filtersActive(h)) return row;
  const std::int32_t mapped = logicalToPhysicalRow(h, row);
  if (mapped < 0) {
    // Only the slot learns the code: an empty optional carries none, so the caller has to return
    // SS_ERROR_INVALID_ADDRESS itself.
    h->error.set(SS_ERROR_INVALID_ADDRESS, "Row is hidden by filters");
    return std::nullopt;
  }
  return mapped;
}

// Takes a sheet row, so a caller with a logical row must go through physicalRow first. The value
// comes from the cache engine, or from the data service when there is no cache or it throws; the
// formula is then read from the sheet itself. A failure to get the value leaves `out` as it was.
SS_Error readCell(SpreadsheetWrapper* h, std::int32_t row, std::int32_t col, SS_CellValue& out,
                  std::string& scratch) {
  TableObjects& t = h->table;
  if (t.activeSheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  const CellAddress address(row, col);
  CellValue value;
  if (t.cacheEngine) {
    try {
      value = t.cacheEngine->getCellValue(address);
    } catch (const std::exception& e) {
      // The cache's own message is kept only when there is no data service to ask. Otherwise the
      // service decides: its value hides the cache's failure, and its error replaces it.
      if (t.dataService == nullptr)
        return fail(h, SS_ERROR_INTERNAL,
                    std::string("Cache failed and DataService unavailable: ") + e.what());
      Result<CellValue> r = t.dataService->getCellValue(address);
      if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
      value = std::move(r).value();
    }
  } else {
    if (t.dataService == nullptr) return fail(h, SS_ERROR_INTERNAL, "DataService not initialized");
    Result<CellValue> r = t.dataService->getCellValue(address);
    if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    value = std::move(r).value();
  }
  try {
    fillCellRecord(out, value, scratch);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Failed to convert cell value: ", e.what());
    return SS_ERROR_INTERNAL;
  }
  // fillCellRecord does not touch the formula fields, so a record the caller uses again would keep
  // the last cell's formula. The handler below resets both once more, since has_formula may
  // already be true when copying the text throws.
  out.has_formula = false;
  out.formula[0] = '\0';
  try {
    const Cell cell = t.activeSheet->getCell(address);
    out.has_formula = cell.hasFormula();
    copyText(out.formula, cell.getFormula());
  } catch (...) {
    // The value was read; a formula text that cannot be read is reported as none.
    out.has_formula = false;
    out.formula[0] = '\0';
  }
  return SS_OK;
}

namespace {

// One edit of one cell through the history (ss_set_cell_text, _number, ss_clear_cell).
SS_Error writeCell(SpreadsheetWrapper* h, std::int32_t row, std::int32_t col, CellValue value) {
  // Taken before anything of the table is read, so the filter mapping, the bounds test and the
  // edit all see the same table. Because the hold is taken here, callers wrap this in guarded and
  // not in underLock, which would take the lock a second time.
  WriteHold hold(h);
  TableObjects& t = h->table;
  if (t.activeSheet == nullptr || t.historyService == nullptr) return SS_ERROR_INTERNAL;
  const std::optional<std::int32_t> physical = physicalRow(h, row);
  if (!physical) return SS_ERROR_INVALID_ADDRESS;
  // The bounds are tested on the mapped row, as that is the one written: with filters active, row
  // 2 of the view may be sheet row 40, and 40 has to lie inside the table.
  if (!insideTable(h, *physical, col)) return outsideTable(h, false);
  const CellAddress address(*physical, col);
  const Result<void> r = t.historyService->execute(
      std::make_unique<SetValueCommand>(*t.activeSheet, address, std::move(value)));
  if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
  return SS_OK;
}

}  // namespace

}  // namespace tablarium::capi

using namespace tablarium;
using namespace tablarium::capi;

extern "C" {

SS_API int32_t ss_get_cell(SpreadsheetWrapper* h, int32_t row, int32_t col, SS_CellValue* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  // Turned away before the lock is taken, so the error slot is not touched and the host gets the
  // code without a new message.
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_INTERNAL, .prefix = "ss_get_cell exception: "};
  return underLock(h, frame, [&] {
    const std::optional<std::int32_t> physical = physicalRow(h, row);
    if (!physical) return SS_ERROR_INVALID_ADDRESS;
    std::string scratch;
    return readCell(h, *physical, col, *out, scratch);
  });
}

// Fills `out` row by row without gaps: the cell at (r, c) lands at (r - start_row) * width + (c -
// start_col). For rows 2 to 3 and columns 1 to 3, cell (3, 2) is at 1 * 3 + 1 = 4. The count
// starts at 0 and is set on each return from the loops, so after an error it tells how many
// leading records are valid; an exception leaves it 0.
SS_API int32_t ss_get_range(SpreadsheetWrapper* h, const SS_Range* range, SS_CellValue* out,
                            int32_t capacity, int32_t* out_count) {
  if (anyNull(h, range, out, out_count)) return SS_ERROR_NULL_POINTER;
  *out_count = 0;
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_INTERNAL, .prefix = "ss_get_cell exception: "};
  // The bounds test applies only where the loops would read a cell. An inverted range or a
  // capacity of 0 gives SS_OK with a count of 0, wherever the range lies.
  return underLock(h, frame, [&] {
    // A range running past the table would walk addresses no cell can hold.
    if (range->end_row >= range->start_row && range->end_col >= range->start_col && capacity > 0 &&
        !insideTable(h, range->end_row, range->end_col))
      return outsideTable(h, true);
    std::string scratch;
    std::int32_t written = 0;
    // The counters are 64 bits wide so that they can step past an end of 2147483647, where a
    // 32-bit counter would overflow.
    for (std::int64_t r = range->start_row; r <= range->end_row; ++r) {
      for (std::int64_t c = range->start_col; c <= range->end_col; ++c) {
        // A full buffer ends the read as a success: a range of 10 cells with a capacity of 4 gives
        // 4 records and SS_OK. The test comes before the read, so out[capacity] is not written. A
        // caller that finds the count equal to its capacity has to compare it with the size of the
        // range.
        if (written >= capacity) {
          *out_count = written;
          return SS_OK;
        }
        // Both loops start at their lowest value, so a negative start is met at the first cell and
        // the count is then 0.
        if (r < 0 || c < 0) {
          *out_count = written;
          return SS_ERROR_INVALID_ADDRESS;
        }
        const std::optional<std::int32_t> physical = physicalRow(h, static_cast<std::int32_t>(r));
        // A row with no visible counterpart ends the whole read, but the cells before it stay in
        // `out` and are counted.
        if (!physical) {
          *out_count = written;
          return SS_ERROR_INVALID_ADDRESS;
        }
        const SS_Error e =
            readCell(h, *physical, static_cast<std::int32_t>(c), out[written], scratch);
        // The record at out[written] may be partly filled by now; it is not counted.
        if (e != SS_OK) {
          *out_count = written;
          return e;
        }
        ++written;
      }
    }
    *out_count = written;
    return SS_OK;
  });
}

SS_API int32_t ss_set_cell_text(SpreadsheetWrapper* h, int32_t row, int32_t col, const char* text) {
  if (anyNull(h, text)) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  // writeCell takes the write hold itself, so guarded alone is enough here. The value is built
  // inside the lambda so that an allocation failure becomes a code and no exception crosses the C
  // interface.
  return guarded(h, SS_ERROR_INTERNAL, {},
                 [&] { return writeCell(h, row, col, CellValue(std::string_view(text))); });
}

SS_API int32_t ss_set_cell_number(SpreadsheetWrapper* h, int32_t row, int32_t col, double value) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  return guarded(h, SS_ERROR_INTERNAL, {},
                 [&] { return writeCell(h, row, col, numberValue(value)); });
}

SS_API int32_t ss_clear_cell(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  // Clearing is an ordinary edit that stores an empty value, so it gets the same filter mapping,
  // bounds test and history step as setting one.
  return guarded(h, SS_ERROR_INTERNAL, {}, [&] { return writeCell(h, row, col, CellValue()); });
}

SS_API int32_t ss_set_cell_formula(SpreadsheetWrapper* h, int32_t row, int32_t col,
                                   const char* formula) {
  if (anyNull(h, formula)) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    TableObjects& t = h->table;
    if (t.activeSheet == nullptr || t.historyService == nullptr) return SS_ERROR_INTERNAL;
    // The formula exports take `row` as the sheet row, with filters active too, while the value
    // exports map it through physicalRow first.
    if (!insideTable(h, row, col)) return outsideTable(h, false);
    const CellAddress address(row, col);
    const Result<void> r = t.historyService->execute(
        std::make_unique<SetFormulaCommand>(*t.activeSheet, address, std::string(formula)));
    if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

SS_API int32_t ss_get_cell_formula(SpreadsheetWrapper* h, int32_t row, int32_t col, char* buf,
                                   int32_t buf_len) {
  if (anyNull(h, buf)) return SS_ERROR_NULL_POINTER;
  // Even an empty formula needs a byte for its NUL, and the cast to size_t below would turn a
  // negative length into a huge one.
  if (buf_len <= 0) return SS_ERROR_INVALID_RANGE;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    if (h->table.activeSheet == nullptr) return SS_ERROR_INTERNAL;
    const Cell cell = h->table.activeSheet->getCell(CellAddress(row, col));
    copyText(buf, static_cast<std::size_t>(buf_len), cell.getFormula());
    return SS_OK;
  });
}

SS_API int32_t ss_has_cell_formula(SpreadsheetWrapper* h, int32_t row, int32_t col, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  // `out` is written on success alone, so the caller must look at the code before the answer.
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    if (h->table.activeSheet == nullptr) return SS_ERROR_INTERNAL;
    *out = h->table.activeSheet->getCell(CellAddress(row, col)).hasFormula() ? 1 : 0;
    return SS_OK;
  });
}

SS_API int32_t ss_recalculate(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return SS_ERROR_INTERNAL;
    recalculate(*h->table.spreadsheet);
    // readCell asks the cache engine first, so values from before the recalculation have to go.
    // Clearing them under the same write hold leaves no moment in which a reader could still be
    // given one.
    if (h->table.cacheEngine) h->table.cacheEngine->clear();
    return SS_OK;
  });
}

SS_API int32_t ss_set_auto_recalculate(SpreadsheetWrapper* h, int32_t enabled) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return SS_ERROR_INTERNAL;
    setAutoRecalculate(*h->table.spreadsheet, enabled != 0);
    return SS_OK;
  });
}

SS_API int32_t ss_get_used_range(SpreadsheetWrapper* h, SS_Range* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    if (h->table.navigation == nullptr) return SS_ERROR_INTERNAL;
    const CellRange r = h->table.navigation->getUsedRange();
    // Tested before the first field is written, so a refused range leaves `out` as it was. An end
    // row of 2147483647 still fits; 2147483648 is refused.
    if (r.end.row.value() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Row count exceeds maximum int value");
    out->start_row = static_cast<std::int32_t>(r.start.row.value());
    out->start_col = static_cast<std::int32_t>(r.start.col.value());
    out->end_row = static_cast<std::int32_t>(r.end.row.value());
    out->end_col = static_cast<std::int32_t>(r.end.col.value());
    return SS_OK;
  });
}

SS_API int32_t ss_get_last_row(SpreadsheetWrapper* h, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_INTERNAL, .prefix = "get_last_row failed: "};
  return underLock(h, frame, [&] {
    const TableObjects& t = h->table;
    if (!t.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet not initialized");
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
    if (t.navigation == nullptr)
      return fail(h, SS_ERROR_INTERNAL, "Navigation engine not initialized");
    std::uint64_t n;
    // Caught here so that the message begins with the words below; the frame's prefix is left for
    // anything else that is thrown.
    try {
      n = t.navigation->getLastUsedRow();
    } catch (const std::exception& e) {
      h->error.set(SS_ERROR_INTERNAL, "Failed to get last row: ", e.what());
      return SS_ERROR_INTERNAL;
    }
    // 2147483648 is the first value a 32-bit signed integer cannot hold. It is refused and not
    // cut, as the cast would give the host a wrong row.
    if (n >= 2147483648u)
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Row count exceeds maximum int value");
    *out = static_cast<std::int32_t>(n);
    return SS_OK;
  });
}

SS_API int32_t ss_get_last_column(SpreadsheetWrapper* h, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_INTERNAL, .prefix = "get_last_column failed: "};
  return underLock(h, frame, [&] {
    const TableObjects& t = h->table;
    // The order of the checks decides the message: with neither navigation nor a sheet, this one
    // names the navigation engine, while ss_get_last_row tests the sheet first.
    if (t.navigation == nullptr)
      return fail(h, SS_ERROR_INTERNAL, "Navigation engine not initialized");
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
    std::uint64_t n;
    try {
      n = t.navigation->getLastUsedColumn();
    } catch (const std::exception& e) {
      h->error.set(SS_ERROR_INTERNAL, "Failed to get last column: ", e.what());
      return SS_ERROR_INTERNAL;
    }
    // The same limit as for rows: 2147483647 passes and anything above it is an error, with `out`
    // left alone.
    if (n >= 2147483648u)
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Column count exceeds maximum int value");
    *out = static_cast<std::int32_t>(n);
    return SS_OK;
  });
}

SS_API int32_t ss_set_active_cell(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->uiState) return SS_ERROR_INTERNAL;
    // The address is passed on as given, with no filter mapping and no test against the table's
    // size here. A refusal by the UI state comes back as its message.
    const Result<void> r = h->uiState->setActiveCell(CellAddress(row, col));
    if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

SS_API int32_t ss_get_active_cell(SpreadsheetWrapper* h, int32_t* row, int32_t* col) {
  if (anyNull(h, row, col)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    // The UI state belongs to the handle and not to its table objects, so no active sheet is
    // needed to answer.
    if (!h->uiState) return SS_ERROR_INTERNAL;
    const CellAddress a = h->uiState->getActiveCell();
    *row = a.row.asInt();
    *col = a.col.asInt();
    return SS_OK;
  });
}

SS_API int32_t ss_filter_get_stats(SpreadsheetWrapper* h, SS_FilterStats* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  // The slot is not cleared, so asking for statistics does not wipe the message of an earlier
  // failure. A failure of this call still replaces it.
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_OPERATION_FAILED, .clearError = false};
  return underLock(h, frame, [&] {
    const TableObjects& t = h->table;
    if (!t.filterService) return fail(h, SS_ERROR_NOT_INITIALIZED, "FilterService not initialized");
    if (t.activeSheet == nullptr) return fail(h, SS_ERROR_NOT_INITIALIZED, "No active sheet");
    const FilterStats s = t.filterService->getFilterStats();
    // Counts too large for the record are held at the maximum, unlike in ss_get_last_row, which
    // fails: 3000000000 rows are given as 2147483647.
    const auto clamp = [](std::uint64_t v) {
      return static_cast<std::int32_t>(
          std::min<std::uint64_t>(v, static_cast<std::uint64_t>(INT32_MAX)));
    };
    // Showing only the selected rows counts as one more filter: two filters of the service with it
    // switched on give 3. The collection filter is not counted but has its own field.
    out->filter_count = clamp(s.filterCount + (h->showSelectedActive ? 1 : 0));
    out->hidden_rows = clamp(s.hiddenCount);
    // visibleRows is signed, so it is raised to 0 before the cast: -1 would otherwise become a
    // huge unsigned number and be given as 2147483647.
    out->visible_rows = clamp(static_cast<std::uint64_t>(std::max<std::int64_t>(s.visibleRows, 0)));
    // The total is taken from usedRowCount and not from the filter service, so nothing here makes
    // hidden and visible rows add up to it.
    out->total_rows = clamp(usedRowCount(h));
    out->collection_filter = h->collectionFilterActive;
    // Reads the two fields back from `out`, so it has to come after both are set. A collection
    // filter alone makes it true with a filter_count of 0.
    out->any_filter_active = out->filter_count > 0 || out->collection_filter;
    return SS_OK;
  });
}

}  // extern "C"
