// Column types and formats: declare, remove and report a column's type specification, format and
// check one cell by it, and re-declare a date column while counting the cells that fit.
#include <algorithm>
#include <cstring>
#include <string>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// The checks made before the lock: a null handle or pointer, a negative column, no sheet.
SS_Error precheck(SpreadsheetWrapper* h, std::int32_t column, const void* required) {
  // `required` is the pointer argument an export cannot do without; exports that have none pass
  // the handle a second time. Pointers are tested before the column, so a null format given with
  // column -1 answers SS_ERROR_NULL_POINTER.
  if (anyNull(h, required)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_OUT_OF_BOUNDS;
  return SS_OK;
}

// Runs `body` on the active sheet under the given side of the data lock.
template <class Body>
SS_Error onSheet(SpreadsheetWrapper* h, Side side, Body&& body) {
  // With clearError off, the last error is cleared by the lambda, and only once an active sheet is
  // found. A call without a sheet returns SS_ERROR_INTERNAL before reaching that clear.
  const ExportFrame frame{.side = side, .code = SS_ERROR_OPERATION_FAILED, .clearError = false};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr) return SS_ERROR_INTERNAL;
    h->error.clear();
    return body(*sheet);
  });
}

// `type` picks both the cell type of the spec and the DateTimeFormat factory, so the two cannot
// disagree. Whatever is neither Date nor Time takes the date-time branch, so callers must pass one
// of the three.
SS_Error setDateTimeSpec(SpreadsheetWrapper* h, std::int32_t column, const char* format,
                         CellType type) {
  if (const SS_Error e = precheck(h, column, format); e != SS_OK) return e;
  return onSheet(h, Side::Write, [&](Sheet& sheet) {
    std::string text(format);
    // Refused before a spec is stored, so the column keeps the declaration it had.
    if (text.empty()) return fail(h, SS_ERROR_INVALID_FORMAT, "Format string cannot be empty");
    ColumnTypeSpec spec(type);
    // Only the chosen branch of the conditional is evaluated, so the text is moved from once.
    spec.setDateTimeFormat(type == CellType::Date   ? DateTimeFormat::forDate(std::move(text))
                           : type == CellType::Time ? DateTimeFormat::forTime(std::move(text))
                                                    : DateTimeFormat::forDateTime(std::move(text)));
    // The spec setters store under the translated physicalColumnOf index, not under the caller's
    // number. The cast relies on precheck having refused negatives: -1 would become
    // 18446744073709551615.
    sheet.setColumnTypeSpec(sheet.physicalColumnOf(static_cast<std::uint64_t>(column)), spec);
    return SS_OK;
  });
}

// Callers must refuse negative rows and columns first, since the casts would turn them into huge
// unsigned addresses.
CellAddress addressOf(std::int32_t row, std::int32_t col) {
  return CellAddress(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(col));
}

}  // namespace

