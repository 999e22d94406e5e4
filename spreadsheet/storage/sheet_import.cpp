// The store path of a fresh import: rows written straight into the store when a per-cell write
// would do nothing beyond storing.
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {

bool Sheet::storeImportedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                              const PreparedRows& rows) {
  if (rows.ends.empty()) return true;
  // A per-cell write would read an empty old value at every target (nothing is stored at or
  // below firstRow), and the only ones it would tell of the new value ignore it: no rule to
  // format by, no index to keep up.
  if (storage_->getCellCount() != 0 && firstRow <= storage_->getBounds().first) return false;
  if (!cfManager_->getAllRules().empty()) return false;
  if (hasIndexManager() && isAutoIndexing()) return false;
  const std::uint64_t widest = rows.width;
  const std::uint64_t limit = static_cast<std::uint64_t>(kMaxIndex);
  if (firstRow > limit || rows.ends.size() - 1 > limit - firstRow) return false;
  if (widest != 0 && (firstColumn > limit || widest - 1 > limit - firstColumn)) return false;
  // Logical columns must be their physical ones.
  if (!columnOrder_.isIdentityOver(firstColumn, widest)) return false;
  // Rows added below stored ones are rows the columns' indexes have not seen.
  bool behindIndexes = false;
  if (storage_->getCellCount() != 0 && indexUpkeep_.marksWritesOnly() && hasIndexManager()) {
    const IIndexManager& manager = *getIndexManager();
    for (std::uint64_t c = firstColumn; c < firstColumn + rows.width && !behindIndexes; ++c)
      behindIndexes = manager.hasIndex(c) || manager.hasHMTIndex(c);
  }
  storage_->appendRows(static_cast<std::uint32_t>(firstRow),
                       static_cast<std::uint32_t>(firstColumn), rows);
  bumpRevision();
  if (widest != 0) {
    SheetChange change = rangeChange(
        CellRange(CellAddress(firstRow, firstColumn),
                  CellAddress(firstRow + rows.ends.size() - 1, firstColumn + widest - 1)));
    change.valuesChanged = true;
    change.index = behindIndexes ? SheetChange::Index::Mark : SheetChange::Index::None;
    report(change);
  }
  return true;
}

bool Sheet::beginBackgroundImport() {
  if (backgroundImport_ || storage_->getCellCount() != 0) return false;
  if (!cfManager_->getAllRules().empty()) return false;
  if (hasIndexManager() && isAutoIndexing()) return false;
  backgroundImport_ = std::make_unique<SparseStorage::BackgroundAppend>(*storage_);
  return true;
}

bool Sheet::storeImportedRowsInBackground(std::uint64_t firstRow, std::uint64_t firstColumn,
                                          std::shared_ptr<const PreparedRows> rows) {
  if (!backgroundImport_) return false;
  if (rows->ends.empty()) return true;
  const std::uint64_t widest = rows->width;
  const std::uint64_t limit = static_cast<std::uint64_t>(kMaxIndex);
  if (firstRow > limit || rows->ends.size() - 1 > limit - firstRow ||
      (widest != 0 && (firstColumn > limit || widest - 1 > limit - firstColumn)) ||
      !columnOrder_.isIdentityOver(firstColumn, widest)) {
    finishBackgroundImport();
    return false;
  }
  backgroundImport_->add(static_cast<std::uint32_t>(firstRow),
                         static_cast<std::uint32_t>(firstColumn), std::move(rows));
  return true;
}

void Sheet::finishBackgroundImport() {
  if (!backgroundImport_) return;
  const std::unique_ptr<SparseStorage::BackgroundAppend> work = std::move(backgroundImport_);
  bumpRevision();
  work->finish();
  if (storage_->getCellCount() == 0) return;
  const auto [lastRow, lastColumn] = storage_->getBounds();
  SheetChange change = rangeChange(CellRange(CellAddress(0, 0), CellAddress(lastRow, lastColumn)));
  change.valuesChanged = true;
  change.index = SheetChange::Index::None;
  report(change);
}

std::optional<std::string> Sheet::getCellSourceText(const CellAddress& address) const {
  return storage_->getSourceText(toPhysical(address));
}

bool Sheet::hasSourceByteOrderMark() const {
  return storage_->hasSourceByteOrderMark();
}

void Sheet::setSourceByteOrderMark(bool on) {
  storage_->setSourceByteOrderMark(on);
}

}  // namespace tablarium
