#pragma once
// A sheet that counts its changes implements ISheetRevision next to ISheet. The formula evaluator
// then keeps the values of the formula cells it computed at one revision and reuses them while
// the revision stays the same, so a grid showing a column of running totals computes each link
// once instead of once per cell shown.
#include <cstdint>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

class ISheetRevision {
 public:
  virtual ~ISheetRevision() = default;
  // Changes whenever anything a formula can read changes: a stored value or formula, or the
  // structure (rows and columns inserted, deleted or reordered). Cheap and thread-safe to read.
  virtual std::uint64_t revision() const = 0;
};

// A cell source whose values a cache can keep and check later, without being told of each
// change: what a formula computes holds only at the revision it was read at; a stored value holds
// until its storedRevision passes the revision it was read at.
class ICellRevisions : public ISheetRevision {
 public:
  // The value getCellValue gives; `computed` is set when a formula gave it.
  virtual CellValue readCellValue(const CellAddress& address, bool& computed) const = 0;
  // The revision of the last change that may have altered what is stored at the address (a
  // change of any cell of its column counts).
  virtual std::uint64_t storedRevision(const CellAddress& address) const = 0;
};

}  // namespace tablarium
