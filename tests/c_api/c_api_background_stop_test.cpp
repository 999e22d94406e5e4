// A close that saves first stops the table's index builds before the write: the builds running
// end without installing, the load's indexing ends as cancelled, and the save still writes the
// whole table with its edit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"
#include "tests/support/test_gate.h"

namespace background_stop {

using tablarium::testing::returnsWithin;
using tablarium::testing::TestGate;

// More columns than index workers, so that builds also wait in the queue.
constexpr int32_t kColumns = 24;
constexpr int32_t kRows = 200;
// The stop waits at most 2 s for the work; the rest is a loaded machine's margin.
constexpr std::chrono::seconds kBound{5};

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("tablarium_background_stop_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// "c<column>r<row>" in every cell; the cell at (emptyRow, emptyColumn) empty when given.
std::string wideText(int32_t emptyRow = -1, int32_t emptyColumn = -1) {
  std::string csv;
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      if (c != 0) csv += ',';
      if (r != emptyRow || c != emptyColumn)
        csv += "c" + std::to_string(c) + "r" + std::to_string(r);
    }
    csv += '\n';
  }
  return csv;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct LastStatus {
  std::mutex mutex;
  SS_CSVLoadStatus status{};
};

void recordStatus(SS_CSVLoadStatus* status, void* user) {
  auto* last = static_cast<LastStatus*>(user);
  std::lock_guard<std::mutex> lock(last->mutex);
  last->status = *status;
}

// Builds held before they install: how many came and how many went on.
struct HeldBuilds {
  TestGate gate;
  std::atomic<int32_t> came{0};
  std::atomic<int32_t> left{0};
};

void holdInstall(void* held, int32_t) {
  auto* builds = static_cast<HeldBuilds*>(held);
  ++builds->came;
  builds->gate.pass(std::chrono::seconds(30));
  ++builds->left;
}

bool endsWithin(AsyncOperation* op, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (ss_async_is_complete(op) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ss_async_is_complete(op) == 1;
}

int32_t indexedColumns(SpreadsheetWrapper* h) {
  int32_t n = 0;
  for (int32_t c = 0; c < kColumns; ++c) n += ss_has_column_index(h, c) == 1 ? 1 : 0;
  return n;
}

// A cell emptied while the load's builds are held before they install; the stop is called and
// the builds let go while it waits. A cancel alone would let them install.
TEST(CApiBackgroundStop, TheBuildsEndUninstalledAndTheSaveWritesTheWholeTable) {
  ASSERT_EQ(ss_initialize(), 0);
  EXPECT_EQ(ss_stop_background_work(nullptr), SS_ERROR_NULL_POINTER);
  const std::string source = tempPath("wide.csv");
  std::ofstream(source, std::ios::binary) << wideText();
  // The builds' record and the status outlive the handle: held work may still be on its way.
  auto* held = new HeldBuilds();
  auto* last = new LastStatus();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ss_test_before_index_install(h, holdInstall, held), 0);
  SS_LoadParams params{};
  params.path = source.c_str();
  params.flags = SS_LOAD_BUILD_INDEXES;
  params.callback = recordStatus;
  params.user_data = last;
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
  ASSERT_TRUE(held->gate.awaitArrivals(1)) << "no build of the load came";
  ASSERT_EQ(ss_clear_cell(h, 7, 3), 0) << ss_get_last_error(h);

  int32_t stopped = -1;
  int32_t leftAtReturn = -1;
  int32_t cameAtReturn = -1;
  std::thread opener([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held->gate.open();
  });
  const bool returned = returnsWithin(kBound, [h, held, &stopped, &leftAtReturn, &cameAtReturn] {
    stopped = ss_stop_background_work(h);
    leftAtReturn = held->left.load();
    cameAtReturn = held->came.load();
  });
  opener.join();
  ASSERT_TRUE(returned) << "the stop waited past its bound";
  EXPECT_EQ(stopped, SS_OK);
  EXPECT_GE(cameAtReturn, 1);
  EXPECT_EQ(leftAtReturn, cameAtReturn) << "the stop returned while builds still ran";
  EXPECT_EQ(indexedColumns(h), 0) << "a build running at the stop installed its index";
  EXPECT_EQ(ss_is_index_rebuilding(h), 0);
  ASSERT_TRUE(endsWithin(op, kBound)) << "the load went on after the stop";
  EXPECT_EQ(ss_async_get_result(op), SS_OK) << "the data was in: the load itself succeeded";
  {
    std::lock_guard<std::mutex> lock(last->mutex);
    EXPECT_EQ(last->status.indexing_cancelled, 1) << last->status.status_message;
  }
  ss_async_destroy(op);

  const std::string saved = tempPath("saved.csv");
  ASSERT_EQ(ss_export_csv(h, saved.c_str()), 0) << ss_get_last_error(h);
  EXPECT_EQ(readAll(saved), wideText(7, 3));
  EXPECT_EQ(indexedColumns(h), 0);
  ss_destroy(h);
  EXPECT_EQ(ss_test_abandoned_index_work(30000), 0);
  delete held;
  delete last;
  std::filesystem::remove(source);
  std::filesystem::remove(saved);
}

}  // namespace background_stop
