#pragma once
// Visiting the stored cells of a rectangle, for range arguments of formulas.
//
// A sheet without IStoredCellWalk is walked address by address, its rows bounded by the larger of
// its row limit and its used range, so rows stored beyond the limit are still seen.
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/i_stored_cell_walk.h"

namespace tablarium {

// The sheet's own walk when it implements IStoredCellWalk, else walkEveryAddress.
void walkStoredCells(const ISheet& sheet, const CellRange& range, const StoredCellVisitor& visit);

// Reads every address of the range with ISheet::getCell, row by row, rows and columns bounded by
// the larger of the sheet's limits and its used range; passes the non-empty cells.
void walkEveryAddress(const ISheet& sheet, const CellRange& range, const StoredCellVisitor& visit);

}  // namespace tablarium
