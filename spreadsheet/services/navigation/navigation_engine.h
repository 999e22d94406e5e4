#pragma once
// Where a sheet's data ends and where a move over the data stops: the used range and last cell,
// the nearest filled cell in a direction, the edge of a block of filled cells, the block around
// a cell and the sheet's corners. Keeps nothing but its cell source and changes nothing.
//
// Directions: 0 up, 1 down, 2 left, 3 right. navigate() takes its own codes: 0 down, 1 up,
// 2 right, 3 left.
//
// Walks stop before the sheet's row limit or column limit, or before the row (column) after the
// last stored one when the sheet stores data beyond its limit.
#include <cstdint>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/i_sheet.h"

namespace tablarium {

class NavigationEngine {
 public:
  enum Direction : int { Up = 0, Down = 1, Left = 2, Right = 3 };

  // The source may be null; it must outlive the engine.
  explicit NavigationEngine(const ICellStorage* source) noexcept : source_(source) {}
  virtual ~NavigationEngine() = default;

  // (last stored row, last stored column); A1 without a source or when the source fails.
  virtual CellAddress getLastCell() const;
  virtual CellAddress getFirstCell() const { return CellAddress(); }
  // The nearest filled cell beyond the address in the direction. With none: row 0 or column 0
  // going up or left, the last used row or column going down or right.
  virtual CellAddress jumpToDataEnd(const CellAddress& address, int direction) const;
  virtual CellAddress navigate(const CellAddress& address, int code) const;
  // The block of filled cells around the address; the address alone when it is empty.
  virtual CellRange getCurrentRegion(const CellAddress& address) const;
  // Inside a block: its last filled cell that way. On an empty cell, or on a block's last cell:
  // the far end of the next block, else the sheet's edge.
  virtual CellAddress jumpToBlockEdge(const CellAddress& address, int direction) const;
  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right of the used range.
  virtual CellAddress gotoCorner(int corner) const;
  // 0 without a source; a failure of the source is logged and gives 0.
  virtual std::uint64_t getLastUsedRow() const;
  virtual std::uint64_t getLastUsedColumn() const;
  // A1 to (last used row, last used column).
  virtual CellRange getUsedRange() const;

 private:
  struct Bounds {
    std::int64_t rows;     // first row a walk may not reach
    std::int64_t columns;  // first column a walk may not reach
  };
  Bounds walkBounds() const;
  bool isFilled(const CellAddress& address) const;
  bool hasValue(const CellAddress& address) const;

  const ICellStorage* source_;
};

}  // namespace tablarium
