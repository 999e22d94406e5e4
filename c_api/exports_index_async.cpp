// Index builds on a worker thread, through the indexing service's builds over the handle's locks:
// reads and edits go on while a column is copied and built, and two index workers of one handle
// never build at once. Callbacks run with no lock held.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "c_api/async_operation.h"
#include "c_api/column_index_work.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "platform/log.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Starts index builds and rebuilds on a worker and reports their course through an AsyncOperation.
// An export checks its arguments, a starter pins the column as a BuildTarget and hands a worker
// body to start, and the caller gets the operation through out. The body then works through
// HandleIndexHolds, which takes the handle's locks for the steps of the build, and writes
// progress, phase and counters into the operation as it goes. It finishes through complete, which
// sets a bare result, or failWith, which also records a reason.
void setPhase(AsyncOperation& op, std::int32_t to) {
  // The exchange stores the new phase and yields the old one in a single step, so the notification
  // carries a matching pair.
  const std::int32_t from = op.phase.exchange(to);
  // Stored before the notification, so a callback that reads the operation finds the start time of
  // the phase it is told about.
  op.phaseStartMs.store(nowMs());
  notifyIndexingProgress(&op, from, to);
}

void complete(AsyncOperation& op, SS_Error result) {
  op.setResult(result);
}

// The failure goes to the handle's last error and stays with the operation, as a later call on
// the handle may replace that error before it is read.
void failWith(AsyncOperation& op, SS_Error code, std::string_view reason) {
  op.fail(code, reason);
  fail(op.wrapper, code, reason);
}

