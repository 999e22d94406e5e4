// The row collection, its filter and its saved snapshots. They live with the handle only.
#include <chrono>
#include <string>
#include <vector>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "c_api/view_state.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Value-initialised first, so a field not set below reads as zero. The texts go through copyText
// into the struct, while the row set is reduced to its size: a snapshot of rows 3, 8 and 9 reports
// row_count 3.
SS_CollectionInfo infoOf(const SavedCollection& c) {
  SS_CollectionInfo info{};
  copyText(info.name, c.name);
  copyText(info.description, c.description);
  copyText(info.source, c.source);
  info.row_count = c.rows.size();
  info.timestamp = c.timestamp;
  return info;
}

// The void exports: failures are kept in the error slot with code -11.
template <class Body>
void writing(SpreadsheetWrapper* h, Body&& body) noexcept {
  // Without a handle there is nothing to lock and nowhere to keep an error, so the call does
  // nothing.
  if (h == nullptr) return;
  (void)underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    // A body run through here has no way to report a failure by its return value; it must throw.
    // An export that needs its own code or message calls underLock directly, as
    // ss_collection_toggle_filter does.
    body();
    return SS_OK;
  });
}

// The answering exports: 0 or false on any failure.
template <class T, class Body>
T reading(SpreadsheetWrapper* h, T otherwise, Body&& body) noexcept {
  if (h == nullptr) return otherwise;
  try {
    // The hold is a local of the try block, so it is released only after body() has produced its
    // answer. Body must therefore return a plain value, not a reference into the handle.
    ReadHold hold(h, false);
    return body();
  } catch (...) {
    // These exports answer a value and have no error to set: a failure answers `otherwise`.
    return otherwise;
  }
}

// Rows of the selection list that exist: a selection may name rows far past the data.
template <class Visit>
void forEachSelectedRow(SpreadsheetWrapper* h, Visit&& visit) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return;
  // Overlapping selections may hand the same row to visit more than once. Both callers insert or
  // erase by row number, so a repeat changes nothing; a visitor that counts rows would have to
  // deal with repeats itself.
  for (const CellRange& range : sheet->getSelections()) forEachUsedRow(h, range, visit);
}

// Whole seconds of the system clock, cut towards zero: 1.9 s after its epoch gives 1. Snapshots
// saved within the same second get equal timestamps, so the timestamp can't serve as a key.
std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

extern "C" {

// Adds to what is already collected; rows from earlier calls stay.
SS_API void ss_collection_add_selected(SpreadsheetWrapper* h) {
  writing(h, [&] { forEachSelectedRow(h, [&](std::uint64_t r) { h->rowCollection.insert(r); }); });
}

// Selected rows that were never collected are passed over, since erasing an absent row has no
// effect.
SS_API void ss_collection_remove_selected(SpreadsheetWrapper* h) {
  writing(h, [&] { forEachSelectedRow(h, [&](std::uint64_t r) { h->rowCollection.erase(r); }); });
}

SS_API void ss_collection_clear(SpreadsheetWrapper* h) {
  writing(h, [&] {
    // Saved snapshots are kept, so ss_collection_load can still bring the rows back. The removal
    // entries themselves also stay in place; only their row lists are emptied.
    h->rowCollection.clear();
    // An undone deletion brings no row back into a collection emptied since.
    for (CollectionUpkeep::Removal& removal : h->collectionUpkeep.removals) removal.rows.clear();
  });
}

// Add, remove and load change the set without calling reapplyVisibility; this export sets the flag
// and then calls it, also when `enable` equals the current state.
SS_API void ss_collection_toggle_filter(SpreadsheetWrapper* h, bool enable) {
  if (h == nullptr) return;
  (void)underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    // Stored before the call below, which receives only the handle and so can learn the new state
    // only from there. If that call throws, the flag keeps its new value.
    h->collectionFilterActive = enable;
    try {
      // Column criteria and show-only-selected keep hiding what they hide.
      reapplyVisibility(h);
    } catch (const std::exception& e) {
      // The failed pass may have changed part of the rows already, so the view is marked as
      // changed here too.
      viewChanged(h);
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  std::string("Collection filter failed: ") + e.what());
    }
    return SS_OK;
  });
}

SS_API int32_t ss_collection_size(SpreadsheetWrapper* h) {
  return reading(h, std::int32_t{0}, [&] {
    // Clamped instead of wrapped: 3,000,000,000 rows answer 2,147,483,647, where a plain cast
    // would give -1,294,967,296.
    return static_cast<std::int32_t>(
        std::min<std::size_t>(h->rowCollection.size(), static_cast<std::size_t>(INT32_MAX)));
  });
}

