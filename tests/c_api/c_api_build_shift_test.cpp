// Background index builds that meet a column insert, delete, committed move or undo at any hold
// they take: each index lands on the column whose cells it was built from, or nowhere once that
// column is gone, and every exact and typo search answers what the cells hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

namespace build_shift {

using tablarium::testing::noRange;
using tablarium::testing::returnsWithin;
using tablarium::testing::TestGate;
using tablarium::testing::waitForIndexes;

// One text column: its typo hit in row 1, its exact text in row 2, and a text far down, so that
// a build copies the column over more than one hold.
struct Column {
  const char* typoHit;
  const char* typo;
  const char* exact;
};
const Column kColumns[] = {{"Porto", "Portu", "Faro"},
                           {"Lisboa", "Lisbon", "Braga"},
                           {"Coimbra", "Coimbro", "Evora"},
                           {"Sintra", "Sintro", "Tavira"}};
constexpr int32_t kColumnCount = 4;
constexpr int32_t kFarRow = 5000;
// The column the single-column builds are asked for.
constexpr int32_t kTarget = 1;

enum class Build {
  ColumnIndex,
  TypoIndex,
  Both,
  TypoThenColumn,
  All,
  Load,
  SortedArray,
  SortedArrayByKind,
  Rebuild
};
enum class Shift {
  InsertBefore,
  DeleteBefore,
  DeleteIt,
  MoveAndCommit,
  UndoInsertBefore,
  DeleteItAndUndo
};

const char* nameOf(Build b) {
  switch (b) {
    case Build::ColumnIndex:
      return "column index";
    case Build::TypoIndex:
      return "typo index";
    case Build::Both:
      return "both";
    case Build::TypoThenColumn:
      return "both, the typo index asked first";
    case Build::All:
      return "all";
    case Build::Load:
      return "load";
    case Build::SortedArray:
      return "sorted array";
    case Build::SortedArrayByKind:
      return "sorted array, by kind";
    case Build::Rebuild:
      return "rebuild";
  }
  return "";
}

const char* nameOf(Shift s) {
  switch (s) {
    case Shift::InsertBefore:
      return "insert before";
    case Shift::DeleteBefore:
      return "delete before";
    case Shift::DeleteIt:
      return "delete it";
    case Shift::MoveAndCommit:
      return "move and commit";
    case Shift::UndoInsertBefore:
      return "undo an insert before";
    case Shift::DeleteItAndUndo:
      return "delete it and undo";
  }
  return "";
}

// What a shown column is: one of kColumns (-1 for an inserted empty column) and its indexes.
struct Shown {
  int32_t column;
  bool index;
  bool typo;
};

// The shift made at the hold numbered `at` (counted over every build of the case); one not
// reached by then is made after the builds.
struct Hold {
  int32_t at = 0;
  std::function<void()> shift;
  // Guards the rest; the shift runs under it, so the test sees it whole or not at all.
  std::mutex mutex;
  int32_t count = 0;
  bool done = false;
  // Holds wait until every build of the case was asked for: a shift made by the first build's
  // worker before the second build is asked for would send that one to another column.
  bool allAsked = false;
  std::condition_variable asked;
  // Calls of the hook so far, those still waiting for allAsked included.
  int32_t arrived = 0;
  std::condition_variable arrival;

  // Until a worker reaches its first hold, so that the next build is asked for while the first
  // is under way, as a slow thread start gives; at most 10 s, so a build without holds cannot
  // hang the case.
  void awaitArrival() {
    std::unique_lock<std::mutex> lock(mutex);
    arrival.wait_for(lock, std::chrono::seconds(10), [this] { return arrived != 0; });
  }

  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      allAsked = true;
    }
    asked.notify_all();
  }

  // The shift, unless it was made; no later hold counts.
  void finish() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!std::exchange(done, true)) shift();
  }
};

// Destroys the handle however the case ends, which waits for its background work.
struct HandleEnd {
  SpreadsheetWrapper* h;
  ~HandleEnd() { ss_destroy(h); }
};

// Lets the holds go however the case ends, before the handle waits for its builds.
struct HoldsOpen {
  Hold& hold;
  ~HoldsOpen() { hold.open(); }
};

