/*
 * Puts a handle into situations that ordinary calls reach only by chance of timing or memory: a
 * worker that follows a script, std::bad_alloc at a chosen count, and callbacks run between two
 * stages of a search, an export or an index build. Faults and hooks are armed by one call and take
 * effect in later work, so a test arms first and then runs the operation under study. Functions
 * that change the sheet, the filter or the history's fault state do so under a write hold, whereas
 * the hook setters take no hold and hand a callable to a hook object reached through the handle.
 */
#include "tests/c_api_host/test_hooks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "c_api/async_operation.h"
#include "c_api/edit_upkeep.h"
#include "c_api/handle.h"
#include "c_api/search_support.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/macros/macro_api.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium::capi;

namespace {

// The test's callback as a hook of the handle; none for NULL.
std::function<void()> betweenCall(SS_TestBetween between, void* user) {
  // An empty function is what the setters pass on to clear a hook. Otherwise the lambda keeps only
  // the two raw pointers, so whatever `user` points to must live until the hook has been replaced
  // and its last run is over.
  if (between == nullptr) return {};
  return [between, user] { between(user); };
}

}  // namespace

extern "C" {

SS_API int32_t ss_test_start_async(SpreadsheetWrapper* h, const SS_TestWork* work,
                                   AsyncOperation** out) {
  if (h == nullptr || work == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  // The worker can still run after this call has returned, so it gets its own copy of the struct
  // and of the message text. The caller may free both as soon as the call is back; the worker
  // reads `message`, not the pointer left in `w`.
  const SS_TestWork w = *work;
  const std::string message = w.message != nullptr ? w.message : "";
  auto* op = new AsyncOperation();
  op->operationType = SS_OP_BUILD_ART_INDEX;
  // Stays empty unless a failing start is asked for. The replacement throws where a thread would
  // be made, so `body` never runs in that case.
  ThreadFactory failing;
  if (w.fail_thread_start != 0) {
    failing = [](std::function<void()>) -> std::thread {
      throw std::runtime_error("no thread for you");
    };
  }
  auto body = [w, message](AsyncOperation& o) {
    if (w.set_start_time != 0) o.startTimeMs.store(nowMs());
    // Cancellation is looked at before each step, so a cancelled worker leaves the loop early with
    // its progress where it was. With steps = 4 the progress goes 0.25, 0.5, 0.75, 1.0; with steps
    // = 0 the loop is skipped and the division by zero never comes up.
    for (std::int32_t i = 0; i < w.steps && o.isCancelled.load() == 0; ++i) {
      if (w.read_lock_steps != 0) {
        // The lock covers only the counter and is released before the sleep, so a writer can get
        // in between two steps. rowsProcessed rises in this mode only.
        std::shared_lock<WriterPreferringLock> lock(o.wrapper->dataLock);
        o.rowsProcessed.fetch_add(1);
      }
      o.progress.store(static_cast<float>(i + 1) / static_cast<float>(w.steps));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (w.phases != 0) {
      for (std::int32_t p = SS_PHASE_STARTED; p <= SS_PHASE_COMPLETE; ++p) {
        // exchange stores the new phase and returns the one before it in a single step, which
        // gives the notification its matching old and new values.
        const std::int32_t old = o.phase.exchange(p);
        notifyIndexingProgress(&o, old, p);
      }
    }
    if (w.wait_for_cancel != 0) {
      while (o.isCancelled.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // This ending ignores `result` and `message`: once cancelled, the operation fails with this
      // code and nothing is written to the error slot here.
      o.setResult(SS_ERROR_OPERATION_FAILED);
      return;
    }
    // The error slot is filled before the result is set, so a caller that sees the failed result
    // finds its message already there. A worker cancelled during its steps, without
    // wait_for_cancel, also ends here with the scripted result.
    if (w.result != SS_OK) o.wrapper->error.set(w.result, message);
    o.setResult(w.result);
  };
  return startOperation(h, op, body, "Failed to start async work: ", SS_ERROR_INTERNAL, out,
                        failing);
}

SS_API int32_t ss_test_live_handles(void) {
  return liveHandleCount();
}

SS_API int32_t ss_test_filter_equals(SpreadsheetWrapper* h, int32_t col, const char* text) {
  if (h == nullptr || text == nullptr) return SS_ERROR_NULL_POINTER;
  WriteHold hold(h);
  tablarium::FilterService* filter = h->table.filterService.get();
  tablarium::Sheet* sheet = h->table.activeSheet;
  if (filter == nullptr || sheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  // The filtered range has to be set before a criterion can be put on one of its columns.
  if (!filter->setAutoFilter(sheet->getUsedRange()).isOk()) return SS_ERROR_OPERATION_FAILED;
  tablarium::FilterCriteria criteria;
  criteria.type = tablarium::FilterType::Equals;
  criteria.values.emplace_back(std::string(text));
  if (!filter->setFilter(static_cast<std::uint64_t>(col), criteria).isOk())
    return SS_ERROR_OPERATION_FAILED;
  // Runs while the write hold is still in place, once both filter calls have succeeded.
  viewChanged(h);
  return SS_OK;
}

SS_API int32_t ss_test_macro_set_number(SpreadsheetWrapper* h, const char* a1, double value) {
  if (h == nullptr || a1 == nullptr) return SS_ERROR_NULL_POINTER;
  WriteHold hold(h);
  if (!h->table.spreadsheet || h->table.activeSheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  tablarium::MacroAPI api(h->table.spreadsheet.get(), *h->table.activeSheet, "test");
  // What a macro writes reaches the handle's caches through the sheet's revisions.
  api.setCellValue(a1, tablarium::MacroValue(value));
  return SS_OK;
}

SS_API int32_t ss_test_fail_cell_write_after(SpreadsheetWrapper* h, int64_t cells) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  // Refused before the cast below, which would turn -1 into 18446744073709551615, a count no write
  // would reach. The other fault setters check their counts for the same reason.
  if (cells < 0) return SS_ERROR_INVALID_RANGE;
  WriteHold hold(h);
  if (h->table.activeSheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  h->table.activeSheet->failCellWriteAfter(static_cast<std::uint64_t>(cells));
  return SS_OK;
}

SS_API int32_t ss_test_fail_put_back_after(SpreadsheetWrapper* h, int64_t records) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (records < 0) return SS_ERROR_INVALID_RANGE;
  WriteHold hold(h);
  if (h->table.activeSheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  h->table.activeSheet->failPutBackAfter(static_cast<std::uint64_t>(records));
  return SS_OK;
}

SS_API int32_t ss_test_fail_put_backs_after(SpreadsheetWrapper* h, int64_t records, int32_t times) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (records < 0 || times < 1) return SS_ERROR_INVALID_RANGE;
  WriteHold hold(h);
  if (h->table.activeSheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  // Uses the same sheet method as ss_test_fail_put_back_after, which leaves the second argument at
  // its default.
  h->table.activeSheet->failPutBackAfter(static_cast<std::uint64_t>(records),
                                         static_cast<std::uint32_t>(times));
  return SS_OK;
}

SS_API int32_t ss_test_fail_record_copy_after(SpreadsheetWrapper* h, int64_t records) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (records < 0) return SS_ERROR_INVALID_RANGE;
  WriteHold hold(h);
  if (h->table.activeSheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  h->table.activeSheet->failRecordCopyAfter(static_cast<std::uint64_t>(records));
  return SS_OK;
}

SS_API int32_t ss_test_fail_report_after(SpreadsheetWrapper* h, int64_t changes) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (changes < 0) return SS_ERROR_INVALID_RANGE;
  WriteHold hold(h);
  if (h->table.activeSheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  h->table.activeSheet->failReportAfter(static_cast<std::uint64_t>(changes));
  return SS_OK;
}

SS_API int32_t ss_test_fail_shape_step_after(SpreadsheetWrapper* h, int32_t where, int64_t at) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (at < 0) return SS_ERROR_INVALID_RANGE;
  WriteHold hold(h);
  tablarium::Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return SS_ERROR_NOT_INITIALIZED;
  const auto n = static_cast<std::uint64_t>(at);
  // The first two faults are kept by the sheet and the third by the handle's row collection
  // upkeep. An unknown `where` arms nothing, and arming one place leaves the others as they were.
  switch (where) {
    case SS_TEST_SHAPE_LINES:
      sheet->failLineMoveAfter(n);
      return SS_OK;
    case SS_TEST_SHAPE_FORMULAS:
      sheet->failFormulaRewriteAfter(n);
      return SS_OK;
    case SS_TEST_SHAPE_NOTICES:
      h->collectionUpkeep.failReadyAfter = n;
      return SS_OK;
    default:
      return SS_ERROR_INVALID_RANGE;
  }
}

SS_API int32_t ss_test_fail_next_history_place(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  WriteHold hold(h);
  // The history belongs to the handle and not to a sheet, so no active sheet is needed here.
  if (h->table.historyService == nullptr) return SS_ERROR_NOT_INITIALIZED;
  h->table.historyService->history().failNextPlace();
  return SS_OK;
}

SS_API int32_t ss_test_before_export_serialises(SpreadsheetWrapper* h, SS_TestBetween between,
                                                void* user) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  h->indexCacheStore.setBeforeSerialise(betweenCall(between, user));
  return SS_OK;
}

SS_API int32_t ss_test_export_store_steps(SpreadsheetWrapper* h, SS_TestStepBetween between,
                                          void* user) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  std::function<void(IndexCacheStore::Step)> call;
  if (between != nullptr) {
    // The C callback cannot take the C++ step type, so the step is passed as its integer value.
    // With a null `between`, `call` stays empty and clears the hook.
    call = [between, user](IndexCacheStore::Step step) {
      between(user, static_cast<int32_t>(step));
    };
  }
  h->indexCacheStore.setStepHook(std::move(call));
  return SS_OK;
}

SS_API int32_t ss_test_before_index_hold(SpreadsheetWrapper* h, SS_TestBetween between,
                                         void* user) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  h->indexHoldHook.set(betweenCall(between, user));
  return SS_OK;
}

SS_API int32_t ss_test_fail_index_hold_after(SpreadsheetWrapper* h, int64_t holds) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (holds < 0) return SS_ERROR_INVALID_RANGE;
  if (holds == 0) {
    h->indexHoldHook.set({});
    return SS_OK;
  }
  // Shared by the copies of the hook that the holds under way took.
  auto count = std::make_shared<std::atomic<std::int64_t>>(0);
  // fetch_add returns the value before the addition, so adding 1 gives this hold's ordinal. With
  // holds = 3 the first two pass, the third throws, and the fourth and later pass again because
  // the test is for equality. The counter is atomic since holds may be taken on several threads at
  // once.
  h->indexHoldHook.set([count, holds] {
    if (count->fetch_add(1) + 1 == holds) throw std::bad_alloc();
  });
  return SS_OK;
}

SS_API int32_t ss_test_before_index_install(SpreadsheetWrapper* h, SS_TestColumnBetween between,
                                            void* user) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  std::function<void(std::uint64_t)> call;
  if (between != nullptr)
    call = [between, user](std::uint64_t column) { between(user, static_cast<int32_t>(column)); };
  h->indexInstallHook->set(std::move(call));
  return SS_OK;
}

