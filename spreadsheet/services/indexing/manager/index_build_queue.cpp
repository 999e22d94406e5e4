#include "spreadsheet/services/indexing/manager/index_build_queue.h"

#include <thread>
#include <utility>

#include "platform/memory.h"

namespace tablarium {

IndexBuildQueue::IndexBuildQueue(std::size_t workers) {
  if (workers == 0) {
    // Asked once: every sheet makes a queue, and the system reads a file to answer.
    static const unsigned cpus = std::thread::hardware_concurrency();
    workers = cpus < 2 ? 1 : cpus - 1;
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
    if (waitForRoom) space_.wait(lock, [this] { return queued_ < maxQueued_; });
    ++queued_;
  }
  pool_->submit([this, task = std::move(task)]() mutable {
    task();
    // The column copy goes with the task; what it and the build's buffers held is given back
    // rather than kept by the allocator.
    task = nullptr;
    platform::releaseFreeMemory();
    {
      std::lock_guard<std::mutex> lock(lock_);
      --queued_;
    }
    space_.notify_one();
  });
}

std::size_t IndexBuildQueue::waitForRoom() {
  std::unique_lock<std::mutex> lock(lock_);
  space_.wait(lock, [this] { return queued_ < maxQueued_; });
  return maxQueued_ - queued_;
}

void IndexBuildQueue::submitUpkeep(std::function<void()> task) {
  pool_->submit(std::move(task));
}

}  // namespace tablarium
