#pragma once
// A gate where test hooks hold engine work: callers wait there until the test opens it, each
// wait bounded so that a failing test never hangs, and the test can wait for callers to come.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tablarium::testing {

class TestGate {
 public:
  // Holds the caller until the gate opens, at most `bound`; with `firstOnly`, callers after the
  // first pass at once.
  void pass(std::chrono::seconds bound, bool firstOnly = false) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (firstOnly && arrived_ > 0) return;
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, bound, [this] { return open_; });
    ++left_;
  }
  // Whether every caller that came has gone on.
  bool allLeft() {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_ == arrived_;
  }
  // Whether `n` callers have come within 30 s.
  bool awaitArrivals(std::int32_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int32_t arrived_ = 0;
  std::int32_t left_ = 0;
  bool open_ = false;
};

// Whether `call` returned within `bound`; one that did not is left running on its thread.
inline bool returnsWithin(std::chrono::seconds bound, std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([call = std::move(call), done] {
    call();
    done->set_value();
  }).detach();
  return returned.wait_for(bound) == std::future_status::ready;
}

}  // namespace tablarium::testing