extern "C" {

SS_API int32_t ss_set_column_date_format(SpreadsheetWrapper* h, int32_t column,
                                         const char* format) {
  return setDateTimeSpec(h, column, format, CellType::Date);
}

SS_API int32_t ss_set_column_time_format(SpreadsheetWrapper* h, int32_t column,
                                         const char* format) {
  return setDateTimeSpec(h, column, format, CellType::Time);
}

SS_API int32_t ss_set_column_datetime_format(SpreadsheetWrapper* h, int32_t column,
                                             const char* format) {
  return setDateTimeSpec(h, column, format, CellType::DateTime);
}

// The kind is compared exactly, so "Integer" is refused while "integer" is accepted. `decimals` is
// ignored for integer, and the currency symbol is read for currency alone.
SS_API int32_t ss_set_column_number_format(SpreadsheetWrapper* h, int32_t column, const char* kind,
                                           int32_t decimals, const char* currency_symbol) {
  if (const SS_Error e = precheck(h, column, kind); e != SS_OK) return e;
  return onSheet(h, Side::Write, [&](Sheet& sheet) {
    const std::string k(kind);
    NumberFormat format;
    if (k == "integer") {
      format = NumberFormat::integer();
    } else if (k == "decimal" || k == "scientific") {
      // Both names build the same decimal format, so the stored spec does not record which of them
      // was asked for.
      format = NumberFormat::decimal(decimals);
    } else if (k == "currency") {
      // A null symbol means "$"; an empty one is passed on as given.
      format = NumberFormat::currency(currency_symbol != nullptr ? currency_symbol : "$", decimals);
    } else if (k == "percentage") {
      format = NumberFormat::percentage(decimals);
    } else {
      // Leaves before setColumnTypeSpec, so an unknown kind changes nothing in the column.
      return fail(
          h, SS_ERROR_INVALID_FORMAT,
          "Invalid format type. Use: integer, decimal, currency, percentage, or scientific");
    }
    ColumnTypeSpec spec(CellType::Number);
    spec.setNumberFormat(format);
    sheet.setColumnTypeSpec(sheet.physicalColumnOf(static_cast<std::uint64_t>(column)), spec);
    return SS_OK;
  });
}

SS_API int32_t ss_get_cell_formatted(SpreadsheetWrapper* h, int32_t row, int32_t col, char* buf,
                                     int32_t buf_len) {
  if (anyNull(h, buf)) return SS_ERROR_NULL_POINTER;
  // A buffer length below 1 is answered like a bad address, before the lock is taken.
  if (row < 0 || col < 0 || buf_len < 1) return SS_ERROR_OUT_OF_BOUNDS;
  return onSheet(h, Side::Read, [&](Sheet& sheet) {
    const std::string text = sheet.getFormattedValue(addressOf(row, col));
    return copyWholeText(h, text, buf, buf_len);
  });
}

// A cell that does not fit its column is still a successful call: the verdict is in out->valid,
// and error codes are kept for calls that could not check.
SS_API int32_t ss_validate_cell(SpreadsheetWrapper* h, int32_t row, int32_t col,
                                SS_ValidationResult* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_OUT_OF_BOUNDS;
  return onSheet(h, Side::Read, [&](Sheet& sheet) {
    const CellAddress at = addressOf(row, col);
    // The value is read and checked within one read hold, so no writer can change the cell between
    // the two steps.
    const TypeCheckResult r = sheet.validateCellValue(at, sheet.getCellValue(at));
    // Built aside from a zeroed record and assigned whole at the end, so the caller's record is
    // not left half filled.
    SS_ValidationResult v{};
    v.valid = r.valid;
    copyText(v.message, r.message);
    v.has_converted_value = !r.convertedValue.isEmpty();
    *out = v;
    return SS_OK;
  });
}

// `out` receives 1 or 0 only when the call succeeds; after an error it keeps what the caller put
// there.
SS_API int32_t ss_column_has_type_spec(SpreadsheetWrapper* h, int32_t column, int32_t* out) {
  if (const SS_Error e = precheck(h, column, out); e != SS_OK) return e;
  return onSheet(h, Side::Read, [&](Sheet& sheet) {
    *out = sheet.hasColumnTypeSpec(static_cast<std::uint64_t>(column)) ? 1 : 0;
    return SS_OK;
  });
}

SS_API int32_t ss_set_column_type(SpreadsheetWrapper* h, int32_t column, int32_t type) {
  if (const SS_Error e = precheck(h, column, h); e != SS_OK) return e;
  return onSheet(h, Side::Write, [&](Sheet& sheet) {
    // Codes outside 0 to 7 fall back to 1 instead of failing: 9 and -3 both become 1, while 0 and
    // 7 pass unchanged. This also keeps the cast below within the known codes.
    const int32_t code = type < 0 || type > 7 ? 1 : type;
    sheet.setColumnType(static_cast<std::uint64_t>(column), static_cast<CellType>(code));
    return SS_OK;
  });
}

SS_API int32_t ss_clear_column_type_spec(SpreadsheetWrapper* h, int32_t column) {
  if (const SS_Error e = precheck(h, column, h); e != SS_OK) return e;
  return onSheet(h, Side::Write, [&](Sheet& sheet) {
    sheet.clearColumnTypeSpec(static_cast<std::uint64_t>(column));
    return SS_OK;
  });
}

// Stored values are not rewritten: the column gets a new date spec, then its cells are read and
// tested against it. Either count pointer may be null, so only the format is required.
SS_API int32_t ss_convert_column_date_format(SpreadsheetWrapper* h, int32_t column,
                                             const char* new_format, const void* reserved,
                                             int32_t* valid_count, int32_t* invalid_count) {
  (void)reserved;
  if (const SS_Error e = precheck(h, column, new_format); e != SS_OK) return e;
  return onSheet(h, Side::Write, [&](Sheet& sheet) {
    std::string text(new_format);
    if (text.empty()) return fail(h, SS_ERROR_INVALID_FORMAT, "Format string cannot be empty");
    ColumnTypeSpec spec(CellType::Date);
    spec.setDateTimeFormat(DateTimeFormat::forDate(std::move(text)));
    const auto col = static_cast<std::uint64_t>(column);
    const std::uint64_t stored = sheet.physicalColumnOf(col);
    // Must come before the scan, because validateCellValue is given no format and has to find the
    // new one on the sheet.
    sheet.setColumnTypeSpec(stored, spec);
    // With nobody asking for a count, the walk over all rows is skipped.
    if (valid_count == nullptr && invalid_count == nullptr) return SS_OK;
    // Imports store rows past the address limit: count down to the last stored row.
    const std::uint64_t first = sheet.hasHeaderRow() ? sheet.getFirstDataRow() : 0;
    // `end` is exclusive, hence the + 1: with 1000 as getMaxRows and 1499 as the last used row,
    // the scan stops before row 1500.
    const std::uint64_t end =
        std::max<std::uint64_t>(sheet.getMaxRows(), sheet.getUsedRange().end.row.value() + 1);
    std::int64_t valid = 0;
    std::int64_t invalid = 0;
    for (std::uint64_t r = first; r < end; ++r) {
      // Cells are addressed by the caller's column; only the spec above takes the translated
      // index.
      const CellAddress at(r, col);
      const CellValue v = sheet.getCellValue(at);
      // Empty cells count as neither valid nor invalid, so the two counts need not add up to the
      // rows scanned.
      if (v.isEmpty()) continue;
      if (sheet.validateCellValue(at, v).valid)
        ++valid;
      else
        ++invalid;
    }
    // Counting is done in 64 bits and cut to the 32-bit result at the end: 3000000000 is reported
    // as 2147483647 rather than wrapping to a negative number.
    const auto clamp = [](std::int64_t n) {
      return static_cast<int32_t>(std::min<std::int64_t>(n, INT32_MAX));
    };
    if (valid_count != nullptr) *valid_count = clamp(valid);
    if (invalid_count != nullptr) *invalid_count = clamp(invalid);
    return SS_OK;
  });
}

SS_API int32_t ss_get_column_type(SpreadsheetWrapper* h, int32_t column, int32_t* out) {
  if (const SS_Error e = precheck(h, column, out); e != SS_OK) return e;
  return onSheet(h, Side::Read, [&](Sheet& sheet) {
    const auto col = static_cast<std::uint64_t>(column);
    // Tested first because the result of getColumnTypeSpec is dereferenced below without a null
    // check.
    if (!sheet.hasColumnTypeSpec(col))
      return fail(h, SS_ERROR_NOT_FOUND, "Column has no type specification");
    // Types outside 1 to 7 are reported as 0. A column without a spec has already left with
    // SS_ERROR_NOT_FOUND, so 0 does not mean that none is declared.
    const auto type =
        static_cast<int32_t>(sheet.getColumnTypeSpec(sheet.physicalColumnOf(col))->getType());
    *out = type >= 1 && type <= 7 ? type : 0;
    return SS_OK;
  });
}

}  // extern "C"
