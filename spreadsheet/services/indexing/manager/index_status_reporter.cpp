/*
 * Keeps the status of an index build batch and tells the callbacks about it. A batch goes from
 * Scheduled to InProgress with the first claimed column and to Complete with the last one or
 * through finishBatch. The status changes under statusLock_, and each callback is queued with its
 * own copy of it. deliver later runs the queue in order, with its hold on the index lock released.
 * The queue is not covered by statusLock_, so whoever changes the status must hold the index lock
 * that deliver takes.
 */
#include "spreadsheet/services/indexing/manager/index_status_reporter.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"

namespace tablarium {
namespace {

// Wall time in ticks of 100 nanoseconds, 10,000 to the millisecond; startTime and endTime use the
// same unit.
std::int64_t statusTicksNow() {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
             platform::wallNow().time_since_epoch())
      .count();
}

// Bounds how often callbacks fire during a batch.
void statePause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

bool isInProgress(const IndexBuildStatus& s) noexcept {
  return s.state == IndexBuildState::Scheduled || s.state == IndexBuildState::InProgress;
}

// Held to 1 because columns built outside the batch's count can take processedColumns past the
// total.
float progress(const IndexBuildStatus& s) noexcept {
  if (s.totalColumns == 0) return 0.0f;
  const float f = static_cast<float>(s.processedColumns) / static_cast<float>(s.totalColumns);
  return f > 1.0f ? 1.0f : f;
}

// Assumes the rest goes at the pace so far. With 30,000,000 ticks gone (3000 ms) and a quarter
// done, 3000 / 0.25 - 3000 gives 9000 ms. -1 means no estimate: not running, nothing done yet, or
// under a millisecond gone, which also covers a clock set back.
std::int64_t estimatedRemainingMs(const IndexBuildStatus& s, std::int64_t now) noexcept {
  if (s.state != IndexBuildState::InProgress || s.startTime == 0 || s.totalColumns == 0) return -1;
  const float f = progress(s);
  const std::int64_t elapsed = now - s.startTime;
  if (!(f > 0.0f) || elapsed <= 9999) return -1;
  const float e = static_cast<float>(elapsed) / 10000.0f;
  const float rest = e / f - e;
  return rest < 1.0f ? 0 : static_cast<std::int64_t>(rest);
}

std::int64_t durationMs(const IndexBuildStatus& s) noexcept {
  if (s.state != IndexBuildState::Complete || s.startTime == 0 || s.endTime == 0) return 0;
  return (s.endTime - s.startTime) / 10000;
}

IndexBuildStatus IndexStatusReporter::status() const {
  std::lock_guard<std::mutex> lock(statusLock_);
  return status_;
}

// The status may still be in progress if the timeout ran out, so the caller has to look at its
// state.
IndexBuildStatus IndexStatusReporter::statusOnceIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(statusLock_);
  stateChanged_.wait_for(lock, timeout, [this] { return !isInProgress(status_); });
  return status_;
}

// `change` runs with statusLock_ held and must not call status(), which takes the same
// non-recursive lock.
void IndexStatusReporter::update(const Change& change, bool progressCall) {
  IndexBuildStatus copy;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    change(status_);
    copy = status_;
  }
  if (progressCall && progressCallback_)
    pendingCalls_.push_back([cb = progressCallback_, copy] { cb(copy); });
}

void IndexStatusReporter::changeState(IndexBuildState to, const Change& change,
                                      bool onlyFromScheduled) {
  IndexBuildStatus copy;
  IndexBuildState previous;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    previous = status_.state;
    // Leaves without a notification, callback or pause, so a late first column cannot pull a
    // finished batch back to InProgress.
    if (onlyFromScheduled && previous != IndexBuildState::Scheduled) return;
    status_.state = to;
    change(status_);
    copy = status_;
  }
  stateChanged_.notify_all();
  if (statusCallback_) {
    pendingCalls_.push_back([cb = statusCallback_, previous, to, copy] {
      cb(static_cast<std::int32_t>(previous), static_cast<std::int32_t>(to), copy);
    });
  }
  if (progressCallback_) pendingCalls_.push_back([cb = progressCallback_, copy] { cb(copy); });
  statePause();
}

