// A load's index builds end however the load ends: replaced by another load, cancelled, its
// table's work stopped for a closing save, or its handle closed while its builds are held before
// they install. The load's operation completes and its last status says what was indexed; a load
// of another file that fails leaves the table's own index work as it was. Of two loads the one
// asked for last keeps its table, whichever ends last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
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
#include "tests/support/c_api_reads.h"
#include "tests/support/test_gate.h"

namespace load_ends {

using tablarium::testing::returnsWithin;
using tablarium::testing::TestGate;
using tablarium::testing::waitForIndexes;

// More columns than a machine has index workers, so that builds wait in the queue and the load
// waits for room while the held builds keep the workers.
constexpr int32_t kColumns = 40;
constexpr int32_t kRows = 300;
// A close waits at most 2 s for the table's index work; the rest is a loaded machine's margin.
constexpr std::chrono::seconds kBound{5};

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("tablarium_load_ends_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// kColumns text columns of kRows rows, "c<column>r<row>"; the cell at (emptyRow, emptyColumn)
// empty when given, lines ending with `lineEnd`.
std::string wideText(int32_t emptyRow = -1, int32_t emptyColumn = -1,
                     const std::string& lineEnd = "\n") {
  std::string csv;
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      if (c != 0) csv += ',';
      if (r != emptyRow || c != emptyColumn)
        csv += "c" + std::to_string(c) + "r" + std::to_string(r);
    }
    csv += lineEnd;
  }
  return csv;
}

const std::string& wideFile() {
  static const std::string path = [] {
    const std::string file = tempPath("wide.csv");
    std::ofstream(file, std::ios::binary) << wideText();
    return file;
  }();
  return path;
}

const std::string& smallFile() {
  static const std::string path = [] {
    const std::string file = tempPath("small.csv");
    std::ofstream(file, std::ios::binary) << "a,b\nc,d\n";
    return file;
  }();
  return path;
}

// A file the import refuses: UTF-16.
const std::string& refusedFile() {
  static const std::string path = [] {
    const std::string file = tempPath("utf16.csv");
    std::ofstream(file, std::ios::binary) << std::string(
        "\xFF\xFE"
        "a\0,\0b\0\n\0",
        10);
    return file;
  }();
  return path;
}

// What a load's callback saw last. Outlives the handle: a callback may still be on its way.
struct LastStatus {
  std::mutex mutex;
  SS_CSVLoadStatus status{};
  int32_t calls = 0;
};

void recordStatus(SS_CSVLoadStatus* status, void* user) {
  auto* last = static_cast<LastStatus*>(user);
  std::lock_guard<std::mutex> lock(last->mutex);
  last->status = *status;
  ++last->calls;
}

