#pragma once
// The row order of a sort by criteria, computed on integer keys read from the store in place:
// each criterion's values give a sequence of 64-bit keys (see sortKey), the rows are radix-sorted
// by the first key of the first criterion, and every run of rows the keys cannot yet tell apart
// is sorted again by the next key, or by the next criterion, until the values are equal; such
// rows keep their order. Texts that agree in more than their first 35 bytes are compared in full.
// Extra memory: 12 bytes a row (the order and one key per row).
#include <cstdint>
#include <vector>

#include "spreadsheet/api/services/sort_service.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class Sheet;

// Entry i: the range row (counted from the range's first row) that goes to position i. The
// criteria's columns must lie inside the range.
std::vector<std::uint32_t> orderRowsByKeys(const Sheet& sheet, const CellRange& range,
                                           const std::vector<SortCriteria>& criteria);

}  // namespace tablarium
