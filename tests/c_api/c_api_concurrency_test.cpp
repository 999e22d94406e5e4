// The handle's locks and error slot under several threads, through the exported functions. Run
// under ThreadSanitizer (and AddressSanitizer for the create/destroy loops).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"

namespace c_api_concurrency_test {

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

// The grid's loader reads windows on its own thread while the interface thread edits, runs
// batches and an asynchronous load swaps the table in.
TEST_F(CApiConcurrency, LoaderReadsWhileEditsBatchesAndALoadSwap) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tablarium_capi_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "swap.csv").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "id,name,amount\n";
    for (int r = 0; r < 20000; ++r) out << r << ",name" << r % 7 << "," << r * 0.5 << "\n";
  }
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> failures{0};
  std::thread loader([&] {
    std::vector<SS_CellValue> window(50 * 20);
    int32_t start = 0;
    while (!stop.load()) {
      SS_Range r{start, 0, start + 49, 19};
      int32_t n = 0;
      if (ss_get_range_values(h, &r, window.data(), 1000, &n) != 0 || n != 1000)
        failures.fetch_add(1);
      reads.fetch_add(1);
      start = (start + 37) % 19000;
    }
  });
  // On a loaded machine the loader may not run before the edits end: start them once it reads.
  while (reads.load() == 0) std::this_thread::yield();
  SS_LoadParams params{};
  params.path = path.c_str();
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(ss_set_cell_number(h, i % 50, i % 5, i), 0);
    if (i % 20 == 0) {
      ASSERT_EQ(ss_begin_batch(h, "edits"), 0);
      ASSERT_EQ(ss_set_cell_text(h, 1, 1, "batched"), 0);
      ASSERT_EQ(ss_set_cell_text(h, 2, 1, "batched"), 0);
      ASSERT_EQ(ss_end_batch(h), 0);
      // The load may swap its table in between the batch and the undo; that table has no step.
      if (ss_undo(h) != 0) {
        EXPECT_STREQ(ss_get_last_error(h), "Nothing to undo");
      }
    }
  }
  waitComplete(op);
  EXPECT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  ASSERT_EQ(ss_set_cell_text(h, 3, 1, "after"), 0);
  SS_CellValue v{};
  ASSERT_EQ(ss_get_cell(h, 3, 1, &v), 0);
  EXPECT_STREQ(v.text, "after");
  stop.store(true);
  loader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  ss_destroy(h);
  std::filesystem::remove_all(dir);
}

// Workbook packages swapped in by ss_load_file while a loader thread reads windows: the reader
// sees one whole table or the other, never a table half replaced.
TEST_F(CApiConcurrency, LoaderReadsWhilePackagesLoadAndSave) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tablarium_capi_pkg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string books[2] = {(dir / "a.nxl").string(), (dir / "b.nxl").string()};
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  for (int b = 0; b < 2; ++b) {
    for (int32_t r = 0; r < 200; ++r)
      for (int32_t c = 0; c < 4; ++c)
        ASSERT_EQ(ss_set_cell_text(h, r, c, b == 0 ? "first" : "second"), 0);
    ASSERT_EQ(ss_save_file(h, books[b].c_str()), 0) << ss_get_last_error(h);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> mixed{0};
  std::thread loader([&] {
    std::vector<SS_CellValue> window(50 * 4);
    int32_t start = 0;
    while (!stop.load()) {
      SS_Range r{start, 0, start + 49, 3};
      int32_t n = 0;
      if (ss_get_range_values(h, &r, window.data(), 200, &n) != 0 || n != 200) {
        mixed.fetch_add(1);
      } else {
        for (const SS_CellValue& v : window)
          if (std::strcmp(v.text, window[0].text) != 0) mixed.fetch_add(1);
      }
      reads.fetch_add(1);
      start = (start + 37) % 150;
    }
  });
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(ss_load_file(h, books[i % 2].c_str()), 0) << ss_get_last_error(h);
    if (i % 4 == 0) {
      ASSERT_EQ(ss_save_file(h, books[i % 2].c_str()), 0) << ss_get_last_error(h);
    }
  }
  stop.store(true);
  loader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  ss_destroy(h);
  std::filesystem::remove_all(dir);
}

}  // namespace c_api_concurrency_test
