#pragma once
// A mutex and a condition variable for the paths every thread of a bulk job goes through. With
// this Windows tool chain std::mutex and std::condition_variable wait on kernel events: under
// Wine every contended lock and every wake is a round trip to its server, which on a busy
// machine waits for a core of its own. Slim locks and condition variables wait on the lock's
// address instead (a futex under Wine). Elsewhere they are the standard ones.
#include <condition_variable>
#include <mutex>

namespace tablarium::platform {

#ifdef _WIN32

class Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  bool try_lock() noexcept;

 private:
  friend class CondVar;
  void* state_ = nullptr;  // an SRWLOCK, which is one pointer initialised to null
};

class CondVar {
 public:
  constexpr CondVar() noexcept = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void wait(std::unique_lock<Mutex>& lock) noexcept;
  template <class Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  void notify_one() noexcept;
  void notify_all() noexcept;

 private:
  void* state_ = nullptr;  // a CONDITION_VARIABLE, likewise
};

#else

using Mutex = std::mutex;
using CondVar = std::condition_variable;

#endif

}  // namespace tablarium::platform