void atHold(void* user) {
  auto* hold = static_cast<Hold*>(user);
  std::unique_lock<std::mutex> lock(hold->mutex);
  ++hold->arrived;
  hold->arrival.notify_all();
  hold->asked.wait(lock, [hold] { return hold->allAsked; });
  if (!hold->done && ++hold->count == hold->at) {
    hold->done = true;
    hold->shift();
  }
}

void waitFor(AsyncOperation* op) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ss_async_is_complete(op) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(ss_async_is_complete(op), 1) << "the build never ended";
}

void expectShown(SpreadsheetWrapper* h, const std::vector<Shown>& shown) {
  const SS_SearchOptions whole = [] {
    SS_SearchOptions o = noRange();
    o.whole_cell = true;
    return o;
  }();
  for (int32_t c = 0; c < static_cast<int32_t>(shown.size()); ++c) {
    const Shown& s = shown[static_cast<std::size_t>(c)];
    SCOPED_TRACE("shown column " + std::to_string(c) + " holds column " + std::to_string(s.column));
    EXPECT_EQ(ss_has_column_index(h, c), s.index ? 1 : 0);
    EXPECT_EQ(ss_has_hmt_index(h, c), s.typo ? 1 : 0);
    if (s.column < 0) continue;
    const Column& want = kColumns[s.column];
    SS_SearchHit hits[8];
    int32_t n = -1;
    ASSERT_EQ(ss_find_in_column(h, want.exact, c, &whole, hits, 8, &n), 0);
    ASSERT_EQ(n, 1) << want.exact;
    EXPECT_EQ(hits[0].row, 2);
    // A loaded column's typo hits come from its typo index.
    ASSERT_EQ(ss_fuzzy_search_in_column(h, want.typo, c, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n),
              0);
    ASSERT_EQ(n, s.typo ? 1 : 0) << want.typo;
    ASSERT_EQ(ss_fuzzy_search(h, want.typo, 0.0, SS_FUZZY_MODE_EXACT, 1, hits + 1, 7, &n), 0);
    ASSERT_EQ(n, s.typo ? 1 : 0) << want.typo;
    if (!s.typo) continue;
    EXPECT_EQ(hits[0].row, 1);
    EXPECT_STREQ(hits[0].text, want.typoHit);
    EXPECT_EQ(hits[1].row, 1);
    EXPECT_EQ(hits[1].column, c);
  }
}

// The table, written once per process.
const std::string& tableFile() {
  static const std::string path = [] {
    std::string csv = "h0,h1,h2,h3\n";
    for (const char* Column::*field : {&Column::typoHit, &Column::exact}) {
      for (int32_t c = 0; c < kColumnCount; ++c)
        csv += std::string(c != 0 ? "," : "") + kColumns[c].*field;
      csv += "\n";
    }
    for (int32_t r = 3; r < kFarRow; ++r) csv += ",,,\n";
    csv += "far0,far1,far2,far3\n";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("tablarium_build_shift_" + std::to_string(getpid()) + ".csv");
    std::ofstream(file, std::ios::binary) << csv;
    return file.string();
  }();
  return path;
}

