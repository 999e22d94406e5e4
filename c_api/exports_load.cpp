// The background CSV load: a new table is built from the file while the old one stays readable,
// swapped in under the writer side, and then (on request) indexed.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "c_api/async_operation.h"
#include "c_api/column_index_work.h"
#include "c_api/file_stamp_record.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/table_load.h"
#include "c_api/text_copy.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/log.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/services/indexing/builds/loaded_table_builds.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// What one status record carries beyond the operation's own counters.
struct StatusParts {
  float progress = 0.0f;
  bool dataReady = false;
  bool indexingComplete = false;
  bool indexingCancelled = false;
  float indexingProgress = 0.0f;
  std::int32_t completedColumns = 0;
  std::int32_t totalColumns = 0;
  std::string_view columnName;
  std::string_view indexType;
};

// Builds the record and calls the host's callback, with no lock held during the call.
void sendStatus(AsyncOperation& op, const StatusParts& parts) {
  SS_CSVLoadCallback callback;
  void* userData;
  SS_CSVLoadStatus s{};
  {
    std::lock_guard<std::mutex> lock(op.mutex);
    callback = op.csvCallback;
    userData = op.csvUserData;
    if (callback == nullptr) return;
    copyText(s.status_message, std::string_view(op.statusText));
  }
  s.total_rows = op.totalRows.load();
  s.rows_processed = op.rowsProcessed.load();
  s.progress = parts.progress;
  s.is_loading = parts.progress < 1.0f;
  s.start_time_ms = op.startTimeMs.load();
  const std::int64_t elapsed = nowMs() - s.start_time_ms;
  const float p = parts.progress;
  if (elapsed > 0 && p > 0.01f && p < 1.0f) {
    const double e = static_cast<double>(elapsed);
    s.estimated_remaining_ms = static_cast<std::int64_t>(e / static_cast<double>(p) - e);
  } else {
    s.estimated_remaining_ms = s.is_loading ? -1 : 0;
  }
  copyText(s.file_path, op.path);
  s.csv_data_ready = parts.dataReady;
  s.load_complete = parts.dataReady;
  s.indexing_complete = parts.indexingComplete;
  s.indexing_cancelled = parts.indexingCancelled ? 1 : 0;
  s.indexing_progress = parts.indexingProgress;
  s.completed_columns = parts.completedColumns;
  s.total_columns = parts.totalColumns;
  copyText(s.current_column_name, parts.columnName);
  copyText(s.index_type, parts.indexType);
  callback(&s, userData);
}

// The one road of import progress to the callback: at most one report per 50 ms, except that
// reports of 1.0 always pass.
void updateProgressThrottled(AsyncOperation& op, float p, std::string_view message) {
  const std::int64_t now = nowMs();
  const std::int64_t last = op.lastProgressMs.load();
  if (now - last < 50 && last > 0 && p < 1.0f) return;
  op.progress.store(p);
  op.lastProgressMs.store(now);
  op.setStatusText(message);
  StatusParts parts;
  parts.progress = p;
  parts.dataReady = p >= 1.0f;
  sendStatus(op, parts);
}

void onImportProgress(void* context, std::int32_t processed, std::int32_t total, float fraction,
                      std::string_view message) {
  auto& op = *static_cast<AsyncOperation*>(context);
  op.rowsProcessed.store(processed);
  op.totalRows.store(total);
  updateProgressThrottled(op, 0.10f + 0.85f * fraction, message);
}

// The final report of a load, with the indexing marked as ended: `built` of `columns` columns
// indexed, all of them unless the indexing was cancelled.
void sendIndexingEnded(AsyncOperation& op, std::string_view message, std::int32_t columns,
                       std::int32_t built, bool cancelled) {
  op.indexingComplete.store(true);
  op.completedColumns.store(built);
  op.totalColumns.store(columns);
  op.setStatusText(message);
  StatusParts parts;
  parts.progress = 1.0f;
  parts.dataReady = true;
  parts.indexingComplete = true;
  parts.indexingCancelled = cancelled;
  parts.indexingProgress =
      columns > 0 ? static_cast<float>(built) / static_cast<float>(columns) : 1.0f;
  parts.completedColumns = built;
  parts.totalColumns = columns;
  sendStatus(op, parts);
}

