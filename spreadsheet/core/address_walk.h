#pragma once
// Address-by-address walks over a range, row by row, for callers that visit every cell of a
// rule's range whether stored or not.
#include <cstdint>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

inline CellAddress addressAt(std::int64_t row, std::int64_t col) {
  return CellAddress(RowIndex(static_cast<std::int32_t>(row)),
                     ColumnIndex(static_cast<std::int32_t>(col)));
}

template <class Visit>
void forEachAddress(const CellRange& range, Visit&& visit) {
  for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r)
    for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c)
      visit(addressAt(r, c));
}

}  // namespace tablarium
