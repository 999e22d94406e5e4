// The handle's locks and error slot under several threads, through the exported functions. Run
// under ThreadSanitizer (and AddressSanitizer for the create/destroy loops).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"

namespace {

class CApiConcurrency : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ss_initialize(), 0); }
};

void waitComplete(AsyncOperation* op) {
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(CApiConcurrency, CreateDestroyLoopsFreeEverything) {
  const int32_t live = ss_test_live_handles();
  for (int i = 0; i < 20; ++i) {
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    SS_TestWork w{};
    w.steps = 2;
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_test_start_async(h, &w, &op), 0);
    if (i % 2 == 0) {
      ss_destroy(h);  // deferred until the operation goes
      ss_async_destroy(op);
    } else {
      ss_async_destroy(op);
      ss_destroy(h);
    }
  }
  EXPECT_EQ(ss_test_live_handles(), live);
}

// Readers copy the slot while failing workers and a clearing writer change it: every copy is
// one whole message, never a mix of two.
TEST_F(CApiConcurrency, ErrorSlotCopiesAreWholeWhileWorkersFail) {
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  const std::string a(900, 'a');
  const std::string b(700, 'b');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = ss_get_last_error(h);
        const int32_t code = ss_get_last_error_code(h);
        if (!(text.empty() || text == a || text == b)) torn.fetch_add(1);
        if (code != 0 && code != -8 && code != -5) torn.fetch_add(1);
      }
    });
  }
  std::thread writer([&] {
    while (!stop.load()) {
      ss_clear_error(h);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<AsyncOperation*> ops;
  for (int i = 0; i < 40; ++i) {
    SS_TestWork w{};
    w.steps = 1;
    w.read_lock_steps = 1;
    w.result = i % 2 == 0 ? -8 : -5;
    w.message = i % 2 == 0 ? a.c_str() : b.c_str();
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_test_start_async(h, &w, &op), 0);
    ops.push_back(op);
  }
  for (AsyncOperation* op : ops) {
    waitComplete(op);
    ss_async_destroy(op);
  }
  stop.store(true);
  for (auto& t : readers) t.join();
  writer.join();
  EXPECT_EQ(torn.load(), 0);
  ss_destroy(h);
}

// Operations started and destroyed from several threads on one handle, the handle destroyed
// while some still run.
TEST_F(CApiConcurrency, OperationsFromSeveralThreadsThenDeferredDestroy) {
  const int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  std::vector<AsyncOperation*> kept(4, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        SS_TestWork w{};
        w.steps = 2;
        w.read_lock_steps = 1;
        AsyncOperation* op = nullptr;
        if (ss_test_start_async(h, &w, &op) != 0) continue;
        ss_async_destroy(op);
      }
      SS_TestWork w{};
      w.wait_for_cancel = 1;
      ss_test_start_async(h, &w, &kept[static_cast<std::size_t>(t)]);
    });
  }
  for (auto& t : threads) t.join();
  ss_destroy(h);
  for (AsyncOperation* op : kept) {
    ASSERT_NE(op, nullptr);
    waitComplete(op);
    EXPECT_EQ(ss_async_get_result(op), -11);
  }
  for (AsyncOperation* op : kept) ss_async_destroy(op);
  EXPECT_EQ(ss_test_live_handles(), live);
}

}  // namespace
