#pragma once
// Cell-level access as an editing front-end sees a cell. Only the state read is declared here,
// the one operation that the validation interface needs; the cell API adds its editing,
// navigation and merge operations after it.
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

// The cell and its value as the sheet shows it (formulas evaluated). The cell API extends the
// record with its display fields after these two.
struct CellState {
  CellAddress address;
  CellValue value;
};

class ICellAPI {
 public:
  virtual ~ICellAPI() = default;
  virtual CellState getCellState(const CellAddress& address) = 0;
};

}  // namespace tablarium
