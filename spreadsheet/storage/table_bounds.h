#pragma once
// The check of an address a caller gives for a write: it must lie inside the sheet's table, its
// row below the larger of the row limit and the stored extent, its column below the larger of the
// column limit and the stored extent. A write far past it would grow the table to that address,
// and a save would then write every line up to it. Rows placed from stored data (an import, a
// query's result below its start cell) may go further.
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/result.h"

namespace tablarium {

class Sheet;

bool isInsideTable(const Sheet& sheet, const CellAddress& address);
// Throws InvalidAddressException "Cell address exceeds the sheet's limits" outside the table.
void requireInsideTable(const Sheet& sheet, const CellAddress& address);
// The same check for callers that answer with a Result: that message with code InvalidAddress.
Result<void> checkInsideTable(const Sheet& sheet, const CellAddress& address);

}  // namespace tablarium
