// What the sheet tells its column-index manager: the column-data delegate, the rebuild throttle
// after edits, and the requests that index every typed column. Columns here are physical.
#include <chrono>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// The kind hint of a typed column when the whole sheet is indexed.
IndexTypeHint wholeSheetHint(CellType type) {
  switch (type) {
    case CellType::Text: return kIndexHintText;
    case CellType::Number: return kIndexHintNumeric;
    case CellType::Boolean: return kIndexHintBoolean;
    default: return 0;
  }
}

}  // namespace

// The columns the index manager names are physical, so they are read untranslated.
std::vector<CellValue> Sheet::getColumnDataForIndex(std::uint64_t physicalColumn) const {
  const auto [lastRow, lastCol] = storage_->getBounds();
  if (physicalColumn > lastCol) return {};
  return storage_->getColumnValues(physicalColumn, getFirstDataRow(), lastRow);
}

void Sheet::handDataProvider() {
  auto* adapter = dynamic_cast<SheetIndexManagerAdapter*>(indexManager_.get());
  if (adapter == nullptr) return;
  adapter->setDataProvider([cell = selfCell_](std::uint64_t column) -> ColumnValues {
    const Sheet* sheet = cell->load();
    return sheet != nullptr ? sheet->getColumnDataForIndex(column) : ColumnValues{};
  });
}

void Sheet::setIndexManager(std::shared_ptr<IIndexManager> manager) {
  indexManager_ = std::move(manager);
  handDataProvider();
  if (autoIndexing_) requestAllIndexes();
}

void Sheet::setAutoIndexing(bool on) {
  autoIndexing_ = on;
  if (!on || !indexManager_) return;
  for (const auto& [column, type] : columnTypes_) {
    if (indexManager_->hasIndex(column)) continue;
    const ColumnValues values = getColumnDataForIndex(column);
    if (!values.empty()) indexManager_->buildIndex(column, values, wholeSheetHint(type));
  }
}

void Sheet::requestAllIndexes() {
  if (!indexManager_ || indexRequestActive_) return;
  indexRequestActive_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{indexRequestActive_};
  if (auto* adapter = dynamic_cast<SheetIndexManagerAdapter*>(indexManager_.get())) {
    adapter->beginBatch(columnTypes_.size());
  }
  for (const auto& [column, type] : columnTypes_) {
    const ColumnValues values = getColumnDataForIndex(column);
    if (!values.empty()) indexManager_->buildIndex(column, values, wholeSheetHint(type));
  }
}

void Sheet::notifyIndexOfChange(std::uint64_t physicalColumn) {
  indexManager_->markDirty(physicalColumn);
  noteColumnChanged(physicalColumn);
}

// The first change of a column rebuilds its index at once; later ones on the 100th change since
// the last rebuild or on the first change 500 ms or more after it.
void Sheet::noteColumnChanged(std::uint64_t physicalColumn) {
  const std::uint64_t count = ++columnChangeCounts_[physicalColumn];
  const platform::WallTime now = platform::wallNow();
  const auto last = lastIndexRebuild_.find(physicalColumn);
  const bool due = count > 99 || last == lastIndexRebuild_.end() ||
                   std::chrono::duration_cast<std::chrono::milliseconds>(now - last->second).count() > 499;
  if (!due) return;
  const ColumnValues values = getColumnDataForIndex(physicalColumn);
  if (!values.empty()) {
    indexManager_->buildIndex(physicalColumn, values, kIndexHintDetect);
    handDataProvider();
  }
  columnChangeCounts_[physicalColumn] = 0;
  lastIndexRebuild_[physicalColumn] = now;
}

}  // namespace tablarium
