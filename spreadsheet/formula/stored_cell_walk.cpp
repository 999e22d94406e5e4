/*
 * Passes the non-empty cells of a rectangle to a visitor, using the sheet's own walk if it has one
 * and reading address by address otherwise.
 */
#include "spreadsheet/formula/stored_cell_walk.h"

#include <algorithm>
#include <cstdint>

namespace tablarium {

void walkStoredCells(const ISheet& sheet, const CellRange& range, const StoredCellVisitor& visit) {
  if (const auto* walk = dynamic_cast<const IStoredCellWalk*>(&sheet)) {
    walk->forEachStoredCellInRange(range, visit);
  } else {
    walkEveryAddress(sheet, range, visit);
  }
}

void walkEveryAddress(const ISheet& sheet, const CellRange& range, const StoredCellVisitor& visit) {
  // Exclusive bounds; a range reaching to row 2^31 - 1 must not cost two billion reads. The used
  // range is asked only for ranges beyond the limits.
  std::int64_t rowBound = static_cast<std::int64_t>(sheet.getMaxRows());
  std::int64_t colBound = static_cast<std::int64_t>(sheet.getMaxColumns());
  if (range.end.row.asInt() >= rowBound || range.end.col.asInt() >= colBound) {
    const CellRange used = sheet.getUsedRange();
    // With a limit of 1000 rows and a used range ending at index 1499, rowBound becomes 1500 and
    // the walk stops at 1499.
    rowBound = std::max<std::int64_t>(rowBound, std::int64_t{used.end.row.asInt()} + 1);
    colBound = std::max<std::int64_t>(colBound, std::int64_t{used.end.col.asInt()} + 1);
  }
  const std::int64_t lastRow = std::min<std::int64_t>(range.end.row.asInt(), rowBound - 1);
  const std::int64_t lastCol = std::min<std::int64_t>(range.end.col.asInt(), colBound - 1);
  // The 64-bit counter can step past the largest 32-bit index without overflowing.
  for (std::int64_t r = range.start.row.asInt(); r <= lastRow; ++r) {
    for (std::int64_t c = range.start.col.asInt(); c <= lastCol; ++c) {
      const CellAddress address{RowIndex(r), ColumnIndex(c)};
      const Cell cell = sheet.getCell(address);
      if (cell.isEmpty()) continue;
      // A false from the visitor ends the whole walk, not just the row.
      if (!visit(address, cell.data.value, cell.data.formula)) return;
    }
  }
}

}  // namespace tablarium
