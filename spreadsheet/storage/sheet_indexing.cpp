// What the sheet tells its column-index manager: the column-data delegate, the rebuild throttle
// after edits, and the requests that index every typed column. Columns here are physical.
#include <chrono>
#include <set>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// The kind hint of a typed column when the whole sheet is indexed.
IndexTypeHint wholeSheetHint(CellType type) {
  switch (type) {
    case CellType::Text:
      return kIndexHintText;
    case CellType::Number:
      return kIndexHintNumeric;
    case CellType::Boolean:
      return kIndexHintBoolean;
    default:
      return 0;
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
  const platform::MonotonicTime now = platform::monotonicNow();
  const auto last = lastIndexRebuild_.find(physicalColumn);
  const bool due =
      count > 99 || last == lastIndexRebuild_.end() ||
      std::chrono::duration_cast<std::chrono::milliseconds>(now - last->second).count() > 499;
  if (!due) return;
  rebuildColumnIndex(physicalColumn, kIndexHintDetect);
  columnChangeCounts_[physicalColumn] = 0;
  lastIndexRebuild_[physicalColumn] = now;
}

void Sheet::rebuildColumnIndex(std::uint64_t physicalColumn, IndexTypeHint hint) {
  const ColumnValues values = getColumnDataForIndex(physicalColumn);
  if (values.empty()) return;
  indexManager_->buildIndex(physicalColumn, values, hint);
  handDataProvider();
}

void Sheet::processPendingIndexUpdates() {
  if (!indexManager_) return;
  if (columnChangeCounts_.empty()) {
    if (!indexRequestActive_) requestAllIndexes();
    return;
  }
  for (const auto& [column, count] : columnChangeCounts_) {
    if (count != 0) rebuildColumnIndex(column, kIndexHintDetect);
  }
  columnChangeCounts_.clear();
}

namespace {

// Dates and times are indexed as numbers here; a column without a declared type lets the manager
// decide.
IndexTypeHint flushHint(const std::map<std::uint64_t, CellType>& types, std::uint64_t column) {
  const auto it = types.find(column);
  if (it == types.end()) return kIndexHintDetect;
  switch (it->second) {
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      return kIndexHintNumeric;
    default:
      return wholeSheetHint(it->second);
  }
}

}  // namespace

void Sheet::flushPendingColumns() {
  if (pendingChangedCells_.empty()) return;
  std::set<std::uint64_t> columns;
  for (const CellAddress& a : pendingChangedCells_) columns.insert(a.col.value());
  std::size_t rebuilt = 0;
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    if (rebuilt == 5) {
      // The columns not reached stay pending for the next flush; those visited are done, so a
      // burst of changes to many columns is worked off five columns at a time.
      const std::set<std::uint64_t> rest(it, columns.end());
      std::erase_if(pendingChangedCells_,
                    [&](const CellAddress& a) { return rest.count(a.col.value()) == 0; });
      return;
    }
    const std::uint64_t column = *it;
    if (!indexManager_ || !indexManager_->hasIndex(column) || indexManager_->isRebuilding())
      continue;
    const ColumnValues values = getColumnDataForIndex(column);
    if (values.empty()) continue;
    indexManager_->buildIndex(column, values, flushHint(columnTypes_, column));
    ++rebuilt;
  }
  pendingChangedCells_.clear();
}

}  // namespace tablarium
