#include "spreadsheet/services/indexing/manager/index_build_queue.h"

#include <algorithm>
#include <utility>

#include "platform/memory.h"
#include "spreadsheet/services/indexing/columns/spare_arrays.h"

namespace tablarium {

IndexBuildQueue::IndexBuildQueue(std::size_t workers, std::function<bool()> keepFreed)
    : keepFreed_(std::move(keepFreed)) {
  if (workers == 0) {
    // The cores this process may run on, not the machine's: more builds than those at once
    // only take turns, each holding its column's copy and buffers. Two at least, so that a
    // short column is not held up behind a long one.
    const std::size_t cores = platform::TaskPool::shared().threadCount();
    workers = cores < 2 ? 1 : std::max<std::size_t>(2, cores - 1);
  }
  maxQueued_ = workers + 1;
  pool_ = std::make_unique<platform::TaskPool>(workers);
}

IndexBuildQueue::~IndexBuildQueue() {
  join();
}

void IndexBuildQueue::join() {
  pool_.reset();
}

void IndexBuildQueue::submit(std::function<void()> task, bool waitForRoom) {
  {
    // Each queued build holds a whole column; wait for room rather than copy the whole table.
    std::unique_lock<std::mutex> lock(lock_);
    if (waitForRoom) space_.wait(lock, [this] { return queued_ < maxQueued_ || cancelled(); });
    ++queued_;
    ++unfinished_;
  }
  pool_->submit([this, task = std::move(task)]() mutable {
    // Counted out however the task ends, a throw too: a count left above 0 would hold every
    // later wait for idleness to its bound.
    struct End {
      IndexBuildQueue& queue;
      std::function<void()>& task;
      ~End() {
        task = nullptr;
        queue.buildEnded();
      }
    } end{*this, task};
    if (cancelled()) return;
    // The large arrays a build and its column copy let go of are kept for the next builds
    // while more of a batch follow.
    const spare_arrays::Keeping keep(keepFreed_ && keepFreed_());
    task();
    task = nullptr;
  });
}

void IndexBuildQueue::buildEnded() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    --queued_;
  }
  space_.notify_one();
  // What the copies and the builds' buffers held stays with the allocator while more builds
  // of a batch follow, which take it again rather than fault fresh pages in.
  if (!keepFreed_ || !keepFreed_()) {
    spare_arrays::drop();
    platform::releaseFreeMemory();
  }
  ended();
}

void IndexBuildQueue::ended() {
  std::lock_guard<std::mutex> lock(lock_);
  if (--unfinished_ == 0) idle_.notify_all();
}

bool IndexBuildQueue::waitIdle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(lock_);
  return idle_.wait_for(lock, bound, [this] { return unfinished_ == 0; });
}

std::size_t IndexBuildQueue::waitForRoom(const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(lock_);
  const auto stopped = [&] { return cancelled() || (stop && stop()); };
  // A stop may only set its flag, so it is looked at every few milliseconds.
  while (queued_ >= maxQueued_ && !stopped()) space_.wait_for(lock, std::chrono::milliseconds(20));
  return stopped() || queued_ >= maxQueued_ ? 0 : maxQueued_ - queued_;
}

void IndexBuildQueue::wakeWaiters() {
  // Taken so that a waiter between its look and its wait is not missed.
  { std::lock_guard<std::mutex> lock(lock_); }
  space_.notify_all();
}

void IndexBuildQueue::cancel() {
  cancelled_.store(true);
  wakeWaiters();
}

void IndexBuildQueue::submitUpkeep(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    ++unfinished_;
  }
  pool_->submit([this, task = std::move(task)]() mutable {
    struct End {
      IndexBuildQueue& queue;
      ~End() { queue.ended(); }
    } end{*this};
    if (cancelled()) return;
    task();
    task = nullptr;
  });
}

}  // namespace tablarium
