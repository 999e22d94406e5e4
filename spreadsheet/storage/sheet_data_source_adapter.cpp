/*
 * Presents a Sheet through the data source interface by forwarding each call to the sheet behind
 * sheet_, with arguments and results passed on unchanged. Nearly all calls go through sheet(),
 * which throws when there is no sheet. Only revision() and getAllCells() test the pointer
 * themselves and answer with a neutral value instead. No result is cached here, so what a caller
 * reads is what the sheet returns at that moment.
 */
#include "spreadsheet/storage/sheet_data_source_adapter.h"

#include <stdexcept>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

// Returns a non-const Sheet even from a const adapter, so the reading and the writing methods can
// share this one null check.
Sheet& SheetDataSourceAdapter::sheet() const {
  if (sheet_ == nullptr) throw InvalidOperationException("The data source has no sheet");
  return *sheet_;
}

CellValue SheetDataSourceAdapter::getCellValue(const CellAddress& address) const {
  return sheet().getCellValue(address);
}
std::uint64_t SheetDataSourceAdapter::revision() const {
  // Without a sheet this reports 0 instead of throwing, so a revision can be asked for before a
  // sheet is set.
  return sheet_ == nullptr ? 0 : sheet_->revision();
}
CellValue SheetDataSourceAdapter::readCellValue(const CellAddress& address, bool& computed) const {
  return sheet().readCellValue(address, computed);
}
std::uint64_t SheetDataSourceAdapter::storedRevision(const CellAddress& address) const {
  return sheet().storedRevision(address);
}
Cell SheetDataSourceAdapter::getCell(const CellAddress& address) const {
  return sheet().getCell(address);
}
CellRange SheetDataSourceAdapter::getUsedRange() const {
  return sheet().getUsedRange();
}
bool SheetDataSourceAdapter::hasValue(const CellAddress& address) const {
  return sheet().hasValue(address);
}

Result<void> SheetDataSourceAdapter::setCellValue(const CellAddress& address,
                                                  const CellValue& value) {
  // A failed write comes back as the sheet's own Result, but a missing sheet is thrown as an
  // exception, so callers of the writing methods can meet both.
  return sheet().setCellValue(address, value);
}
Result<void> SheetDataSourceAdapter::setCell(const CellAddress& address, const Cell& cell) {
  return sheet().setCell(address, cell);
}
Result<void> SheetDataSourceAdapter::clearCell(const CellAddress& address) {
  return sheet().clearCell(address);
}
Result<void> SheetDataSourceAdapter::clearRange(const CellRange& range) {
  return sheet().clearRange(range);
}

std::string SheetDataSourceAdapter::getName() const {
  return sheet().getName();
}
Result<void> SheetDataSourceAdapter::setName(std::string_view name) {
  return sheet().setName(name);
}
std::int64_t SheetDataSourceAdapter::getId() const {
  return sheet().getId();
}
bool SheetDataSourceAdapter::isValidAddress(const CellAddress& address) const {
  return sheet().isValidAddress(address);
}
std::uint64_t SheetDataSourceAdapter::getMaxRows() const {
  return sheet().getMaxRows();
}
std::uint64_t SheetDataSourceAdapter::getMaxColumns() const {
  return sheet().getMaxColumns();
}
bool SheetDataSourceAdapter::isMerged(const CellAddress& address) const {
  return sheet().isMerged(address);
}
CellRange SheetDataSourceAdapter::getMergedRange(const CellAddress& address) const {
  return sheet().getMergedRange(address);
}
CellAddress SheetDataSourceAdapter::getMergeOrigin(const CellAddress& address) const {
  return sheet().getMergeOrigin(address);
}

std::unordered_map<CellAddress, Cell> SheetDataSourceAdapter::getAllCells() const {
  // No sheet is treated as a sheet without cells, so the caller gets an empty map and no
  // exception.
  if (sheet_ == nullptr) return {};
  return sheet_->getAllCells();
}
Cell SheetDataSourceAdapter::getCellAt(const CellAddress& address) const {
  // Gives the same answer as getCell, since both end in Sheet::getCell.
  return sheet().getCell(address);
}
void SheetDataSourceAdapter::putCell(const CellAddress& address, const Cell& cell) {
  // Unlike setCell, this hands no Result back to the caller.
  sheet().putCell(address, cell);
}
std::pair<std::uint64_t, std::uint64_t> SheetDataSourceAdapter::getStorageExtent() const {
  return sheet().getStorageExtent();
}

}  // namespace tablarium