SS_API int32_t ss_test_fail_index_hand_off_after(SpreadsheetWrapper* h, int64_t handoffs) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  if (handoffs < 0) return SS_ERROR_INVALID_RANGE;
  if (handoffs == 0) {
    h->indexHandOffHook->set({});
    return SS_OK;
  }
  // Counts as ss_test_fail_index_hold_after does, with a counter shared by the hook's copies. The
  // hook's argument is ignored, so all hand-offs fall into one sequence: with handoffs = 2 only
  // the second throws.
  auto count = std::make_shared<std::atomic<std::int64_t>>(0);
  h->indexHandOffHook->set([count, handoffs](std::uint64_t) {
    if (count->fetch_add(1) + 1 == handoffs) throw std::bad_alloc();
  });
  return SS_OK;
}

SS_API int32_t ss_test_abandoned_index_work(int32_t wait_ms) {
  // The wait is bounded, so the count returned can still be above zero. A zero or negative
  // `wait_ms` reads the count at once.
  if (wait_ms > 0) awaitAbandonedIndexWork(std::chrono::milliseconds(wait_ms));
  return abandonedIndexWorkCount();
}

SS_API int32_t ss_test_build_index(SpreadsheetWrapper* h, int32_t col) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  tablarium::AsyncIndexManagerAdapter* index = nullptr;
  tablarium::ColumnValues values;
  {
    // The hold ends with this block, before the build is waited for, because a background build
    // takes holds of its own on the handle.
    ReadHold hold(h, false);
    tablarium::Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr) return SS_ERROR_INTERNAL;
    index = dynamic_cast<tablarium::AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
    if (index == nullptr) return SS_ERROR_INTERNAL;
    values = sheet->getColumnDataForIndex(static_cast<std::uint64_t>(col));
  }
  index->getAsyncManager().forceAsyncBuild(static_cast<std::uint64_t>(col), std::move(values), 2);
  index->getAsyncManager().waitForRebuilds();
  return SS_OK;
}

