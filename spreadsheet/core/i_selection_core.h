/*
 * Puts the active cell and the selection behind one abstract interface, so code that moves or
 * queries them needs no concrete class. The changing calls return nothing; a caller learns the
 * resulting state through the getters and isCellSelected.
 */
#pragma once
// The active cell and the one rectangular selection of a table.
#include <cstdint>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class ISelectionCore {
 public:
  virtual ~ISelectionCore() = default;
  virtual CellAddress getActiveCell() const = 0;
  virtual void setActiveCell(const CellAddress& address) = 0;
  virtual CellRange getSelection() const = 0;
  virtual void setSelection(const CellRange& range) = 0;
  virtual void selectAll() = 0;
  virtual void selectColumn(std::uint64_t column) = 0;
  virtual void selectRow(std::uint64_t row) = 0;
  virtual void extendSelection(const CellAddress& cell) = 0;
  virtual bool isCellSelected(const CellAddress& address) const = 0;
  virtual std::uint64_t getSelectedCellCount() const = 0;
  virtual void collapseSelection() = 0;
};

}  // namespace tablarium
