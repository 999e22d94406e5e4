// A load's index builds copy their columns in steps: what a window does meanwhile (a click's
// selection, the grid's reads, a typed cell) goes in between two steps of a column's copy rather
// than after the whole column, and the indexes still answer what the cells hold.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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

namespace load_copy_steps {

using tablarium::testing::noRange;
using tablarium::testing::returnsWithin;
using tablarium::testing::TestGate;
using tablarium::testing::waitForIndexes;

// Data rows of the one text column: a copy of 4,096 rows a hold takes four holds for them.
constexpr int32_t kRows = 3 * 4096 + 10;

std::string textOf(int32_t row) {
  return "name" + std::to_string(row);
}

// "name" in row 0 (taken as data: every cell is a text), then textOf(r) in sheet row r.
const std::string& tableFile() {
  static const std::string path = [] {
    std::string csv = "name\n";
    for (int32_t r = 1; r <= kRows; ++r) csv += textOf(r) + "\n";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("tablarium_load_copy_steps_" + std::to_string(getpid()) + ".csv");
    std::ofstream(file, std::ios::binary) << csv;
    return file.string();
  }();
  return path;
}

// The load's worker holds the data lock once to count the used columns and once to count rows
// and types; the column's copy comes after. Its second hold of the copy waits at the gate.
constexpr int32_t kSecondCopyStep = 4;

struct Holds {
  std::mutex mutex;
  int32_t count = 0;
  TestGate gate;
};

void beforeHold(void* user) {
  auto* holds = static_cast<Holds*>(user);
  bool wait = false;
  {
    std::lock_guard<std::mutex> lock(holds->mutex);
    wait = ++holds->count == kSecondCopyStep;
  }
  if (wait) holds->gate.pass(std::chrono::seconds(30));
}

int32_t hitsOf(SpreadsheetWrapper* h, const std::string& text, int32_t* row = nullptr) {
  SS_SearchOptions whole = noRange();
  whole.whole_cell = true;
  SS_SearchHit hits[4];
  int32_t n = -1;
  EXPECT_EQ(ss_find_in_column(h, text.c_str(), 0, &whole, hits, 4, &n), 0);
  if (row != nullptr && n > 0) *row = hits[0].row;
  return n;
}

TEST(CApiLoadCopySteps, ClicksReadsAndEditsGoInBetweenTheStepsOfALoadsColumnCopy) {
  ASSERT_EQ(ss_initialize(), 0);
  // Outlives the handle: its pool threads may still be on their way out of the hook.
  auto* holds = new Holds();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ss_test_before_index_hold(h, beforeHold, holds), 0);
  SS_LoadParams params{};
  params.path = tableFile().c_str();
  params.flags = SS_LOAD_BUILD_INDEXES;
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
  const bool held = holds->gate.awaitArrivals(1);
  EXPECT_TRUE(held) << "the load copied its column under one hold";
  bool answered = true;
  if (held) {
    // Part of the column is copied and nothing is built yet.
    EXPECT_EQ(ss_async_is_complete(op), 0);
    EXPECT_EQ(ss_has_column_index(h, 0), 0);
    // A click's selection, the grid's reads and a cell typed into rows already copied.
    answered = returnsWithin(std::chrono::seconds(20), [h] {
      const SS_Range cell{5, 0, 5, 0};
      EXPECT_EQ(ss_set_selection(h, &cell), 0);
      int32_t count = -1;
      EXPECT_EQ(ss_get_selection_count(h, &count), 0);
      EXPECT_EQ(count, 1);
      const SS_Range rows{0, 0, 39, 0};
      auto values = std::make_unique<SS_CellValue[]>(40);
      int32_t got = -1;
      EXPECT_EQ(ss_get_range_values(h, &rows, values.get(), 40, &got), 0);
      EXPECT_EQ(got, 40);
      EXPECT_STREQ(values[7].text, textOf(7).c_str());
      EXPECT_EQ(ss_set_cell_text(h, 2, 0, "typed"), 0);
    });
    EXPECT_TRUE(answered) << "a call of the window waited for the column's copy";
  }
  holds->gate.open();
  for (int i = 0; i < 30000 && ss_async_is_complete(op) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(ss_async_is_complete(op), 1) << "the load never ended";
  EXPECT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  waitForIndexes(h);

  EXPECT_EQ(ss_has_column_index(h, 0), 1);
  EXPECT_EQ(ss_has_hmt_index(h, 0), 1);
  // Rows of every step are found where they are; the typed cell by its new text only.
  for (const int32_t r : {1, 4096, 4097, 2 * 4096 + 1, kRows}) {
    int32_t row = -1;
    EXPECT_EQ(hitsOf(h, textOf(r), &row), 1) << textOf(r);
    EXPECT_EQ(row, r);
  }
  int32_t row = -1;
  EXPECT_EQ(hitsOf(h, "typed", &row), 1);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(hitsOf(h, textOf(2)), 0);
  // A call still running keeps the handle and the hook's record.
  if (!answered) return;
  ss_destroy(h);
  delete holds;
}

}  // namespace load_copy_steps