void runCase(Build build, Shift shift, int32_t at) {
  SCOPED_TRACE(std::string(nameOf(build)) + ", " + nameOf(shift) + ", at hold " +
               (at == 0 ? std::string("none (after the build)") : std::to_string(at)));
  // Outlives the handle, whose pool threads may still be on their way into it.
  Hold hold;
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  const HandleEnd end{h};
  // Loaded, not typed in: no index is built behind the test's back. The load that builds its
  // indexes is the build itself.
  if (build != Build::Load) {
    ASSERT_EQ(ss_load_csv(h, tableFile().c_str()), 0) << ss_get_last_error(h);
    for (int32_t c = 0; c < kColumnCount; ++c) ASSERT_EQ(ss_set_column_type(h, c, 1), 0);
  }
  const bool both = build == Build::Both || build == Build::TypoThenColumn;
  const bool preIndexed = build == Build::TypoIndex || both;
  std::vector<Shown> shown;
  for (int32_t c = 0; c < kColumnCount; ++c) {
    if (preIndexed) {
      ASSERT_EQ(ss_build_column_index(h, c), 0) << ss_get_last_error(h);
    }
    shown.push_back({c, preIndexed, false});
  }
  if (shift == Shift::UndoInsertBefore) {
    ASSERT_EQ(ss_insert_columns(h, 0, 1), 0);
    shown.insert(shown.begin(), Shown{-1, false, false});
  }
  waitForIndexes(h);
  const auto shownAt = [&](int32_t column) {
    const auto it = std::find_if(shown.begin(), shown.end(),
                                 [&](const Shown& s) { return s.column == column; });
    return static_cast<int32_t>(it - shown.begin());
  };
  const int32_t target = shownAt(kTarget);

  hold.at = at;
  hold.shift = [&] {
    switch (shift) {
      case Shift::InsertBefore:
        EXPECT_EQ(ss_insert_columns(h, 0, 1), 0);
        break;
      case Shift::DeleteBefore:
        EXPECT_EQ(ss_delete_columns(h, 0, 1), 0);
        break;
      case Shift::DeleteIt:
        EXPECT_EQ(ss_delete_columns(h, target, 1), 0);
        break;
      case Shift::MoveAndCommit:
        EXPECT_EQ(ss_move_column(h, target, kColumnCount - 1), 0);
        EXPECT_EQ(ss_commit_column_order(h), 0);
        break;
      case Shift::UndoInsertBefore:
        EXPECT_EQ(ss_undo(h), 0);
        break;
      case Shift::DeleteItAndUndo:
        EXPECT_EQ(ss_delete_columns(h, target, 1), 0);
        EXPECT_EQ(ss_undo(h), 0);
        break;
    }
  };
  const HoldsOpen holdsOpen{hold};
  ASSERT_EQ(ss_test_before_index_hold(h, atHold, &hold), 0);
  std::vector<AsyncOperation*> ops;
  const auto start = [&](const std::function<int32_t(AsyncOperation**)>& starter) {
    AsyncOperation* op = nullptr;
    EXPECT_EQ(starter(&op), 0) << ss_get_last_error(h);
    if (op != nullptr) ops.push_back(op);
  };
  const auto startColumn = [&] {
    start([&](AsyncOperation** op) { return ss_build_column_index_async(h, target, op); });
  };
  const auto startTypo = [&] {
    start([&](AsyncOperation** op) { return ss_build_hmt_index_async(h, target, op); });
  };
  // Two builds of one column, asked for in either order, the first already at a hold.
  if (build == Build::TypoThenColumn) {
    startTypo();
    hold.awaitArrival();
    startColumn();
  }
  if (build == Build::ColumnIndex || build == Build::Both) startColumn();
  if (build == Build::Both) hold.awaitArrival();
  if (build == Build::TypoIndex || build == Build::Both) startTypo();
  if (build == Build::All)
    start([&](AsyncOperation** op) { return ss_build_all_indexes_async(h, op); });
  if (build == Build::SortedArray)
    start([&](AsyncOperation** op) { return ss_build_art_index_async(h, target, op); });
  if (build == Build::SortedArrayByKind)
    start(
        [&](AsyncOperation** op) { return ss_build_index_with_type_async(h, target, "art", op); });
  if (build == Build::Rebuild)
    start(
        [&](AsyncOperation** op) { return ss_rebuild_column_index_async(h, target, nullptr, op); });
  if (build == Build::Load) {
    start([&](AsyncOperation** op) {
      SS_LoadParams params{};
      params.path = tableFile().c_str();
      params.flags = SS_LOAD_BUILD_INDEXES;
      return ss_load_csv_async(h, &params, op);
    });
  }
  hold.open();
  const bool single = ops.size() == 1 && build != Build::All && build != Build::Load;
  for (AsyncOperation* o : ops) {
    waitFor(o);
    char why[256] = "";
    ss_async_get_error(o, why, sizeof why);
    bool shiftedDuring = false;
    {
      std::lock_guard<std::mutex> lock(hold.mutex);
      shiftedDuring = hold.done;
    }
    // A build of one column that was deleted under it fails and keeps why; a build of every
    // column builds those there are; every other build succeeds.
    if (single && shiftedDuring && (shift == Shift::DeleteIt || shift == Shift::DeleteItAndUndo)) {
      EXPECT_EQ(ss_async_get_result(o), -11);
      EXPECT_NE(std::string(why).find("deleted"), std::string::npos) << why;
    } else if (shift != Shift::DeleteIt || build == Build::All) {
      EXPECT_EQ(ss_async_get_result(o), 0) << why;
    }
    ss_async_destroy(o);
  }
  ASSERT_EQ(ss_test_before_index_hold(h, nullptr, nullptr), 0);
  hold.finish();
  waitForIndexes(h);

  for (Shown& s : shown) {
    if (s.column < 0 || (s.column != kTarget && build != Build::All && build != Build::Load))
      continue;
    s.index = s.index || build != Build::TypoIndex;
    s.typo = build == Build::Load || (s.column == kTarget && (build == Build::TypoIndex || both) &&
                                      build != Build::Rebuild);
  }
  switch (shift) {
    case Shift::InsertBefore:
      shown.insert(shown.begin(), Shown{-1, false, false});
      break;
    case Shift::DeleteBefore:
    case Shift::UndoInsertBefore:
      shown.erase(shown.begin());
      break;
    case Shift::DeleteItAndUndo:
      break;
    case Shift::DeleteIt:
      shown.erase(shown.begin() + target);
      break;
    case Shift::MoveAndCommit: {
      const Shown moved = shown[static_cast<std::size_t>(target)];
      shown.erase(shown.begin() + target);
      shown.insert(shown.begin() + (kColumnCount - 1), moved);
      break;
    }
  }
  expectShown(h, shown);
}

