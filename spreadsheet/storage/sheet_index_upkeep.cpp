#include "spreadsheet/storage/sheet_index_upkeep.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {
namespace {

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
      return indexHintFor(it->second);
  }
}

}  // namespace

SheetIndexUpkeep::SheetIndexUpkeep(const Sheet& sheet, const ColumnTypes& columnTypes)
    : sheet_(sheet),
      columnTypes_(columnTypes),
      manager_(std::make_shared<SheetIndexManagerAdapter>()),
      selfCell_(std::make_shared<std::atomic<const Sheet*>>(&sheet)),
      copies_(std::make_shared<Copies>()) {
  copies_->sheet = &sheet;
  copies_->manager = manager_.get();
  handDataProvider();
}

SheetIndexUpkeep::~SheetIndexUpkeep() {
  detach();
}

// A copier step runs under the mutex with the sheet attached, so none reads the sheet or its
// manager once this returns. A copier held up inside the read access is waited for a while only:
// a close must not hang on it, and the owner's access finds its table gone by itself.
void SheetIndexUpkeep::detach() noexcept {
  selfCell_->store(nullptr);
  std::unique_lock<std::mutex> lock(copies_->mutex);
  copies_->sheet = nullptr;
  copies_->manager = nullptr;
  copies_->columns.clear();
  copies_->idle.wait_for(lock, kDetachWait, [this] { return copies_->inAccess == 0; });
  copies_->access = nullptr;
}

void SheetIndexUpkeep::setReadAccess(ReadAccess access) {
  std::unique_lock<std::mutex> lock(copies_->mutex);
  copies_->access = std::move(access);
  driveCopies(lock);
}

bool SheetIndexUpkeep::hasReadAccess() const {
  std::lock_guard<std::mutex> lock(copies_->mutex);
  return static_cast<bool>(copies_->access);
}

std::size_t SheetIndexUpkeep::copiesInProgress() const {
  std::lock_guard<std::mutex> lock(copies_->mutex);
  return copies_->columns.size();
}

bool SheetIndexUpkeep::stepCopies(Copies& copies, std::uint64_t rows) {
  const Sheet& sheet = *copies.sheet;
  while (rows != 0 && !copies.columns.empty()) {
    const auto it = copies.columns.begin();
    const std::uint64_t column = it->first;
    if (!it->second.step(sheet, column, rows)) continue;
    // Finished: the copy is handed over.
    const std::uint64_t firstRow = it->second.firstRow;
    const std::optional<ColumnCopy::Kept> kept = it->second.kept;
    ColumnValues values = std::move(it->second.values);
    copies.columns.erase(it);
    if (copies.manager == nullptr) continue;
    AsyncIndexManager* background = copies.manager->backgroundManager();
    if (kept && background != nullptr) {
      // An emptied column gets its indexes back too, as they were before it went.
      background->restoreInBackground(column, std::move(values), kept->type, kept->fuzzy, firstRow);
      continue;
    }
    if (values.empty()) continue;
    copies.manager->rebuildInBackground(column, std::move(values), kIndexHintDetect, firstRow);
  }
  return !copies.columns.empty();
}

void SheetIndexUpkeep::runCopies(const std::shared_ptr<Copies>& copies) {
  for (;;) {
    ReadAccess access;
    {
      std::lock_guard<std::mutex> lock(copies->mutex);
      if (copies->sheet == nullptr || !copies->access) {
        copies->runnerQueued = false;
        return;
      }
      access = copies->access;
      ++copies->inAccess;
    }
    bool more = false;
    bool read = false;
    try {
      read = access([&] {
        std::lock_guard<std::mutex> lock(copies->mutex);
        if (copies->sheet == nullptr) return;
        more = stepCopies(*copies, kRowsPerStep);
        // Decided under the same hold that saw no work left, so a later write queues a runner.
        if (!more) copies->runnerQueued = false;
      });
    } catch (...) {
      read = false;
    }
    std::lock_guard<std::mutex> lock(copies->mutex);
    --copies->inAccess;
    copies->idle.notify_all();
    if (!read || copies->sheet == nullptr) {
      copies->runnerQueued = false;
      return;
    }
    if (!more) return;
  }
}

