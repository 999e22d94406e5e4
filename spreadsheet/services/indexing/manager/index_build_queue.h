#pragma once
// The index manager's own workers and the bound on the column copies waiting for them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/task_pool.h"

namespace tablarium {

class IndexBuildQueue {
 public:
  // `workers` 0 picks one less than the cores the process may use (two at least, one on a single
  // core). Threads start on the first queued task. What a finished build freed is given back to
  // the system unless `keepFreed` says more builds follow.
  explicit IndexBuildQueue(std::size_t workers, std::function<bool()> keepFreed = {});
  ~IndexBuildQueue();
  IndexBuildQueue(const IndexBuildQueue&) = delete;
  IndexBuildQueue& operator=(const IndexBuildQueue&) = delete;

  // A build holding a whole column: with `waitForRoom`, waits while a copy waits for each worker
  // and one more, or until the queue is cancelled. Takes only the queue's own lock.
  void submit(std::function<void()> task, bool waitForRoom);
  // Waits until a build can be queued without waiting; returns how many can. Gives way, with 0,
  // once the queue is cancelled or `stop` (looked at every few milliseconds) says so.
  std::size_t waitForRoom(const std::function<bool()>& stop = {});
  // Wakes the waits for room, so that they look at their stop again.
  void wakeWaiters();
  // Small work, queued without waiting for room.
  void submitUpkeep(std::function<void()> task);
  // Runs what is still queued and joins the workers; nothing may be queued after.
  void join();
  // Waits at most `bound` until no task is queued or running; whether none is.
  bool waitIdle(std::chrono::milliseconds bound);
  // From now on tasks not yet started end without running; running ones look at cancelled().
  // Waits for room end.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

 private:
  // Counts a task out once it has run, as its last use of this object.
  void ended();
  // The same for a build, which also gives back its queue room.
  void buildEnded();

  std::mutex lock_;
  std::condition_variable space_;
  std::condition_variable idle_;
  std::size_t queued_ = 0;
  // Tasks of either kind not yet run to their end.
  std::size_t unfinished_ = 0;
  std::size_t maxQueued_ = 0;
  std::function<bool()> keepFreed_;
  std::atomic<bool> cancelled_{false};
  // Last, so that its workers are joined before the members they use go.
  std::unique_ptr<platform::TaskPool> pool_;
};

}  // namespace tablarium
