#include "spreadsheet/services/indexing/builds/column_builds.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

std::uint64_t col64(std::int32_t column) {
  return static_cast<std::uint64_t>(column);
}

std::int32_t columnCount(const Sheet& sheet) {
  return static_cast<std::int32_t>(sheet.getDataBounds().end.col.value() + 1);
}

template <class F, class... Args>
void call(const F& f, Args... args) {
  if (f) f(args...);
}

}  // namespace

AsyncIndexManagerAdapter* indexAdapter(Sheet* sheet) {
  if (sheet == nullptr) return nullptr;
  return dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
}

std::int32_t columnTypeCode(const Sheet& sheet, std::int32_t column) {
  if (column < 0) return static_cast<std::int32_t>(CellType::Text);
  const std::shared_ptr<ColumnTypeSpec> spec = sheet.getColumnTypeSpec(col64(column));
  return spec ? static_cast<std::int32_t>(spec->getType())
              : static_cast<std::int32_t>(CellType::Text);
}

IndexFlags indexFlags(AsyncIndexManagerAdapter& index, std::int32_t column) {
  IndexFlags f;
  const std::uint64_t c = col64(column);
  f.hmt = index.hasHMTIndex(c);
  index.getAsyncManager().withIndexes([&](const IndexManager& m) {
    f.art = m.textIndexes().count(c) != 0;
    f.range = m.rangeIndexes().count(c) != 0;
    f.boolean = m.boolIndexes().count(c) != 0;
  });
  return f;
}

void removeAllKinds(AsyncIndexManagerAdapter& index, std::int32_t column) {
  AsyncIndexManager& m = index.getAsyncManager();
  m.removeIndexOfKind(col64(column), IndexManager::kKindRange);
  m.removeIndexOfKind(col64(column), IndexManager::kKindText);
  m.removeIndexOfKind(col64(column), IndexManager::kKindBoolean);
  index.removeHMTIndex(col64(column));
}

void removeKind(AsyncIndexManagerAdapter& index, std::int32_t column, std::int32_t kind) {
  AsyncIndexManager& m = index.getAsyncManager();
  if (kind == 0) {
    m.removeIndexOfKind(col64(column), IndexManager::kKindText);
  } else if (kind == 1) {
    index.removeHMTIndex(col64(column));
  } else if (kind == 2) {
    m.removeIndexOfKind(col64(column), IndexManager::kKindBoolean);
  } else if (kind == 3) {
    m.removeIndexOfKind(col64(column), IndexManager::kKindRange);
  }
}

void buildWholeColumn(AsyncIndexManagerAdapter& index, const Sheet& sheet, std::int32_t column,
                      std::int32_t type) {
  const ColumnValues values = sheet.getColumnDataForIndex(col64(column));
  index.getAsyncManager().buildIndex(col64(column), values, type);
}

bool buildWholeColumnHmt(AsyncIndexManagerAdapter& index, const Sheet& sheet, std::int32_t column) {
  AsyncIndexManager& m = index.getAsyncManager();
  if (m.getIndexType(col64(column)) != kIndexTypeText) return false;
  const ColumnValues values = sheet.getColumnDataForIndex(col64(column));
  // Hits are sheet rows: the values start at the first data row. A column without texts yet
  // gets an empty index, which its writes mark.
  return m.buildHMTIndexUnlocked(col64(column), values, sheet.getFirstDataRow()) ||
         m.buildEmptyHMTIndex(col64(column));
}

namespace {
// The data bounds' columns, as many as a 32-bit column number reaches.
std::int32_t boundedColumnCount(const Sheet& sheet) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(
      sheet.getDataBounds().end.col.value() + 1,
      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
}
}  // namespace

std::int32_t buildTypedColumns(Sheet& sheet, bool withHmt) {
  AsyncIndexManagerAdapter* index = indexAdapter(&sheet);
  if (index == nullptr) return 0;
  const std::int32_t columns = boundedColumnCount(sheet);
  std::int32_t built = 0;
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::uint64_t col = col64(c);
    if (!sheet.getColumnTypeManager().hasSpec(col)) continue;
    index->getAsyncManager().buildIndexEx(col, sheet.getColumnDataForIndex(col),
                                          columnTypeCode(sheet, c), withHmt);
    ++built;
  }
  return built;
}