// With a read access the pool copies; without one the writer copies one bounded step.
bool SheetIndexUpkeep::driveCopies(std::unique_lock<std::mutex>& lock) {
  Copies& c = *copies_;
  if (c.sheet == nullptr || c.columns.empty()) return true;
  if (!c.access) {
    stepCopies(c, kRowsPerStep);
    return true;
  }
  if (c.runnerQueued) return true;
  AsyncIndexManager* background = c.manager->backgroundManager();
  if (background == nullptr) {
    stepCopies(c, kRowsPerStep);
    return true;
  }
  c.runnerQueued = true;
  lock.unlock();
  const bool queued = background->submitUpkeep([copies = copies_] { runCopies(copies); });
  lock.lock();
  // A stopped pool takes no work: the columns stay dirty, so searches read the cells.
  if (!queued) c.runnerQueued = false;
  return queued;
}

void SheetIndexUpkeep::startCopy(std::uint64_t column) {
  std::unique_lock<std::mutex> lock(copies_->mutex);
  // A copy under way is kept current by the patches, so it already covers this change.
  copies_->columns.try_emplace(column);
  driveCopies(lock);
}

void SheetIndexUpkeep::handDataProvider() {
  if (!manager_) return;
  manager_->setDataProvider([cell = selfCell_](std::uint64_t column) -> ColumnValues {
    const Sheet* sheet = cell->load();
    return sheet != nullptr ? sheet->getColumnDataForIndex(column) : ColumnValues{};
  });
}

void SheetIndexUpkeep::setIndexManager(std::shared_ptr<IIndexManager> manager) {
  manager_ = std::move(manager);
  {
    std::lock_guard<std::mutex> lock(copies_->mutex);
    copies_->manager = manager_.get();
  }
  handDataProvider();
  if (autoIndexing_) requestAllIndexes();
}

void SheetIndexUpkeep::setAutoIndexing(bool on) {
  setAutoIndexing(on, [this](const MissingIndexes& missing) {
    for (const auto& [column, hint] : missing) {
      const ColumnValues values = sheet_.getColumnDataForIndex(column);
      if (!values.empty()) manager_->buildIndex(column, values, hint);
    }
  });
}

void SheetIndexUpkeep::setAutoIndexing(bool on,
                                       const std::function<void(const MissingIndexes&)>& build,
                                       WritesWhileOff writes) {
  autoIndexing_ = on;
  if (!on) offWrites_ = writes;
  if (!on || !manager_) return;
  MissingIndexes missing;
  for (const auto& [column, type] : columnTypes_)
    if (!manager_->hasIndex(column)) missing.emplace_back(column, indexHintFor(type));
  if (!missing.empty()) build(missing);
}

void SheetIndexUpkeep::requestAllIndexes() {
  if (!manager_ || indexRequestActive_) return;
  indexRequestActive_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{indexRequestActive_};
  manager_->beginBatch(columnTypes_.size());
  for (const auto& [column, type] : columnTypes_) {
    const ColumnValues values = sheet_.getColumnDataForIndex(column);
    if (!values.empty()) manager_->buildIndex(column, values, indexHintFor(type));
  }
}

void SheetIndexUpkeep::heard(const SheetChange& change) {
  if (!manager_) return;
  using Kind = SheetChange::Kind;
  switch (change.kind) {
    case Kind::Cells:
      if (!change.storedChanged || change.index == SheetChange::Index::None) return;
      change.forEachColumn([&](std::uint64_t column) {
        if (AsyncIndexManager* background = manager_->backgroundManager())
          background->noteCellsWritten(column);
        if (change.index == SheetChange::Index::Rebuild) {
          columnChanged(column, change.row);
        } else {
          manager_->markDirty(column);
          // A copy under way would miss the write, which no patch brings.
          std::lock_guard<std::mutex> lock(copies_->mutex);
          if (const auto it = copies_->columns.find(column); it != copies_->columns.end())
            it->second.restart();
        }
      });
      return;
    case Kind::Columns:
      // Inserted or deleted columns: the indexes follow their columns, whose cells are the same.
      if (change.columnShift) {
        columnsShifted(*change.columnShift);
        return;
      }
      [[fallthrough]];
    case Kind::Rows:
    case Kind::HeaderRow:
      // A fuzzy index alone is not rebuilt by the rule below, only built again on the pool: it is
      // marked so that lookups read the cells meanwhile.
      change.forEachColumn([&](std::uint64_t column) {
        if (!manager_->hasIndex(column) && manager_->hasHMTIndex(column))
          manager_->markDirty(column);
      });
      structureChanged(change.firstColumn);
      rebuildFuzzyIndexes();
      return;
    case Kind::ColumnOrder:
      return;  // indexes hold physical columns, which stayed where they were
    case Kind::Cleared:
      clearAll();
      return;
  }
}