void sendIndexingEnded(AsyncOperation& op, std::string_view message, std::int32_t columns) {
  sendIndexingEnded(op, message, columns, columns, false);
}

// A status record of the indexing: the data is in, the progress of the load is full.
void sendIndexingStatus(AsyncOperation& op, std::int32_t done, std::int32_t total, float fraction,
                        std::string_view columnName = {}, std::string_view indexType = {}) {
  StatusParts parts;
  parts.progress = 1.0f;
  parts.dataReady = true;
  parts.indexingProgress = fraction;
  parts.completedColumns = done;
  parts.totalColumns = total;
  parts.columnName = columnName;
  parts.indexType = indexType;
  sendStatus(op, parts);
}

// The index manager's own reports, on its pool threads.
void relayManagerStatus(AsyncOperation& op, const IndexBuildStatus& s) {
  const auto total = static_cast<std::int32_t>(s.totalColumns);
  const auto done = static_cast<std::int32_t>(s.processedColumns);
  const float fraction = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
  op.totalColumns.store(total);
  op.completedColumns.store(done);
  op.currentColumn.store(static_cast<std::int32_t>(s.currentColumn));
  op.indexingProgress.store(fraction);
  op.progress.store(1.0f);
  op.setStatusText(s.message);
  sendIndexingStatus(op, done, total, fraction);
}

// The manager's status as the load polls it while the builds run.
void relayPolledStatus(AsyncOperation& op, const IndexBuildStatus& s) {
  const auto total = static_cast<std::int32_t>(s.totalColumns);
  const auto done = static_cast<std::int32_t>(s.processedColumns);
  const float fraction =
      total > 0 ? std::min(1.0f, static_cast<float>(done) / static_cast<float>(total)) : 0.0f;
  char message[128];
  std::snprintf(message, sizeof message, "Indexing: %d/%d columns (%.0f%%)", done, total,
                static_cast<double>(fraction) * 100.0);
  op.setStatusText(message);
  sendIndexingStatus(op, done, total, fraction, s.columnLabel, s.indexKind);
}

// Clears the operation's cancel hook on every way out, before the table it reaches can go.
struct CancelHookScope {
  AsyncOperation& op;
  ~CancelHookScope() { op.setCancelHook({}); }
};

// The last status of an indexing that stopped before every column was built: how far it got.
void sendIndexingStopped(AsyncOperation& op, const LoadedTableOutcome& outcome, const char* how) {
  const auto columns = static_cast<std::int32_t>(outcome.columns);
  const auto built = static_cast<std::int32_t>(std::min(outcome.built, outcome.columns));
  char message[128];
  std::snprintf(message, sizeof message, "Indexing %s: %d of %d columns indexed", how, built,
                columns);
  sendIndexingEnded(op, message, columns, built, true);
}

