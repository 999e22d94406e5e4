#pragma once
// The formula texts a structure change rewrote, kept so that its undo can put each one back
// exactly as it was: rewriting references back and forth does not give the same text (a range
// that lost its edge row to a deletion grows again on the wrong side when the row comes back).
// The texts are named by their ids in the sheet's formula registry, which keeps every text it
// interned for the life of the sheet, so a change over many formulas keeps 16 bytes for each.
#include <cstdint>
#include <vector>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

struct FormulaRewrite {
  // The cell after the change: where it is stored for a row or column insert or delete, where
  // it shows for a column move.
  CellAddress address;
  std::uint32_t before = 0;  // formula ids
  std::uint32_t after = 0;
};

using FormulaRewrites = std::vector<FormulaRewrite>;

}  // namespace tablarium
