#include "platform/thread_scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tablarium::platform {
namespace {

std::string textOf(int owner) {
  return std::string(200, static_cast<char>('a' + owner % 26)) + std::to_string(owner);
}

// What the per-thread objects found when they were destroyed.
struct Tally {
  std::mutex lock;
  int destroyed = 0;
  std::vector<int> intactOwners;
};
Tally* tally = nullptr;

// Holds its text on the heap, so a destructor run on freed memory sees other bytes or corrupts
// the heap when it frees them.
struct Probe {
  int owner = -1;
  std::string text;
  ~Probe() {
    const bool intact = owner >= 0 && text == textOf(owner);
    const std::lock_guard hold(tally->lock);
    ++tally->destroyed;
    if (intact) tally->intactOwners.push_back(owner);
  }
};
struct OtherSite;  // a second call site keeping the same type

TEST(ThreadScratch, EachThreadKeepsItsOwnObjectAndFreesItIntactAtItsEnd) {
  constexpr std::size_t kThreads = 12;
  constexpr int kOtherSite = 1000;
  Tally seen;
  tally = &seen;
  std::vector<const Probe*> first(kThreads), other(kThreads);
  std::vector<char> sameOnSecondCall(kThreads, 0);
  std::latch allHoldTheirs(static_cast<std::ptrdiff_t>(kThreads));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      const int owner = static_cast<int>(i);
      Probe& mine = threadScratch<Probe>();
      mine.owner = owner;
      mine.text = textOf(owner);
      Probe& theirs = threadScratch<Probe, OtherSite>();
      theirs.owner = kOtherSite + owner;
      theirs.text = textOf(kOtherSite + owner);
      first[i] = &mine;
      other[i] = &theirs;
      allHoldTheirs.arrive_and_wait();  // every thread's objects are alive at once
      const Probe& again = threadScratch<Probe>();
      sameOnSecondCall[i] = &again == &mine && again.owner == owner && again.text == textOf(owner);
    });
  for (std::thread& t : threads) t.join();
  tally = nullptr;

  std::set<const Probe*> distinct(first.begin(), first.end());
  distinct.insert(other.begin(), other.end());
  EXPECT_EQ(distinct.size(), 2u * kThreads) << "threads or call sites shared an object";
  for (std::size_t i = 0; i < kThreads; ++i) EXPECT_TRUE(sameOnSecondCall[i]) << "thread " << i;

  EXPECT_EQ(seen.destroyed, static_cast<int>(2 * kThreads));
  std::vector<int> expected;
  for (int i = 0; i < static_cast<int>(kThreads); ++i) {
    expected.push_back(i);
    expected.push_back(kOtherSite + i);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(seen.intactOwners.begin(), seen.intactOwners.end());
  EXPECT_EQ(seen.intactOwners, expected) << "an object was destroyed twice, or not intact";
}

}  // namespace
}  // namespace tablarium::platform