TEST(CApiBuildShift, BackgroundIndexesLandOnTheColumnTheirCellsCameFrom) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Build build :
       {Build::ColumnIndex, Build::TypoIndex, Build::Both, Build::TypoThenColumn, Build::All,
        Build::Load, Build::SortedArray, Build::SortedArrayByKind, Build::Rebuild}) {
    for (const Shift shift :
         {Shift::InsertBefore, Shift::DeleteBefore, Shift::DeleteIt, Shift::MoveAndCommit,
          Shift::UndoInsertBefore, Shift::DeleteItAndUndo}) {
      // A load starts a table without history.
      if (build == Build::Load && shift == Shift::UndoInsertBefore) continue;
      // What an undone delete of the column brings back is the history's; the build of every
      // column builds it where it is then.
      if (shift == Shift::DeleteItAndUndo && build != Build::All) continue;
      // Hold 0: after the build. The single-column builds take up to five holds each; the build
      // of every column takes four for each column.
      for (int32_t at = 0; at <= 12; ++at) runCase(build, shift, at);
    }
  }
}

// A close waits at most 2 s for the table's index work; the rest is a loaded machine's margin.
constexpr std::chrono::seconds kCloseBound{5};

// Holds the target column's background builds before they install their indexes until the
// gate opens, at most 30 s each.
void holdTargetInstall(void* gate, int32_t column) {
  if (column == kTarget) static_cast<TestGate*>(gate)->pass(std::chrono::seconds(30));
}

