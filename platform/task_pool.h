#pragma once
// A fixed set of worker threads with one queue. Waiting on a task runs queued tasks meanwhile, so
// a task may wait for sub-tasks it submitted without starving the pool, even with one worker.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/sync.h"

namespace tablarium::platform {

class TaskPool;

namespace detail {

class TaskState {
 public:
  virtual ~TaskState() = default;
  virtual void execute() noexcept = 0;  // runs the work and keeps its result or exception

  bool isDone() const noexcept { return done_.load(std::memory_order_acquire); }
  void rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }

 protected:
  std::exception_ptr error_;

 private:
  friend class tablarium::platform::TaskPool;
  std::atomic<bool> done_{false};
};

// The part of a task its handle reads: the result, once done.
template <class T>
class TaskResult : public TaskState {
 public:
  std::optional<std::conditional_t<std::is_void_v<T>, char, T>> result_;
};

template <class T, class F>
class TaskStateOf final : public TaskResult<T> {
 public:
  explicit TaskStateOf(F&& fn) : fn_(std::move(fn)) {}
  explicit TaskStateOf(const F& fn) : fn_(fn) {}

  void execute() noexcept override {
    try {
      if constexpr (std::is_void_v<T>)
        (*fn_)();
      else
        this->result_.emplace((*fn_)());
    } catch (...) {
      this->error_ = std::current_exception();
    }
    fn_.reset();  // let go of captures as soon as the work is over
  }

 private:
  std::optional<F> fn_;
};

}  // namespace detail

// What submit returns: wait for the task, and take its result or exception.
template <class T>
class TaskHandle {
 public:
  TaskHandle() = default;

  bool valid() const noexcept { return state_ != nullptr; }
  bool ready() const noexcept { return state_ && state_->isDone(); }

  // Blocks until the task has run, running other queued tasks of the pool meanwhile; then
  // rethrows the task's exception, if any. A finished handle never touches its pool, so it may be
  // waited on after the pool is gone.
  void wait() const;

  // As wait(), but runs no other task meanwhile: runs this task here when it is still queued,
  // else sleeps until the thread running it is done. For a caller with more to do the moment the
  // task ends; another task taken up meanwhile could keep it away for that task's whole length.
  // Safe on a worker: it never sleeps on a task that is still queued.
  void waitAlone() const;

  // wait(), then the result, moved out: call once.
  T get() {
    wait();
    if constexpr (!std::is_void_v<T>) return std::move(*state_->result_);
  }

 private:
  friend class TaskPool;
  using State = detail::TaskResult<T>;
  TaskHandle(std::shared_ptr<State> state, TaskPool* pool)
      : state_(std::move(state)), pool_(pool) {}

  std::shared_ptr<State> state_;
  TaskPool* pool_ = nullptr;
};

class TaskPool {
 public:
  // A pool of up to `threadCount` workers (at least one). A worker starts when a task is queued
  // and no idle worker is left for it, so a pool that runs one task at a time starts one thread.
  explicit TaskPool(std::size_t threadCount);
  // Runs every task still queued, then stops the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The process-wide pool: one worker per hardware thread.
  static TaskPool& shared();

  std::size_t threadCount() const noexcept { return threadCount_; }

  template <class F>
  auto submit(F&& fn) -> TaskHandle<std::invoke_result_t<std::decay_t<F>&>> {
    auto handle = handleOf(std::forward<F>(fn));
    enqueue(handle.state_);
    return handle;
  }

  // Runs fn on the calling thread at once and hands back its finished handle, which answers as
  // a submitted task's would: for work too small to be worth handing to another thread.
  template <class F>
  auto runHere(F&& fn) -> TaskHandle<std::invoke_result_t<std::decay_t<F>&>> {
    auto handle = handleOf(std::forward<F>(fn));
    run(*handle.state_);
    return handle;
  }

  // Calls fn(lo, hi) for consecutive sub-ranges [lo, hi) of [begin, end), each at most `grain`
  // long (a grain of 0 counts as 1), on the workers and the calling thread, and returns when all
  // are done. After a call throws, no further sub-range is started and the first exception is
  // rethrown here.
  void parallelFor(std::size_t begin, std::size_t end, std::size_t grain,
                   const std::function<void(std::size_t lo, std::size_t hi)>& fn);

 private:
  template <class T>
  friend class TaskHandle;

  template <class F>
  auto handleOf(F&& fn) -> TaskHandle<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    static_assert(!std::is_reference_v<R>, "tasks return values, not references");
    return TaskHandle<R>(
        std::make_shared<detail::TaskStateOf<R, std::decay_t<F>>>(std::forward<F>(fn)), this);
  }
  void enqueue(std::shared_ptr<detail::TaskState> task);
  void waitFor(const detail::TaskState& task);
  void waitAlone(const detail::TaskState& task);
  void run(detail::TaskState& task);
  // Takes the front task off the queue and runs it with the lock released; the lock is held again
  // on return.
  void runFront(std::unique_lock<Mutex>& lock);
  void workerLoop();

  const std::size_t threadCount_;
  Mutex mutex_;
  CondVar workAvailable_;  // workers: a task was queued, or stopping
  CondVar helpersWake_;    // waiters: a task was queued or one finished
  CondVar finished_;       // lone waiters: a task finished
  std::deque<std::shared_ptr<detail::TaskState>> queue_;
  std::vector<std::jthread> workers_;
  std::size_t sleepingWaiters_ = 0;
  std::size_t loneWaiters_ = 0;
  std::size_t idleWorkers_ = 0;      // workers waiting for a task (woken or not)
  std::size_t startingWorkers_ = 0;  // threads being started, not yet among workers_
  bool stopping_ = false;
};

template <class T>
void TaskHandle<T>::wait() const {
  if (!state_) throw std::logic_error("Waiting on an empty task handle");
  if (!state_->isDone()) pool_->waitFor(*state_);
  state_->rethrowIfFailed();
}

template <class T>
void TaskHandle<T>::waitAlone() const {
  if (!state_) throw std::logic_error("Waiting on an empty task handle");
  if (!state_->isDone()) pool_->waitAlone(*state_);
  state_->rethrowIfFailed();
}

}  // namespace tablarium::platform
