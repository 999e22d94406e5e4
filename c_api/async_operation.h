#pragma once
// The record behind an AsyncOperation*, its registration on a handle and the worker thread.
//
// Threads: the worker writes the atomics while callers read them; the texts, the result and the
// callback pointers are read and written under `mutex`, and are copied out before a callback is
// called, so no lock is held during a callback. Lifetime: the caller owns the operation until
// ss_async_destroy; the handle stays alive while operations are registered on it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "c_api/tablarium.h"

struct AsyncOperation {
  std::thread thread;
  std::atomic<bool> isComplete{false};
  std::atomic<std::uint8_t> isCancelled{0};  // the byte the CSV import polls
  std::atomic<bool> indexingComplete{false};
  SS_Error result = SS_OK;  // under mutex
  std::string failure;      // under mutex: why the operation failed, set with its result
  SpreadsheetWrapper* wrapper = nullptr;
  std::string path;
  std::int32_t flags = 0;
  std::atomic<float> progress{0.0f};
  std::atomic<std::int32_t> rowsProcessed{0};
  std::atomic<std::int32_t> totalRows{0};
  std::int32_t column = -1;
  char statusText[256] = {};  // under mutex
  std::atomic<std::int64_t> startTimeMs{0};
  std::atomic<std::int64_t> lastProgressMs{0};
  std::atomic<std::int32_t> totalColumns{0};
  std::atomic<std::int32_t> completedColumns{0};
  std::atomic<std::int32_t> currentColumn{-1};
  std::atomic<float> indexingProgress{0.0f};
  std::atomic<bool> indexingStarted{false};
  bool indexingAsked = false;            // under mutex
  std::condition_variable askedToIndex;  // with mutex
  std::int32_t operationType = SS_OP_GENERIC;
  char indexingText[128] = {};  // under mutex
  char phaseText[32] = {};      // under mutex
  std::atomic<std::uint64_t> indexingStart{0};
  std::atomic<std::uint64_t> indexingEnd{0};
  std::atomic<std::int32_t> phase{SS_PHASE_NONE};
  std::atomic<std::int64_t> phaseStartMs{0};
  SS_IndexingCallback indexingCallback = nullptr;  // under mutex
  void* indexingUserData = nullptr;                // under mutex
  SS_CSVLoadCallback csvCallback = nullptr;        // under mutex
  void* csvUserData = nullptr;                     // under mutex
  std::vector<std::pair<std::int32_t, std::int32_t>>
      searchResults;         // sheet row, column; under mutex
  SS_FileStamp fileStamp{};  // of the file a load read, once its data is in; under mutex
  std::uint64_t load = 0;    // a table load's number on its handle (askLoad)
  std::mutex mutex;

  // Set when ss_async_destroy ran on the worker's own thread: the worker then unregisters and
  // frees the operation itself as its last step.
  bool releaseOnExit = false;

  void setStatusText(std::string_view text);
  void setResult(SS_Error code);
  // The result of a failure and its reason: the handle's last error may be replaced by any later
  // call before the host looks at the operation.
  void fail(SS_Error code, std::string_view reason);
  bool cancelled() const { return isCancelled.load() != 0; }
  // Sets the cancel flag, then runs the cancel hook, if any, before it returns; `closing`: the
  // handle is being destroyed.
  void cancel(bool closing = false) noexcept;
  // What a cancel does at once beyond its flag (empty: nothing); the worker sets it while the
  // work it stops is under way and clears it before that work's objects go. A hook takes no lock
  // of the handle and calls no callback.
  void setCancelHook(std::function<void(bool closing)> hook) noexcept;

 private:
  std::mutex cancelHookMutex_;
  std::function<void(bool closing)> cancelHook_;  // under cancelHookMutex_
};

namespace tablarium::capi {

// Milliseconds of the wall clock (the clock the records carry).
std::int64_t nowMs() noexcept;

// Starts `op` on `h`: registers it, starts its worker thread running `work`, and stores it in
// *out. When anything fails after the registration, the operation is unregistered and freed,
// *out is set to NULL and `failCode` is returned with `failPrefix` + message in the error slot.
// The worker catches everything `work` throws (result -8), stores the result and then sets
// isComplete. `makeThread` lets a test make the thread start fail.
using WorkerBody = std::function<void(AsyncOperation&)>;
using ThreadFactory = std::function<std::thread(std::function<void()>)>;
SS_Error startOperation(SpreadsheetWrapper* h, AsyncOperation* op, WorkerBody work,
                        std::string_view failPrefix, SS_Error failCode, AsyncOperation** out,
                        const ThreadFactory& makeThread = {});

// Tells the operation's indexing callback about a phase change (no lock held while it runs).
void notifyIndexingProgress(AsyncOperation* op, std::int32_t oldPhase, std::int32_t newPhase);

// The indexing status record of the operation, with `phase` as given.
SS_IndexingStatus indexingStatus(AsyncOperation& op, std::int32_t phase);

}  // namespace tablarium::capi