void IndexStatusReporter::columnCompleted(std::uint64_t column, const std::string& message) {
  update(
      [&](IndexBuildStatus& s) {
        ++s.processedColumns;
        s.message = message.empty() ? "Completed column " + std::to_string(column) : message;
      },
      true);
}

// The counters are reset before the batch is made active. A batch of 0 columns does not complete
// by itself; finishBatch has to end it.
void IndexStatusReporter::beginBatch(std::uint64_t count) {
  batchTotal_.store(count);
  batchCompleted_.store(0);
  batchBuilt_.store(0);
  batchDropped_.store(0);
  batchActive_.store(true);
  changeState(
      IndexBuildState::Scheduled,
      [count](IndexBuildStatus& s) {
        s.totalColumns = count;
        s.processedColumns = 0;
        s.currentColumn = 0;
        s.columnProgress = 0.0f;
        s.columnLabel.clear();
        s.indexKind.clear();
        s.startTime = statusTicksNow();
        s.endTime = 0;
        s.message = "Indexing scheduled...";
      },
      false);
}

// The total only goes up, and no callback is queued for it.
void IndexStatusReporter::raiseBatchTotal(std::uint64_t count) {
  if (batchTotal_.load() >= count) return;
  batchTotal_.store(count);
  std::lock_guard<std::mutex> status(statusLock_);
  status_.totalColumns = count;
}

// `claimed` counts from 0 in the order columns were taken. In a batch of three, 0 moves the state
// to InProgress and 2 completes it. The exchange on batchActive_ lets only one caller complete the
// batch, here or in finishBatch.
void IndexStatusReporter::batchColumnDone(std::uint64_t claimed, std::uint64_t column,
                                          const std::string& message, bool built, bool dropped) {
  if (built) batchBuilt_.fetch_add(1);
  if (dropped) batchDropped_.fetch_add(1);
  if (claimed == 0) {
    changeState(
        IndexBuildState::InProgress,
        [](IndexBuildStatus& s) { s.message = "Indexing in progress..."; }, true);
  }
  columnCompleted(column, message);
  if (claimed + 1 >= batchTotal_.load() && batchActive_.exchange(false)) markComplete(false);
}

void IndexStatusReporter::finishBatch(bool cancelled) {
  if (batchActive_.exchange(false)) markComplete(cancelled);
}

void IndexStatusReporter::markComplete(bool cancelled) {
  // One dropped column is enough for the cancelled message; the state is Complete either way.
  const bool dropped = cancelled || batchDropped_.load() != 0;
  changeState(
      IndexBuildState::Complete,
      [dropped](IndexBuildStatus& s) {
        // Builds made outside the batch's count (a build of every column builds its own) may
        // have counted a column twice or not at all.
        s.processedColumns = s.totalColumns;
        s.columnProgress = 1.0f;
        s.endTime = statusTicksNow();
        s.message = dropped ? "Indexing cancelled" : "Indexing complete";
      },
      false);
}

// One thread delivers at a time. Another caller returns at once, and what it queued is picked up
// by the running loop.
void IndexStatusReporter::deliver(std::recursive_mutex& indexLock) {
  std::unique_lock<std::recursive_mutex> lock(indexLock);
  if (delivering_ || pendingCalls_.empty()) return;
  delivering_ = true;
  while (!pendingCalls_.empty()) {
    // Moved out and popped before unlocking, since the queue may change while the callback runs.
    std::function<void()> call = std::move(pendingCalls_.front());
    pendingCalls_.pop_front();
    lock.unlock();
    // An exception let through here would leave delivering_ true, and no later callback would be
    // delivered.
    try {
      call();
    } catch (const std::exception& e) {
      TBL_ERRLOG("[AsyncIndexManager] ", "Status callback failed: ", e.what());
    } catch (...) {
      TBL_ERRLOG("[AsyncIndexManager] ", "Status callback failed");
    }
    lock.lock();
  }
  delivering_ = false;
}

}  // namespace tablarium