// After rows changed places the fuzzy indexes, which hold sheet rows, are built again on the pool
// from copies taken now; until then the old ones answer, their hits confirmed on the cells.
void SheetIndexUpkeep::rebuildFuzzyIndexes() {
  AsyncIndexManager* background = manager_->backgroundManager();
  if (background == nullptr) return;
  std::vector<FuzzyColumnCopy> copies;
  AsyncIndexManager& manager = *background;
  const std::uint64_t lastColumn = sheet_.storedCells().bounds().second;
  for (std::uint64_t column = 0; column <= lastColumn; ++column) {
    if (!manager.hasHMTIndex(column)) continue;
    copies.push_back({column,
                      std::make_shared<const ColumnValues>(sheet_.getColumnDataForIndex(column)),
                      manager.takeFuzzyCopyStamp(), manager.dirtyCount(column)});
  }
  if (copies.empty()) return;
  manager.rebuildFuzzyIndexes(manager_, std::move(copies), sheet_.getFirstDataRow());
}

void SheetIndexUpkeep::columnChanged(std::uint64_t column, std::optional<std::uint64_t> row) {
  manager_->markDirty(column);
  {
    std::unique_lock<std::mutex> lock(copies_->mutex);
    const auto it = copies_->columns.find(column);
    if (it != copies_->columns.end()) {
      if (row) {
        it->second.patch(sheet_, column, *row);
      } else {
        it->second.restart();
      }
    }
    driveCopies(lock);
  }
  noteColumnChanged(column);
}

void SheetIndexUpkeep::structureChanged(std::uint64_t firstColumn) {
  if (!manager_) return;
  const std::uint64_t lastColumn = sheet_.storedCells().bounds().second;
  {
    // A copy under way may hold rows that moved; one of a column without an index yet, as an
    // undo's is, is reached by nothing below.
    std::lock_guard<std::mutex> lock(copies_->mutex);
    for (auto it = copies_->columns.lower_bound(firstColumn); it != copies_->columns.end(); ++it) {
      it->second.restart();
      // Other cells may stand there now: their index is of the kind they call for.
      if (it->second.kept) it->second.kept->type.reset();
    }
  }
  // Fuzzy indexes stay: the rebuild below rebuilds them too, and the interface, which rebuilds
  // them itself after a structure change, checks every hit against its cell meanwhile.
  for (std::uint64_t c = firstColumn; c <= lastColumn; ++c) {
    if (!manager_->hasIndex(c)) continue;
    // As after a sort: a rebuild only with auto-indexing on, the mark either way.
    if (autoIndexing_) {
      columnChanged(c);
    } else {
      manager_->markDirty(c);
    }
  }
}

void SheetIndexUpkeep::columnsShifted(const ColumnShift& shift) {
  if (manager_) manager_->shiftColumns(shift);
  shift.apply(columnChangeCounts_);
  shift.apply(lastIndexRebuild_);
  std::vector<CellAddress> pending;
  for (const CellAddress& a : pendingChangedCells_) {
    if (const std::optional<std::uint64_t> c = shift.map(a.col.value()))
      pending.emplace_back(a.row.value(), *c);
  }
  pendingChangedCells_ = std::move(pending);
  std::lock_guard<std::mutex> lock(copies_->mutex);
  shift.apply(copies_->columns);
  // What was copied belongs to the old numbers: each copy starts over.
  AsyncIndexManager* background = manager_ ? manager_->backgroundManager() : nullptr;
  for (auto& [column, copy] : copies_->columns) {
    copy.restart();
    // The shift voided the column's build state, which still waits for the copy.
    if (copy.kept && background != nullptr) background->beginRestore(column, copy.kept->fuzzy);
  }
}

