// Writing and clearing cells. Every single-cell write runs through write(): the store, the
// formula evaluator, then one change notice to the listeners.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "spreadsheet/services/data/formula_evaluator.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"
#include "spreadsheet/storage/table_bounds.h"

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
  storedCell();
  columnWriteRevision_[physical.col.value()] = ++revision_;
  evaluator_->cellChanged(*this, logical, revision_ - 1, revision_);
  const bool changed = rules.removal ? !old.isEmpty() : !sameValue(old, newValue);
  const bool rebuild =
      rules.index == IndexNotice::Always ||
      (changed &&
       (rules.index == IndexNotice::OnChange ||
        (rules.index == IndexNotice::OnChangeWhenAuto && indexUpkeep_.isAutoIndexing())));
  // Off, the write still leaves the index behind the cells: searches must not answer from it.
  const bool mark = !rebuild && changed && rules.index == IndexNotice::OnChangeWhenAuto &&
                    indexUpkeep_.marksWritesOnly();
  SheetChange change;
  change.area = CellRange(logical, logical);
  change.firstColumn = change.lastColumn = physical.col.value();
  change.row = physical.row.value();
  change.index = rebuild ? SheetChange::Index::Rebuild
                 : mark  ? SheetChange::Index::Mark
                         : SheetChange::Index::None;
  change.valuesChanged = changed;
  change.before = &old;
  change.after = &newValue;
  report(change);
}

Result<void> Sheet::setCellValue(const CellAddress& address, const CellValue& value) {
  return writeValue(address, value, /*checkTable=*/true, /*replaceFormula=*/false);
}

Result<void> Sheet::enterCellValue(const CellAddress& address, const CellValue& value) {
  return writeValue(address, value, /*checkTable=*/true, /*replaceFormula=*/true);
}

Result<void> Sheet::placeCellValue(const CellAddress& address, const CellValue& value) {
  return writeValue(address, value, /*checkTable=*/false, /*replaceFormula=*/false);
}

Result<void> Sheet::writeValue(const CellAddress& address, const CellValue& value, bool checkTable,
                               bool replaceFormula) {
  if (!isValidAddress(address)) {
    return Result<void>::err("Invalid cell address: row=" + std::to_string(address.row.asInt()) +
                             ", col=" + std::to_string(address.col.asInt()));
  }
  if (checkTable) {
    Result<void> inside = checkInsideTable(*this, address);
    if (!inside) return inside;
  }
  write(address, value, {IndexNotice::OnChangeWhenAuto, false},
        [&](const CellAddress& physical) { storeValue(physical, value, replaceFormula); });
  return Result<void>::ok();
}

void Sheet::storeValue(const CellAddress& physical, const CellValue& value, bool replaceFormula) {
  // The store keeps the record's formula under a new value; an entered value takes its place.
  storage_->setCellValue(physical, value);
  if (!replaceFormula) return;
  const std::optional<OptimizedCell> record = storage_->tryGetCell(physical);
  if (record && record->formulaId != 0) storeFormulaText(physical, *record, {});
}

void Sheet::storeCell(const CellAddress& physical, const Cell& cell) {
  storage_->setCell(physical, cell.data.value, cell.style, CellMetadata{}, cell.data.formula);
}

Result<void> Sheet::setCell(const CellAddress& address, const Cell& cell) {
  Result<void> inside = checkInsideTable(*this, address);
  if (!inside) return inside;
  writeCell(address, cell);
  return Result<void>::ok();
}

void Sheet::writeCell(const CellAddress& address, const Cell& cell) {
  write(address, cell.data.value, {IndexNotice::OnChange, false},
        [&](const CellAddress& physical) { storeCell(physical, cell); });
}

void Sheet::putCell(const CellAddress& address, const Cell& cell) {
  write(address, cell.data.value, {IndexNotice::None, false},
        [&](const CellAddress& physical) { storeCell(physical, cell); });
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
  std::set<std::uint64_t> columns;  // physical
  for (const CellAddress& address : stored) {
    const CellAddress physical = toPhysical(address);
    storage_->removeCell(physical);
    columns.insert(physical.col.value());
    storedCell();
  }
  if (!bumpIf(!stored.empty())) return Result<void>::ok();
  const std::vector<std::uint64_t> changed(columns.begin(), columns.end());
  SheetChange change = rangeChange(range);
  change.columns = &changed;
  change.valuesChanged = anyValue;
  report(change);
  return Result<void>::ok();
}

