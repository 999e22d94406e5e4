/*
 * Spreads a counted loop over the calling thread and pool workers through one shared ClaimState.
 * Each participant's work() takes the next index, runs it and counts it finished. The caller joins
 * in, waits until the finished count reaches the total, and rethrows the first error. A null pool
 * or a single item runs in place.
 */
#include "spreadsheet/services/indexing/fuzzy/hmt_parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace tablarium::hmt {

namespace {

struct ClaimState {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* fn = nullptr;  // valid while an item is unfinished
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> failed{false};
  std::mutex m;
  std::condition_variable allDone;
  std::exception_ptr error;

  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      // A skipped item still counts as finished below, or the caller would wait forever.
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          (*fn)(i);
        } catch (...) {
          std::lock_guard l(m);
          if (!error) error = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        // Taking the mutex keeps the signal from falling between the waiter's check and its sleep.
        std::lock_guard l(m);
        allDone.notify_all();
      }
    }
  }
};

}  // namespace

void runClaimed(platform::TaskPool* pool, std::size_t count,
                const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  if (count == 1 || pool == nullptr) {
    for (std::size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  // Shared ownership, since a helper may start after this call has returned.
  auto state = std::make_shared<ClaimState>();
  state->count = count;
  state->fn = &fn;
  const std::size_t helpers = std::min(count - 1, pool->threadCount());
  try {
    for (std::size_t h = 0; h < helpers; ++h) pool->submit([state] { state->work(); });
  } catch (...) {
    // Fewer helpers only means more work here.
  }
  state->work();
  {
    std::unique_lock l(state->m);
    state->allDone.wait(l,
                        [&] { return state->finished.load(std::memory_order_acquire) == count; });
  }
  if (state->error) std::rethrow_exception(state->error);
}

}  // namespace tablarium::hmt
