#include "platform/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tablarium::platform {
namespace {

TEST(TaskPool, SubmitReturnsResultsOfManyTasks) {
  TaskPool pool(4);
  std::vector<TaskHandle<long>> handles;
  for (long i = 0; i < 1000; ++i) handles.push_back(pool.submit([i] { return i * i; }));
  long sum = 0;
  for (auto& h : handles) sum += h.get();
  EXPECT_EQ(sum, 332'833'500);  // sum of squares 0..999

  auto text = pool.submit([] { return std::string("done"); });
  EXPECT_EQ(text.get(), "done");
}

// Every task submits sub-tasks and waits for them, three levels deep. Without help-while-wait a
// single worker blocks in the first wait forever.
int spawnTree(TaskPool& pool, int depth) {
  if (depth == 0) return 1;
  std::vector<TaskHandle<int>> children;
  for (int i = 0; i < 4; ++i)
    children.push_back(pool.submit([&pool, depth] { return spawnTree(pool, depth - 1); }));
  int leaves = 0;
  for (auto& c : children) leaves += c.get();
  return leaves;
}

TEST(TaskPool, TasksWaitingForTheirOwnSubTasksFinishOnAnyPoolSize) {
  for (std::size_t threads : {1u, 2u, 8u}) {
    TaskPool pool(threads);
    std::vector<TaskHandle<int>> roots;
    for (int i = 0; i < 3; ++i)
      roots.push_back(pool.submit([&pool] { return spawnTree(pool, 3); }));
    int leaves = 0;
    for (auto& r : roots) leaves += r.get();
    EXPECT_EQ(leaves, 3 * 64) << threads << " threads";
  }
}

TEST(TaskPool, NestedParallelForOnOneWorker) {
  TaskPool pool(1);
  std::atomic<long> total{0};
  auto outer = pool.submit([&] {
    pool.parallelFor(0, 8, 1, [&](std::size_t, std::size_t) {
      pool.parallelFor(
          0, 100, 7, [&](std::size_t lo, std::size_t hi) { total += static_cast<long>(hi - lo); });
    });
  });
  outer.wait();
  EXPECT_EQ(total.load(), 800);
}

TEST(TaskPool, ParallelForCoversEveryIndexOnce) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t begin, end, grain;
  };
  const Case cases[] = {
      {0, 0, 4},             // empty
      {5, 3, 4},             // reversed: empty
      {0, 1, 1},             // one index
      {0, 1000, 1},          // one index per chunk
      {3, 1000, 7},          // last chunk short
      {0, 100, 0},           // grain 0 counts as 1
      {10, 20, 1000},        // grain larger than the range
      {kMax - 10, kMax, 3},  // no overflow at the top of the range
  };
  TaskPool pool(3);
  for (const auto& c : cases) {
    const std::size_t n = c.end > c.begin ? c.end - c.begin : 0;
    std::vector<std::atomic<int>> hits(n);
    std::atomic<bool> oversized{false};
    pool.parallelFor(c.begin, c.end, c.grain, [&](std::size_t lo, std::size_t hi) {
      if (hi - lo > std::max<std::size_t>(1, c.grain)) oversized = true;
      for (std::size_t i = lo; i < hi; ++i) hits[i - c.begin]++;
    });
    EXPECT_FALSE(oversized) << c.begin << ".." << c.end;
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(hits[i].load(), 1) << "index " << c.begin + i << " of " << c.begin << ".." << c.end;
  }
}

TEST(TaskPool, ExceptionsReachTheWaiter) {
  TaskPool pool(2);
  auto failing = pool.submit([]() -> int { throw std::runtime_error("task broke"); });
  try {
    failing.get();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task broke");
  }
  EXPECT_THROW(failing.wait(), std::runtime_error);  // and again on every wait

  // A sub-range that throws stops the loop; the exception comes out of parallelFor. The other
  // chunks take a millisecond each, so a thrower preempted on a loaded machine cannot let the
  // rest run through (10,000 chunks would take seconds).
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.parallelFor(0, 10'000, 1,
                                [&](std::size_t lo, std::size_t) {
                                  ++ran;
                                  if (lo == 5) throw std::out_of_range("chunk 5");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }),
               std::out_of_range);
  EXPECT_LT(ran.load(), 10'000);

  // The pool is still usable.
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
  EXPECT_THROW(TaskHandle<void>().wait(), std::logic_error);
}

