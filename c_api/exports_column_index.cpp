// Column indexes on the caller's thread: build, remove and describe them, and the index
// manager's rebuild progress and status.
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "c_api/async_operation.h"
#include "c_api/column_index_work.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "platform/log.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/builds/cached_indexes.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Keeps the low 32 bits and reads them as signed: 5 stays 5, 4,294,967,299 becomes 3, and a value
// with all bits set becomes -1.
std::int32_t low32(std::uint64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
}

// The cached indexes fit only the file as loaded: after an edit they would answer for old cells.
bool cacheFits(const SpreadsheetWrapper* h, const Sheet& sheet) {
  // Loading and saving both depend on this test: they dereference h->indexCache without a check of
  // their own. The revision must equal the loaded one exactly, so a sheet with a later revision
  // neither reads nor writes the cache.
  return !h->currentFilePath.empty() && h->indexCache && sheet.getIndexManager() &&
         sheet.revision() == h->loadedRevision;
}

// False means only that the caller has to build the indexes itself; it is not an error.
bool loadFromCache(SpreadsheetWrapper* h, Sheet& sheet) {
  if (!cacheFits(h, sheet)) return false;
  // Taken once the cache is known to fit, and held until the restore has answered.
  IndexCacheStore::Hold cache(h->indexCacheStore);
  return restoreCachedIndexes(*h->indexCache, h->currentFilePath, sheet);
}

// Does nothing if the cache doesn't fit, and tells the caller nothing: the indexes just built
// remain valid for the sheet either way.
void saveToCache(SpreadsheetWrapper* h, Sheet& sheet) {
  if (!cacheFits(h, sheet)) return;
  IndexCacheStore::Hold cache(h->indexCacheStore);
  storeCachedIndexes(*h->indexCache, h->currentFilePath, sheet);
}

// The reader-side queries that answer `fallback` on any failure and leave the slot alone.
template <class R, class Body>
R query(SpreadsheetWrapper* h, R fallback, Body&& body) noexcept {
  // The fallback covers both a null handle and an exception, so the caller can't tell the two
  // apart unless the export checks the handle first, as ss_has_hmt_index does.
  if (h == nullptr) return fallback;
  try {
    ReadHold hold(h, false);
    return body();
  } catch (...) {
    // Yes/no and count queries have no error channel: a failure answers the fallback.
    return fallback;
  }
}

}  // namespace

extern "C" {

// The work is in buildColumnIndexLocked, which runs with the write lock already held.
// ss_build_index_with_type reaches the same function from inside its own lock, and so calls it
// directly and not this export.
SS_API int32_t ss_build_column_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL},
                   [&] { return buildColumnIndexLocked(h, column); });
}

SS_API int32_t ss_build_all_indexes(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  // noSheet is what lets the body use activeSheet untested. Without it, `*sheet` would need a null
  // check of its own.
  const ExportFrame frame{
      .side = Side::Write, .code = SS_ERROR_INTERNAL, .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    // A cache hit ends the call here: nothing is built, saved or logged, and the result is the
    // same SS_OK as after a build.
    if (loadFromCache(h, *sheet)) return SS_OK;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t built = buildTypedColumns(*sheet, true);
    // Tested before saving, so a run that built nothing never reaches the cache.
    if (built == 0)
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  "No columns with type specifications found. No indexes built.");
    saveToCache(h, *sheet);
    TBL_LOG("[Index] ", "Built ", built, " column indexes in ",
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count(),
            " ms");
    return SS_OK;
  });
}

// Passes false where ss_build_all_indexes passes true, and leaves the cache alone in both
// directions: it neither restores from it nor stores what it built.
SS_API int32_t ss_build_all_indexes_without_hmt(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  const ExportFrame frame{
      .side = Side::Write, .code = SS_ERROR_INTERNAL, .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    const std::int32_t built = buildTypedColumns(*sheet, false);
    if (built == 0)
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  "No columns with type specifications found. No indexes built.");
    return SS_OK;
  });
}

SS_API int32_t ss_build_all_hmt_indexes(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  const ExportFrame frame{
      .side = Side::Write, .code = SS_ERROR_INTERNAL, .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    // The text column build takes the manager by reference, so it has to exist before the call
    // below.
    const std::shared_ptr<IIndexManager>& index = sheet->getIndexManager();
    if (!index) return fail(h, SS_ERROR_INTERNAL, "Index manager not available");
    const std::int32_t built = buildTextColumnsHmt(*sheet, *index);
    // A sheet without a text column to build is reported as a failure, not as an empty success.
    if (built == 0)
      return fail(h, SS_ERROR_OPERATION_FAILED, "No text columns found. No HMT indexes built.");
    return SS_OK;
  });
}

// Answers 1 or 0, or SS_ERROR_NULL_POINTER for a null handle, a missing sheet or an exception.
// Callers should compare with 1 and not just test for non-zero.
SS_API int32_t ss_has_column_index(SpreadsheetWrapper* h, int32_t column) {
  return query<int32_t>(h, SS_ERROR_NULL_POINTER, [&]() -> int32_t {
    Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr) return SS_ERROR_NULL_POINTER;
    const std::shared_ptr<IIndexManager>& index = sheet->getIndexManager();
    // The sign test must come before the cast: -1 turned into an unsigned 64-bit number would ask
    // for column 18,446,744,073,709,551,615.
    if (!index || column < 0) return 0;
    return index->hasIndex(static_cast<std::uint64_t>(storedColumn(h, column))) ? 1 : 0;
  });
}

