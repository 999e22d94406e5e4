// Writing and clearing cells, and the notifications each write sends, in order: the store, then
// the conditional formatting, then the index manager (clearCell tells the index manager first).
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {

Result<void> Sheet::setCellValue(const CellAddress& address, const CellValue& value) {
  if (!isValidAddress(address)) {
    return Result<void>::err("Invalid cell address: row=" + std::to_string(address.row.asInt()) +
                             ", col=" + std::to_string(address.col.asInt()));
  }
  const CellValue old = getCellValue(address);
  const CellAddress physical = toPhysical(address);
  storage_->setCellValue(physical, value);
  if (old == value) return Result<void>::ok();
  cfManager_->onCellValueChanged(address, old, value);
  if (indexManager_ && autoIndexing_) notifyIndexOfChange(physical.col.value());
  return Result<void>::ok();
}

Result<void> Sheet::setCell(const CellAddress& address, const Cell& cell) {
  const CellValue old = getCellValue(address);
  const CellAddress physical = toPhysical(address);
  storage_->setCell(physical, cell.data.value, cell.style, CellMetadata{}, cell.data.formula);
  if (old == cell.data.value) return Result<void>::ok();
  cfManager_->onCellValueChanged(address, old, cell.data.value);
  if (indexManager_) notifyIndexOfChange(physical.col.value());
  return Result<void>::ok();
}

Result<void> Sheet::clearCell(const CellAddress& address) {
  const CellValue old = getCellValue(address);
  const CellAddress physical = toPhysical(address);
  storage_->removeCell(physical);
  if (indexManager_) notifyIndexOfChange(physical.col.value());
  if (!old.isEmpty()) cfManager_->onCellValueChanged(address, old, CellValue());
  return Result<void>::ok();
}

// Only stored records can hold a value, so only they are read and removed: a range of whole
// columns costs what it stores, not what it spans.
Result<void> Sheet::clearRange(const CellRange& range) {
  std::vector<CellAddress> stored;
  forEachStoredIn(range, [&](const CellAddress& logical, const CellAddress&) {
    stored.push_back(logical);
    return true;
  });
  bool anyValue = false;
  for (const CellAddress& address : stored) anyValue = anyValue || !getCellValue(address).isEmpty();
  for (const CellAddress& address : stored) storage_->removeCell(toPhysical(address));
  if (anyValue) cfManager_->onRangeModified(range);
  return Result<void>::ok();
}

void Sheet::putCell(const CellAddress& address, const Cell& cell) {
  const CellValue old = getCellValue(address);
  storage_->setCell(toPhysical(address), cell.data.value, cell.style, CellMetadata{},
                    cell.data.formula);
  if (old != cell.data.value) cfManager_->onCellValueChanged(address, old, cell.data.value);
}

void Sheet::removeCell(const CellAddress& address) {
  const CellValue old = getCellValue(address);
  storage_->removeCell(toPhysical(address));
  if (!old.isEmpty()) cfManager_->onCellValueChanged(address, old, CellValue());
}

void Sheet::removeRangeCells(const CellRange& range) {
  std::vector<CellAddress> filled;
  forEachStoredIn(range, [&](const CellAddress&, const CellAddress& physical) {
    const std::optional<OptimizedCell> record = storage_->tryGetCell(physical);
    if (record && !record->isEmpty()) filled.push_back(physical);
    return true;
  });
  for (const CellAddress& physical : filled) storage_->removeCell(physical);
  if (!filled.empty()) cfManager_->onRangeModified(range);
}

void Sheet::clearAll() {
  storage_->clear();
  pendingChangedCells_.clear();
  if (indexManager_) indexManager_->clearAll();
}

// Rewriting the whole cell would drop the style of an empty cell (a record with neither value nor
// formula is not kept) and the cell's metadata; the store changes the style alone.
void Sheet::setCellStyle(const CellAddress& address, const CellStyle& style) {
  storage_->setCellStyle(toPhysical(address), style);
}

void Sheet::setCellFormula(const CellAddress& address, std::string_view formula) {
  const CellValue old = getCellValue(address);
  Cell cell = getCellWithCache(address);
  cell.setFormula(formula);
  putCell(address, cell);
  const CellValue now = getCellValue(address);
  if (now != old) cfManager_->onCellValueChanged(address, old, now);
}

void Sheet::compactStorage() {
  cellPool_->compact();
}

void Sheet::copyRecordTo(const CellAddress& target, const std::optional<OptimizedCell>& record) {
  if (!record) {
    clearCell(target);
    return;
  }
  const CellValue old = getCellValue(target);
  const CellAddress physical = toPhysical(target);
  storage_->setCell(physical, record->value, cellPool_->getStyle(record->styleId),
                    cellPool_->getMetadata(record->metadataId),
                    cellPool_->getFormula(record->formulaId));
  if (old == record->value) return;
  cfManager_->onCellValueChanged(target, old, record->value);
  if (indexManager_) notifyIndexOfChange(physical.col.value());
}

void Sheet::setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) {
  columnTypes_[column] = spec.getType();
  columnTypeManager_.setSpec(column, std::make_shared<ColumnTypeSpec>(spec));
  cfManager_->removeRulesForColumn(column);
}

}  // namespace tablarium
