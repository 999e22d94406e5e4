// Reading and writing rectangles of cells, and the fills.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "c_api/cell_record.h"
#include "c_api/edit_upkeep.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "c_api/view_state.h"
#include "c_api/visible_rows.h"
#include "platform/thread_scratch.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/fill_commands.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Codes of a range argument before the lock: -2 for a negative coordinate, -3 reversed.
SS_Error checkRange(const SS_Range& r) {
  if (r.start_row < 0 || r.start_col < 0 || r.end_row < 0 || r.end_col < 0)
    return SS_ERROR_INVALID_ADDRESS;
  if (r.end_row < r.start_row || r.end_col < r.start_col) return SS_ERROR_INVALID_RANGE;
  return SS_OK;
}

// Both ends are inclusive, hence the +1 on each side. Widening before the subtraction matters:
// rows 0 to 1048575 by columns 0 to 16383 give 17179869184 cells, far past 32 bits. For a range
// that passed checkRange, each side is at most 2^31, so the product fits in 64 bits.
std::int64_t cellCount(const SS_Range& r) {
  return (static_cast<std::int64_t>(r.end_row) - r.start_row + 1) *
         (static_cast<std::int64_t>(r.end_col) - r.start_col + 1);
}

CellRange toCellRange(const SS_Range& r) {
  return CellRange(CellAddress(r.start_row, r.start_col), CellAddress(r.end_row, r.end_col));
}

// The bytes of text (values and formulas) a fill writes: each stored cell of `source` times the
// copies `copies(address)` the fill makes of it. Counting stops just past the text bound, so
// the sum cannot overflow.
template <class Copies>
std::uint64_t copiedTextBytes(const Sheet& sheet, const CellRange& source, Copies&& copies) {
  std::uint64_t total = 0;
  sheet.forEachStoredCellInRange(
      source, [&](const CellAddress& at, const CellValue& value, std::string_view formula) {
        const std::uint64_t bytes = value.textView().size() + formula.size();
        const std::uint64_t n = copies(at);
        // Dividing the room left avoids a product that could wrap. With a limit of 100, a total of
        // 40 and 25 bytes per copy, 60 / 25 leaves room for 2 copies: a third would make 115. The
        // zero test guards the division, and the total never exceeds the limit before this line,
        // so the subtraction cannot wrap either.
        if (bytes != 0 && n > (kWriteTextLimit - total) / bytes) {
          // One past the limit is enough for the callers, which only compare the result with the
          // limit; it is not the real size.
          total = kWriteTextLimit + 1;
          return false;
        }
        total += bytes * n;
        return true;
      });
  return total;
}

// A fill's copies of one source line of `length` cells over `count` target cells along it: the
// cell at `offset` in the line is copied once per repeat of the line, and once more into a
// last, partial repeat.
std::uint64_t repeatsOf(std::int64_t offset, std::int64_t length, std::int64_t count) {
  // A line of 3 cells over 7 targets repeats twice in full with 1 cell left over, so offset 0 is
  // copied 3 times and offsets 1 and 2 twice each: 7 in all.
  return static_cast<std::uint64_t>(count / length + (offset < count % length ? 1 : 0));
}

// Takes ownership of the command and hands it to the history service, putting a failure's message
// on the handle. The caller must already hold the write side and have checked that the history
// service exists.
SS_Error runCommand(SpreadsheetWrapper* h, std::unique_ptr<ICommand> command) {
  const Result<void> r = h->table.historyService->execute(std::move(command));
  if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
  return SS_OK;
}

}  // namespace

