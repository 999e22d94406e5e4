// Index builds on a worker thread. A worker copies the column a bounded number of rows per hold of
// the reader side, lets it go and builds under indexWriteLock: reads and edits go on while a
// column is copied and built, and two index workers of one handle never build at once. Callbacks
// run with no lock held.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "c_api/async_operation.h"
#include "c_api/column_index_work.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "platform/log.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

using IndexWriteHold = std::unique_lock<WriterPreferringLock>;

std::uint64_t col64(std::int32_t column) {
  return static_cast<std::uint64_t>(column);
}

std::int32_t columnCount(const Sheet& sheet) {
  return static_cast<std::int32_t>(sheet.getDataBounds().end.col.value() + 1);
}

void setPhase(AsyncOperation& op, std::int32_t to) {
  const std::int32_t from = op.phase.exchange(to);
  op.phaseStartMs.store(nowMs());
  notifyIndexingProgress(&op, from, to);
}

void complete(AsyncOperation& op, SS_Error result) {
  op.setResult(result);
}

// Creates the operation and starts `work` on it; failures before or at the start give
// `failCode` with `prefix` and the message.
SS_Error start(SpreadsheetWrapper* h, std::int32_t type, std::int32_t column, WorkerBody work,
               std::string_view prefix, SS_Error failCode, AsyncOperation** out) {
  try {
    auto* op = new AsyncOperation();
    op->operationType = type;
    op->column = column;
    op->currentColumn.store(column);
    return startOperation(h, op, std::move(work), prefix, failCode, out);
  } catch (const std::exception& e) {
    *out = nullptr;
    h->error.set(failCode, prefix, e.what());
    return failCode;
  }
}

// The column build: operation types 1, 7 and 8.
void columnBuild(AsyncOperation& op, std::int32_t column) {
  SpreadsheetWrapper* h = op.wrapper;
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  op.totalRows.store(1);
  if (op.isCancelled.load() != 0) return complete(op, SS_ERROR_OPERATION_FAILED);
  try {
    ColumnSnapshot snap;
    {
      ReadHold hold(h);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) return complete(op, fail(h, SS_ERROR_INTERNAL, "No active sheet"));
      if (column < 0 || !sheet->hasColumnTypeSpec(col64(column)))
        return complete(op, fail(h, SS_ERROR_OPERATION_FAILED, kNoTypeSpec));
      op.progress.store(0.3f);
      snap.type = columnTypeCode(*sheet, column);
    }
    bool changed = false;
    std::optional<ColumnValues> values = copyColumnInSteps(h, column, changed);
    if (!values) return complete(op, fail(h, SS_ERROR_INTERNAL, "No active sheet"));
    snap.values = std::move(*values);
    op.progress.store(0.5f);
    {
      IndexWriteHold build(h->indexWriteLock);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr || !sheet->getIndexManager())
        return complete(op, fail(h, SS_ERROR_INTERNAL, "Index manager not available"));
      AsyncIndexManagerAdapter* index = indexAdapter(sheet);
      if (index == nullptr)
        return complete(op, fail(h, SS_ERROR_INTERNAL, "Index manager type mismatch"));
      index->getAsyncManager().buildIndex(col64(column), snap.values, snap.type);
      if (changed) index->markDirty(col64(column));
    }
    op.progress.store(1.0f);
    complete(op, SS_OK);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Async column index build failed: ", e.what());
    complete(op, SS_ERROR_INTERNAL);
  }
}