void holdInstall(void* gate, int32_t) {
  static_cast<TestGate*>(gate)->pass(std::chrono::seconds(30));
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

// A load of the wide file with indexes whose builds wait at `gate` before they install; returns
// once the first build waits there.
AsyncOperation* startHeldLoad(SpreadsheetWrapper* h, TestGate* gate, LastStatus* last) {
  EXPECT_EQ(ss_test_before_index_install(h, holdInstall, gate), 0);
  SS_LoadParams params{};
  params.path = wideFile().c_str();
  params.flags = SS_LOAD_BUILD_INDEXES;
  params.callback = recordStatus;
  params.user_data = last;
  AsyncOperation* op = nullptr;
  EXPECT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
  EXPECT_TRUE(gate->awaitArrivals(1)) << "no build of the load came";
  return op;
}

// The last status of a load whose indexing stopped with columns unbuilt: it ends the load, says
// so (`word`), and counts only columns that have their index.
void expectCancelledStatus(LastStatus& last, int32_t indexed, const char* word = "cancelled") {
  std::lock_guard<std::mutex> lock(last.mutex);
  const SS_CSVLoadStatus& s = last.status;
  EXPECT_EQ(s.indexing_complete, true);
  EXPECT_EQ(s.indexing_cancelled, 1);
  EXPECT_EQ(s.total_columns, kColumns);
  EXPECT_LT(s.completed_columns, kColumns);
  EXPECT_LE(s.completed_columns, indexed);
  EXPECT_NE(std::strstr(s.status_message, word), nullptr) << s.status_message;
}

// A second load on the handle replaces the table while the first one's builds are held and
// queued: the first operation completes without the held builds, and says it stopped.
TEST(CApiLoadEnds, ALoadReplacedWhileItsBuildsAreQueuedCompletes) {
  ASSERT_EQ(ss_initialize(), 0);
  auto* gate = new TestGate();
  auto* last = new LastStatus();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  AsyncOperation* first = startHeldLoad(h, gate, last);
  ASSERT_NE(first, nullptr);
  SS_LoadParams params{};
  params.path = smallFile().c_str();
  AsyncOperation* second = nullptr;
  ASSERT_EQ(ss_load_csv_async(h, &params, &second), 0) << ss_get_last_error(h);
  EXPECT_TRUE(endsWithin(second, std::chrono::seconds(30)));
  EXPECT_EQ(ss_async_get_result(second), 0);
  const bool ended = endsWithin(first, kBound);
  EXPECT_TRUE(ended) << "the replaced load waits for builds that will not come";
  gate->open();
  if (!ended) return;  // its worker still uses the handle and the records
  EXPECT_EQ(ss_async_get_result(first), 0);
  expectCancelledStatus(*last, 0);
  ss_async_destroy(second);
  ss_async_destroy(first);
  ss_destroy(h);
  EXPECT_EQ(ss_test_abandoned_index_work(30000), 0) << "the abandoned work never ended";
  delete gate;
  delete last;
}

// Holds the second hold of the handle's locks that index work takes from now on until the gate
// opens: a build of every column has begun its status batch by then and built nothing yet.
struct SecondHold {
  std::atomic<int32_t> holds{0};
  TestGate gate;
};

void holdSecond(void* user) {
  auto* second = static_cast<SecondHold*>(user);
  if (second->holds.fetch_add(1) + 1 == 2) second->gate.pass(std::chrono::seconds(30));
}

// The indexing status once it is no longer under way, or after 20 s.
SS_IndexManagerStatus settledStatus(SpreadsheetWrapper* h) {
  SS_IndexManagerStatus status{};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ss_get_indexing_status(h, &status) == 0 && status.state != 3 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return status;
}

// A cancel while the builds run: the load ends without waiting for them, its status says how far
// it got rather than "complete", the builds still queued are dropped and the table keeps a
// manager that builds as before. The cancelled load's builds that end during the next build of
// every column are none of that build's columns, and that build's status completes.
TEST(CApiLoadEnds, ACancelledLoadSaysItsIndexingWasCancelled) {
  ASSERT_EQ(ss_initialize(), 0);
  auto* gate = new TestGate();
  auto* last = new LastStatus();
  auto* second = new SecondHold();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  AsyncOperation* op = startHeldLoad(h, gate, last);
  ASSERT_NE(op, nullptr);
  ss_async_cancel(op);
  const bool ended = endsWithin(op, kBound);
  EXPECT_TRUE(ended) << "the cancelled load waits for its builds";
  if (!ended) return gate->open();
  // The data is in: the load succeeded, its indexing stopped.
  EXPECT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  // Every build that ran is still held before it installs.
  EXPECT_EQ(indexedColumns(h), 0);
  expectCancelledStatus(*last, 0);

  // The table's manager builds on: all of its columns, on request, while the held builds end.
  ASSERT_EQ(ss_test_before_index_install(h, nullptr, nullptr), 0);
  ASSERT_EQ(ss_test_before_index_hold(h, holdSecond, second), 0);
  AsyncOperation* all = nullptr;
  ASSERT_EQ(ss_build_all_indexes_async(h, &all), 0) << ss_get_last_error(h);
  const bool begun = second->gate.awaitArrivals(1);
  gate->open();
  waitForIndexes(h);
  const int32_t indexed = indexedColumns(h);
  EXPECT_GT(indexed, 0) << "no build of the load ran";
  EXPECT_LT(indexed, kColumns) << "builds queued before the cancel still ran";
  SS_IndexManagerStatus status{};
  ASSERT_EQ(ss_get_indexing_status(h, &status), 0);
  EXPECT_TRUE(begun);
  EXPECT_EQ(status.processed_columns, 0) << "the load's builds counted as the new batch's";
  second->gate.open();
  EXPECT_TRUE(endsWithin(all, std::chrono::seconds(30)));
  EXPECT_EQ(ss_async_get_result(all), 0);
  ss_async_destroy(all);
  ASSERT_EQ(ss_test_before_index_hold(h, nullptr, nullptr), 0);
  status = settledStatus(h);
  EXPECT_EQ(status.state, 3) << "the build of every column never completed: " << status.message;
  EXPECT_EQ(status.total_columns, kColumns);
  EXPECT_EQ(status.processed_columns, kColumns);
  EXPECT_STREQ(status.message, "Indexing complete");
  waitForIndexes(h);
  EXPECT_EQ(indexedColumns(h), kColumns);
  ss_destroy(h);
  EXPECT_EQ(ss_test_abandoned_index_work(30000), 0);
  delete gate;
  delete last;
  delete second;
}

// A column's copy, or its hand-off to a build, that throws for memory, the first or one after
// some builds were queued: the load fails, but its batch ends (every column counted out once)
// rather than staying under way, the last status says how far the indexing got, and the table's
// manager builds on.
TEST(CApiLoadEnds, ALoadWhoseColumnCopyThrowsEndsItsBatch) {
  ASSERT_EQ(ss_initialize(), 0);
  // The worker's first two holds count the columns, rows and types; each column's copy of
  // kRows rows takes one hold after them, and is handed to its build after that.
  const struct {
    bool handOff;
    int64_t failing;
  } cases[] = {{false, 3}, {false, 10}, {true, 1}, {true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE((c.handOff ? "hand-off " : "hold ") + std::to_string(c.failing) + " throws");
    auto* last = new LastStatus();
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    if (c.handOff) {
      ASSERT_EQ(ss_test_fail_index_hand_off_after(h, c.failing), 0);
    } else {
      ASSERT_EQ(ss_test_fail_index_hold_after(h, c.failing), 0);
    }
    SS_LoadParams params{};
    params.path = wideFile().c_str();
    params.flags = SS_LOAD_BUILD_INDEXES;
    params.callback = recordStatus;
    params.user_data = last;
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
    ASSERT_TRUE(endsWithin(op, std::chrono::seconds(30)));
    EXPECT_EQ(ss_async_get_result(op), SS_ERROR_INTERNAL);
    ss_async_destroy(op);
    ASSERT_EQ(ss_test_fail_index_hold_after(h, 0), 0);
    ASSERT_EQ(ss_test_fail_index_hand_off_after(h, 0), 0);

    const SS_IndexManagerStatus status = settledStatus(h);
    EXPECT_EQ(status.state, 3) << "the batch never ended: " << status.message;
    EXPECT_EQ(status.total_columns, kColumns);
    EXPECT_EQ(status.processed_columns, kColumns);
    EXPECT_STREQ(status.message, "Indexing cancelled");
    waitForIndexes(h);
    const int32_t indexed = indexedColumns(h);
    EXPECT_LT(indexed, kColumns);
    expectCancelledStatus(*last, indexed, "failed");

    AsyncOperation* all = nullptr;
    ASSERT_EQ(ss_build_all_indexes_async(h, &all), 0) << ss_get_last_error(h);
    EXPECT_TRUE(endsWithin(all, std::chrono::seconds(30)));
    ss_async_destroy(all);
    waitForIndexes(h);
    EXPECT_EQ(indexedColumns(h), kColumns);
    ss_destroy(h);
    delete last;
  }
}

// Closing the handle while the load's builds are held, the operation given back before or after
// the handle: both calls return within the bound, whatever the builds do.
TEST(CApiLoadEnds, ClosingDuringALoadsBuildsReturnsPromptly) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const bool operationFirst : {false, true}) {
    SCOPED_TRACE(operationFirst ? "operation destroyed first" : "handle destroyed first");
    auto* gate = new TestGate();
    auto* last = new LastStatus();
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    AsyncOperation* op = startHeldLoad(h, gate, last);
    ASSERT_NE(op, nullptr);
    const bool returned = returnsWithin(kBound, [h, op, operationFirst] {
      if (operationFirst) ss_async_destroy(op);
      ss_destroy(h);
      if (!operationFirst) ss_async_destroy(op);
    });
    EXPECT_TRUE(returned) << "the close waited for the load's builds";
    gate->open();
    if (!returned) continue;
    EXPECT_EQ(ss_test_abandoned_index_work(30000), 0) << "the abandoned work never ended";
    delete gate;
    delete last;
  }
}