extern "C" {

// Reads values only, into a buffer the caller owns. The count is stored after the last record, so
// a call that returns an error leaves it untouched.
SS_API int32_t ss_get_range_values(SpreadsheetWrapper* h, const SS_Range* range, SS_CellValue* out,
                                   int32_t capacity, int32_t* out_count) {
  if (anyNull(h, range, out, out_count)) return SS_ERROR_NULL_POINTER;
  const SS_Error bad = checkRange(*range);
  if (bad != SS_OK) return bad;
  const std::int64_t cells = cellCount(*range);
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    if (h->table.dataService == nullptr) return SS_ERROR_INTERNAL;
    // Compared in 64 bits, so a huge range cannot wrap into a small one. A checked range has at
    // least one cell, which means a zero or negative capacity is refused here too.
    if (capacity < cells)
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Output buffer too small for range");
    if (!insideTable(h, range->end_row, range->end_col)) return outsideTable(h, true);
    Result<std::vector<CellValue>> values =
        h->table.dataService->getRangeValues(toCellRange(*range));
    if (!values.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, values.error().message);
    // One text buffer per thread: the grid's loader calls this many times a second.
    struct RangeReadText;
    std::string& scratch = platform::threadScratch<std::string, RangeReadText>();
    std::int32_t written = 0;
    for (const CellValue& v : values.value()) {
      // Keeps the writes inside the caller's buffer even if the service returns more values than
      // the range has cells.
      if (written >= capacity) break;
      SS_CellValue& rec = out[written++];
      fillCellRecord(rec, v, scratch);
      // Both formula fields are reset because the buffer comes from the caller and may hold an
      // earlier read's contents.
      rec.has_formula = false;
      rec.formula[0] = '\0';
    }
    *out_count = written;
    return SS_OK;
  });
}

SS_API int32_t ss_get_cell_text(SpreadsheetWrapper* h, int32_t row, int32_t col, char* buf,
                                int32_t buf_len) {
  if (anyNull(h, buf)) return SS_ERROR_NULL_POINTER;
  // The cell is treated as a range of one, which lets it share the range check and the range read.
  const SS_Range one{row, col, row, col};
  const SS_Error bad = checkRange(one);
  if (bad != SS_OK) return bad;
  if (buf_len < 1) return SS_ERROR_OUT_OF_BOUNDS;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    if (h->table.dataService == nullptr) return SS_ERROR_INTERNAL;
    if (!insideTable(h, row, col)) return outsideTable(h, true);
    // The same read as the grid's records, so the whole text is the one a record cuts.
    Result<std::vector<CellValue>> values = h->table.dataService->getRangeValues(toCellRange(one));
    if (!values.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, values.error().message);
    std::string scratch;
    // An empty result reads as empty text. The view may point into the values or into scratch, so
    // both must outlive the copy below.
    const std::string_view text =
        values.value().empty() ? std::string_view{} : recordText(values.value().front(), scratch);
    return copyWholeText(h, text, buf, buf_len);
  });
}

// Writes one value to the whole range. The type selects which of the three value arguments is
// read; the other two are ignored, so a null text matters only for the text type.
SS_API int32_t ss_set_range_value(SpreadsheetWrapper* h, const SS_Range* range, int32_t value_type,
                                  const char* text, double number, bool boolean) {
  if (anyNull(h, range)) return SS_ERROR_NULL_POINTER;
  const SS_Error bad = checkRange(*range);
  if (bad != SS_OK) return bad;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    TableObjects& t = h->table;
    if (t.activeSheet == nullptr || t.historyService == nullptr) return SS_ERROR_INTERNAL;
    CellValue value;
    switch (value_type) {
      case SS_VALUE_EMPTY:
        // The value stays as default-constructed, which makes this the clearing case that skips
        // the size check below.
        break;
      case SS_VALUE_TEXT:
        if (text == nullptr) return SS_ERROR_NULL_POINTER;
        value = CellValue(std::string_view(text));
        break;
      case SS_VALUE_NUMBER:
        value = numberValue(number);
        break;
      case SS_VALUE_BOOLEAN:
        value = CellValue(boolean);
        break;
      default:
        return fail(h, SS_ERROR_INVALID_ADDRESS, "Invalid value type");
    }
    if (!insideTable(h, range->end_row, range->end_col)) return outsideTable(h, true);
    // Emptying visits only the stored cells; any other value goes into every cell of the range.
    if (!value.isEmpty()) {
      // The text type has already refused a null pointer, so strlen has a string to measure; other
      // types pass 0.
      const std::uint64_t textBytes = value_type == SS_VALUE_TEXT ? std::strlen(text) : 0;
      const SS_Error tooLarge =
          refuseOversizedWrite(h, static_cast<std::uint64_t>(cellCount(*range)), textBytes);
      if (tooLarge != SS_OK) return tooLarge;
    }
    return runCommand(
        h, std::make_unique<SetRangeCommand>(*t.activeSheet, toCellRange(*range), value));
  });
}

