#include "spreadsheet/services/indexing/builds/column_builds.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>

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

void buildWholeColumnHmt(AsyncIndexManagerAdapter& index, const Sheet& sheet, std::int32_t column) {
  const ColumnValues values = sheet.getColumnDataForIndex(col64(column));
  // A column not indexed as text is skipped by the index manager, without an error. Hits are
  // sheet rows: the values start at the first data row.
  index.getAsyncManager().buildHMTIndexUnlocked(col64(column), values, sheet.getFirstDataRow());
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

std::optional<ColumnValues> copyColumnInSteps(IndexHolds& holds, std::int32_t column,
                                              bool& changed) {
  changed = false;
  if (column < 0) return std::nullopt;
  const std::uint64_t c = col64(column);
  const Sheet* first = nullptr;
  std::uint64_t firstRow = 0;
  std::uint64_t nextRow = 0;
  std::uint64_t revision = 0;
  ColumnValues out;
  std::optional<std::optional<ColumnValues>> result;
  while (!result) {
    holds.underRead([&](Sheet* sheet) {
      if (sheet == nullptr || (first != nullptr && sheet != first)) {
        result.emplace(std::nullopt);
        return;
      }
      if (first == nullptr) {
        first = sheet;
        firstRow = nextRow = sheet->getFirstDataRow();
        revision = sheet->columnRevision(c);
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

CopyBuildEnd buildFromCopy(IndexHolds& holds, std::int32_t column, const ColumnValues& values,
                           std::int32_t type, bool changed) {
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
    index->getAsyncManager().buildIndex(col64(column), values, type);
    if (changed) index->markDirty(col64(column));
  });
  return end;
}

std::optional<bool> buildHmtInSteps(IndexHolds& holds, std::int32_t column,
                                    const std::function<void()>& copying,
                                    const std::function<void()>& copied) {
  bool gather = false;
  holds.underRead(
      [&](Sheet* sheet) { gather = sheet != nullptr && sheet->getIndexManager() != nullptr; });
  if (!gather) return std::nullopt;
  call(copying);
  bool changed = false;
  const std::optional<ColumnValues> values = copyColumnInSteps(holds, column, changed);
  std::optional<std::uint64_t> offset;
  holds.underRead([&](Sheet* sheet) {
    // Hits are sheet rows: the copied values start at the first data row.
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (values && index != nullptr && index->getAsyncManager().getIndexType(col64(column)) == 1)
      offset = sheet->getFirstDataRow();
  });
  if (!values) return std::nullopt;
  call(copied);
  bool built = false;
  holds.underBuild([&](Sheet* sheet) {
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (index == nullptr) return;
    // A column not indexed as text is skipped and still counts as done.
    if (offset) index->getAsyncManager().buildHMTIndexUnlocked(col64(column), *values, *offset);
    // Hits of a fuzzy index built from a copy that moved under edits are checked against the
    // cells while the column is dirty.
    if (offset && changed) index->markDirty(col64(column));
    built = true;
  });
  return built;
}

void buildArtInSteps(IndexHolds& holds, std::int32_t column) {
  bool changed = false;
  const std::optional<ColumnValues> values = copyColumnInSteps(holds, column, changed);
  if (values) buildFromCopy(holds, column, *values, 1, changed);
}

void rebuildColumn(IndexHolds& holds, std::int32_t column, std::int32_t kind, bool all) {
  std::optional<std::int32_t> type;
  holds.underRead([&](Sheet* sheet) {
    if (sheet != nullptr) type = columnTypeCode(*sheet, column);
  });
  if (!type) return;
  bool changed = false;
  const std::optional<ColumnValues> values = copyColumnInSteps(holds, column, changed);
  if (!values) return;
  holds.underBuild([&](Sheet* sheet) {
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    if (index == nullptr) return;
    if (all) {
      removeAllKinds(*index, column);
    } else {
      removeKind(*index, column, kind);
    }
    AsyncIndexManager& m = index->getAsyncManager();
    m.buildIndex(col64(column), *values, *type);
    if (changed) m.markDirty(col64(column));
  });
}

AllColumnsOutcome buildAllColumns(IndexHolds& holds, const ColumnsProgress& progress) {
  AllColumnsOutcome outcome;
  const auto cancelled = [&] { return progress.cancelled && progress.cancelled(); };
  std::int32_t columns = 0;
  bool found = false;
  holds.underRead([&](Sheet* sheet) {
    if (sheet == nullptr) return;
    found = true;
    columns = columnCount(*sheet);
    call(progress.columnsKnown, columns);
    if (AsyncIndexManagerAdapter* index = indexAdapter(sheet))
      index->beginBatch(static_cast<std::uint64_t>(columns));
  });
  if (!found) {
    outcome.end = AllColumnsOutcome::End::NoSheet;
    return outcome;
  }
  for (std::int32_t c = 0; c < columns; ++c) {
    if (cancelled()) {
      outcome.end = AllColumnsOutcome::End::Cancelled;
      return outcome;
    }
    std::optional<std::int32_t> type;
    bool gone = false;
    holds.underRead([&](Sheet* sheet) {
      if (sheet == nullptr) {
        gone = true;
        return;
      }
      const std::int32_t now = columnCount(*sheet);
      if (now > columns) {
        columns = now;
        call(progress.columnsKnown, columns);
        if (AsyncIndexManagerAdapter* index = indexAdapter(sheet))
          index->getManager().adjustTotalColumns(static_cast<std::uint64_t>(columns));
      }
      if (sheet->getColumnTypeManager().hasSpec(col64(c))) type = columnTypeCode(*sheet, c);
    });
    if (gone) break;
    if (!type) {
      ++outcome.skipped;
    } else {
      bool changed = false;
      const std::optional<ColumnValues> values = copyColumnInSteps(holds, c, changed);
      if (!values) break;
      try {
        if (buildFromCopy(holds, c, *values, *type, changed) == CopyBuildEnd::Built) {
          ++outcome.successful;
        } else {
          ++outcome.failed;
          TBL_LOG("[AsyncIndex] ", "Index manager not available for column ", c);
        }
      } catch (const std::exception& e) {
        ++outcome.failed;
        TBL_LOG("[AsyncIndex] ", "Column ", c, " failed: ", e.what());
      }
    }
    call(progress.columnDone, c + 1, columns);
  }
  return outcome;
}

bool rebuildAllColumns(IndexHolds& holds, const ColumnsProgress& progress) {
  std::int32_t columns = -1;
  holds.underRead([&](Sheet* sheet) {
    if (indexAdapter(sheet) != nullptr)
      columns = static_cast<std::int32_t>(sheet->getUsedRange().end.col.value() + 1);
  });
  if (columns < 0) return false;
  call(progress.columnsKnown, columns);
  for (std::int32_t c = 0; c < columns; ++c) {
    call(progress.columnStarted, c);
    rebuildColumn(holds, c, -1, true);
    call(progress.columnDone, c + 1, columns);
  }
  return true;
}

}  // namespace tablarium