SS_API int32_t ss_test_find_in_blocks(SpreadsheetWrapper* h, const char* query,
                                      SS_TestBetween between, void* user, SS_SearchHit* hits,
                                      int32_t capacity, int32_t* out_count) {
  if (h == nullptr || query == nullptr || between == nullptr || hits == nullptr ||
      out_count == nullptr)
    return SS_ERROR_NULL_POINTER;
  bool called = false;
  std::int32_t count = 0;
  std::vector<tablarium::CellAddress> found;
  const BlockedFindEnd end = findInBlocks(
      h, query, false, false, false, true,
      [&](double) {
        // The block callback runs again for later blocks, and `called` limits the test's edit to
        // the first.
        if (!called) between(user);
        called = true;
        return true;
      },
      [&](std::vector<tablarium::CellAddress>& all) {
        for (const tablarium::CellAddress& a : all) {
          // Hits past `capacity` are dropped without an error, so the count reported is the number
          // written: 5 hits with room for 3 give 3. `count` lives outside the lambda, so a further
          // call would go on after the hits already stored.
          if (count >= capacity) break;
          hits[count].row = static_cast<std::int32_t>(a.row.value());
          hits[count].column = static_cast<std::int32_t>(a.col.value());
          ++count;
        }
      },
      found);
  *out_count = count;
  // The count has been handed out by now, so it is set even when the search did not finish and the
  // call reports an error.
  return end == BlockedFindEnd::Finished ? SS_OK : SS_ERROR_INTERNAL;
}

SS_API int32_t ss_test_replace_in_blocks(SpreadsheetWrapper* h, const char* find,
                                         const char* replace, SS_TestBetween between, void* user,
                                         int32_t* out_count) {
  if (h == nullptr || find == nullptr || replace == nullptr || between == nullptr ||
      out_count == nullptr)
    return SS_ERROR_NULL_POINTER;
  bool called = false;
  // The status and the count come straight from replaceInBlocks. The lambda holds references to
  // locals, which works because they outlive the call.
  return replaceInBlocks(
      h, find, replace, false,
      [&] {
        if (!called) between(user);
        called = true;
      },
      out_count);
}

}  // extern "C"
