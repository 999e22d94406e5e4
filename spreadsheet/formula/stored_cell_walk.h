#pragma once
// Visiting the stored cells of a rectangle, for range arguments of formulas.
//
// A sheet that can list its stored cells cheaply implements IStoredCellWalk next to ISheet; the
// formula evaluator then costs one step per stored cell of a range instead of one per address
// (=SUM(A1:A1048576) over 100,000 stored rows). A sheet without it is walked address by address,
// its rows bounded by the larger of its row limit and its used range, so rows stored beyond the
// limit are still seen.
#include <functional>
#include <string_view>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/isheet.h"

namespace tablarium {

// Called with a stored cell's logical address, its stored value and its formula text (empty when
// it has none), exactly as ISheet::getCell would give them. Returning false ends the walk.
using StoredCellVisitor =
    std::function<bool(const CellAddress&, const CellValue&, std::string_view formula)>;

class IStoredCellWalk {
 public:
  virtual ~IStoredCellWalk() = default;
  // Calls visit for every stored cell inside the range (empty records may be passed or left
  // out). Row by row from the top, left to right within a row, is preferred: other orders cost
  // the caller a sort. visit neither reads nor changes the sheet, so the walk may hold iterators.
  virtual void forEachStoredCellInRange(const CellRange& range,
                                        const StoredCellVisitor& visit) const = 0;
};

// The sheet's own walk when it implements IStoredCellWalk, else walkEveryAddress.
void walkStoredCells(const ISheet& sheet, const CellRange& range, const StoredCellVisitor& visit);

// Reads every address of the range with ISheet::getCell, row by row, rows and columns bounded by
// the larger of the sheet's limits and its used range; passes the non-empty cells.
void walkEveryAddress(const ISheet& sheet, const CellRange& range, const StoredCellVisitor& visit);

}  // namespace tablarium