SS_API int32_t ss_is_index_rebuilding(SpreadsheetWrapper* h) {
  return query<int32_t>(h, SS_ERROR_NULL_POINTER, [&]() -> int32_t {
    Sheet* sheet = h->table.activeSheet;
    // Unlike ss_has_column_index, a missing sheet counts as "not rebuilding" here, not as an
    // error.
    if (sheet == nullptr || !sheet->getIndexManager()) return 0;
    return sheet->getIndexManager()->isRebuilding() ? 1 : 0;
  });
}

// -1.0 stands for no answer: null handle, no sheet, no index manager or an exception.
SS_API double ss_get_index_rebuild_progress(SpreadsheetWrapper* h) {
  return query<double>(h, -1.0, [&]() -> double {
    Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr || !sheet->getIndexManager()) return -1.0;
    return sheet->getIndexManager()->getRebuildProgress();
  });
}

SS_API double ss_get_column_index_rebuild_progress(SpreadsheetWrapper* h, int32_t column) {
  return query<double>(h, -1.0, [&]() -> double {
    AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet);
    // Per-column progress comes from the asynchronous manager behind the adapter, so a sheet for
    // which indexAdapter finds none answers -1.0, as does a negative column.
    if (index == nullptr || column < 0) return -1.0;
    return index->getAsyncManager().getColumnRebuildProgress(
        static_cast<std::uint64_t>(storedColumn(h, column)));
  });
}

SS_API int32_t ss_get_indexing_status(SpreadsheetWrapper* h, SS_IndexManagerStatus* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_INTERNAL, .noSheet = SS_ERROR_OPERATION_FAILED};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    // Filled as a local and copied to `out` in one step at the end, so a failure on the way leaves
    // the caller's struct untouched.
    SS_IndexManagerStatus s{};
    const std::shared_ptr<IIndexManager>& index = sheet->getIndexManager();
    // A missing manager is a valid status, not an error: everything is zero except the two
    // progress fields. NaN keeps this apart from a build standing at 0, and since NaN equals
    // nothing, not even itself, callers must test it with isnan.
    if (!index) {
      s.progress = std::numeric_limits<float>::quiet_NaN();
      s.computed_progress = s.progress;
      *out = s;
      return SS_OK;
    }
    const IndexBuildStatus st = index->getStatus();
    const auto state = static_cast<std::int32_t>(st.state);
    // States 1 to 3 pass through and anything else is reported as 0: 2 stays 2, while 7 and -1
    // both become 0.
    s.state = state >= 1 && state <= 3 ? state : 0;
    s.total_columns = low32(st.totalColumns);
    s.processed_columns = low32(st.processedColumns);
    s.current_column = low32(st.currentColumn);
    // This is the manager's own figure for the column; computed_progress below is worked out from
    // the whole status.
    s.progress = st.columnProgress;
    s.computed_progress = tablarium::progress(st);
    // The manager's times count 10,000 units to the millisecond, so 25,000,000 becomes 2,500 ms.
    s.start_time_ms = st.startTime / 10000;
    s.end_time_ms = st.endTime / 10000;
    s.duration_ms = durationMs(st);
    // The current time goes the other way, from milliseconds to the manager's units, because
    // estimatedRemainingMs compares it with the raw times in `st`. Passing nowMs() unscaled would
    // be off by a factor of 10,000.
    s.estimated_remaining_ms = estimatedRemainingMs(st, nowMs() * 10000);
    copyText(s.message, st.message);
    *out = s;
    return SS_OK;
  });
}

SS_API int32_t ss_build_hmt_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  // Refused before the lock is taken, so this answer comes with a code only and no message.
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL, .clearError = false},
                   [&] { return buildHmtIndexLocked(h, column); });
}

// Each column takes and releases the lock on its own, so other threads can get in between two
// builds. A count of zero or less answers SS_OK without looking at the handle.
SS_API int32_t ss_build_hmt_indexes(SpreadsheetWrapper* h, const int32_t* columns, int32_t count) {
  if (columns == nullptr) return SS_ERROR_NULL_POINTER;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = ss_build_hmt_index(h, columns[i]);
    // Stops at the first failure and keeps what is built: for columns 2, -1, 5, if column 2
    // succeeds, its index stays, the call answers SS_ERROR_INVALID_ADDRESS, and 5 is never tried.
    if (r != SS_OK) return r;
  }
  return SS_OK;
}

SS_API int32_t ss_remove_hmt_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL, .clearError = false}, [&] {
    // This frame names no noSheet code, so the sheet is tested here by hand before the removal.
    if (h->table.activeSheet == nullptr) return SS_ERROR_INTERNAL;
    removeHmtIndexLocked(h, column);
    return SS_OK;
  });
}

