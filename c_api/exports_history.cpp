// Undo, redo, batches, and the handle's cell-value cache.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "c_api/collection_rows.h"
#include "c_api/edit_upkeep.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/view_state.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/storage/failure_texts.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Carries calls of the C interface to the table's history service and cache engine while a hold on
// the handle's lock is kept. Calls that return an error code run in underLock, which is given the
// side to take and a fallback code, while the yes/no queries turn an exception into 0 and the void
// calls go through quietly. Undo and redo share replay, which puts readyForRowChange before the
// history call and rowChangeEnded after it, and keeps the handle's undoing flag set during an
// undo.
SS_Error replay(SpreadsheetWrapper* h, bool redo) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    HistoryService* history = h->table.historyService;
    if (history == nullptr) return SS_ERROR_INTERNAL;
    // An undo's row insertions give the collection back the rows their deletions took.
    try {
      // Runs before the history is touched, so when memory runs out here no step has been replayed
      // and the call can report that nothing changed.
      readyForRowChange(h);
    } catch (const std::bad_alloc& e) {
      h->error.set(SS_ERROR_OPERATION_FAILED,
                   redo ? failure_texts::kRedoNothingChanged : failure_texts::kUndoNothingChanged,
                   e.what());
      return SS_ERROR_OPERATION_FAILED;
    }
    // Clears the flag on the way out, also when the replay throws. The flag lives in the handle,
    // so left set it would make later work look like part of an undo.
    struct Undoing {
      bool& flag;
      ~Undoing() { flag = false; }
    } undoing{h->collectionUpkeep.undoing};
    // Set for an undo (redo false gives true); a redo writes false.
    undoing.flag = !redo;
    // Told from fixed texts: when memory ran out, making a text for it would fail too.
    const HistoryService::Failure f = history->replay(redo);
    // Called after a failed replay too, with the second argument telling it of the failure. The
    // guard above is still alive here, so during an undo the flag is still set.
    rowChangeEnded(h, f.head != nullptr);
    if (f.head == nullptr) return SS_OK;
    h->error.set(SS_ERROR_OPERATION_FAILED, f.head, f.detail);
    return SS_ERROR_OPERATION_FAILED;
  });
}

// The boolean and void exports: nothing for a missing handle or service, errors swallowed.
template <class Body>
void quietly(SpreadsheetWrapper* h, Body&& body) noexcept {
  if (h == nullptr) return;
  try {
    // Taken inside the try because the function is noexcept: an exception from taking the lock
    // would otherwise end the process.
    WriteHold hold(h, false);
    body();
  } catch (...) {
    // As above: these exports have no error to report.
  }
}

}  // namespace

extern "C" {

SS_API int32_t ss_undo(SpreadsheetWrapper* h) {
  return replay(h, false);
}
SS_API int32_t ss_redo(SpreadsheetWrapper* h) {
  return replay(h, true);
}

SS_API int32_t ss_can_undo(SpreadsheetWrapper* h) {
  if (h == nullptr) return 0;
  try {
    ReadHold hold(h, false);
    // A missing service gives the same 0 as a history with nothing to undo, and so does an
    // exception.
    return h->table.historyService != nullptr && h->table.historyService->canUndo() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

SS_API int32_t ss_can_redo(SpreadsheetWrapper* h) {
  if (h == nullptr) return 0;
  try {
    ReadHold hold(h, false);
    return h->table.historyService != nullptr && h->table.historyService->canRedo() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

SS_API void ss_clear_history(SpreadsheetWrapper* h) {
  // The body may use h without a check, as quietly returns before running it when h is null.
  quietly(h, [&] {
    if (h->table.historyService != nullptr) h->table.historyService->clear();
  });
}

SS_API int32_t ss_begin_batch(SpreadsheetWrapper* h, const char* name) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (h->table.historyService == nullptr) return SS_ERROR_INTERNAL;
    // Only a null name gets the default label; other names are passed on as given.
    h->table.historyService->beginBatch(name != nullptr ? name : "Batch operation");
    return SS_OK;
  });
}

SS_API int32_t ss_end_batch(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    HistoryService* history = h->table.historyService;
    if (history == nullptr) return SS_ERROR_INTERNAL;
    // A refusal comes back as a Result, not as an exception, so it is turned here into an error
    // code and the handle's error text.
    const Result<void> r = history->endBatch();
    if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

SS_API int32_t ss_cancel_batch(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    HistoryService* history = h->table.historyService;
    if (history == nullptr) return SS_ERROR_INTERNAL;
    const Result<void> r = history->cancelBatch();
    if (!r.isOk()) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

SS_API int32_t ss_get_history_description(SpreadsheetWrapper* h, int32_t redo, char* buf,
                                          int32_t buf_len) {
  if (anyNull(h, buf)) return SS_ERROR_NULL_POINTER;
  // Checked before the first write: a buffer of length 0 has no room even for the terminator, and
  // a negative length would become huge in the cast below.
  if (buf_len <= 0) return SS_ERROR_BUFFER_TOO_SMALL;
  // From here on a failing call leaves an empty string in the buffer, not what the caller had
  // there before.
  buf[0] = '\0';
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    const HistoryService* history = h->table.historyService;
    if (history == nullptr) return SS_ERROR_INTERNAL;
    const std::string text =
        redo != 0 ? history->getRedoDescription() : history->getUndoDescription();
    // Equality fails as well, since the terminator needs a byte: a text of 10 bytes needs buf_len
    // 11. A text that is too long is refused whole, never cut.
    if (text.size() >= static_cast<std::size_t>(buf_len)) {
      return fail(h, SS_ERROR_BUFFER_TOO_SMALL, "Description does not fit the buffer");
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return SS_OK;
  });
}

SS_API int32_t ss_get_cache_stats(SpreadsheetWrapper* h, SS_CacheStats* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    CacheEngine* cache = h->table.cacheEngine.get();
    if (cache == nullptr) return SS_ERROR_INTERNAL;
    const CacheStatistics s = cache->getStatistics();
    // Formula and value entries are reported as one sum: 3 formula entries and 4 value entries
    // give 7.
    out->total_entries = s.formulaEntries + s.valueEntries;
    out->valid_entries = s.validFormulaEntries + s.validValueEntries;
    out->invalid_entries = s.invalidEntries;
    out->hit_ratio = s.validRatio;
    out->max_entries = cache->getMaxEntries();
    return SS_OK;
  });
}

SS_API void ss_clear_cache(SpreadsheetWrapper* h) {
  quietly(h, [&] {
    if (h->table.cacheEngine) h->table.cacheEngine->clear();
  });
}

SS_API void ss_set_cache_size(SpreadsheetWrapper* h, size_t max_entries) {
  quietly(h, [&] {
    if (h->table.cacheEngine) h->table.cacheEngine->setMaxEntries(max_entries);
  });
}

SS_API void ss_invalidate_cache_cell(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  quietly(h, [&] {
    if (h->table.cacheEngine) h->table.cacheEngine->invalidateCell(CellAddress(row, col));
  });
}

SS_API void ss_invalidate_cache_range(SpreadsheetWrapper* h, const SS_Range* range) {
  // A missing range returns before the lock is taken; the handle itself is checked in quietly.
  if (range == nullptr) return;
  quietly(h, [&] {
    if (h->table.cacheEngine)
      h->table.cacheEngine->invalidateRange(
          CellRange(CellAddress(range->start_row, range->start_col),
                    CellAddress(range->end_row, range->end_col)));
  });
}

}  // extern "C"