// A close that saves first stops the table's work: called while the builds are held, the stop
// waits for them (they are let go meanwhile), none installs, the load's indexing ends cancelled,
// and the save then writes the whole table with its edit. A cancel alone lets them install.
TEST(CApiLoadEnds, AStopBeforeAClosingSaveEndsTheBuildsAndTheSaveWritesTheWholeTable) {
  ASSERT_EQ(ss_initialize(), 0);
  EXPECT_EQ(ss_stop_background_work(nullptr), SS_ERROR_NULL_POINTER);
  auto* gate = new TestGate();
  auto* last = new LastStatus();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  AsyncOperation* op = startHeldLoad(h, gate, last);
  ASSERT_NE(op, nullptr);
  ASSERT_EQ(ss_clear_cell(h, 7, 3), 0) << ss_get_last_error(h);
  int32_t stopped = -1;
  bool buildsLeft = false;
  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate->open();
  });
  const bool returned = returnsWithin(kBound, [h, gate, &stopped, &buildsLeft] {
    stopped = ss_stop_background_work(h);
    buildsLeft = gate->allLeft();
  });
  opener.join();
  ASSERT_TRUE(returned) << "the stop waited past its bound";
  EXPECT_EQ(stopped, SS_OK);
  EXPECT_TRUE(buildsLeft) << "the stop returned while builds still ran beside the save";
  EXPECT_EQ(indexedColumns(h), 0) << "a build running at the stop installed its index";
  EXPECT_EQ(ss_is_index_rebuilding(h), 0);
  ASSERT_TRUE(endsWithin(op, kBound)) << "the load went on after the stop";
  EXPECT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  expectCancelledStatus(*last, 0);

  const std::string saved = tempPath("saved.csv");
  ASSERT_EQ(ss_export_csv(h, saved.c_str()), 0) << ss_get_last_error(h);
  std::string text;
  {
    std::ifstream in(saved, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Lines end as a save on this system ends them.
#if defined(_WIN32)
  EXPECT_EQ(text, wideText(7, 3, "\r\n"));
#else
  EXPECT_EQ(text, wideText(7, 3));
#endif
  ss_destroy(h);
  EXPECT_EQ(ss_test_abandoned_index_work(30000), 0);
  delete gate;
  delete last;
  std::filesystem::remove(saved);
}

// Holds the first caller until the gate opens, at most 30 s; later callers pass.
void holdFirst(void* gate) {
  static_cast<TestGate*>(gate)->pass(std::chrono::seconds(30), true);
}

// An indexed column deleted and put back by an undo, its indexes' copy held on the index pool,
// then a load of another file that fails: the table stays, its restore builds the column's index
// and clears the flag, and a build of every column ends.
TEST(CApiLoadEnds, AFailedLoadOfAnotherFileLeavesTheTablesRestoreToEnd) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "ss_load_csv_async" : "ss_load_csv");
    auto* gate = new TestGate();
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_load_csv(h, wideFile().c_str()), 0) << ss_get_last_error(h);
    ASSERT_EQ(ss_build_column_index(h, 1), 0) << ss_get_last_error(h);
    ASSERT_EQ(ss_has_column_index(h, 1), 1);
    ASSERT_EQ(ss_delete_columns(h, 1, 1), 0);
    ASSERT_EQ(ss_test_before_index_hold(h, holdFirst, gate), 0);
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    ASSERT_TRUE(gate->awaitArrivals(1)) << "the restore did not copy on the pool";
    EXPECT_EQ(ss_is_index_rebuilding(h), 1);
    if (background) {
      SS_LoadParams params{};
      params.path = refusedFile().c_str();
      params.flags = SS_LOAD_BUILD_INDEXES;
      AsyncOperation* op = nullptr;
      ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
      EXPECT_TRUE(endsWithin(op, std::chrono::seconds(30)));
      EXPECT_EQ(ss_async_get_result(op), SS_ERROR_PARSE_ERROR);
      ss_async_destroy(op);
    } else {
      EXPECT_EQ(ss_load_csv(h, refusedFile().c_str()), SS_ERROR_PARSE_ERROR);
    }
    gate->open();
    waitForIndexes(h);
    EXPECT_EQ(ss_is_index_rebuilding(h), 0) << "the restore left its column rebuilding";
    EXPECT_EQ(ss_has_column_index(h, 1), 1);
    AsyncOperation* all = nullptr;
    ASSERT_EQ(ss_build_all_indexes_async(h, &all), 0) << ss_get_last_error(h);
    const bool ended = endsWithin(all, std::chrono::seconds(20));
    EXPECT_TRUE(ended) << "the build of every column waits on a build that never comes";
    if (!ended) ss_async_cancel(all);
    ss_async_destroy(all);
    EXPECT_EQ(indexedColumns(h), kColumns);
    ss_destroy(h);
    delete gate;
  }
}