// Creates the operation and starts `work` on it; failures before or at the start give
// `failCode` with `prefix` and the message.
SS_Error start(SpreadsheetWrapper* h, std::int32_t type, std::int32_t column, WorkerBody work,
               std::string_view prefix, SS_Error failCode, AsyncOperation** out) {
  try {
    auto* op = new AsyncOperation();
    // Filled in before startOperation, since the worker may be running by the time that call
    // returns.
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

// The stored column the sheet shows at `column` when the build is asked for, followed from then
// on: the builds copy and index it as it is stored, wherever column shifts take it meanwhile.
BuildTarget followedNow(SpreadsheetWrapper* h, std::int32_t column) {
  // One hold covers both the lookup of the stored column and the start of following it, so no
  // column shift can come between the two.
  ReadHold hold(h, false);
  return followColumn(h->table.activeSheet, storedColumn(h, column));
}

constexpr std::string_view kColumnDeleted = "The column was deleted while its index was built";

// Whether a build found nothing to copy because its column was deleted, not for want of a table.
bool columnDeleted(HandleIndexHolds& holds, const BuildTarget& target) {
  bool deleted = false;
  holds.underRead([&](Sheet* sheet) { deleted = targetDeleted(sheet, target); });
  return deleted;
}

// The column build: operation types 1, 7 and 8.
void columnBuild(AsyncOperation& op, const BuildTarget& target) {
  SpreadsheetWrapper* h = op.wrapper;
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  op.totalRows.store(1);
  // This body looks at the cancel flag once, here, before work begins. A cancelled operation ends
  // with the failure code and no error text.
  if (op.isCancelled.load() != 0) return complete(op, SS_ERROR_OPERATION_FAILED);
  try {
    std::int32_t type = 0;
    {
      // The block ends this hold before the copy starts, as the copy takes the lock through
      // HandleIndexHolds in steps of its own and edits must get in between them.
      ReadHold hold(h);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) return failWith(op, SS_ERROR_INTERNAL, "No active sheet");
      // Asked before the type lookup, so a deleted column is reported as deleted and not as one
      // without a type.
      if (targetDeleted(sheet, target))
        return failWith(op, SS_ERROR_OPERATION_FAILED, kColumnDeleted);
      // Types are kept by the stored column.
      const std::optional<std::int32_t> column = targetColumn(sheet, target);
      if (!column || !sheet->getColumnTypeManager().hasSpec(static_cast<std::uint64_t>(*column)))
        return failWith(op, SS_ERROR_OPERATION_FAILED, kNoTypeSpec);
      op.progress.store(0.3f);
      // Read under the same hold as the checks above and kept in a local, because the build below
      // runs after that hold is gone.
      type = columnTypeCode(*sheet, *column);
    }
    HandleIndexHolds holds(h);
    // Filled by the copy and handed on to the build, so that what the copy notes reaches the step
    // that uses its values.
    bool changed = false;
    const std::optional<ColumnValues> values = copyColumnInSteps(holds, *target, changed);
    if (!values) {
      return columnDeleted(holds, target) ? failWith(op, SS_ERROR_OPERATION_FAILED, kColumnDeleted)
                                          : failWith(op, SS_ERROR_INTERNAL, "No active sheet");
    }
    // The marks are fixed stages, not a share of the rows: 0.3 once the type is found, 0.5 once
    // the values are copied, 1.0 once the index is built.
    op.progress.store(0.5f);
    // Only Built leaves the switch and goes on to success; the other ends return with their own
    // reason, and progress then stays at 0.5.
    switch (buildFromCopy(holds, *target, *values, type, changed)) {
      case CopyBuildEnd::NoManager:
        return failWith(op, SS_ERROR_INTERNAL, "Index manager not available");
      case CopyBuildEnd::WrongManager:
        return failWith(op, SS_ERROR_INTERNAL, "Index manager type mismatch");
      case CopyBuildEnd::Gone:
        return failWith(op, SS_ERROR_OPERATION_FAILED, kColumnDeleted);
      case CopyBuildEnd::Built:
        break;
    }
    op.progress.store(1.0f);
    complete(op, SS_OK);
  } catch (const std::exception& e) {
    // Here the text goes to the handle's last error alone, while the operation gets just the code.
    h->error.set(SS_ERROR_INTERNAL, "Async column index build failed: ", e.what());
    complete(op, SS_ERROR_INTERNAL);
  }
}

// The all-columns build, type 2. Failed columns are counted and logged; the result stays 0.
void allColumnsBuild(AsyncOperation& op) {
  SpreadsheetWrapper* h = op.wrapper;
  // A steady clock, so a change of the system time during the build can't distort the logged
  // duration.
  const auto started = std::chrono::steady_clock::now();
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  op.indexingStarted.store(true);
  // Stored directly and not through setPhase, so this build sends no phase notification.
  op.phase.store(SS_PHASE_STARTED);
  op.phaseStartMs.store(nowMs());
  if (op.isCancelled.load() != 0) return complete(op, SS_ERROR_OPERATION_FAILED);
  try {
    HandleIndexHolds holds(h);
    ColumnsProgress progress;
    // Given as a callable, so the build can ask again while it runs. The callbacks capture op by
    // reference, which holds because they are used within this call.
    progress.cancelled = [&op] { return op.isCancelled.load() != 0; };
    progress.columnsKnown = [&op](std::int32_t columns) { op.totalRows.store(columns); };
    progress.columnDone = [&op](std::int32_t done, std::int32_t columns) {
      op.rowsProcessed.store(done);
      // Both counts are cast first, as whole-number division would give 0 until the last column.
      // With 3 of 4 columns done this stores 0.75.
      op.progress.store(static_cast<float>(done) / static_cast<float>(columns));
    };
    const AllColumnsOutcome outcome = buildAllColumns(holds, progress);
    if (outcome.end == AllColumnsOutcome::End::NoSheet)
      return failWith(op, SS_ERROR_INTERNAL, "No active sheet");
    if (outcome.end == AllColumnsOutcome::End::Cancelled)
      return complete(op, SS_ERROR_OPERATION_FAILED);
    op.progress.store(1.0f);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    TBL_LOG("[AsyncIndex] ", "Built ", outcome.successful, ", failed ", outcome.failed,
            ", skipped ", outcome.skipped, " columns in ", ms, " ms");
    // Set before the operation is completed, so the text is already there for a caller who waits
    // for the end.
    if (outcome.failed != 0)
      op.setStatusText(std::to_string(outcome.failed) + " column indexes could not be built");
    // A filled list makes the operation fail even though other columns were built, and their
    // indexes are not taken back here. Columns 2 and 5 give "Column indexes could not be built for
    // columns 2, 5". The count above sets only the status text.
    if (!outcome.failedColumns.empty()) {
      std::string which = "Column indexes could not be built for columns";
      for (std::size_t k = 0; k < outcome.failedColumns.size(); ++k)
        which += (k == 0 ? " " : ", ") + std::to_string(outcome.failedColumns[k]);
      return failWith(op, SS_ERROR_OPERATION_FAILED, which);
    }
    complete(op, SS_OK);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Async index build failed: ", e.what());
    complete(op, SS_ERROR_INTERNAL);
  }
}

// The fuzzy index build, type 5: a column not indexed as text is skipped and still counts.
void hmtBuild(AsyncOperation& op, const BuildTarget& target) {
  SpreadsheetWrapper* h = op.wrapper;
  op.startTimeMs.store(nowMs());
  op.progress.store(0.0f);
  op.totalColumns.store(1);
  op.completedColumns.store(0);
  op.indexingStarted.store(true);
  op.setStatusText("Building HMT index...");
  try {
    HandleIndexHolds holds(h);
    // The build reports its stages through the two callbacks: one changes the status text, the
    // other moves both progress fields to 0.2.
    const FuzzyBuildEnd end = buildHmtInSteps(
        holds, target, [&op] { op.setStatusText("Gathering column data..."); },
        [&op] {
          op.progress.store(0.2f);
          op.indexingProgress.store(0.2f);
        });
    // Only a built column raises completedColumns and gets the closing status text. For the other
    // ends the counter stays 0.
    if (end == FuzzyBuildEnd::Built) {
      op.progress.store(1.0f);
      op.indexingProgress.store(1.0f);
      op.completedColumns.store(1);
      op.setStatusText("HMT index complete");
    }
    // Reached for the other ends too, so a progress of 1.0 means that the work is over, not that
    // an index was built. The result tells which.
    op.progress.store(1.0f);
    if (end == FuzzyBuildEnd::NotText)
      return failWith(op, SS_ERROR_OPERATION_FAILED, kNotIndexedAsText);
    // Gone alone is not a failure: the operation fails only if a second look shows that the column
    // was deleted, and otherwise completes with SS_OK.
    if (end == FuzzyBuildEnd::Gone && columnDeleted(holds, target))
      return failWith(op, SS_ERROR_OPERATION_FAILED, kColumnDeleted);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_INTERNAL);
  }
}