// The all-columns build, type 2. Failed columns are counted and logged; the result stays 0.
void allColumnsBuild(AsyncOperation& op) {
  SpreadsheetWrapper* h = op.wrapper;
  const auto started = std::chrono::steady_clock::now();
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  op.indexingStarted.store(true);
  op.phase.store(SS_PHASE_STARTED);
  op.phaseStartMs.store(nowMs());
  if (op.isCancelled.load() != 0) return complete(op, SS_ERROR_OPERATION_FAILED);
  try {
    std::int32_t columns = 0;
    {
      ReadHold hold(h);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) return complete(op, fail(h, SS_ERROR_INTERNAL, "No active sheet"));
      columns = columnCount(*sheet);
      op.totalRows.store(columns);
      if (AsyncIndexManagerAdapter* index = indexAdapter(sheet))
        index->beginBatch(static_cast<std::uint64_t>(columns));
    }
    int successful = 0;
    int failed = 0;
    int skipped = 0;
    for (std::int32_t c = 0; c < columns; ++c) {
      if (op.isCancelled.load() != 0) return complete(op, SS_ERROR_OPERATION_FAILED);
      std::optional<ColumnSnapshot> snap;
      bool changed = false;
      {
        ReadHold hold(h, false);
        Sheet* sheet = h->table.activeSheet;
        if (sheet == nullptr) break;
        const std::int32_t now = columnCount(*sheet);
        if (now > columns) {
          columns = now;
          op.totalRows.store(columns);
          if (AsyncIndexManagerAdapter* index = indexAdapter(sheet))
            index->getManager().adjustTotalColumns(static_cast<std::uint64_t>(columns));
        }
        if (sheet->hasColumnTypeSpec(col64(c)))
          snap = ColumnSnapshot{columnTypeCode(*sheet, c), {}};
      }
      if (snap) {
        std::optional<ColumnValues> values = copyColumnInSteps(h, c, changed);
        if (!values) break;
        snap->values = std::move(*values);
      }
      if (!snap) {
        ++skipped;
      } else {
        try {
          IndexWriteHold build(h->indexWriteLock);
          AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet);
          if (index == nullptr) {
            ++failed;
            TBL_LOG("[AsyncIndex] ", "Index manager not available for column ", c);
          } else {
            index->getAsyncManager().buildIndex(col64(c), snap->values, snap->type);
            if (changed) index->markDirty(col64(c));
            ++successful;
          }
        } catch (const std::exception& e) {
          ++failed;
          TBL_LOG("[AsyncIndex] ", "Column ", c, " failed: ", e.what());
        }
      }
      op.rowsProcessed.store(c + 1);
      op.progress.store(static_cast<float>(c + 1) / static_cast<float>(columns));
    }
    op.progress.store(1.0f);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    TBL_LOG("[AsyncIndex] ", "Built ", successful, ", failed ", failed, ", skipped ", skipped,
            " columns in ", ms, " ms");
    if (failed != 0)
      op.setStatusText(std::to_string(failed) + " column indexes could not be built");
    complete(op, SS_OK);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Async index build failed: ", e.what());
    complete(op, SS_ERROR_INTERNAL);
  }
}

// The fuzzy index build, type 5: a column not indexed as text is skipped and still counts.
void hmtBuild(AsyncOperation& op, std::int32_t column) {
  SpreadsheetWrapper* h = op.wrapper;
  op.startTimeMs.store(nowMs());
  op.progress.store(0.0f);
  op.totalColumns.store(1);
  op.completedColumns.store(0);
  op.indexingStarted.store(true);
  op.setStatusText("Building HMT index...");
  try {
    std::optional<ColumnValues> values;
    std::optional<std::uint64_t> offset;
    bool gather = false;
    {
      ReadHold hold(h, false);
      Sheet* sheet = h->table.activeSheet;
      gather = sheet != nullptr && sheet->getIndexManager() != nullptr;
    }
    bool changed = false;
    if (gather) {
      op.setStatusText("Gathering column data...");
      values = copyColumnInSteps(h, column, changed);
      ReadHold hold(h, false);
      // Hits are sheet rows: the copied values start at the first data row.
      AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet);
      if (values && index != nullptr && index->getAsyncManager().getIndexType(col64(column)) == 1)
        offset = h->table.activeSheet->getFirstDataRow();
    }
    if (values) {
      op.progress.store(0.2f);
      op.indexingProgress.store(0.2f);
      IndexWriteHold build(h->indexWriteLock);
      if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet)) {
        // A column not indexed as text is skipped and still counts as done.
        if (offset) index->getAsyncManager().buildHMTIndexUnlocked(col64(column), *values, *offset);
        // Hits of a fuzzy index built from a copy that moved under edits are checked against
        // the cells while the column is dirty.
        if (offset && changed) index->markDirty(col64(column));
        op.progress.store(1.0f);
        op.indexingProgress.store(1.0f);
        op.completedColumns.store(1);
        op.setStatusText("HMT index complete");
      }
    }
    op.progress.store(1.0f);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_INTERNAL);
  }
}

