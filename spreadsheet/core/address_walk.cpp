/*
 * Visits the possibly filled addresses of a range by one of two routes, chosen at run time by
 * whether the sheet also implements IStoredCellWalk.
 */
#include "spreadsheet/core/address_walk.h"

#include <vector>

#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/i_stored_cell_walk.h"

namespace tablarium {

void forEachFilledAddress(const ISheet& sheet, const CellRange& range,
                          const std::function<bool(const CellAddress&)>& visit) {
  if (const auto* walk = dynamic_cast<const IStoredCellWalk*>(&sheet)) {
    std::vector<CellAddress> filled;
    walk->forEachStoredCellInRange(range,
                                   [&](const CellAddress& a, const CellValue&, std::string_view) {
                                     filled.push_back(a);
                                     return true;
                                   });
    // Puts the gathered addresses in row order whatever order the sheet lists them in: A2, B1, A1
    // becomes A1, B1, A2.
    std::sort(filled.begin(), filled.end(), [](const CellAddress& x, const CellAddress& y) {
      return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
    for (const CellAddress& a : filled)
      if (!visit(a)) return;
    return;
  }
  const CellRange used = sheet.getUsedRange();
  if (!used.intersects(range)) return;
  // forEachCell stops on a nonzero return, the opposite sense of visit, hence the swap.
  intersectionOf(used, range).forEachCell([&](const CellAddress& a) { return visit(a) ? 0 : 1; });
}

}  // namespace tablarium