std::vector<KeptColumnIndexes> SheetIndexUpkeep::indexesOf(std::uint64_t first,
                                                           std::uint64_t last) const {
  std::vector<KeptColumnIndexes> kept;
  if (!manager_ || first > last) return kept;
  AsyncIndexManager* background = manager_->backgroundManager();
  // An index outlives the cells of its column, so every column a sheet can show is looked at.
  const std::uint64_t end =
      std::min(last, std::max(sheet_.storedCells().bounds().second, Sheet::kMaxColumns - 1));
  std::map<std::uint64_t, ColumnCopy::Kept> pending;
  {
    std::lock_guard<std::mutex> lock(copies_->mutex);
    for (const auto& [column, copy] : copies_->columns)
      if (copy.kept && column >= first && column <= last) pending.emplace(column, *copy.kept);
  }
  for (std::uint64_t c = first; c <= end; ++c) {
    const bool fuzzy = manager_->hasHMTIndex(c);
    const bool written = !fuzzy && background != nullptr && background->writtenSinceHMTIndex(c);
    // Put back by an undo, its indexes not built again yet.
    if (const auto it = pending.find(c); it != pending.end() && !manager_->hasIndex(c)) {
      kept.push_back({c, it->second.type.value_or(0), it->second.fuzzy, false, written});
      continue;
    }
    if (!manager_->hasIndex(c)) {
      if (manager_->isDirty(c) || written) kept.push_back({c, 0, false, true, written});
      continue;
    }
    kept.push_back(
        {c, background != nullptr ? background->getIndexType(c) : 0, fuzzy, false, written});
  }
  return kept;
}

// Copied in steps on the pool and built there: a large column's indexes, the typo index above
// all, take long to build. Marked meanwhile, so that searches read its cells.
bool SheetIndexUpkeep::copyKept(const KeptColumnIndexes& k) {
  AsyncIndexManager* background = manager_->backgroundManager();
  if (background == nullptr) return false;
  std::unique_lock<std::mutex> lock(copies_->mutex);
  if (!copies_->access) return false;
  manager_->markDirty(k.column);
  background->beginRestore(k.column, k.fuzzy);
  ColumnCopy& copy = copies_->columns[k.column];
  copy.restart();
  copy.kept = ColumnCopy::Kept{k.type, k.fuzzy};
  if (driveCopies(lock)) return true;
  copies_->columns.erase(k.column);
  return false;
}

void SheetIndexUpkeep::restoreIndexes(const std::vector<KeptColumnIndexes>& kept) {
  if (!manager_) return;
  AsyncIndexManager* background = manager_->backgroundManager();
  for (const KeptColumnIndexes& k : kept) {
    if (k.markOnly) {
      // Marked without an index: its cells were written, which the typo search reads.
      manager_->markDirty(k.column);
      if (background != nullptr) background->noteCellsWritten(k.column);
      continue;
    }
    // Its text index alone does not bring the typo search back to the cells written since its
    // last typo index.
    if (k.writtenSinceFuzzy && background != nullptr) background->noteCellsWritten(k.column);
    if (copyKept(k)) continue;
    // An emptied column gets its indexes back too, as they were before it went.
    const ColumnValues values = sheet_.getColumnDataForIndex(k.column);
    if (background != nullptr) {
      background->buildIndex(k.column, values, k.type);
    } else if (!values.empty()) {
      manager_->buildIndex(k.column, values, flushHint(columnTypes_, k.column));
    }
    if (!k.fuzzy) continue;
    // Hits are sheet rows: the values start at the first data row. A column without texts gets
    // the empty typo index it had, which its writes reach.
    const bool texts = std::any_of(values.begin(), values.end(), [](const CellValue& v) {
      return v.getType() == CellType::Text && !v.textView().empty();
    });
    if (background != nullptr && texts) {
      background->buildHMTIndexUnlocked(k.column, values, sheet_.getFirstDataRow());
    } else if (background != nullptr) {
      background->buildEmptyHMTIndex(k.column);
    } else if (texts) {
      manager_->buildHMTIndex(k.column, values);
    }
  }
}

void SheetIndexUpkeep::clearAll() {
  pendingChangedCells_.clear();
  {
    std::lock_guard<std::mutex> lock(copies_->mutex);
    copies_->columns.clear();
  }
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
  startCopy(column);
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