// A load whose first status waits at a gate, so that it reads its file only once the gate opens.
struct HeldStatus {
  TestGate gate;
  LastStatus last;
};

void holdFirstStatus(SS_CSVLoadStatus* status, void* user) {
  auto* held = static_cast<HeldStatus*>(user);
  held->gate.pass(std::chrono::seconds(30), true);
  recordStatus(status, &held->last);
}

// The load asked for first ends last, the later one in the background or not: the table of the
// one asked for last stays, with its own indexes and status, and the first says it was replaced
// instead of swapping its table in.
TEST(CApiLoadEnds, TheLoadAskedForLastKeepsItsTable) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "later ss_load_csv_async" : "later ss_load_csv");
    auto* held = new HeldStatus();
    auto* later = new LastStatus();
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    SS_LoadParams params{};
    params.path = wideFile().c_str();
    params.flags = SS_LOAD_BUILD_INDEXES;
    params.callback = holdFirstStatus;
    params.user_data = held;
    AsyncOperation* first = nullptr;
    ASSERT_EQ(ss_load_csv_async(h, &params, &first), 0) << ss_get_last_error(h);
    ASSERT_TRUE(held->gate.awaitArrivals(1));
    AsyncOperation* second = nullptr;
    if (background) {
      params.path = smallFile().c_str();
      params.callback = recordStatus;
      params.user_data = later;
      ASSERT_EQ(ss_load_csv_async(h, &params, &second), 0) << ss_get_last_error(h);
      const bool secondEnded = endsWithin(second, std::chrono::seconds(30));
      held->gate.open();
      ASSERT_TRUE(secondEnded);
      EXPECT_EQ(ss_async_get_result(second), 0);
    } else {
      const int32_t loaded = ss_load_csv(h, smallFile().c_str());
      held->gate.open();
      ASSERT_EQ(loaded, 0) << ss_get_last_error(h);
      ASSERT_EQ(ss_build_all_indexes(h), 0) << ss_get_last_error(h);
    }
    ASSERT_TRUE(endsWithin(first, std::chrono::seconds(30)));
    EXPECT_EQ(ss_async_get_result(first), SS_ERROR_OPERATION_FAILED);
    char reason[256] = {};
    EXPECT_EQ(ss_async_get_error(first, reason, sizeof reason), 0);
    EXPECT_NE(std::strstr(reason, "replaced"), nullptr) << reason;
    {
      std::lock_guard<std::mutex> lock(held->last.mutex);
      const SS_CSVLoadStatus& s = held->last.status;
      EXPECT_FALSE(s.is_loading);
      EXPECT_FALSE(s.csv_data_ready);
      EXPECT_STREQ(s.file_path, wideFile().c_str());
      EXPECT_NE(std::strstr(s.status_message, "replaced"), nullptr) << s.status_message;
    }
    if (background) {
      std::lock_guard<std::mutex> lock(later->mutex);
      const SS_CSVLoadStatus& s = later->status;
      EXPECT_STREQ(s.file_path, smallFile().c_str());
      EXPECT_TRUE(s.csv_data_ready);
      EXPECT_TRUE(s.indexing_complete);
      EXPECT_EQ(s.indexing_cancelled, 0);
      EXPECT_EQ(s.total_columns, 2);
      EXPECT_EQ(s.completed_columns, 2);
      EXPECT_STREQ(s.status_message, "All indexing complete!");
    }
    SS_Range used{};
    ASSERT_EQ(ss_get_used_range(h, &used), 0);
    EXPECT_EQ(used.end_row, 1);
    EXPECT_EQ(used.end_col, 1);
    char text[32] = {};
    ASSERT_EQ(ss_get_cell_text(h, 0, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "a");
    waitForIndexes(h);
    EXPECT_EQ(ss_has_column_index(h, 0), 1);
    ss_async_destroy(first);
    ss_async_destroy(second);
    ss_destroy(h);
    delete held;
    delete later;
  }
}

}  // namespace load_ends