// A lone wait runs its task here while it is queued and takes up no other task: with the one
// worker held, the waited task runs on the waiting thread and the task queued before it does not;
// waiting for the held task then sleeps, and the other task runs on the worker.
TEST(TaskPool, ALoneWaitRunsOnlyItsOwnTask) {
  TaskPool pool(1);
  std::atomic<bool> started{false};
  std::atomic<bool> open{false};
  auto held = pool.submit([&] {
    started = true;
    while (!open) std::this_thread::yield();
  });
  while (!started) std::this_thread::yield();
  std::thread::id before, mine;
  auto queuedFirst = pool.submit([&] { before = std::this_thread::get_id(); });
  auto waited = pool.submit([&] {
    mine = std::this_thread::get_id();
    throw std::runtime_error("waited broke");
  });
  EXPECT_THROW(waited.waitAlone(), std::runtime_error);
  EXPECT_EQ(mine, std::this_thread::get_id());
  EXPECT_FALSE(queuedFirst.ready());

  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    open = true;
  });
  held.waitAlone();
  opener.join();
  // A plain wait would run the task here if the worker has not taken it yet.
  while (!queuedFirst.ready()) std::this_thread::yield();
  EXPECT_NE(before, std::this_thread::get_id());
  EXPECT_NE(before, std::thread::id());
}

// Tasks on the workers lone-waiting for tasks they submitted finish on any pool size: a lone
// wait never sleeps on a task that is still queued.
int loneTree(TaskPool& pool, int depth) {
  if (depth == 0) return 1;
  std::vector<TaskHandle<int>> children;
  for (int i = 0; i < 4; ++i)
    children.push_back(pool.submit([&pool, depth] { return loneTree(pool, depth - 1); }));
  int leaves = 0;
  for (auto& c : children) {
    c.waitAlone();
    leaves += c.get();
  }
  return leaves;
}

TEST(TaskPool, TasksLoneWaitingForTheirSubTasksFinishOnAnyPoolSize) {
  for (std::size_t threads : {1u, 2u, 8u}) {
    TaskPool pool(threads);
    std::vector<TaskHandle<int>> roots;
    for (int i = 0; i < 3; ++i) roots.push_back(pool.submit([&pool] { return loneTree(pool, 3); }));
    int leaves = 0;
    for (auto& r : roots) {
      r.waitAlone();
      leaves += r.get();
    }
    EXPECT_EQ(leaves, 3 * 64) << threads << " threads";
  }
}

TEST(TaskPool, DestructorRunsQueuedTasksAndHandlesStayUsable) {
  std::atomic<int> ran{0};
  std::vector<TaskHandle<void>> handles;
  {
    TaskPool pool(2);
    for (int i = 0; i < 200; ++i) {
      handles.push_back(pool.submit([&ran] {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++ran;
      }));
    }
  }
  EXPECT_EQ(ran.load(), 200);
  for (auto& h : handles) {
    EXPECT_TRUE(h.ready());
    h.wait();
  }
}

TEST(TaskPool, SharedPoolIsOneInstanceWithWorkers) {
  TaskPool& a = TaskPool::shared();
  EXPECT_EQ(&a, &TaskPool::shared());
  EXPECT_GE(a.threadCount(), 1u);
  EXPECT_EQ(TaskPool(0).threadCount(), 1u);
  std::atomic<long> sum{0};
  a.parallelFor(0, 10'000, 64, [&](std::size_t lo, std::size_t hi) {
    long s = 0;
    for (std::size_t i = lo; i < hi; ++i) s += static_cast<long>(i);
    sum += s;
  });
  EXPECT_EQ(sum.load(), 49'995'000);
}

}  // namespace
}  // namespace tablarium::platform
