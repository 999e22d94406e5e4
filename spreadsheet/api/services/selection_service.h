#pragma once
// Where the user is in one table: the active cell and one rectangular selection, bounded by the
// table's row and column limits. Keeps no sheet and never reads cells. Selections of several
// ranges belong to the sheet itself.
//
// The active cell and the selection are stored as given (even beyond the limits); the operations
// that clamp use the last row and column of the settings. No lock: one caller at a time.
#include <cstdint>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/i_selection_core.h"

namespace tablarium {

class SelectionService : public ISelectionCore {
 public:
  // Directions of the move operations.
  static constexpr std::int32_t kUp = 0;
  static constexpr std::int32_t kDown = 1;
  static constexpr std::int32_t kLeft = 2;
  static constexpr std::int32_t kRight = 3;

  // The settings may be null; they must outlive the service. Without them setActiveCell throws
  // and the limits are the sheet's own.
  explicit SelectionService(const TableSettings* settings);

  CellAddress getActiveCell() const override { return activeCell_; }
  // Throws "SelectionService.settings is null" without settings; the selection stays.
  void setActiveCell(const CellAddress& address) override;
  CellRange getSelection() const override { return selection_; }
  void setSelection(const CellRange& range) override { selection_ = range; }
  void selectAll() override;
  void selectColumn(std::uint64_t column) override;
  void selectRow(std::uint64_t row) override;
  // The rectangle spanned by the selection's start corner and the cell.
  void extendSelection(const CellAddress& cell) override;
  bool isCellSelected(const CellAddress& address) const override {
    return selection_.contains(address);
  }
  // In 64 bits: a whole-sheet selection counts 17,179,869,184 cells.
  std::uint64_t getSelectedCellCount() const override {
    return static_cast<std::uint64_t>(selection_.cellCount64());
  }
  void collapseSelection() override { selection_ = CellRange(activeCell_, activeCell_); }

  // The block of rows and columns around the active cell, clamped to the table.
  void selectAroundActiveCell(std::uint64_t rows, std::uint64_t columns);
  bool isRowFullySelected(std::uint64_t row) const;
  bool isColumnFullySelected(std::uint64_t column) const;
  bool isAllSelected() const;
  // Clamped at the table's edges; through setActiveCell.
  void moveActiveCell(std::int32_t direction, std::uint64_t steps);
  // Shifts the selection, keeping its size, only when it stays inside the table.
  void moveSelection(std::int32_t direction, std::uint64_t steps);

 private:
  std::uint64_t maxRows() const noexcept;
  std::uint64_t maxColumns() const noexcept;
  std::uint64_t lastRow() const noexcept { return maxRows() - 1; }
  std::uint64_t lastColumn() const noexcept { return maxColumns() - 1; }

  const TableSettings* settings_;
  CellAddress activeCell_;
  CellRange selection_;
};

}  // namespace tablarium