SS_API int32_t ss_set_range_values(SpreadsheetWrapper* h, const SS_Range* range,
                                   const SS_CellValue* values, int32_t count) {
  if (anyNull(h, range, values)) return SS_ERROR_NULL_POINTER;
  const SS_Error bad = checkRange(*range);
  if (bad != SS_OK) return bad;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    TableObjects& t = h->table;
    if (t.activeSheet == nullptr || t.historyService == nullptr) return SS_ERROR_INTERNAL;
    // Extra records are allowed and ignored. This test is also what keeps the copying loop below
    // within the caller's array.
    if (count < cellCount(*range))
      return fail(h, SS_ERROR_INVALID_RANGE, "Not enough values for range");
    if (!insideTable(h, range->end_row, range->end_col)) return outsideTable(h, true);
    const SS_Error tooLarge =
        refuseOversizedWrite(h, static_cast<std::uint64_t>(cellCount(*range)));
    if (tooLarge != SS_OK) return tooLarge;
    std::vector<CellValue> cells;
    // Reserving comes after the size check, so an oversized range is refused before memory is
    // requested for it.
    cells.reserve(static_cast<std::size_t>(cellCount(*range)));
    for (std::int64_t i = 0; i < cellCount(*range); ++i) cells.push_back(valueOfRecord(values[i]));
    // One undo step for the range, its cells told to the indexes as one change.
    return runCommand(h, std::make_unique<SetRangeCommand>(*t.activeSheet, toCellRange(*range),
                                                           std::move(cells), "Set range values"));
  });
}

SS_API int32_t ss_clear_range(SpreadsheetWrapper* h, const SS_Range* range) {
  if (anyNull(h, range)) return SS_ERROR_NULL_POINTER;
  const SS_Error bad = checkRange(*range);
  if (bad != SS_OK) return bad;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    // Clearing goes through the data service instead of handing a command to the history here, so
    // that service is the one it requires.
    if (h->table.dataService == nullptr) return SS_ERROR_INTERNAL;
    if (!insideTable(h, range->end_row, range->end_col)) return outsideTable(h, true);
    const CellRange cells = toCellRange(*range);
    const Result<void> r = h->table.dataService->clearRange(cells);
    if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

namespace {

enum class Fill { Down, Right };

// Shared by the downward and rightward fills. The range includes its source line, which is the
// first row or column.
SS_Error fill(SpreadsheetWrapper* h, Fill kind, int32_t sr, int32_t sc, int32_t er, int32_t ec) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (sr < 0 || sc < 0 || er < 0 || ec < 0) return SS_ERROR_INVALID_ADDRESS;
  // The fill needs at least one line beyond the source: rows 4 to 4 leave nothing to fill
  // downwards and are refused, while rows 4 to 5 make one copy.
  if (kind == Fill::Down ? sr >= er : sc >= ec) return SS_ERROR_INVALID_RANGE;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    TableObjects& t = h->table;
    if (t.activeSheet == nullptr || t.historyService == nullptr) return SS_ERROR_INTERNAL;
    if (!insideTable(h, er, ec)) return outsideTable(h, true);
    const CellRange range(CellAddress(sr, sc), CellAddress(er, ec));
    // The whole range is counted, source line included: rows 2 to 5 over 3 columns count as 12
    // cells, although 9 are targets.
    const SS_Error tooLarge =
        refuseOversizedWrite(h, static_cast<std::uint64_t>(range.cellCount64()));
    if (tooLarge != SS_OK) return tooLarge;
    // The first row (column) is copied into every later one.
    const bool down = kind == Fill::Down;
    const CellRange source(CellAddress(sr, sc), down ? CellAddress(sr, ec) : CellAddress(er, sc));
    // Each source cell gets the same number of copies, which is why the counting callback ignores
    // its address. Rows 2 to 5 give 3 copies of row 2.
    const auto copies = static_cast<std::uint64_t>(down ? er - sr : ec - sc);
    if (copiedTextBytes(*t.activeSheet, source, [&](const CellAddress&) { return copies; }) >
        kWriteTextLimit)
      return refuseOversizedText(h);
    std::unique_ptr<ICommand> command;
    if (kind == Fill::Down)
      command = std::make_unique<FillDownCommand>(*t.activeSheet, range);
    else
      command = std::make_unique<FillRightCommand>(*t.activeSheet, range);
    return runCommand(h, std::move(command));
  });
}

}  // namespace