// Builds every column's index of the table just loaded; `workbook` keeps it alive should another
// load replace it meanwhile (the indexing then stops).
void indexLoadedTable(AsyncOperation& op, const std::shared_ptr<Workbook>& workbook, Sheet* sheet) {
  (void)workbook;
  HandleIndexHolds holds(op.wrapper);
  // A cancel drops the builds not started yet before ss_async_cancel returns, rather than at
  // this thread's next look, and a close of the handle closes the table's queue before
  // ss_destroy returns; a cancel before this is seen by the builds' own looks.
  const CancelHookScope hookScope{op};
  if (AsyncIndexManager* manager = backgroundIndexes(sheet)) {
    op.setCancelHook([manager](bool closing) {
      if (closing) manager->closeQueue();
      manager->cancelBatch();
    });
  }
  {
    StatusParts parts;
    parts.progress = 1.0f;
    parts.dataReady = true;
    parts.totalColumns = usedColumnCount(holds, sheet);
    op.setStatusText("CSV load complete!");
    sendStatus(op, parts);
  }
  op.phase.store(SS_PHASE_STARTED);
  op.phaseStartMs.store(nowMs());
  op.indexingStarted.store(true);
  op.progress.store(0.0f);
  updateProgressThrottled(op, 0.0f, "Indexing scheduled...");

  LoadedTableProgress progress;
  progress.cancelled = [&op] { return op.cancelled(); };
  progress.reported = [&op](const IndexBuildStatus& s) { relayManagerStatus(op, s); };
  progress.polled = [&op](const IndexBuildStatus& s) { relayPolledStatus(op, s); };
  const LoadedTableOutcome outcome = indexLoadedSheet(holds, sheet, progress);
  switch (outcome.end) {
    case LoadedTableOutcome::End::NoSheet:
      return sendIndexingEnded(op, "CSV loaded (indexing skipped - no sheet)", 0);
    case LoadedTableOutcome::End::NoManager:
      return sendIndexingEnded(op, "CSV loaded (indexing skipped - no index manager)", 0);
    case LoadedTableOutcome::End::WrongManager:
      return sendIndexingEnded(op, "CSV loaded (indexing skipped - wrong manager type)", 0);
    case LoadedTableOutcome::End::NoData:
      return sendIndexingEnded(op, "CSV loaded (no data to index)", 0);
    case LoadedTableOutcome::End::Cancelled:
      return sendIndexingStopped(op, outcome, "cancelled");
    case LoadedTableOutcome::End::Failed:
      // The data is in, so the last status still ends the indexing and says how far it got;
      // the load then fails with the error.
      sendIndexingStopped(op, outcome, "failed");
      std::rethrow_exception(outcome.error);
    case LoadedTableOutcome::End::Done:
      break;
  }
  sendIndexingEnded(op, "All indexing complete!", static_cast<std::int32_t>(outcome.columns));
}

// With SS_LOAD_INDEXES_WHEN_ASKED: the data is in and reported; the builds would take the cores
// the host needs to draw it, so they wait for its word, a cancel, or the time limit.
void waitForIndexingTurn(AsyncOperation& op) {
  constexpr auto kLimit = std::chrono::seconds(5);
  const auto until = std::chrono::steady_clock::now() + kLimit;
  std::unique_lock<std::mutex> lock(op.mutex);
  // A cancel sets only its flag, so it is looked at every few milliseconds.
  while (!op.indexingAsked && !op.cancelled() && std::chrono::steady_clock::now() < until)
    op.askedToIndex.wait_for(lock, std::chrono::milliseconds(20));
}

// The end of a load whose table stays out because a load asked for after it put its own in
// first: its data never reached the handle, so it ends as a cancel does, saying why.
void endOvertaken(AsyncOperation& op) {
  constexpr std::string_view kReplaced = "CSV load replaced by a later load";
  op.setStatusText(kReplaced);
  StatusParts parts;
  parts.progress = 1.0f;
  sendStatus(op, parts);
  op.fail(SS_ERROR_OPERATION_FAILED, kReplaced);
}