std::int32_t buildTextColumnsHmt(Sheet& sheet, IIndexManager& index) {
  const std::int32_t columns = boundedColumnCount(sheet);
  std::int32_t built = 0;
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::uint64_t col = col64(c);
    if (!sheet.getColumnTypeManager().hasSpec(col) ||
        columnTypeCode(sheet, c) != static_cast<std::int32_t>(CellType::Text))
      continue;
    // Hits are sheet rows: the values start at the first data row.
    AsyncIndexManager* background = index.backgroundManager();
    if (background != nullptr ? background->buildHMTIndexUnlocked(
                                    col, sheet.getColumnDataForIndex(col), sheet.getFirstDataRow())
                              : index.buildHMTIndex(col, sheet.getColumnDataForIndex(col)))
      ++built;
  }
  return built;
}

BuildTarget followColumn(Sheet* sheet, std::int32_t column) {
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr || column < 0) return nullptr;
  return index->getAsyncManager().followColumn(col64(column));
}

std::optional<std::int32_t> targetColumn(Sheet* sheet, const BuildTarget& target) {
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr || !target) return std::nullopt;
  const std::optional<std::uint64_t> c = index->getAsyncManager().columnNow(*target);
  if (!c) return std::nullopt;
  return static_cast<std::int32_t>(*c);
}

bool targetDeleted(Sheet* sheet, const BuildTarget& target) {
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  return index != nullptr && target && target->manager == &index->getAsyncManager() &&
         !index->getAsyncManager().columnNow(*target);
}

