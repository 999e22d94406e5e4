// Inserting, deleting, moving and swapping rows and columns of the active sheet (sheet rows and
// columns).
#include <string>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/view_state.h"
#include "c_api/workbook.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// A change of position `at` for `count` rows or columns stays inside `bound`.
bool fits(std::int32_t at, std::int32_t count, std::uint64_t bound) {
  // The order of the tests matters: at must be non-negative before the cast, and below bound
  // before the subtraction, which would wrap around otherwise. With a bound of 100, position 98
  // takes a count of 2 but not 3, and position 100 is refused even for one.
  if (at < 0 || count < 1) return false;
  const auto a = static_cast<std::uint64_t>(at);
  return a < bound && static_cast<std::uint64_t>(count) <= bound - a;
}

// Shared by inserting and deleting, which differ only in the service call. Null handles and bad
// signs are answered before the lock is taken, with a bare code; failures found under the lock
// also carry a message through fail.
SS_Error changeRows(SpreadsheetWrapper* h, std::int32_t row, std::int32_t count, bool insert) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (row < 0 || count < 1) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    // The bound comes from the handle and is read under the write lock, so it cannot change
    // between this test and the row change.
    if (!fits(row, count, rowBound(h)))
      return fail(h, SS_ERROR_INVALID_ADDRESS, "Row count exceeds the sheet's rows");
    RowColumnService& service = rowColumnService(*h->table.spreadsheet);
    const auto at = static_cast<std::size_t>(row);
    const auto n = static_cast<std::size_t>(count);
    // Deleting passes the same fits test as inserting, so a delete reaching past the last row is
    // refused as a whole and not cut short.
    const Result<void> r = insert ? service.insertRows(at, n) : service.deleteRows(at, n);
    if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    // Row changes leave much freed memory behind; hand it back now and then.
    if (Sheet* sheet = h->table.activeSheet; sheet != nullptr && sheet->layoutRevision() % 100 == 0)
      ss_force_gc_collect(h);
    return SS_OK;
  });
}

SS_Error changeColumns(SpreadsheetWrapper* h, std::int32_t col, std::int32_t count, bool insert) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (col < 0 || count < 1) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    // Columns are measured against a fixed limit, whereas changeRows asks rowBound for the
    // handle's own.
    if (!fits(col, count, kColumnLimit))
      return fail(h, SS_ERROR_INVALID_ADDRESS, "Column count exceeds the sheet's columns");
    RowColumnService& service = rowColumnService(*h->table.spreadsheet);
    const auto at = static_cast<std::size_t>(col);
    const auto n = static_cast<std::size_t>(count);
    // A cell pushed past the last column could no longer be edited: refused as a write there is.
    if (Sheet* sheet = h->table.activeSheet;
        insert && sheet != nullptr && !sheet->columnInsertFits(at, n))
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, Sheet::kColumnsPastLastColumn);
    // An insert gets here only if the active sheet, when there is one, can take the shifted cells.
    // Deletes skip that test because they push nothing to the right.
    const Result<void> r = insert ? service.insertColumns(at, n) : service.deleteColumns(at, n);
    if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

// Row moves and swaps on the sheet itself; `op` gives the sheet's answer.
template <class Op>
SS_Error rowOp(SpreadsheetWrapper* h, std::int32_t a, std::int32_t b, const char* failure,
               Op&& op) {
  // Only the signs are checked here; whether the rows exist is left to op, whose false answer
  // becomes the fixed failure text.
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (a < 0 || b < 0) return SS_ERROR_INVALID_ADDRESS;
  if (h->table.activeSheet == nullptr) return SS_ERROR_INTERNAL;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    Sheet* sheet = h->table.activeSheet;
    // The active sheet is looked up again under the lock, since it may have changed after the
    // first test. op works on this second pointer, so this is the test that has to stay.
    if (sheet == nullptr) return SS_ERROR_INTERNAL;
    if (!op(*sheet, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)))
      return fail(h, SS_ERROR_OPERATION_FAILED, failure);
    return SS_OK;
  });
}

}  // namespace