// The argument checks come first, so their codes stay distinct. Inside the query a failure falls
// back to 0 and reads as "no index".
SS_API int32_t ss_has_hmt_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  return query<int32_t>(h, 0, [&]() -> int32_t {
    AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet);
    return index != nullptr &&
                   index->hasHMTIndex(static_cast<std::uint64_t>(storedColumn(h, column)))
               ? 1
               : 0;
  });
}

SS_API int32_t ss_build_art_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  const ExportFrame frame{.side = Side::Write,
                          .code = SS_ERROR_OPERATION_FAILED,
                          .prefix = "Failed to build ART index: "};
  return underLock(h, frame, [&] { return buildArtIndexLocked(h, column); });
}

// Answers SS_OK once the removal has run; whether there was an index to remove isn't reported.
SS_API int32_t ss_remove_art_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  const ExportFrame frame{.side = Side::Write,
                          .code = SS_ERROR_OPERATION_FAILED,
                          .prefix = "Failed to remove ART index: ",
                          .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    removeArtIndexLocked(h, column);
    return SS_OK;
  });
}

SS_API int32_t ss_has_art_index(SpreadsheetWrapper* h, int32_t column) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  // The fallback is an error code here, where ss_has_hmt_index uses 0, so a failed query can be
  // told from a missing index.
  return query<int32_t>(h, SS_ERROR_OPERATION_FAILED, [&]() -> int32_t {
    AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet);
    return index != nullptr && indexFlags(*index, storedColumn(h, column)).art ? 1 : 0;
  });
}

SS_API int32_t ss_build_index_with_type(SpreadsheetWrapper* h, int32_t column, const char* kind) {
  if (anyNull(h, kind)) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  const ExportFrame frame{.side = Side::Write,
                          .code = SS_ERROR_OPERATION_FAILED,
                          .prefix = "Failed to build index: ",
                          .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    const std::int32_t k = parseIndexKind(kind);
    // The kind is checked against the column's type before any build starts, so a mismatch changes
    // no index. The choice below has no branch for unknown names and relies on this check to stop
    // them.
    const SS_Error fits =
        checkKind(h, k, columnTypeCode(*sheet, storedColumn(h, column)), kind, false);
    if (fits != SS_OK) return fits;
    // Kind 1 goes to the HMT build and 0 to the ART build; any other accepted kind goes to the
    // general column build, which isn't told the kind.
    if (k == 1) return buildHmtIndexLocked(h, column);
    if (k == 0) return buildArtIndexLocked(h, column);
    return buildColumnIndexLocked(h, column);
  });
}

SS_API int32_t ss_remove_column_index(SpreadsheetWrapper* h, int32_t column, const char* kind) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  const ExportFrame frame{.side = Side::Write,
                          .code = SS_ERROR_OPERATION_FAILED,
                          .prefix = "Failed to remove index: ",
                          .noSheet = SS_ERROR_INTERNAL};
  return underLock(h, frame, [&] {
    Sheet* sheet = h->table.activeSheet;
    AsyncIndexManagerAdapter* index = indexAdapter(sheet);
    // Nothing to remove counts as success. This comes before the kind is parsed, so without an
    // adapter even an unknown kind answers SS_OK.
    if (index == nullptr) return SS_OK;
    const std::int32_t stored = storedColumn(h, column);
    // A null kind is a request of its own: it removes the indexes of all kinds from the column.
    if (kind == nullptr) {
      removeAllKinds(*index, stored);
      return SS_OK;
    }
    const std::int32_t k = parseIndexKind(kind);
    // A negative result marks a name that parseIndexKind doesn't know; it is refused before
    // removeKind could get it.
    if (k < 0) return fail(h, SS_ERROR_VALIDATION_FAILED, kUnknownKind);
    removeKind(*index, stored, k);
    return SS_OK;
  });
}

SS_API int32_t ss_get_column_indexes(SpreadsheetWrapper* h, int32_t column, int32_t* has_hmt,
                                     int32_t* has_art, int32_t* has_range, int32_t* has_bool) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (column < 0) return SS_ERROR_INVALID_ADDRESS;
  // All four outputs are required; a caller interested in one flag must still pass the others. The
  // column is tested first, so a negative column with null outputs answers
  // SS_ERROR_INVALID_ADDRESS.
  if (anyNull(has_hmt, has_art, has_range, has_bool)) return SS_ERROR_NULL_POINTER;
  const ExportFrame frame{.side = Side::Read,
                          .code = SS_ERROR_OPERATION_FAILED,
                          .prefix = "Failed to get column indexes: "};
  return underLock(h, frame, [&] {
    // Without an adapter these flags keep their initial values and the call still succeeds. The
    // outputs are written only after the flags have been read, so an exception leaves them
    // unchanged.
    IndexFlags f;
    if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet))
      f = indexFlags(*index, storedColumn(h, column));
    *has_hmt = f.hmt ? 1 : 0;
    *has_art = f.art ? 1 : 0;
    *has_range = f.range ? 1 : 0;
    *has_bool = f.boolean ? 1 : 0;
    return SS_OK;
  });
}

}  // extern "C"