void Sheet::removeRangeCells(const CellRange& range) {
  std::vector<CellAddress> filled;
  forEachStoredIn(range, [&](const CellAddress&, const CellAddress& physical) {
    const std::optional<OptimizedCell> record = storage_->tryGetCell(physical);
    if (record && !record->isEmpty()) filled.push_back(physical);
    return true;
  });
  std::set<std::uint64_t> columns;
  for (const CellAddress& physical : filled) {
    storage_->removeCell(physical);
    columns.insert(physical.col.value());
  }
  if (!bumpIf(!filled.empty())) return;
  const std::vector<std::uint64_t> changed(columns.begin(), columns.end());
  SheetChange change = rangeChange(range);
  change.columns = &changed;
  change.valuesChanged = true;
  report(change);
}

void Sheet::clearAll() {
  storage_->clear();
  bumpRevision();
  SheetChange change;
  change.kind = SheetChange::Kind::Cleared;
  report(change);
}

// Rewriting the whole cell would drop the style of an empty cell (a record with neither value nor
// formula is not kept) and the cell's metadata; the store changes the style alone.
void Sheet::setCellStyle(const CellAddress& address, const CellStyle& style) {
  storage_->setCellStyle(toPhysical(address), style);
  bumpRevision();
  SheetChange change = rangeChange(CellRange(address, address));
  change.storedChanged = false;
  report(change);
}

void Sheet::setCellFormula(const CellAddress& address, std::string_view formula) {
  requireInsideTable(*this, address);
  placeCellFormula(address, formula);
}

void Sheet::placeCellFormula(const CellAddress& address, std::string_view formula) {
  const CellValue old = getCellValue(address);
  Cell cell = getCellWithCache(address);
  cell.setFormula(formula);
  putCell(address, cell);
  const CellValue now = getCellValue(address);
  if (now == old) return;
  // The write above compared stored values; the value shown is what the formatting reads.
  SheetChange change = rangeChange(CellRange(address, address));
  change.valuesChanged = true;
  change.before = &old;
  change.after = &now;
  report(change);
}

void Sheet::compactStorage() {
  cellPool_->compact();
}

// ---- many cells as one change -------------------------------------------------------------------

// Each write steps the revision as a bulk change does, so that a formula read later in the batch
// is evaluated afresh rather than answered from values computed before it.
void Sheet::CellBatch::wrote(std::uint64_t physicalColumn, bool changed) {
  sheet_.bumpRevision();
  wrote_ = true;
  if (!changed) return;
  valuesChanged_ = true;
  columns_.insert(physicalColumn);
}

void Sheet::CellBatch::enterValue(const CellAddress& logical, const CellValue& value) {
  const bool changed = !sameValue(sheet_.getCellValue(logical), value);
  const CellAddress physical = sheet_.toPhysical(logical);
  sheet_.storeValue(physical, value, true);
  wrote(physical.col.value(), changed);
  sheet_.storedCell();
}

void Sheet::CellBatch::setCell(const CellAddress& logical, const Cell& cell) {
  const bool changed = !sameValue(sheet_.getCellValue(logical), cell.data.value);
  const CellAddress physical = sheet_.toPhysical(logical);
  sheet_.storeCell(physical, cell);
  everyChange_ = true;
  wrote(physical.col.value(), changed);
  sheet_.storedCell();
}

void Sheet::CellBatch::setStyle(const CellAddress& logical, const CellStyle& style) {
  const CellAddress physical = sheet_.toPhysical(logical);
  sheet_.storage_->setCellStyle(physical, style);
  wrote(physical.col.value(), false);
}

void Sheet::CellBatch::clear(const CellAddress& logical) {
  const bool shown = !sheet_.getCellValue(logical).isEmpty();
  const CellAddress physical = sheet_.toPhysical(logical);
  const bool removed = sheet_.storage_->removeCell(physical);
  everyChange_ = true;
  wrote(physical.col.value(), shown || removed);
  sheet_.storedCell();
}

void Sheet::CellBatch::finish() {
  if (finished_ || !wrote_) return;
  finished_ = true;
  SheetChange change = sheet_.rangeChange(area_);
  const std::vector<std::uint64_t> columns(columns_.begin(), columns_.end());
  change.columns = &columns;
  change.valuesChanged = valuesChanged_;
  change.storedChanged = !columns_.empty();
  const bool rebuild = everyChange_ || sheet_.indexUpkeep_.isAutoIndexing();
  change.index = rebuild                                 ? SheetChange::Index::Rebuild
                 : sheet_.indexUpkeep_.marksWritesOnly() ? SheetChange::Index::Mark
                                                         : SheetChange::Index::None;
  sheet_.report(change);
}

Sheet::CellBatch::~CellBatch() {
  // Cells stored before a failure are told all the same.
  try {
    finish();
  } catch (...) {
  }
}

}  // namespace tablarium