std::optional<ColumnValues> copyColumnInSteps(IndexHolds& holds, FollowedColumn& target,
                                              bool& changed) {
  changed = false;
  const Sheet* first = nullptr;
  std::uint64_t c = 0;
  std::uint64_t firstRow = 0;
  std::uint64_t nextRow = 0;
  std::uint64_t revision = 0;
  ColumnValues out;
  std::optional<std::optional<ColumnValues>> result;
  while (!result) {
    holds.underRead([&](Sheet* sheet) {
      AsyncIndexManagerAdapter* index = indexAdapter(sheet);
      const std::optional<std::uint64_t> now =
          index != nullptr ? index->getAsyncManager().columnNow(target) : std::nullopt;
      if (!now || (first != nullptr && sheet != first)) {
        result.emplace(std::nullopt);
        return;
      }
      if (first == nullptr || *now != c) {
        // The column's data is elsewhere now: what was copied stays right, but the revisions
        // cannot tell a move from an edit, so the copy starts over where the column is.
        first = sheet;
        c = *now;
        firstRow = nextRow = sheet->getFirstDataRow();
        revision = sheet->columnRevision(c);
        changed = false;
        out.clear();
        index->getAsyncManager().restartCopy(target);
      } else if (sheet->columnRevision(c) != revision || sheet->getFirstDataRow() != firstRow) {
        // Starting over could go on for ever under steady edits; the caller marks the column.
        changed = true;
        if (sheet->getFirstDataRow() != firstRow) {
          firstRow = nextRow = sheet->getFirstDataRow();
          out.clear();
        }
        revision = sheet->columnRevision(c);
      }
      const auto [lastRow, lastColumn] = sheet->storedCells().bounds();
      if (c > lastColumn || firstRow > lastRow) {
        result.emplace(ColumnValues{});
        return;
      }
      if (nextRow <= lastRow) {
        const std::uint64_t to = std::min(lastRow, nextRow + kCopyRowsPerHold - 1);
        ColumnValues part = sheet->getColumnDataForIndex(c, nextRow, to);
        out.resize(static_cast<std::size_t>(nextRow - firstRow));
        out.insert(out.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
        nextRow = to + 1;
      }
      if (nextRow > lastRow) {
        out.resize(static_cast<std::size_t>(lastRow - firstRow + 1));
        result.emplace(std::move(out));
      }
    });
  }
  return std::move(*result);
}

CopyBuildEnd buildFromCopy(IndexHolds& holds, const FollowedColumn& target,
                           const ColumnValues& values, std::int32_t type, bool changed) {
  CopyBuildEnd end = CopyBuildEnd::Built;
  holds.underBuild([&](Sheet* sheet) {
    if (sheet == nullptr || !sheet->getIndexManager()) {
      end = CopyBuildEnd::NoManager;
      return;
    }
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (index == nullptr) {
      end = CopyBuildEnd::WrongManager;
      return;
    }
    if (!index->getAsyncManager().buildIndex(target, values, type, changed))
      end = CopyBuildEnd::Gone;
  });
  return end;
}

FuzzyBuildEnd buildHmtInSteps(IndexHolds& holds, const BuildTarget& target,
                              const std::function<void()>& copying,
                              const std::function<void()>& copied) {
  bool gather = false;
  holds.underRead(
      [&](Sheet* sheet) { gather = sheet != nullptr && sheet->getIndexManager() != nullptr; });
  if (!gather || !target) return FuzzyBuildEnd::NoManager;
  call(copying);
  bool changed = false;
  const std::optional<ColumnValues> values = copyColumnInSteps(holds, *target, changed);
  if (!values) return FuzzyBuildEnd::Gone;
  // Hits are sheet rows: the copied values start at the first data row.
  std::uint64_t offset = 0;
  holds.underRead([&](Sheet* sheet) {
    if (sheet != nullptr) offset = sheet->getFirstDataRow();
  });
  call(copied);
  FuzzyBuildEnd end = FuzzyBuildEnd::NoManager;
  holds.underBuild([&](Sheet* sheet) {
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (index == nullptr) return;
    // Writes during the copy were marked after its start, so the fuzzy index counts as written
    // since.
    const std::optional<bool> built =
        index->getAsyncManager().buildHMTIndexUnlocked(*target, *values, offset);
    end = !built ? FuzzyBuildEnd::Gone : *built ? FuzzyBuildEnd::Built : FuzzyBuildEnd::NotText;
  });
  return end;
}

CopyBuildEnd buildArtInSteps(IndexHolds& holds, const BuildTarget& target) {
  if (!target) return CopyBuildEnd::NoManager;
  bool changed = false;
  const std::optional<ColumnValues> values = copyColumnInSteps(holds, *target, changed);
  if (!values) return CopyBuildEnd::Gone;
  return buildFromCopy(holds, *target, *values, 1, changed);
}

CopyBuildEnd rebuildColumn(IndexHolds& holds, const BuildTarget& target, std::int32_t kind,
                           bool all) {
  if (!target) return CopyBuildEnd::NoManager;
  bool changed = false;
  const std::optional<ColumnValues> values = copyColumnInSteps(holds, *target, changed);
  if (!values) return CopyBuildEnd::Gone;
  // Types follow their columns as the target does.
  std::optional<std::int32_t> type;
  holds.underRead([&](Sheet* sheet) {
    if (const std::optional<std::int32_t> column = targetColumn(sheet, target))
      type = columnTypeCode(*sheet, *column);
  });
  if (!type) return CopyBuildEnd::Gone;
  CopyBuildEnd end = CopyBuildEnd::NoManager;
  holds.underBuild([&](Sheet* sheet) {
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (index == nullptr) return;
    end = CopyBuildEnd::Gone;
    index->getAsyncManager().withColumnNow(*target, [&](std::uint64_t column) {
      end = CopyBuildEnd::Built;
      if (all) {
        removeAllKinds(*index, static_cast<std::int32_t>(column));
      } else {
        removeKind(*index, static_cast<std::int32_t>(column), kind);
      }
      AsyncIndexManager& m = index->getAsyncManager();
      m.buildIndexEx(column, *values, *type, true, false);
      if (changed) m.markDirty(column);
    });
  });
  return end;
}

namespace {
// Every column from `from` to `to` (exclusive) of the sheet, followed from this hold on: a build
// of many columns meets each column wherever inserts, deletes and moves put it meanwhile.
void followColumns(Sheet* sheet, std::int32_t from, std::int32_t to,
                   std::vector<BuildTarget>& targets) {
  for (std::int32_t c = from; c < to; ++c) targets.push_back(followColumn(sheet, c));
}
}  // namespace

namespace {
// The build of a typed column from a copy, counted into `outcome` when built; a failure is
// logged with `c`, where the column was last seen, and left for the caller to count.
CopyBuildEnd buildCounted(IndexHolds& holds, const BuildTarget& target, std::int32_t type,
                          std::int32_t c, AllColumnsOutcome& outcome) {
  try {
    bool changed = false;
    const std::optional<ColumnValues> values = copyColumnInSteps(holds, *target, changed);
    const CopyBuildEnd end =
        values ? buildFromCopy(holds, *target, *values, type, changed) : CopyBuildEnd::Gone;
    if (end == CopyBuildEnd::Built) {
      ++outcome.successful;
    } else if (end != CopyBuildEnd::Gone) {
      TBL_LOG("[AsyncIndex] ", "Index manager not available for column ", c);
    }
    return end;
  } catch (const std::exception& e) {
    TBL_LOG("[AsyncIndex] ", "Column ", c, " failed: ", e.what());
    return CopyBuildEnd::NoManager;
  }
}

// Whether the target's column waits for or undergoes a background build, which will index it.
bool builtInBackground(Sheet* sheet, const BuildTarget& target) {
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  const std::optional<std::int32_t> at = targetColumn(sheet, target);
  return index != nullptr && at && index->getAsyncManager().isColumnRebuilding(col64(*at));
}

// Waits, until cancelled, while the target's column has a background build under way; whether
// there was one and the column has its index after it. A column still marked while the manager
// has had no task queued or running for a second has no build coming: the wait ends there, and
// the caller builds it.
bool awaitBackgroundBuild(IndexHolds& holds, const BuildTarget& target,
                          const std::function<bool()>& cancelled) {
  constexpr int kIdleLooks = 100;
  int idleLooks = 0;
  for (bool waited = false;; waited = true) {
    bool building = false;
    bool indexed = false;
    bool idle = false;
    holds.underRead([&](Sheet* sheet) {
      building = builtInBackground(sheet, target);
      const std::optional<std::int32_t> at = targetColumn(sheet, target);
      AsyncIndexManagerAdapter* index = indexAdapter(sheet);
      indexed = at && index != nullptr && index->getAsyncManager().hasIndex(col64(*at));
      // A build under way means there is a manager.
      idle = building && index->getAsyncManager().waitUntilIdle(std::chrono::milliseconds(0));
    });
    if (!building) return waited && indexed;
    if (cancelled()) return false;
    idleLooks = idle ? idleLooks + 1 : 0;
    if (idleLooks >= kIdleLooks) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The status batch of a build of every column, which builds its columns itself, so nothing else
// ends the batch: begun under the hold that counts the columns and finished on every way out, on
// the manager it was begun on while that is still the table's.
class AllColumnsBatch {
 public:
  explicit AllColumnsBatch(IndexHolds& holds) : holds_(holds) {}
  ~AllColumnsBatch() { finish(true); }
  AllColumnsBatch(const AllColumnsBatch&) = delete;
  AllColumnsBatch& operator=(const AllColumnsBatch&) = delete;

  // Under the caller's reader hold.
  void begin(Sheet& sheet, std::int32_t columns) {
    AsyncIndexManagerAdapter* index = indexAdapter(&sheet);
    if (index == nullptr) return;
    manager_ = sheet.getIndexManager();
    batch_ = index->getAsyncManager().beginBatch(static_cast<std::uint64_t>(columns));
  }

  void finish(bool cancelled) noexcept {
    const std::uint64_t batch = std::exchange(batch_, 0);
    if (batch == 0) return;
    try {
      holds_.underRead([&](Sheet* sheet) {
        if (sheet == nullptr) return;
        // The same manager, not one that came at its address after it went.
        const std::shared_ptr<IIndexManager>& now = sheet->getIndexManager();
        if (!now || now.owner_before(manager_) || manager_.owner_before(now)) return;
        if (AsyncIndexManagerAdapter* index = indexAdapter(sheet))
          index->getAsyncManager().finishBatch(batch, cancelled);
      });
    } catch (...) {
      // The status stays as the last column left it; the builds are not affected.
    }
  }

 private:
  IndexHolds& holds_;
  std::weak_ptr<IIndexManager> manager_;
  std::uint64_t batch_ = 0;
};
}  // namespace

AllColumnsOutcome buildAllColumns(IndexHolds& holds, const ColumnsProgress& progress) {
  AllColumnsOutcome outcome;
  // Columns whose build failed, where they were then, and to be built again.
  std::vector<std::int32_t> failed;
  std::vector<BuildTarget> retry;
  const std::function<bool()> cancelled = [&] {
    return progress.cancelled && progress.cancelled();
  };
  std::int32_t columns = 0;
  std::vector<BuildTarget> targets;
  // Columns left to the background build under way when their turn came.
  std::vector<BuildTarget> deferred;
  bool found = false;
  AllColumnsBatch batch(holds);
  holds.underRead([&](Sheet* sheet) {
    if (sheet == nullptr) return;
    found = true;
    columns = columnCount(*sheet);
    call(progress.columnsKnown, columns);
    batch.begin(*sheet, columns);
    followColumns(sheet, 0, columns, targets);
  });
  if (!found) {
    outcome.end = AllColumnsOutcome::End::NoSheet;
    return outcome;
  }
  for (std::int32_t k = 0; k < columns; ++k) {
    if (cancelled()) {
      outcome.end = AllColumnsOutcome::End::Cancelled;
      return outcome;
    }
    const BuildTarget target = targets[static_cast<std::size_t>(k)];
    std::optional<std::int32_t> type;
    std::int32_t c = k;
    bool gone = false;
    bool background = false;
    holds.underRead([&](Sheet* sheet) {
      if (sheet == nullptr) {
        gone = true;
        return;
      }
      const std::int32_t now = columnCount(*sheet);
      if (now > columns) {
        followColumns(sheet, columns, now, targets);
        columns = now;
        call(progress.columnsKnown, columns);
        if (AsyncIndexManagerAdapter* index = indexAdapter(sheet))
          index->getManager().adjustTotalColumns(static_cast<std::uint64_t>(columns));
      }
      // A column deleted meanwhile is skipped.
      const std::optional<std::int32_t> at = targetColumn(sheet, target);
      if (!at) return;
      c = *at;
      if (sheet->getColumnTypeManager().hasSpec(col64(c))) type = columnTypeCode(*sheet, c);
      background = builtInBackground(sheet, target);
    });
    if (gone) break;
    if (!type) {
      ++outcome.skipped;
    } else if (background) {
      deferred.push_back(target);
    } else {
      const CopyBuildEnd end = buildCounted(holds, target, *type, c, outcome);
      if (end == CopyBuildEnd::Gone) ++outcome.skipped;
      if (end != CopyBuildEnd::Built && end != CopyBuildEnd::Gone) {
        failed.push_back(c);
        retry.push_back(target);
      }
    }
    call(progress.columnDone, k + 1, columns);
  }
  if (cancelled()) {
    outcome.end = AllColumnsOutcome::End::Cancelled;
    return outcome;
  }
  // Columns that failed above or are still without their index (one a background build left
  // without, one put back by an undone delete) are built where they are now, once each.
  std::vector<std::pair<BuildTarget, std::int32_t>> missed;
  bool adapter = false;
  holds.underRead([&](Sheet* sheet) {
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (index == nullptr) return;
    adapter = true;
    AsyncIndexManager& manager = index->getAsyncManager();
    // A column that failed above may still have its earlier index.
    std::vector<std::int32_t> again;
    for (const BuildTarget& target : retry) {
      if (const std::optional<std::int32_t> at = targetColumn(sheet, target)) again.push_back(*at);
    }
    const std::int32_t now = columnCount(*sheet);
    for (std::int32_t c = 0; c < now; ++c) {
      const bool retried = std::find(again.begin(), again.end(), c) != again.end();
      if (sheet->getColumnTypeManager().hasSpec(col64(c)) &&
          (retried || !manager.hasIndex(col64(c))))
        missed.emplace_back(followColumn(sheet, c), columnTypeCode(*sheet, c));
    }
    // Those indexed by their background build meanwhile are done; the others are missed.
    for (const BuildTarget& target : deferred) {
      const std::optional<std::int32_t> at = targetColumn(sheet, target);
      if (at && manager.hasIndex(col64(*at))) ++outcome.successful;
    }
  });
  if (!adapter) {
    outcome.failed = static_cast<int>(failed.size());
    outcome.failedColumns = std::move(failed);
    return outcome;
  }
  for (const auto& one : missed) {
    const BuildTarget& target = one.first;
    const std::int32_t type = one.second;
    // A column whose background build is under way is not built twice.
    if (awaitBackgroundBuild(holds, target, cancelled)) {
      ++outcome.successful;
      continue;
    }
    if (cancelled()) {
      outcome.end = AllColumnsOutcome::End::Cancelled;
      return outcome;
    }
    std::int32_t c = -1;
    holds.underRead([&](Sheet* sheet) { c = targetColumn(sheet, target).value_or(-1); });
    const CopyBuildEnd end = buildCounted(holds, target, type, c, outcome);
    if (end != CopyBuildEnd::Built && end != CopyBuildEnd::Gone) outcome.failedColumns.push_back(c);
  }
  outcome.failed = static_cast<int>(outcome.failedColumns.size());
  batch.finish(false);
  return outcome;
}

bool rebuildAllColumns(IndexHolds& holds, const ColumnsProgress& progress) {
  std::int32_t columns = -1;
  std::vector<BuildTarget> targets;
  holds.underRead([&](Sheet* sheet) {
    if (indexAdapter(sheet) == nullptr) return;
    columns = static_cast<std::int32_t>(sheet->getUsedRange().end.col.value() + 1);
    followColumns(sheet, 0, columns, targets);
  });
  if (columns < 0) return false;
  call(progress.columnsKnown, columns);
  for (std::int32_t c = 0; c < columns; ++c) {
    call(progress.columnStarted, c);
    rebuildColumn(holds, targets[static_cast<std::size_t>(c)], -1, true);
    call(progress.columnDone, c + 1, columns);
  }
  return true;
}

}  // namespace tablarium
