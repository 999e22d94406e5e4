#pragma once
// The build status of one index manager and the callbacks that follow it. Status changes queue
// their callback calls; deliver() makes them one at a time, in the order the status changed, with
// no lock held.
//
// Every member but status() and the batch counters is called with the manager's index lock held:
// that lock guards the callbacks and the queued calls, the status lock only the status record.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "spreadsheet/core/i_index_manager.h"

namespace tablarium {

// Status helpers read by the loader's poller on its copies.
bool isInProgress(const IndexBuildStatus& s) noexcept;
float progress(const IndexBuildStatus& s) noexcept;
// `nowTicks` in 100-ns ticks of the standard clock.
std::int64_t estimatedRemainingMs(const IndexBuildStatus& s, std::int64_t nowTicks) noexcept;
std::int64_t durationMs(const IndexBuildStatus& s) noexcept;

class IndexStatusReporter {
 public:
  using Change = std::function<void(IndexBuildStatus&)>;

  // Takes only the status lock.
  IndexBuildStatus status() const;
  // The status once no build is scheduled or running, or when `timeout` has passed, whichever
  // comes first. Takes only the status lock.
  IndexBuildStatus statusOnceIdle(std::chrono::milliseconds timeout) const;
  void setProgressCallback(IndexProgressCallback callback) {
    progressCallback_ = std::move(callback);
  }
  void setStatusCallback(IndexStatusCallback callback) { statusCallback_ = std::move(callback); }

  // A change within the current state; `progressCall` queues a progress call.
  void update(const Change& change, bool progressCall);
  // A change of state (kept as it is when `onlyFromScheduled` and the state is not Scheduled).
  void changeState(IndexBuildState to, const Change& change, bool onlyFromScheduled);
  void columnCompleted(std::uint64_t column, const std::string& message);
  // A batch of `count` column builds was scheduled.
  void beginBatch(std::uint64_t count);
  // More columns joined the batch than it was begun with.
  void raiseBatchTotal(std::uint64_t count);
  // A batch column ended: claimed and reported under the index lock, which a batch begins
  // under (`claimed` from claimBatchColumn, `message` empty when it succeeded), which may move the
  // batch on to InProgress or Complete. `built`: its index went in; `dropped`: it was cancelled
  // or dropped before it was built, and the batch ends as cancelled.
  bool batchActive() const { return batchActive_.load(); }
  std::uint64_t claimBatchColumn() { return batchCompleted_.fetch_add(1); }
  void batchColumnDone(std::uint64_t claimed, std::uint64_t column, const std::string& message,
                       bool built = true, bool dropped = false);
  // Completes the batch under way, if any, with every column counted; as cancelled when
  // `cancelled` or when columns were dropped.
  void finishBatch(bool cancelled);
  // The columns of the latest batch that were built, and that were dropped unbuilt.
  std::uint64_t batchBuilt() const { return batchBuilt_.load(); }
  std::uint64_t batchDropped() const { return batchDropped_.load(); }

  // Called after the outermost release of `indexLock`: whoever finds calls queued and no one
  // delivering drains the queue; a thread that finds another one delivering leaves its calls to
  // it, so no thread waits on a callee.
  void deliver(std::recursive_mutex& indexLock);
  // Under `indexLock`: whether deliver() would find anything to do.
  bool mayDeliver() const { return !delivering_ && !pendingCalls_.empty(); }

 private:
  void markComplete(bool cancelled);

  mutable std::mutex statusLock_;
  mutable std::condition_variable stateChanged_;
  IndexBuildStatus status_;
  IndexProgressCallback progressCallback_;
  IndexStatusCallback statusCallback_;
  std::deque<std::function<void()>> pendingCalls_;
  bool delivering_ = false;

  std::atomic<std::uint64_t> batchTotal_{0};
  std::atomic<std::uint64_t> batchCompleted_{0};
  std::atomic<bool> batchActive_{false};
  std::atomic<std::uint64_t> batchBuilt_{0};
  std::atomic<std::uint64_t> batchDropped_{0};
};

}  // namespace tablarium