// The load's build of a column is overtaken by the rebuild after a cell typed into it, and a
// column shift meets both before either installs: the column stops counting as rebuilding, the
// table answers what its cells hold and closing it returns.
TEST(CApiBuildShift, AnEditsRebuildOvertakingTheLoadsBuildLeavesNoColumnRebuilding) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Shift shift :
       {Shift::InsertBefore, Shift::DeleteBefore, Shift::DeleteIt, Shift::MoveAndCommit}) {
    SCOPED_TRACE(nameOf(shift));
    // Outlives the handle: a build may still be on its way out of it.
    auto* hold = new TestGate();
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_test_before_index_install(h, holdTargetInstall, hold), 0);
    AsyncOperation* op = nullptr;
    SS_LoadParams params{};
    params.path = tableFile().c_str();
    params.flags = SS_LOAD_BUILD_INDEXES;
    ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0) << ss_get_last_error(h);
    // The load's build of the target column waits to install; the edit's rebuild comes after.
    EXPECT_TRUE(hold->awaitArrivals(1)) << "the load's build never came";
    EXPECT_EQ(ss_set_cell_text(h, 10, kTarget, "typed"), 0);
    EXPECT_TRUE(hold->awaitArrivals(2)) << "the edit's rebuild never came";
    std::vector<Shown> shown;
    for (int32_t c = 0; c < kColumnCount; ++c) shown.push_back({c, false, false});
    switch (shift) {
      case Shift::InsertBefore:
        EXPECT_EQ(ss_insert_columns(h, 0, 1), 0);
        shown.insert(shown.begin(), Shown{-1, false, false});
        break;
      case Shift::DeleteBefore:
        EXPECT_EQ(ss_delete_columns(h, 0, 1), 0);
        shown.erase(shown.begin());
        break;
      case Shift::DeleteIt:
        EXPECT_EQ(ss_delete_columns(h, kTarget, 1), 0);
        shown.erase(shown.begin() + kTarget);
        break;
      case Shift::MoveAndCommit:
        EXPECT_EQ(ss_move_column(h, kTarget, kColumnCount - 1), 0);
        EXPECT_EQ(ss_commit_column_order(h), 0);
        std::rotate(shown.begin() + kTarget, shown.begin() + kTarget + 1, shown.end());
        break;
      case Shift::UndoInsertBefore:
      case Shift::DeleteItAndUndo:
        break;
    }
    hold->open();
    waitFor(op);
    ss_async_destroy(op);
    waitForIndexes(h);
    EXPECT_EQ(ss_is_index_rebuilding(h), 0);

    // Every column is found where it is shown, the typed cell too.
    SS_SearchOptions whole = noRange();
    whole.whole_cell = true;
    for (int32_t c = 0; c < static_cast<int32_t>(shown.size()); ++c) {
      const int32_t from = shown[static_cast<std::size_t>(c)].column;
      if (from < 0) continue;
      SCOPED_TRACE("shown column " + std::to_string(c));
      SS_SearchHit hits[8];
      int32_t n = -1;
      EXPECT_EQ(ss_find_in_column(h, kColumns[from].exact, c, &whole, hits, 8, &n), 0);
      EXPECT_EQ(n, 1);
      EXPECT_EQ(ss_fuzzy_search_in_column(h, kColumns[from].typo, c, 0.0, SS_FUZZY_MODE_EXACT, 1,
                                          hits, 8, &n),
                0);
      EXPECT_EQ(n, 1);
      if (from != kTarget) continue;
      EXPECT_EQ(ss_find_in_column(h, "typed", c, &whole, hits, 8, &n), 0);
      EXPECT_EQ(n, 1);
    }
    if (returnsWithin(kCloseBound, [h] { ss_destroy(h); })) {
      delete hold;
    } else {
      ADD_FAILURE() << "ss_destroy did not return";
    }
  }
}

// Holds the first caller until the gate opens, at most 60 s; later callers pass.
void holdFirst(void* gate) {
  static_cast<TestGate*>(gate)->pass(std::chrono::seconds(60), true);
}

// Index work that does not end (a column copy of the index upkeep held) neither holds up closing
// the table nor a load that replaces it; the work, let go later, ends without touching what the
// close freed.
TEST(CApiBuildShift, ClosingOrReplacingATableDoesNotWaitForIndexWorkThatDoesNotEnd) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "a load replaces the table" : "the table is closed");
    auto* latch = new TestGate();
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_test_before_index_hold(h, holdFirst, latch), 0);
    // The first write of a column starts its rebuild's copy on the index pool.
    ASSERT_EQ(ss_set_cell_text(h, 1, 0, "typed"), 0);
    ASSERT_TRUE(latch->awaitArrivals(1)) << "no index work started";
    const bool returned = returnsWithin(kCloseBound, [h, replace] {
      if (replace) {
        EXPECT_EQ(ss_load_csv(h, tableFile().c_str()), 0);
      } else {
        ss_destroy(h);
      }
    });
    EXPECT_TRUE(returned) << (replace ? "ss_load_csv" : "ss_destroy") << " waited for the work";
    latch->open();
    if (!returned) continue;
    if (replace) {
      SS_SearchHit hit{};
      int32_t n = -1;
      SS_SearchOptions whole = noRange();
      whole.whole_cell = true;
      EXPECT_EQ(ss_find_in_column(h, kColumns[kTarget].exact, kTarget, &whole, &hit, 1, &n), 0);
      EXPECT_EQ(n, 1);
      ss_destroy(h);
    }
    EXPECT_EQ(ss_test_abandoned_index_work(30000), 0) << "the abandoned work never ended";
    delete latch;
  }
}

}  // namespace build_shift
