#pragma once
// The sheet seen as an ICellStorage: the cell source the sheet hands its navigation and
// validation engines. Every call goes to the sheet operation of the same meaning, unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/i_sheet_revision.h"

namespace tablarium {

class Sheet;

class SheetDataSourceAdapter final : public ICellStorage, public ICellRevisions {
 public:
  // The sheet owns the adapter. Without a sheet, getAllCells answers with an empty map and every
  // other call fails with "The data source has no sheet".
  explicit SheetDataSourceAdapter(Sheet* sheet) noexcept : sheet_(sheet) {}

  CellValue getCellValue(const CellAddress& address) const override;
  Cell getCell(const CellAddress& address) const override;
  CellRange getUsedRange() const override;
  bool hasValue(const CellAddress& address) const override;
  Result<void> setCellValue(const CellAddress& address, const CellValue& value) override;
  Result<void> setCell(const CellAddress& address, const Cell& cell) override;
  Result<void> clearCell(const CellAddress& address) override;
  Result<void> clearRange(const CellRange& range) override;
  std::string getName() const override;
  Result<void> setName(std::string_view name) override;
  std::int64_t getId() const override;
  bool isValidAddress(const CellAddress& address) const override;
  std::uint64_t getMaxRows() const override;
  std::uint64_t getMaxColumns() const override;
  bool isMerged(const CellAddress& address) const override;
  CellRange getMergedRange(const CellAddress& address) const override;
  CellAddress getMergeOrigin(const CellAddress& address) const override;

  std::unordered_map<CellAddress, Cell> getAllCells() const override;
  Cell getCellAt(const CellAddress& address) const override;
  void putCell(const CellAddress& address, const Cell& cell) override;
  std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const override;

  // 0 without a sheet.
  std::uint64_t revision() const override;
  CellValue readCellValue(const CellAddress& address, bool& computed) const override;
  std::uint64_t storedRevision(const CellAddress& address) const override;

 private:
  Sheet& sheet() const;

  Sheet* sheet_;
};

}  // namespace tablarium