extern "C" {

// Positions are sheet rows and are not mapped through filters, unlike the ranges of the selection
// calls.
SS_API int32_t ss_insert_rows(SpreadsheetWrapper* h, int32_t row, int32_t count) {
  return changeRows(h, row, count, true);
}

SS_API int32_t ss_delete_rows(SpreadsheetWrapper* h, int32_t row, int32_t count) {
  return changeRows(h, row, count, false);
}

SS_API int32_t ss_insert_columns(SpreadsheetWrapper* h, int32_t col, int32_t count) {
  return changeColumns(h, col, count, true);
}

SS_API int32_t ss_delete_columns(SpreadsheetWrapper* h, int32_t col, int32_t count) {
  return changeColumns(h, col, count, false);
}

SS_API int32_t ss_move_column(SpreadsheetWrapper* h, int32_t from_col, int32_t to_col) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (from_col < 0 || to_col < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    // Upper limits are not tested before the call; the service decides, and its own message is
    // passed on when it refuses.
    const Result<void> r =
        rowColumnService(*h->table.spreadsheet)
            .moveColumn(static_cast<std::size_t>(from_col), static_cast<std::size_t>(to_col));
    if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

SS_API int32_t ss_swap_columns(SpreadsheetWrapper* h, int32_t col_a, int32_t col_b) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (col_a < 0 || col_b < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    // Swapping a column with itself succeeds without touching the sheet. This comes before the
    // limit test, so an equal pair is accepted whatever its number.
    if (col_a == col_b) return SS_OK;
    // The limit tests come first in the chain, so columnToLetters is called only for columns below
    // kColumnLimit. A column past the limit and a refused swap give the caller the same error.
    if (static_cast<std::uint64_t>(col_a) >= kColumnLimit ||
        static_cast<std::uint64_t>(col_b) >= kColumnLimit ||
        !swapColumns(*h->table.spreadsheet, columnToLetters(static_cast<std::uint64_t>(col_a)),
                     columnToLetters(static_cast<std::uint64_t>(col_b))))
      return fail(h, SS_ERROR_OPERATION_FAILED, "Failed to swap columns");
    return SS_OK;
  });
}

SS_API int32_t ss_is_column_order_dirty(SpreadsheetWrapper* h, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  // The body dereferences activeSheet without a test of its own, so noSheet must stay set in this
  // frame.
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_INTERNAL, .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    // A move and its move back leave the order marked but the identity: nothing is pending.
    *out = h->table.activeSheet->showsColumnsInPlace() ? 0 : 1;
    return SS_OK;
  });
}

SS_API int32_t ss_commit_column_order(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  // As in ss_is_column_order_dirty, the missing-sheet case is left to the frame, but this one
  // takes the write side because committing changes the sheet.
  const ExportFrame frame{
      .side = Side::Write, .code = SS_ERROR_INTERNAL, .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    if (!sheet->commitColumnOrder())
      return fail(h, SS_ERROR_OPERATION_FAILED, "Failed to commit column order");
    return SS_OK;
  });
}

// Row moves call the sheet directly through rowOp, while ss_move_column goes through the row and
// column service; a change made in the service therefore does not reach this call.
SS_API int32_t ss_move_row(SpreadsheetWrapper* h, int32_t from_row, int32_t to_row) {
  return rowOp(h, from_row, to_row, "Failed to move row",
               [](Sheet& s, std::uint64_t a, std::uint64_t b) { return s.moveRow(a, b); });
}

SS_API int32_t ss_swap_rows(SpreadsheetWrapper* h, int32_t row_a, int32_t row_b) {
  return rowOp(h, row_a, row_b, "Failed to swap rows",
               [](Sheet& s, std::uint64_t a, std::uint64_t b) { return s.swapRows(a, b); });
}

}  // extern "C"
