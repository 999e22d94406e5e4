#include "spreadsheet/storage/sheet_index_upkeep.h"

#include <chrono>
#include <set>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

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

// Dates and times are indexed as numbers here; a column without a declared type lets the manager
// decide.
IndexTypeHint flushHint(const SheetIndexUpkeep::ColumnTypes& types, std::uint64_t column) {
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

SheetIndexUpkeep::SheetIndexUpkeep(const Sheet& sheet, const ColumnTypes& columnTypes)
    : sheet_(sheet),
      columnTypes_(columnTypes),
      manager_(std::make_shared<SheetIndexManagerAdapter>()),
      selfCell_(std::make_shared<std::atomic<const Sheet*>>(&sheet)) {
  handDataProvider();
}

SheetIndexUpkeep::~SheetIndexUpkeep() {
  detach();
}

void SheetIndexUpkeep::detach() noexcept {
  selfCell_->store(nullptr);
}

void SheetIndexUpkeep::handDataProvider() {
  auto* adapter = dynamic_cast<SheetIndexManagerAdapter*>(manager_.get());
  if (adapter == nullptr) return;
  adapter->setDataProvider([cell = selfCell_](std::uint64_t column) -> ColumnValues {
    const Sheet* sheet = cell->load();
    return sheet != nullptr ? sheet->getColumnDataForIndex(column) : ColumnValues{};
  });
}

void SheetIndexUpkeep::setIndexManager(std::shared_ptr<IIndexManager> manager) {
  manager_ = std::move(manager);
  handDataProvider();
  if (autoIndexing_) requestAllIndexes();
}

void SheetIndexUpkeep::setAutoIndexing(bool on) {
  autoIndexing_ = on;
  if (!on || !manager_) return;
  for (const auto& [column, type] : columnTypes_) {
    if (manager_->hasIndex(column)) continue;
    const ColumnValues values = sheet_.getColumnDataForIndex(column);
    if (!values.empty()) manager_->buildIndex(column, values, wholeSheetHint(type));
  }
}

void SheetIndexUpkeep::requestAllIndexes() {
  if (!manager_ || indexRequestActive_) return;
  indexRequestActive_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{indexRequestActive_};
  if (auto* adapter = dynamic_cast<SheetIndexManagerAdapter*>(manager_.get())) {
    adapter->beginBatch(columnTypes_.size());
  }
  for (const auto& [column, type] : columnTypes_) {
    const ColumnValues values = sheet_.getColumnDataForIndex(column);
    if (!values.empty()) manager_->buildIndex(column, values, wholeSheetHint(type));
  }
}

void SheetIndexUpkeep::columnChanged(std::uint64_t column) {
  manager_->markDirty(column);
  noteColumnChanged(column);
}

void SheetIndexUpkeep::columnMoved(std::uint64_t from, std::uint64_t to) {
  if (manager_) manager_->moveColumn(from, to);
}

void SheetIndexUpkeep::clearAll() {
  pendingChangedCells_.clear();
  if (manager_) manager_->clearAll();
}

// The first change of a column rebuilds its index at once; later ones on the 100th change since
// the last rebuild or on the first change 500 ms or more after it.
void SheetIndexUpkeep::noteColumnChanged(std::uint64_t column) {
  const std::uint64_t count = ++columnChangeCounts_[column];
  const platform::MonotonicTime now = platform::monotonicNow();
  const auto last = lastIndexRebuild_.find(column);
  const bool due =
      count > 99 || last == lastIndexRebuild_.end() ||
      std::chrono::duration_cast<std::chrono::milliseconds>(now - last->second).count() > 499;
  if (!due) return;
  rebuildColumn(column, kIndexHintDetect);
  columnChangeCounts_[column] = 0;
  lastIndexRebuild_[column] = now;
}

void SheetIndexUpkeep::rebuildColumn(std::uint64_t column, IndexTypeHint hint) {
  const ColumnValues values = sheet_.getColumnDataForIndex(column);
  if (values.empty()) return;
  manager_->buildIndex(column, values, hint);
  handDataProvider();
}

void SheetIndexUpkeep::processPendingIndexUpdates() {
  if (!manager_) return;
  if (columnChangeCounts_.empty()) {
    if (!indexRequestActive_) requestAllIndexes();
    return;
  }
  for (const auto& [column, count] : columnChangeCounts_) {
    if (count != 0) rebuildColumn(column, kIndexHintDetect);
  }
  columnChangeCounts_.clear();
}

void SheetIndexUpkeep::flushPendingColumns() {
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
    if (!manager_ || !manager_->hasIndex(column) || manager_->isRebuilding()) continue;
    const ColumnValues values = sheet_.getColumnDataForIndex(column);
    if (values.empty()) continue;
    manager_->buildIndex(column, values, flushHint(columnTypes_, column));
    ++rebuilt;
  }
  pendingChangedCells_.clear();
}

}  // namespace tablarium