// The sorted-array build, type 6.
void artBuild(AsyncOperation& op, std::int32_t column) {
  SpreadsheetWrapper* h = op.wrapper;
  try {
    setPhase(op, SS_PHASE_STARTED);
    setPhase(op, SS_PHASE_BUILDING);
    bool changed = false;
    const std::optional<ColumnValues> values = copyColumnInSteps(h, column, changed);
    if (values) {
      IndexWriteHold build(h->indexWriteLock);
      if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet)) {
        index->getAsyncManager().buildIndex(col64(column), *values, 1);
        if (changed) index->markDirty(col64(column));
      }
    }
    op.progress.store(1.0f);
    op.completedColumns.store(1);
    setPhase(op, SS_PHASE_COMPLETE);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_OPERATION_FAILED);
  }
}

// Removes the indexes of `kind` (empty: every kind) and builds the compact index of the column's
// type from a copy taken under the reader side.
void rebuildOne(SpreadsheetWrapper* h, std::int32_t column, std::int32_t kind, bool all) {
  ColumnSnapshot snap;
  {
    ReadHold hold(h, false);
    Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr) return;
    snap.type = columnTypeCode(*sheet, column);
  }
  bool changed = false;
  std::optional<ColumnValues> values = copyColumnInSteps(h, column, changed);
  if (!values) return;
  snap.values = std::move(*values);
  IndexWriteHold build(h->indexWriteLock);
  AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet);
  if (index == nullptr) return;
  AsyncIndexManager& m = index->getAsyncManager();
  if (all) {
    removeAllKinds(*index, column);
  } else if (kind == 0) {
    m.removeIndexOfKind(col64(column), IndexManager::kKindText);
  } else if (kind == 1) {
    index->removeHMTIndex(col64(column));
  } else if (kind == 2) {
    m.removeIndexOfKind(col64(column), IndexManager::kKindBoolean);
  } else if (kind == 3) {
    m.removeIndexOfKind(col64(column), IndexManager::kKindRange);
  }
  m.buildIndex(col64(column), snap.values, snap.type);
  if (changed) m.markDirty(col64(column));
}

// The column rebuild, type 3.
void columnRebuild(AsyncOperation& op, std::int32_t column, const std::string& kind) {
  SpreadsheetWrapper* h = op.wrapper;
  try {
    setPhase(op, SS_PHASE_STARTED);
    {
      ReadHold hold(h, false);
      if (indexAdapter(h->table.activeSheet) == nullptr) return complete(op, SS_OK);
    }
    setPhase(op, SS_PHASE_BUILDING);
    rebuildOne(h, column, parseIndexKind(kind), kind.empty());
    op.progress.store(1.0f);
    op.currentColumn.store(-1);
    setPhase(op, SS_PHASE_COMPLETE);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_OPERATION_FAILED);
  }
}

// The all-columns rebuild, type 4.
void allColumnsRebuild(AsyncOperation& op) {
  SpreadsheetWrapper* h = op.wrapper;
  try {
    setPhase(op, SS_PHASE_STARTED);
    std::int32_t columns = -1;
    {
      ReadHold hold(h, false);
      Sheet* sheet = h->table.activeSheet;
      if (indexAdapter(sheet) != nullptr)
        columns = static_cast<std::int32_t>(sheet->getUsedRange().end.col.value() + 1);
    }
    if (columns >= 0) {
      op.totalColumns.store(columns);
      setPhase(op, SS_PHASE_BUILDING);
      for (std::int32_t c = 0; c < columns; ++c) {
        op.currentColumn.store(c);
        rebuildOne(h, c, -1, true);
        op.completedColumns.store(c + 1);
        op.progress.store(static_cast<float>(c + 1) / static_cast<float>(columns));
      }
    }
    op.progress.store(1.0f);
    op.currentColumn.store(-1);
    setPhase(op, SS_PHASE_COMPLETE);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_OPERATION_FAILED);
  }
}

SS_Error startColumnBuild(SpreadsheetWrapper* h, std::int32_t column, std::int32_t type,
                          AsyncOperation** out) {
  return start(
      h, type, column, [column](AsyncOperation& op) { columnBuild(op, column); },
      "Failed to start async column index build: ", SS_ERROR_INTERNAL, out);
}

