#pragma once
// The view of a worksheet that the rest of the engine reads and writes cells through, and its
// extension with whole-cell access that the navigation and validation engines take as their
// cell source. Addresses are logical; reads are const.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/result.h"

namespace tablarium {

class ISheet {
 public:
  virtual ~ISheet() = default;

  // The value shown at the address, formulas evaluated.
  virtual CellValue getCellValue(const CellAddress& address) const = 0;
  // The stored cell (value, style, formula text), or the empty cell.
  virtual Cell getCell(const CellAddress& address) const = 0;
  virtual CellRange getUsedRange() const = 0;
  // A stored cell with a value or a formula.
  virtual bool hasValue(const CellAddress& address) const = 0;
  virtual Result<void> setCellValue(const CellAddress& address, const CellValue& value) = 0;
  virtual Result<void> setCell(const CellAddress& address, const Cell& cell) = 0;
  virtual Result<void> clearCell(const CellAddress& address) = 0;
  virtual Result<void> clearRange(const CellRange& range) = 0;
  virtual std::string getName() const = 0;
  virtual Result<void> setName(std::string_view name) = 0;
  virtual std::int64_t getId() const = 0;
  virtual bool isValidAddress(const CellAddress& address) const = 0;
  virtual std::uint64_t getMaxRows() const = 0;
  virtual std::uint64_t getMaxColumns() const = 0;
  // Whether a merged region covers the address.
  virtual bool isMerged(const CellAddress& address) const = 0;
  // The covering region's range, else the one-cell range of the address.
  virtual CellRange getMergedRange(const CellAddress& address) const = 0;
  // The covering region's top-left address, else the address itself.
  virtual CellAddress getMergeOrigin(const CellAddress& address) const = 0;
};

class ICellStorage : public ISheet {
 public:
  // Every stored non-empty cell.
  virtual std::unordered_map<CellAddress, Cell> getAllCells() const = 0;
  virtual Cell getCellAt(const CellAddress& address) const = 0;
  virtual void putCell(const CellAddress& address, const Cell& cell) = 0;
  // (last stored row, last stored column), physical.
  virtual std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const = 0;
};

}  // namespace tablarium