// The sorted-array build, type 6.
void artBuild(AsyncOperation& op, const BuildTarget& target) {
  try {
    setPhase(op, SS_PHASE_STARTED);
    // Follows STARTED at once, so a listener gets two notifications before any column data is
    // read.
    setPhase(op, SS_PHASE_BUILDING);
    HandleIndexHolds holds(op.wrapper);
    const CopyBuildEnd end = buildArtInSteps(holds, target);
    op.progress.store(1.0f);
    // The second look takes the reader side again, and the && keeps it to builds that ended with
    // Gone.
    const bool deleted = end == CopyBuildEnd::Gone && columnDeleted(holds, target);
    // Raised before the COMPLETE notification, so a callback sees the final count. A deleted
    // column is not counted.
    if (!deleted) op.completedColumns.store(1);
    // Sent for a deleted column as well, and before the result is set. A listener must take
    // success from the result, not from this phase.
    setPhase(op, SS_PHASE_COMPLETE);
    if (deleted) return failWith(op, SS_ERROR_OPERATION_FAILED, kColumnDeleted);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_OPERATION_FAILED);
  }
}

// The column rebuild, type 3.
void columnRebuild(AsyncOperation& op, const BuildTarget& target, const std::string& kind) {
  try {
    setPhase(op, SS_PHASE_STARTED);
    HandleIndexHolds holds(op.wrapper);
    bool indexed = false;
    holds.underRead([&](Sheet* sheet) { indexed = indexAdapter(sheet) != nullptr; });
    // Without an index adapter there is nothing to rebuild, which counts as success. The phase
    // then stays at STARTED, with neither BUILDING nor COMPLETE sent.
    if (!indexed) return complete(op, SS_OK);
    setPhase(op, SS_PHASE_BUILDING);
    // The rebuild gets the parsed kind together with whether the text was empty, so it can tell a
    // kind that was left out from one that was named.
    const CopyBuildEnd end = rebuildColumn(holds, target, parseIndexKind(kind), kind.empty());
    op.progress.store(1.0f);
    // Reset before COMPLETE is sent, so a callback no longer sees a column in work.
    op.currentColumn.store(-1);
    setPhase(op, SS_PHASE_COMPLETE);
    if (end == CopyBuildEnd::Gone && columnDeleted(holds, target))
      return failWith(op, SS_ERROR_OPERATION_FAILED, kColumnDeleted);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_OPERATION_FAILED);
  }
}

// The all-columns rebuild, type 4.
void allColumnsRebuild(AsyncOperation& op) {
  try {
    setPhase(op, SS_PHASE_STARTED);
    HandleIndexHolds holds(op.wrapper);
    ColumnsProgress progress;
    progress.columnsKnown = [&op](std::int32_t columns) {
      // The total is stored before the phase moves to BUILDING, so a callback for that phase can
      // already read how many columns there are.
      op.totalColumns.store(columns);
      setPhase(op, SS_PHASE_BUILDING);
    };
    progress.columnStarted = [&op](std::int32_t column) { op.currentColumn.store(column); };
    progress.columnDone = [&op](std::int32_t done, std::int32_t columns) {
      op.completedColumns.store(done);
      op.progress.store(static_cast<float>(done) / static_cast<float>(columns));
    };
    rebuildAllColumns(holds, progress);
    op.progress.store(1.0f);
    op.currentColumn.store(-1);
    setPhase(op, SS_PHASE_COMPLETE);
    complete(op, SS_OK);
  } catch (...) {
    complete(op, SS_ERROR_OPERATION_FAILED);
  }
}