SS_API int32_t ss_fill_down(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                            int32_t end_row, int32_t end_col) {
  return fill(h, Fill::Down, start_row, start_col, end_row, end_col);
}

SS_API int32_t ss_fill_right(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                             int32_t end_row, int32_t end_col) {
  return fill(h, Fill::Right, start_row, start_col, end_row, end_col);
}

// Extends a source block by count rows below it (direction 0) or count columns to its right
// (direction 1). The count covers only the added lines, and series chooses between plain
// repetition and a series.
SS_API int32_t ss_auto_fill(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                            int32_t end_row, int32_t end_col, int32_t direction, int32_t count,
                            int32_t series) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (start_row < 0 || start_col < 0 || end_row < 0 || end_col < 0) return SS_ERROR_INVALID_ADDRESS;
  if ((series != 0 && series != 1) || (direction != 0 && direction != 1) || count <= 0)
    return SS_ERROR_INVALID_RANGE;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    TableObjects& t = h->table;
    if (t.activeSheet == nullptr || t.historyService == nullptr) return SS_ERROR_INTERNAL;
    const CellRange source(CellAddress(start_row, start_col), CellAddress(end_row, end_col));
    // Added in 64 bits, as an end near the 32-bit maximum plus the count would overflow before the
    // table check could refuse it. Only the fill direction moves: end row 9 with a count of 5
    // gives last row 14.
    const std::int64_t lastRow = direction == 0 ? std::int64_t{end_row} + count : end_row;
    const std::int64_t lastCol = direction == 1 ? std::int64_t{end_col} + count : end_col;
    // The count is the caller's: the target must stay inside the table.
    if (!insideTable(h, lastRow, lastCol)) return outsideTable(h, true);
    const auto across =
        static_cast<std::uint64_t>(direction == 0 ? source.columnCount() : source.rowCount());
    // Only the target is counted here: a source 3 columns wide extended by 5 rows writes 15 cells.
    const SS_Error tooLarge = refuseOversizedWrite(h, across * static_cast<std::uint64_t>(count));
    if (tooLarge != SS_OK) return tooLarge;
    // Counted as copies: at most what a series writes, which puts numbers in place of some.
    const std::uint64_t text = copiedTextBytes(*t.activeSheet, source, [&](const CellAddress& a) {
      // Repeats run along the fill direction, so the offset is taken from the source's first row
      // or column, not from the table's.
      return direction == 0
                 ? repeatsOf(a.row.asInt() - std::int64_t{start_row}, source.rowCount(), count)
                 : repeatsOf(a.col.asInt() - std::int64_t{start_col}, source.columnCount(), count);
    });
    if (text > kWriteTextLimit) return refuseOversizedText(h);
    // The target begins just past the source and does not overlap it: a source ending at row 9
    // with a count of 5 fills rows 10 to 14 over the same columns.
    const CellRange target = direction == 0
                                 ? CellRange(CellAddress(std::int64_t{end_row} + 1, start_col),
                                             CellAddress(lastRow, end_col))
                                 : CellRange(CellAddress(start_row, std::int64_t{end_col} + 1),
                                             CellAddress(end_row, lastCol));
    // Only 0 and 1 passed the check at the top, so the comparison turns the flag into a bool
    // without hiding other values.
    return runCommand(
        h, std::make_unique<AutoFillCommand>(*t.activeSheet, source, target, series == 1));
  });
}

}  // extern "C"
