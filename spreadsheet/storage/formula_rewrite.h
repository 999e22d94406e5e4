#pragma once
// The formula texts a structure change rewrote, kept so that its undo can put each one back
// exactly as it was: rewriting references back and forth does not give the same text (a range
// that lost its edge row to a deletion grows again on the wrong side when the row comes back).
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

struct FormulaRewrite {
  // The cell after the change: where it is stored for a row or column insert or delete, where
  // it shows for a column move.
  CellAddress address;
  std::string before;
  std::string after;
};

using FormulaRewrites = std::vector<FormulaRewrite>;

}  // namespace tablarium