// Any row number may be asked for; one past the data is simply not in the set and answers false.
SS_API bool ss_collection_contains(SpreadsheetWrapper* h, size_t row) {
  return reading(h, false, [&] { return h->rowCollection.count(row) != 0; });
}

SS_API bool ss_collection_is_filter_active(SpreadsheetWrapper* h) {
  return reading(h, false, [&] { return h->collectionFilterActive; });
}

// Only the name is required; a null description or source is stored as an empty text. Names are
// not compared with earlier ones, so two snapshots may share one and only the index tells them
// apart.
SS_API int32_t ss_collection_save(SpreadsheetWrapper* h, const char* name, const char* description,
                                  const char* source) {
  if (anyNull(h, name)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    if (h->rowCollection.empty()) return fail(h, SS_ERROR_OPERATION_FAILED, "Collection is empty");
    // The row set is copied, so later changes to the collection don't reach the snapshot. It is
    // appended at the end: with two snapshots saved, the new one gets index 2.
    h->savedCollections.push_back(SavedCollection{name, description ? description : "",
                                                  source ? source : "", h->rowCollection,
                                                  secondsNow()});
    return SS_OK;
  });
}

SS_API int32_t ss_collection_load(SpreadsheetWrapper* h, size_t index, bool replace) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    // Checked before the collection is cleared, so a bad index leaves the current rows as they
    // were.
    if (index >= h->savedCollections.size())
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Invalid collection index");
    const std::set<std::uint64_t>& rows = h->savedCollections[index].rows;
    // With rows {1, 2} collected and {2, 5} saved, replace gives {2, 5}; without it the two are
    // merged into {1, 2, 5}.
    if (replace) h->rowCollection.clear();
    h->rowCollection.insert(rows.begin(), rows.end());
    return SS_OK;
  });
}

SS_API size_t ss_collection_history_count(SpreadsheetWrapper* h) {
  return reading(h, std::size_t{0}, [&] { return h->savedCollections.size(); });
}

SS_API int32_t ss_collection_history_delete(SpreadsheetWrapper* h, size_t index) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    if (index >= h->savedCollections.size())
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Invalid collection index");
    // Later snapshots move down by one: after deleting index 1 of three, the former index 2 is
    // index 1. Indexes a caller remembered from a listing no longer fit.
    h->savedCollections.erase(h->savedCollections.begin() + static_cast<std::ptrdiff_t>(index));
    return SS_OK;
  });
}

SS_API void ss_collection_history_clear(SpreadsheetWrapper* h) {
  writing(h, [&] { h->savedCollections.clear(); });
}

// `out` is written only when true is returned. A bad index answers false without setting an error.
SS_API bool ss_collection_history_get_info(SpreadsheetWrapper* h, size_t index,
                                           SS_CollectionInfo* out) {
  if (out == nullptr) return false;
  return reading(h, false, [&] {
    if (index >= h->savedCollections.size()) return false;
    *out = infoOf(h->savedCollections[index]);
    return true;
  });
}

SS_API void ss_collection_history_list(SpreadsheetWrapper* h, SS_CollectionListCallback callback,
                                       void* user_data) {
  if (h == nullptr || callback == nullptr) return;
  // Declared outside the locked body so that the copies outlive the lock and the callbacks can run
  // from them.
  std::vector<SS_CollectionInfo> infos;
  const ExportFrame frame{
      .side = Side::Read, .code = SS_ERROR_OPERATION_FAILED, .clearError = false};
  const SS_Error r = underLock(h, frame, [&] {
    infos.reserve(h->savedCollections.size());
    for (const SavedCollection& c : h->savedCollections) infos.push_back(infoOf(c));
    return SS_OK;
  });
  // A failure halfway through the copying calls nothing back, so the caller never sees a partial
  // list. The info pointers given to the callback die with `infos` on return; it must copy what it
  // wants to keep. Indexes are those at copy time, even if a callback deletes entries.
  if (r != SS_OK) return;
  // No lock held: the callback may call back into the interface.
  for (std::size_t i = 0; i < infos.size(); ++i) callback(i, &infos[i], user_data);
}

SS_API int32_t ss_collection_history_rename(SpreadsheetWrapper* h, size_t index, const char* name) {
  if (anyNull(h, name)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_OPERATION_FAILED}, [&] {
    if (index >= h->savedCollections.size())
      return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Invalid collection index");
    // Only the label changes; rows, timestamp and index stay.
    h->savedCollections[index].name = name;
    return SS_OK;
  });
}

}  // extern "C"
