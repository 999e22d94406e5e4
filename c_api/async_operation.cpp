/*
 * Runs long engine work on a background thread and lets a C caller poll, cancel and destroy it.
 * startOperation registers an operation on its handle and starts the thread; runWorker runs the
 * body, records a failure and publishes completion last. The operation's mutex guards its result,
 * its texts and its indexing callback, while progress figures are read from atomics. Unless its
 * start fails, an operation lives until ss_async_destroy, which joins the worker or, when called
 * on the worker itself, leaves the release to it.
 */
#include "c_api/async_operation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "c_api/handle.h"
#include "c_api/text_copy.h"
#include "platform/clock.h"
#include "platform/log.h"

void AsyncOperation::setStatusText(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex);
  tablarium::capi::copyText(statusText, text);
}

void AsyncOperation::setResult(SS_Error code) {
  std::lock_guard<std::mutex> lock(mutex);
  result = code;
}

// Stores the code before the text, because copying the reason may throw for lack of memory.
void AsyncOperation::fail(SS_Error code, std::string_view reason) {
  std::lock_guard<std::mutex> lock(mutex);
  result = code;
  try {
    failure.assign(reason);
  } catch (...) {
    // The code alone still reports the failure.
  }
}

// Raises the flag before running the hook, so work that the hook wakes already finds it set. The
// hook runs under cancelHookMutex_ and so must not call cancel or setCancelHook on the same
// operation, which would deadlock.
void AsyncOperation::cancel(bool closing) noexcept {
  isCancelled.store(1);
  std::lock_guard<std::mutex> lock(cancelHookMutex_);
  try {
    if (cancelHook_) cancelHook_(closing);
  } catch (...) {
    // The flag alone still stops the work at its next look.
  }
}

// Waits for a hook that is still running, so once this returns the previous hook is no longer in
// use.
void AsyncOperation::setCancelHook(std::function<void(bool closing)> hook) noexcept {
  std::lock_guard<std::mutex> lock(cancelHookMutex_);
  cancelHook_ = std::move(hook);
}

namespace tablarium::capi {

std::int64_t nowMs() noexcept {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             platform::wallNow().time_since_epoch())
      .count();
}

namespace {

void registerOperation(SpreadsheetWrapper* h, AsyncOperation* op) {
  std::lock_guard<std::mutex> lock(h->operationsMutex);
  h->registeredOperations.push_back(op);
}

// Removes the operation from its handle; the last one of a handle marked for destruction
// destroys the handle, after the list lock is released.
void unregisterOperation(SpreadsheetWrapper* h, AsyncOperation* op) noexcept {
  bool destroyHandle = false;
  {
    std::lock_guard<std::mutex> lock(h->operationsMutex);
    auto& ops = h->registeredOperations;
    auto it = std::find(ops.begin(), ops.end(), op);
    if (it != ops.end()) {
      ops.erase(it);
    } else {
      TBL_LOG("[AsyncOp] ", "Operation was not registered on its handle");
    }
    // Decided under the lock but acted on after it, since the mutex belongs to the handle that
    // reallyDestroy takes down.
    destroyHandle = ops.empty() && h->pendingDestroy;
  }
  if (destroyHandle) reallyDestroy(h);
}

// A null wrapper means the operation was never registered, so only the object itself is deleted.
void release(AsyncOperation* op) noexcept {
  if (op->wrapper != nullptr) unregisterOperation(op->wrapper, op);
  delete op;
}

void runWorker(AsyncOperation* op, const WorkerBody& work) noexcept {
  // The starter holds the mutex until `thread` is stored, so the worker sees it set.
  { std::lock_guard<std::mutex> gate(op->mutex); }
  try {
    work(*op);
  } catch (...) {
    op->wrapper->error.setFromCurrentException(SS_ERROR_INTERNAL);
    op->setResult(SS_ERROR_INTERNAL);
  }
  // Comes after the last write of the result: a poller that reads true through the acquire load in
  // ss_async_is_complete also sees everything the worker wrote before.
  op->isComplete.store(true, std::memory_order_release);
  // Only this thread can have set the flag (ss_async_destroy from its own callback).
  if (op->releaseOnExit) release(op);
}

}  // namespace

// Takes ownership of `op`: if the thread can't be started, `op` is deleted, `*out` is null and the
// error goes to the handle. On success the worker may already be running, and its callbacks
// firing, before `*out` is set.
SS_Error startOperation(SpreadsheetWrapper* h, AsyncOperation* op, WorkerBody work,
                        std::string_view failPrefix, SS_Error failCode, AsyncOperation** out,
                        const ThreadFactory& makeThread) {
  op->wrapper = h;
  registerOperation(h, op);
  try {
    std::function<void()> body = [op, w = std::move(work)] { runWorker(op, w); };
    // Declared inside the try block, so a throwing thread start unlocks the mutex before the
    // handler deletes the operation that holds it.
    std::lock_guard<std::mutex> gate(op->mutex);
    op->thread = makeThread ? makeThread(std::move(body)) : std::thread(std::move(body));
  } catch (...) {
    release(op);
    *out = nullptr;
    h->error.setFromCurrentException(failCode, failPrefix);
    return failCode;
  }
  *out = op;
  return SS_OK;
}

