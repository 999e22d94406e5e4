/*
 * Tracks an active cell and one rectangular selection, using the table's limits to build, test and
 * shift them. The limits are read from the settings at every use, with the sheet's own as
 * fallback, and turned into last row and column indexes. Saturating arithmetic keeps the clamped
 * operations from wrapping around in unsigned 64-bit values. Moves of the active cell pass through
 * setActiveCell, which demands settings; the selection operations work without them.
 */
#include "spreadsheet/api/services/selection_service.h"

#include <algorithm>
#include <stdexcept>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/performance/trace_switch.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Limits are kept where an address can hold them; a missing or zero limit is the sheet's.
std::uint64_t limitOr(std::uint64_t limit, std::uint64_t fallback) {
  if (limit == 0) return fallback;
  // The limit is a count, so the cap is kMaxIndex + 1: the last index, limit - 1, is then at most
  // kMaxIndex.
  return std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(kMaxIndex) + 1);
}

std::uint64_t minus(std::uint64_t v, std::uint64_t steps) {
  // Testing first stops the unsigned subtraction from wrapping: 2 minus 3 gives 0, not a huge
  // number.
  return v >= steps ? v - steps : 0;
}

std::uint64_t plus(std::uint64_t v, std::uint64_t steps, std::uint64_t last) {
  // Compares steps with the room left instead of adding first, so a huge step count cannot
  // overflow. The first test keeps last - v from wrapping and pulls a value beyond the edge back
  // to it. With last = 9 and v = 5, 3 steps give 8 and 4 or more give 9.
  if (v >= last || steps >= last - v) return last;
  return v + steps;
}

}  // namespace

SelectionService::SelectionService(const TableSettings* settings) : settings_(settings) {}

std::uint64_t SelectionService::maxRows() const noexcept {
  return limitOr(settings_ != nullptr ? settings_->maxRows : 0, Sheet::kMaxRows);
}

std::uint64_t SelectionService::maxColumns() const noexcept {
  return limitOr(settings_ != nullptr ? settings_->maxColumns : 0, Sheet::kMaxColumns);
}

void SelectionService::setActiveCell(const CellAddress& address) {
  TBL_TRACEF("[D] ", "SelectionService.setActiveCell: ENTER addr=(%d, %d)", address.row.asInt(),
             address.col.asInt());
  TBL_TRACEF("[D] ", "this=%s", "SelectionService");
  TBL_TRACEF("[D] ", "settings=%s", settings_ != nullptr ? "TableSettings" : "null");
  // Throws before the assignment, so a failed call leaves the old active cell in place.
  if (settings_ == nullptr) {
    TBL_TRACEF("[D] ", "%s", "ERROR: settings is NULL!");
    throw InvalidOperationException("SelectionService.settings is null");
  }
  TBL_TRACEF("[D] ", "Current activeCell=(%d, %d)", activeCell_.row.asInt(),
             activeCell_.col.asInt());
  TBL_TRACEF("[D] ", "%s", "Setting activeCell to new value...");
  activeCell_ = address;
  TBL_TRACEF("[D] ", "SelectionService.setActiveCell: SUCCESS, activeCell=(%d, %d)",
             activeCell_.row.asInt(), activeCell_.col.asInt());
}

void SelectionService::selectAll() {
  selection_ = CellRange(CellAddress(0, 0), CellAddress(lastRow(), lastColumn()));
}

void SelectionService::selectColumn(std::uint64_t column) {
  selection_ = CellRange(CellAddress(std::uint64_t{0}, column), CellAddress(lastRow(), column));
}

void SelectionService::selectRow(std::uint64_t row) {
  selection_ = CellRange(CellAddress(row, std::uint64_t{0}), CellAddress(row, lastColumn()));
}

void SelectionService::extendSelection(const CellAddress& cell) {
  selection_ = CellRange(selection_.start, cell);
}

void SelectionService::selectAroundActiveCell(std::uint64_t rows, std::uint64_t columns) {
  const std::uint64_t row = activeCell_.row.value();
  const std::uint64_t col = activeCell_.col.value();
  // In a large table with the active cell at row 2, column 5, rows = 3 and columns = 1 select rows
  // 0 to 5 and columns 4 to 6; what is cut off at one edge is not made up on the other side.
  selection_ = CellRange(CellAddress(minus(row, rows), minus(col, columns)),
                         CellAddress(plus(row, rows, lastRow()), plus(col, columns, lastColumn())));
}

bool SelectionService::isRowFullySelected(std::uint64_t row) const {
  // The end must equal the current last column exactly, so a selection reaching past the limit
  // does not count.
  return selection_.start.row.value() <= row && row <= selection_.end.row.value() &&
         selection_.start.col.value() == 0 && selection_.end.col.value() == lastColumn();
}

bool SelectionService::isColumnFullySelected(std::uint64_t column) const {
  return selection_.start.col.value() <= column && column <= selection_.end.col.value() &&
         selection_.start.row.value() == 0 && selection_.end.row.value() == lastRow();
}

bool SelectionService::isAllSelected() const {
  return selection_ == CellRange(CellAddress(0, 0), CellAddress(lastRow(), lastColumn()));
}

void SelectionService::moveActiveCell(std::int32_t direction, std::uint64_t steps) {
  std::uint64_t row = activeCell_.row.value();
  std::uint64_t col = activeCell_.col.value();
  switch (direction) {
    case kUp:
      row = minus(row, steps);
      break;
    case kDown:
      row = plus(row, steps, lastRow());
      break;
    case kLeft:
      col = minus(col, steps);
      break;
    case kRight:
      col = plus(col, steps, lastColumn());
      break;
    // An unknown direction changes neither coordinate but still reaches setActiveCell, so it too
    // throws without settings.
    default:
      break;
  }
  setActiveCell(CellAddress(row, col));
}

void SelectionService::moveSelection(std::int32_t direction, std::uint64_t steps) {
  std::uint64_t r0 = selection_.start.row.value(), r1 = selection_.end.row.value();
  std::uint64_t c0 = selection_.start.col.value(), c1 = selection_.end.col.value();
  switch (direction) {
    case kUp:
      if (r0 < steps) return;
      r0 -= steps;
      r1 -= steps;
      break;
    case kDown:
      // A move across the edge is dropped whole, not shortened. With 100 rows and r1 = 97, 2 steps
      // reach row 99, while 3 are refused because 3 >= 100 - 97.
      if (r1 >= maxRows() || steps >= maxRows() - r1) return;
      r0 += steps;
      r1 += steps;
      break;
    case kLeft:
      if (c0 < steps) return;
      c0 -= steps;
      c1 -= steps;
      break;
    case kRight:
      if (c1 >= maxColumns() || steps >= maxColumns() - c1) return;
      c0 += steps;
      c1 += steps;
      break;
    default:
      return;
  }
  selection_ = CellRange(CellAddress(r0, c0), CellAddress(r1, c1));
}

}  // namespace tablarium