void loadCsvWorker(AsyncOperation& op) {
  SpreadsheetWrapper* h = op.wrapper;
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  op.totalRows.store(0);
  op.startTimeMs.store(nowMs());
  op.setStatusText("Starting CSV load...");
  if (op.cancelled()) return op.setResult(SS_ERROR_OPERATION_FAILED);
  try {
    h->error.clear();
    updateProgressThrottled(op, 0.05f, "Initializing spreadsheet...");
    if (op.cancelled()) return op.setResult(SS_ERROR_OPERATION_FAILED);
    updateProgressThrottled(op, 0.10f, "Parsing CSV file...");
    // Before the import reads the file, so that a change while it loads counts as one after it;
    // on this thread, since a pass over a large file takes a while.
    const platform::FileStamp read = platform::fileStamp(platform::pathFromUtf8(op.path));
    // A service of its own: the handle's may be in use by a synchronous export meanwhile.
    PersistenceService persistence;
    TableObjects fresh;
    const ImportOutcome outcome =
        importTable(persistence, op.path, &op.isCancelled, {onImportProgress, &op}, fresh);
    if (outcome.code != SS_OK) {
      h->error.set(outcome.code, outcome.message);
      disposeTable(std::move(fresh));
      return op.fail(outcome.code, outcome.message);
    }
    if (op.cancelled()) {
      disposeTable(std::move(fresh));
      return op.setResult(SS_ERROR_OPERATION_FAILED);
    }
    updateProgressThrottled(op, 0.95f, "Finalizing...");
    const std::shared_ptr<Workbook> workbook = fresh.spreadsheet;
    Sheet* sheet = fresh.activeSheet;
    TableObjects old;
    bool overtaken = false;
    {
      // The old table's tasks stop only now: a load that fails or is cancelled keeps it as it
      // was, its index builds too.
      WriteHold hold(h, false);
      overtaken = laterLoadIn(h, op.load);
      if (!overtaken) {
        stopIndexTasks(h);
        old = installTable(h, std::move(fresh), op.path, op.load);
      }
    }
    if (overtaken) {
      disposeTable(std::move(fresh));
      return endOvertaken(op);
    }
    {
      std::lock_guard<std::mutex> lock(op.mutex);
      op.fileStamp = stampRecord(read);
    }
    disposeTable(std::move(old));
    updateProgressThrottled(op, 1.0f, "CSV load complete!");
    if ((op.flags & SS_LOAD_BUILD_INDEXES) == 0) {
      sendIndexingEnded(op, "CSV load complete!", 0);
    } else {
      if ((op.flags & SS_LOAD_INDEXES_WHEN_ASKED) != 0) waitForIndexingTurn(op);
      indexLoadedTable(op, workbook, sheet);
      if (!op.indexingComplete.load()) sendIndexingEnded(op, "Indexing complete (forced)", 0);
    }
    op.setResult(SS_OK);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Async load failed: ", e.what());
    op.setStatusText(std::string("Error: ") + e.what());
    op.fail(SS_ERROR_INTERNAL, std::string("Async load failed: ") + e.what());
  }
}

}  // namespace

extern "C" {

SS_API int32_t ss_load_csv_async(SpreadsheetWrapper* h, const SS_LoadParams* params,
                                 AsyncOperation** out) {
  if (h == nullptr || params == nullptr || out == nullptr || params->path == nullptr)
    return SS_ERROR_NULL_POINTER;
  try {
    const std::string path(params->path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::pathFromUtf8(path), ec)) {
      h->error.set(SS_ERROR_FILE_NOT_FOUND, "File not found: ", path);
      return SS_ERROR_FILE_NOT_FOUND;
    }
    auto* op = new AsyncOperation();
    op->path = path;
    op->flags = params->flags;
    op->csvCallback = params->callback;
    op->csvUserData = params->user_data;
    op->load = askLoad(h);
    return startOperation(h, op, loadCsvWorker, "Failed to start async load: ", SS_ERROR_INTERNAL,
                          out);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Failed to start async load: ", e.what());
    return SS_ERROR_INTERNAL;
  }
}

SS_API int32_t ss_load_file_stamp(AsyncOperation* op, SS_FileStamp* out) {
  if (op == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(op->mutex);
  *out = op->fileStamp;
  return SS_OK;
}

SS_API int32_t ss_load_begin_indexing(AsyncOperation* op) {
  if (op == nullptr) return SS_ERROR_NULL_POINTER;
  {
    std::lock_guard<std::mutex> lock(op->mutex);
    op->indexingAsked = true;
  }
  op->askedToIndex.notify_all();
  return SS_OK;
}

}  // extern "C"