SS_Error startHmtBuild(SpreadsheetWrapper* h, std::int32_t column, AsyncOperation** out) {
  return start(
      h, SS_OP_BUILD_HMT_INDEX, column, [column](AsyncOperation& op) { hmtBuild(op, column); }, {},
      SS_ERROR_INTERNAL, out);
}

// The type check of the sorted-array starter, under the reader side.
SS_Error checkArt(SpreadsheetWrapper* h, std::int32_t column) {
  ReadHold hold(h);
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  if (columnTypeCode(*sheet, column) != static_cast<std::int32_t>(CellType::Text))
    return fail(h, SS_ERROR_TYPE_MISMATCH, "ART index can only be built on text/string columns");
  return SS_OK;
}

SS_Error startArtBuild(SpreadsheetWrapper* h, std::int32_t column, AsyncOperation** out) {
  try {
    const SS_Error fits = checkArt(h, column);
    if (fits != SS_OK) return fits;
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_OPERATION_FAILED, "Failed to start async ART index build: ", e.what());
    return SS_ERROR_OPERATION_FAILED;
  }
  const SS_Error r = start(
      h, SS_OP_BUILD_ART_INDEX, column, [column](AsyncOperation& op) { artBuild(op, column); },
      "Failed to start async ART index build: ", SS_ERROR_OPERATION_FAILED, out);
  if (r == SS_OK) (*out)->totalColumns.store(1);
  return r;
}

}  // namespace

extern "C" {

SS_API int32_t ss_build_all_indexes_async(SpreadsheetWrapper* h, AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return start(h, SS_OP_BUILD_ALL_INDEXES, -1, allColumnsBuild,
               "Failed to start async index build: ", SS_ERROR_INTERNAL, out);
}

SS_API int32_t ss_build_column_index_async(SpreadsheetWrapper* h, int32_t column,
                                           AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return startColumnBuild(h, column, SS_OP_BUILD_COLUMN_INDEX, out);
}

SS_API int32_t ss_build_hmt_index_async(SpreadsheetWrapper* h, int32_t column,
                                        AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  return startHmtBuild(h, column, out);
}

SS_API int32_t ss_build_art_index_async(SpreadsheetWrapper* h, int32_t column,
                                        AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  return startArtBuild(h, column, out);
}

SS_API int32_t ss_build_index_with_type_async(SpreadsheetWrapper* h, int32_t column,
                                              const char* kind, AsyncOperation** out) {
  if (anyNull(h, kind, out)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  try {
    const std::string text(kind);
    const std::int32_t k = parseIndexKind(text);
    {
      ReadHold hold(h);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
      const SS_Error fits = checkKind(h, k, columnTypeCode(*sheet, column), text, true);
      if (fits != SS_OK) return fits;
    }
    if (k == 1) return startHmtBuild(h, column, out);
    if (k == 0) return startArtBuild(h, column, out);
    return startColumnBuild(h, column, k == 3 ? SS_OP_BUILD_RANGE_INDEX : SS_OP_BUILD_BOOL_INDEX,
                            out);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_OPERATION_FAILED, "Failed to build index: ", e.what());
    return SS_ERROR_OPERATION_FAILED;
  }
}

SS_API int32_t ss_rebuild_all_indexes_async(SpreadsheetWrapper* h, AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return start(h, SS_OP_REBUILD_ALL_INDEXES, -1, allColumnsRebuild,
               "Failed to start rebuild: ", SS_ERROR_OPERATION_FAILED, out);
}

SS_API int32_t ss_rebuild_column_index_async(SpreadsheetWrapper* h, int32_t column,
                                             const char* kind, AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  try {
    std::string text = kind != nullptr ? kind : "";
    return start(
        h, SS_OP_REBUILD_COLUMN_INDEX, column,
        [column, k = std::move(text)](AsyncOperation& op) { columnRebuild(op, column, k); },
        "Failed to start rebuild: ", SS_ERROR_OPERATION_FAILED, out);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_OPERATION_FAILED, "Failed to start rebuild: ", e.what());
    return SS_ERROR_OPERATION_FAILED;
  }
}

}  // extern "C"
