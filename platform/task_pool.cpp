#include "platform/task_pool.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tablarium::platform {

TaskPool::TaskPool(std::size_t threadCount) : threadCount_(std::max<std::size_t>(1, threadCount)) {}

TaskPool::~TaskPool() {
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  workAvailable_.notify_all();
  workers.clear();  // joins; the workers drain the queue before they leave
}

namespace {

std::size_t usableCores() noexcept {
#if defined(__linux__)
  // The cores this process may run on: more threads than those only take turns.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

TaskPool& TaskPool::shared() {
  // Never destroyed: joining workers from static destructors can hang when the engine is
  // unloaded as a DLL, where the other threads are already gone by then.
  static TaskPool* const pool = new TaskPool(usableCores());
  return *pool;
}

void TaskPool::enqueue(std::shared_ptr<detail::TaskState> task) {
  std::unique_lock lock(mutex_);
  // Starting a thread costs more than a small task (its stack, and under the sanitizers their
  // shadow too): a worker starts only when the queue outgrows the idle ones and those starting.
  // It starts before the task is queued, so a failed start leaves no task behind that its caller
  // will not wait for; and with the lock let go, since under Wine a start takes milliseconds in
  // which the other workers would wait for their next task.
  if (queue_.size() >= idleWorkers_ + startingWorkers_ &&
      workers_.size() + startingWorkers_ < threadCount_) {
    if (workers_.empty()) workers_.reserve(threadCount_);  // the push below cannot throw
    ++startingWorkers_;
    lock.unlock();
    std::jthread worker;
    try {
      worker = std::jthread([this] { workerLoop(); });
    } catch (...) {
      lock.lock();
      --startingWorkers_;
      throw;
    }
    lock.lock();
    --startingWorkers_;
    workers_.push_back(std::move(worker));
  }
  queue_.push_back(std::move(task));
  workAvailable_.notify_one();
  if (sleepingWaiters_ > 0) helpersWake_.notify_one();
}

void TaskPool::run(detail::TaskState& task) {
  task.execute();
  std::lock_guard lock(mutex_);
  task.done_.store(true, std::memory_order_release);
  if (sleepingWaiters_ > 0) helpersWake_.notify_all();
  if (loneWaiters_ > 0) finished_.notify_all();
}

void TaskPool::runFront(std::unique_lock<Mutex>& lock) {
  auto next = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  run(*next);
  next.reset();
  lock.lock();
}

void TaskPool::waitFor(const detail::TaskState& task) {
  std::unique_lock lock(mutex_);
  while (!task.isDone()) {
    if (!queue_.empty()) {
      runFront(lock);
      continue;
    }
    ++sleepingWaiters_;
    helpersWake_.wait(lock);
    --sleepingWaiters_;
  }
}

void TaskPool::waitAlone(const detail::TaskState& task) {
  std::unique_lock lock(mutex_);
  if (task.isDone()) return;
  const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                   [&task](const auto& t) { return t.get() == &task; });
  if (queued != queue_.end()) {
    std::shared_ptr<detail::TaskState> mine = std::move(*queued);
    queue_.erase(queued);
    lock.unlock();
    run(*mine);
    return;
  }
  ++loneWaiters_;
  finished_.wait(lock, [&task] { return task.isDone(); });
  --loneWaiters_;
}

void TaskPool::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idleWorkers_;
    if (queue_.empty()) return;  // stopping, and nothing left to run
    runFront(lock);
  }
}

void TaskPool::parallelFor(std::size_t begin, std::size_t end, std::size_t grain,
                           const std::function<void(std::size_t, std::size_t)>& fn) {
  if (begin >= end) return;
  grain = std::max<std::size_t>(1, grain);
  const std::size_t chunks = (end - begin - 1) / grain + 1;
  if (chunks == 1) {
    fn(begin, end);
    return;
  }

  // Workers and the caller take chunks from one counter until none are left.
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  auto work = [&]() noexcept {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      const std::size_t lo = begin + c * grain;
      const std::size_t hi = end - lo <= grain ? end : lo + grain;
      try {
        fn(lo, hi);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };

  // The helpers refer to this frame, so every one submitted is waited for before leaving.
  std::vector<TaskHandle<void>> helpers;
  const std::size_t helperCount = std::min(chunks - 1, threadCount_);
  try {
    helpers.reserve(helperCount);
    for (std::size_t i = 0; i < helperCount; ++i) helpers.push_back(submit(work));
  } catch (...) {
    failed.store(true);
    for (auto& h : helpers) h.wait();
    throw;
  }
  work();
  for (auto& h : helpers) h.wait();
  if (error) std::rethrow_exception(error);
}

}  // namespace tablarium::platform
