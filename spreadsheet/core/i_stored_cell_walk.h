#pragma once
// Visiting the stored cells of a rectangle, for range arguments of formulas.
//
// A sheet that can list its stored cells cheaply implements IStoredCellWalk next to ISheet; the
// formula evaluator then costs one step per stored cell of a range instead of one per address
// (=SUM(A1:A1048576) over 100,000 stored rows). Kept in core so that sheets implement it without
// depending on the formula code that probes for it.
#include <functional>
#include <string_view>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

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

}  // namespace tablarium