// The type only labels the operation for the caller. The worker body doesn't read it and takes the
// kind of index from the column's own type code.
SS_Error startColumnBuild(SpreadsheetWrapper* h, std::int32_t column, std::int32_t type,
                          AsyncOperation** out) {
  // The capture is evaluated here, on the caller's thread, before start runs. The target is
  // therefore the column shown at the time of the request, even if the worker begins after columns
  // have shifted.
  return start(
      h, type, column,
      [target = followedNow(h, column)](AsyncOperation& op) { columnBuild(op, target); },
      "Failed to start async column index build: ", SS_ERROR_INTERNAL, out);
}

SS_Error startHmtBuild(SpreadsheetWrapper* h, std::int32_t column, AsyncOperation** out) {
  return start(
      h, SS_OP_BUILD_HMT_INDEX, column,
      [target = followedNow(h, column)](AsyncOperation& op) { hmtBuild(op, target); }, {},
      SS_ERROR_INTERNAL, out);
}

// The type check of the sorted-array starter, under the reader side.
SS_Error checkArt(SpreadsheetWrapper* h, std::int32_t column) {
  ReadHold hold(h);
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  // The caller's number is a shown position while types are kept by stored column, so it is
  // translated first, under the same hold.
  if (columnTypeCode(*sheet, storedColumn(h, column)) != static_cast<std::int32_t>(CellType::Text))
    return fail(h, SS_ERROR_TYPE_MISMATCH, "ART index can only be built on text/string columns");
  return SS_OK;
}

SS_Error startArtBuild(SpreadsheetWrapper* h, std::int32_t column, AsyncOperation** out) {
  try {
    // Checked before an operation exists, so a column of the wrong type is refused at once and no
    // worker is started. The check's hold ends with it, before followedNow takes its own.
    const SS_Error fits = checkArt(h, column);
    if (fits != SS_OK) return fits;
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_OPERATION_FAILED, "Failed to start async ART index build: ", e.what());
    return SS_ERROR_OPERATION_FAILED;
  }
  const SS_Error r = start(
      h, SS_OP_BUILD_ART_INDEX, column,
      [target = followedNow(h, column)](AsyncOperation& op) { artBuild(op, target); },
      "Failed to start async ART index build: ", SS_ERROR_OPERATION_FAILED, out);
  // Read only after success, since a failed start can leave null in out. The worker may already be
  // running, but artBuild doesn't write this field, so the two can't overwrite each other.
  if (r == SS_OK) (*out)->totalColumns.store(1);
  return r;
}

}  // namespace

extern "C" {

SS_API int32_t ss_build_all_indexes_async(SpreadsheetWrapper* h, AsyncOperation** out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  // The -1 stands for no single column; the worker body needs no target and is passed as a plain
  // function.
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
  // The kind is required here, whereas the column rebuild accepts a null one.
  if (anyNull(h, kind, out)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  try {
    const std::string text(kind);
    const std::int32_t k = parseIndexKind(text);
    {
      // The hold ends with this block, before the starters below take holds of their own.
      ReadHold hold(h);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
      const SS_Error fits =
          checkKind(h, k, columnTypeCode(*sheet, storedColumn(h, column)), text, true);
      if (fits != SS_OK) return fits;
    }
    // Kind 1 goes to the fuzzy build and 0 to the sorted-array build. The rest share the column
    // build, where 3 is labelled as a range index and what else checkKind let through as a bool
    // index.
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
    // Copied because the caller's text need not outlive this call, while the worker reads it
    // later. The copy is then moved into the worker body. A null kind is allowed and is replaced
    // before the copy, as a std::string can't be made from null.
    std::string text = kind != nullptr ? kind : "";
    return start(
        h, SS_OP_REBUILD_COLUMN_INDEX, column,
        [target = followedNow(h, column), k = std::move(text)](AsyncOperation& op) {
          columnRebuild(op, target, k);
        },
        "Failed to start rebuild: ", SS_ERROR_OPERATION_FAILED, out);
  } catch (const std::exception& e) {
    // Covers what is thrown while the arguments of start are being made, such as by followedNow.
    // That happens before start is entered, so its own handler can't catch it.
    h->error.set(SS_ERROR_OPERATION_FAILED, "Failed to start rebuild: ", e.what());
    return SS_ERROR_OPERATION_FAILED;
  }
}

}  // extern "C"
