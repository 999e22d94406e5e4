#pragma once
// The plain types every column index speaks. The same aliases as the index manager interface
// declares, repeated here so that the index classes stand without it.
#include <cstdint>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

using IndexRows = std::vector<std::uint64_t>;
using IndexBytes = std::vector<std::uint8_t>;
using ColumnValues = std::vector<CellValue>;

// Index column type codes: the column type spec's codes plus 0.
enum IndexColumnType : std::int32_t {
  kIndexTypeNone = 0,
  kIndexTypeText = 1,
  kIndexTypeNumber = 2,
  kIndexTypeBoolean = 3,
  kIndexTypeDate = 4,
  kIndexTypeTime = 5,
  kIndexTypeDateTime = 6,
};

}  // namespace tablarium
