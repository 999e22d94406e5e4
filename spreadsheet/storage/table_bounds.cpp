/*
 * Decides whether an address lies in a sheet's table, and offers that test as a throwing and a
 * Result-returning check with the same message.
 */
#include "spreadsheet/storage/table_bounds.h"

#include <algorithm>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

bool isInsideTable(const Sheet& sheet, const CellAddress& address) {
  const bool stored = sheet.getStoredCellCount() != 0;
  const auto [lastRow, lastColumn] = sheet.getStorageExtent();
  // Stored cells can widen the limit: with getMaxRows() 5 and last stored row 9, rows is 10, so
  // row 9 is inside and row 10 is not. An empty sheet adds 0, as lastRow + 1 would claim a row.
  const std::uint64_t rows = std::max(sheet.getMaxRows(), stored ? lastRow + 1 : 0);
  const std::uint64_t columns = std::max(sheet.getMaxColumns(), stored ? lastColumn + 1 : 0);
  return address.row.value() < rows && address.col.value() < columns;
}

namespace {
const char* const kOutsideTable = "Cell address exceeds the sheet's limits";
}  // namespace

void requireInsideTable(const Sheet& sheet, const CellAddress& address) {
  if (!isInsideTable(sheet, address)) throw InvalidAddressException(kOutsideTable);
}

Result<void> checkInsideTable(const Sheet& sheet, const CellAddress& address) {
  if (isInsideTable(sheet, address)) return Result<void>::ok();
  return Result<void>::failure(ErrorCode::InvalidAddress, kOutsideTable);
}

}  // namespace tablarium
