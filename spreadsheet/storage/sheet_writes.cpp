// Writing and clearing cells. Every single-cell write runs through write(): the store, then the
// conditional formatting, then the index manager (clearCell tells the index manager first).
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/services/data/formula_evaluator.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {
namespace {

// The file text of a number, date or time is kept beside the value, not in it: it does not change
// what the cell shows, so a write that differs from the stored value only there is no change.
bool sameValue(const CellValue& a, const CellValue& b) {
  const CellType type = a.getType();
  const bool textBeside = type == CellType::Number || type == CellType::Date ||
                          type == CellType::Time || type == CellType::DateTime;
  if (!textBeside || (a.rawText().empty() && b.rawText().empty())) return a == b;
  CellValue plainA = a;
  CellValue plainB = b;
  plainA.setRawText({});
  plainB.setRawText({});
  return plainA == plainB;
}

}  // namespace

template <class Store>
void Sheet::write(const CellAddress& logical, const CellValue& newValue, WriteRules rules,
                  Store&& store) {
  const CellValue old = getCellValue(logical);
  const CellAddress physical = toPhysical(logical);
  store(physical);
  columnWriteRevision_[physical.col.value()] = ++revision_;
  evaluator_->cellChanged(*this, logical, revision_ - 1, revision_);
  const bool notifyIndex = indexUpkeep_.hasIndexManager();
  if (rules.index == IndexNotice::Always && notifyIndex) {
    indexUpkeep_.columnChanged(physical.col.value(), physical.row.value());
  }
  const bool changed = rules.removal ? !old.isEmpty() : !sameValue(old, newValue);
  if (!changed) return;
  cfManager_->onCellValueChanged(logical, old, newValue);
  const bool indexOnChange =
      rules.index == IndexNotice::OnChange ||
      (rules.index == IndexNotice::OnChangeWhenAuto && indexUpkeep_.isAutoIndexing());
  if (indexOnChange && notifyIndex)
    indexUpkeep_.columnChanged(physical.col.value(), physical.row.value());
}

Result<void> Sheet::setCellValue(const CellAddress& address, const CellValue& value) {
  if (!isValidAddress(address)) {
    return Result<void>::err("Invalid cell address: row=" + std::to_string(address.row.asInt()) +
                             ", col=" + std::to_string(address.col.asInt()));
  }
  write(address, value, {IndexNotice::OnChangeWhenAuto, false},
        [&](const CellAddress& physical) { storage_->setCellValue(physical, value); });
  return Result<void>::ok();
}

Result<void> Sheet::setCell(const CellAddress& address, const Cell& cell) {
  write(address, cell.data.value, {IndexNotice::OnChange, false}, [&](const CellAddress& physical) {
    storage_->setCell(physical, cell.data.value, cell.style, CellMetadata{}, cell.data.formula);
  });
  return Result<void>::ok();
}

void Sheet::putCell(const CellAddress& address, const Cell& cell) {
  write(address, cell.data.value, {IndexNotice::None, false}, [&](const CellAddress& physical) {
    storage_->setCell(physical, cell.data.value, cell.style, CellMetadata{}, cell.data.formula);
  });
}

Result<void> Sheet::clearCell(const CellAddress& address) {
  write(address, CellValue(), {IndexNotice::Always, true},
        [&](const CellAddress& physical) { storage_->removeCell(physical); });
  return Result<void>::ok();
}

void Sheet::removeCell(const CellAddress& address) {
  write(address, CellValue(), {IndexNotice::None, true},
        [&](const CellAddress& physical) { storage_->removeCell(physical); });
}

void Sheet::copyRecordTo(const CellAddress& target, const std::optional<OptimizedCell>& record) {
  if (!record) {
    clearCell(target);
    return;
  }
  write(target, record->value, {IndexNotice::OnChange, false}, [&](const CellAddress& physical) {
    storage_->setCell(physical, record->value, cellPool_->getStyle(record->styleId),
                      cellPool_->getMetadata(record->metadataId),
                      cellPool_->getFormula(record->formulaId));
  });
}

// Only stored records can hold a value, so only they are read and removed: a range of whole
// columns costs what it stores, not what it spans.
Result<void> Sheet::clearRange(const CellRange& range) {
  const std::vector<CellAddress> stored = storedAddressesIn(range);
  bool anyValue = false;
  for (const CellAddress& address : stored) anyValue = anyValue || !getCellValue(address).isEmpty();
  for (const CellAddress& address : stored) storage_->removeCell(toPhysical(address));
  bumpIf(!stored.empty());
  if (anyValue) cfManager_->onRangeModified(range);
  return Result<void>::ok();
}

void Sheet::removeRangeCells(const CellRange& range) {
  std::vector<CellAddress> filled;
  forEachStoredIn(range, [&](const CellAddress&, const CellAddress& physical) {
    const std::optional<OptimizedCell> record = storage_->tryGetCell(physical);
    if (record && !record->isEmpty()) filled.push_back(physical);
    return true;
  });
  for (const CellAddress& physical : filled) storage_->removeCell(physical);
  bumpIf(!filled.empty());
  if (!filled.empty()) cfManager_->onRangeModified(range);
}

void Sheet::clearAll() {
  storage_->clear();
  bumpRevision();
  indexUpkeep_.clearAll();
}

// Rewriting the whole cell would drop the style of an empty cell (a record with neither value nor
// formula is not kept) and the cell's metadata; the store changes the style alone.
void Sheet::setCellStyle(const CellAddress& address, const CellStyle& style) {
  storage_->setCellStyle(toPhysical(address), style);
  bumpRevision();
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

}  // namespace tablarium
