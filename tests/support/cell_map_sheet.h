#pragma once
// A test sheet over an ordered map of cells that counts its cell reads. The used range runs from
// A1 to the last stored row and column.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "spreadsheet/core/i_sheet.h"
#include "tests/support/sheet_stub.h"

namespace tablarium::testing {

template <class Interface = ISheet>
class CellMapSheet : public SheetStub<Interface> {
 public:
  using SheetStub<Interface>::SheetStub;

  std::uint64_t reads() const { return reads_.load(); }
  void resetReads() { reads_ = 0; }
  const std::map<CellAddress, Cell>& cells() const { return cells_; }

  CellValue getCellValue(const CellAddress& a) const override { return getCell(a).getValue(); }
  Cell getCell(const CellAddress& a) const override {
    ++reads_;
    const auto it = cells_.find(a);
    return it == cells_.end() ? Cell() : it->second;
  }
  CellRange getUsedRange() const override {
    std::int32_t row = 0, col = 0;
    for (const auto& [a, c] : cells_) {
      row = std::max(row, a.row.asInt());
      col = std::max(col, a.col.asInt());
    }
    return CellRange(CellAddress(0, 0), CellAddress(row, col));
  }
  bool hasValue(const CellAddress& a) const override { return cells_.contains(a); }
  Result<void> setCellValue(const CellAddress& a, const CellValue& v) override {
    cells_[a] = Cell(v);
    return Result<void>::ok();
  }
  Result<void> setCell(const CellAddress& a, const Cell& c) override {
    cells_[a] = c;
    return Result<void>::ok();
  }
  Result<void> clearCell(const CellAddress& a) override {
    cells_.erase(a);
    return Result<void>::ok();
  }

 protected:
  std::map<CellAddress, Cell> cells_;  // ordered by row, then column
  mutable std::atomic<std::uint64_t> reads_{0};
};

}  // namespace tablarium::testing