SS_IndexingStatus indexingStatus(AsyncOperation& op, std::int32_t phase) {
  SS_IndexingStatus s{};
  s.operation = &op;
  s.op_type = op.operationType;
  s.phase = phase;
  const float p = op.progress.load();
  s.progress = p;
  s.total_columns = op.totalColumns.load();
  s.completed_columns = op.completedColumns.load();
  s.current_column = op.currentColumn.load();
  s.current_column_index = s.current_column;
  {
    std::lock_guard<std::mutex> lock(op.mutex);
    std::memcpy(s.indexing_text, op.indexingText, sizeof s.indexing_text);
    std::memcpy(s.phase_text, op.phaseText, sizeof s.phase_text);
  }
  s.indexing_start = op.indexingStart.load();
  s.indexing_end = op.indexingEnd.load();
  s.indexing_progress = op.indexingProgress.load();
  const std::int64_t start = op.startTimeMs.load();
  if (start >= 1) {
    const std::int64_t elapsed = nowMs() - start;
    s.elapsed_ms = elapsed;
    // Assumes a steady pace: at p = 0.25 after 3000 ms, 0.75 * 3000 / 0.25 gives 9000 ms left.
    // Near zero the quotient would be wild or divide by zero, so the estimate stays 0.
    if (p > 0.01f && p < 1.0f) {
      s.estimated_remaining_ms =
          static_cast<std::uint64_t>((1.0f - p) * static_cast<float>(elapsed) / p);
    }
  }
  return s;
}

// Copies the callback and its data under the lock but calls it unlocked: indexingStatus takes the
// same non-recursive mutex, and so does a callback that asks for the result.
void notifyIndexingProgress(AsyncOperation* op, std::int32_t oldPhase, std::int32_t newPhase) {
  if (op == nullptr) return;
  try {
    SS_IndexingCallback callback;
    void* userData;
    {
      std::lock_guard<std::mutex> lock(op->mutex);
      callback = op->indexingCallback;
      userData = op->indexingUserData;
    }
    if (callback == nullptr) return;
    const SS_IndexingStatus status = indexingStatus(*op, newPhase);
    callback(op, op->operationType, oldPhase, newPhase, &status, userData);
  } catch (const std::exception& e) {
    // A host callback's failure never travels into the engine's threads.
    TBL_LOG("[Callback] ", "ERROR: Exception in indexing callback: ", e.what());
  } catch (...) {
  }
}

}  // namespace tablarium::capi

// ---- control exports of an operation ----

using tablarium::capi::release;

extern "C" {

// Null counts as complete, so a polling loop on a null operation ends.
SS_API int32_t ss_async_is_complete(AsyncOperation* op) {
  if (op == nullptr) return 1;
  return op->isComplete.load(std::memory_order_acquire) ? 1 : 0;
}

SS_API int32_t ss_async_get_result(AsyncOperation* op) {
  if (op == nullptr) return SS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(op->mutex);
  return op->result;
}

// SS_OK says that the text was copied, not that the operation succeeded; ss_async_get_result tells
// that.
SS_API int32_t ss_async_get_error(AsyncOperation* op, char* buf, size_t buf_len) {
  if (op == nullptr || buf == nullptr || buf_len == 0) return SS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(op->mutex);
  tablarium::capi::copyText(buf, buf_len, op->failure);
  return SS_OK;
}

SS_API void ss_async_cancel(AsyncOperation* op) {
  if (op != nullptr) op->cancel();
}

SS_API float ss_async_get_progress(AsyncOperation* op) {
  return op == nullptr ? 0.0f : op->progress.load();
}

SS_API int32_t ss_async_get_rows_processed(AsyncOperation* op) {
  return op == nullptr ? 0 : op->rowsProcessed.load();
}

SS_API int32_t ss_async_get_total_rows(AsyncOperation* op) {
  return op == nullptr ? 0 : op->totalRows.load();
}

// Cancels unfinished work, then blocks until the worker has returned; the pointer is invalid
// afterwards.
SS_API void ss_async_destroy(AsyncOperation* op) {
  if (op == nullptr) return;
  try {
    if (!op->isComplete.load()) op->cancel();
    if (op->thread.joinable()) {
      if (op->thread.get_id() == std::this_thread::get_id()) {
        // Called from the operation's own callback: joining would wait for ever.
        op->thread.detach();
        // Read by runWorker on this same thread once the body returns, so a plain flag is enough.
        op->releaseOnExit = true;
        return;
      }
      op->thread.join();
    }
    release(op);
  } catch (const std::exception& e) {
    // Destroying an operation has no result to report a failure in.
    TBL_LOGF("[ss_async_destroy] ", "ERROR during cleanup: %s", e.what());
  } catch (...) {
  }
}

}  // extern "C"
