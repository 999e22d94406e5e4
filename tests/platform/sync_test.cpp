/*
 * Checks the mutex and condition variable with real threads, since exclusion and lost wakes only
 * show under contention. One test tries a held lock from a second thread, then has six threads
 * bump a plain counter. The other passes numbers through a queue guarded by one mutex and compares
 * count and sum after joining.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace tablarium::platform {
namespace {

TEST(Sync, LockIsExclusiveAndTryLockFailsWhileHeld) {
  Mutex m;
  ASSERT_TRUE(m.try_lock());
  bool other = true;
  std::thread([&] { other = m.try_lock(); }).join();
  EXPECT_FALSE(other);
  m.unlock();
  std::thread([&] {
    other = m.try_lock();
    // Released on the thread that took it, so the counting threads below can get the lock.
    if (other) m.unlock();
  }).join();
  EXPECT_TRUE(other);

  // Unsynchronised increments of a plain counter lose counts unless the lock excludes.
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  std::uint64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard lock(m);
        counter = counter + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, std::uint64_t{kThreads} * kRounds);
}

// Producers and consumers hand items over through a queue: every item arrives exactly once and
// no consumer sleeps through the last one (a lost wake would hang the test).
TEST(Sync, WaitersWokenByNotifyOneAndNotifyAllMissNoItem) {
  constexpr int kProducers = 3;
  constexpr std::size_t kConsumers = 4;
  constexpr int kItems = 5000;
  Mutex m;
  CondVar ready;
  std::deque<int> queue;
  int producersLeft = kProducers;
  std::vector<std::uint64_t> sums(kConsumers, 0);
  std::vector<int> counts(kConsumers, 0);
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < kConsumers; ++c)
    threads.emplace_back([&, c] {
      std::unique_lock lock(m);
      for (;;) {
        ready.wait(lock, [&] { return !queue.empty() || producersLeft == 0; });
        // The wait ended with an empty queue, so producersLeft is 0; items still queued at that
        // point are drained first.
        if (queue.empty()) return;
        sums[c] += static_cast<std::uint64_t>(queue.front());
        ++counts[c];
        queue.pop_front();
      }
    });
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 1; i <= kItems; ++i) {
        std::lock_guard lock(m);
        // Ranges do not overlap: producer 1 pushes 5001 to 10000, so together the values are 1 to
        // 15000.
        queue.push_back(p * kItems + i);
        ready.notify_one();
      }
      std::lock_guard lock(m);
      // Idle consumers have no further item to wake them, so the last producer wakes them all to
      // leave.
      if (--producersLeft == 0) ready.notify_all();
    });
  for (auto& t : threads) t.join();
  std::uint64_t sum = 0;
  int count = 0;
  for (std::size_t c = 0; c < kConsumers; ++c) {
    sum += sums[c];
    count += counts[c];
  }
  const std::uint64_t n = std::uint64_t{kProducers} * kItems;
  EXPECT_EQ(count, static_cast<int>(n));
  // For n = 15000 this is 112,507,500; a lost item paired with a doubled one would keep the count
  // but normally shift the sum.
  EXPECT_EQ(sum, n * (n + 1) / 2);
}

}  // namespace
}  // namespace tablarium::platform
