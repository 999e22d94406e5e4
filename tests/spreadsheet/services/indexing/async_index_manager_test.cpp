#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "index_test_util.h"
#include "spreadsheet/services/indexing/columns/column_index.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/index_build_queue.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"
#include "tests/support/test_gate.h"

namespace tablarium {
namespace {

using index_test::texts;
using tablarium::testing::TestGate;

ColumnValues numbers(std::initializer_list<double> list) {
  ColumnValues out;
  for (double d : list) out.emplace_back(d);
  return out;
}

// Waits for a condition the pool brings about; a hang fails the test instead of the run.
template <class F>
bool eventually(F&& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Column 0's background build fails.
class FailingColumnZero : public AsyncIndexManager {
 public:
  using AsyncIndexManager::AsyncIndexManager;

 protected:
  void buildTemporary(IndexManager& temp, std::uint64_t column, const CompactColumn& values,
                      std::int32_t type) override {
    if (column == 0) throw std::runtime_error("disk on fire");
    AsyncIndexManager::buildTemporary(temp, column, values, type);
  }
};

// Records the columns whose background build started building.
class RecordingBuilds : public AsyncIndexManager {
 public:
  using AsyncIndexManager::AsyncIndexManager;
  std::vector<std::uint64_t> started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 protected:
  void buildTemporary(IndexManager& temp, std::uint64_t column, const CompactColumn& values,
                      std::int32_t type) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_.push_back(column);
    }
    AsyncIndexManager::buildTemporary(temp, column, values, type);
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint64_t> started_;
};

// Closes its table as a column's build begins, and counts the builds that still ran to their end.
class ClosingAsItBuilds : public AsyncIndexManager {
 public:
  using AsyncIndexManager::AsyncIndexManager;
  std::atomic<int> finished{0};
  std::atomic<int> stopped{0};

 protected:
  void buildTemporary(IndexManager& temp, std::uint64_t column, const CompactColumn& values,
                      std::int32_t type) override {
    closeTasks();
    try {
      AsyncIndexManager::buildTemporary(temp, column, values, type);
      ++finished;
    } catch (...) {
      ++stopped;
      throw;
    }
  }
};

TEST(IndexKind, ExactWordsOnly) {
  EXPECT_EQ(parseIndexKind("art"), 0);
  EXPECT_EQ(parseIndexKind("hmt"), 1);
  EXPECT_EQ(parseIndexKind("bool"), 2);
  EXPECT_EQ(parseIndexKind("range"), 3);
  for (const char* other : {"ART", "", "ranges", "../x"}) EXPECT_LT(parseIndexKind(other), 0);
}

TEST(ResolveIndexType, MajoritiesAndTies) {
  const CellValue date(Date{2024, 1, 2});
  const CellValue num(1.0);
  const CellValue text("a");
  const CellValue yes(true);
  struct Case {
    ColumnValues values;
    IndexTypeHint hint;
    std::int32_t expected;
  };
  const Case cases[] = {
      {{date, date, date, num, num, text}, 4, kIndexTypeNumber},  // dates must exceed half
      {{date, date, date, date, num, num, num}, 4, kIndexTypeDate},
      {{text, num}, 4, kIndexTypeNumber},
      {{text, yes, text, yes}, 4, kIndexTypeText},
      {{yes, yes, text}, 4, kIndexTypeBoolean},
      {{text, date}, 1, kIndexTypeDate},  // the first value that decides
      {{}, 1, kIndexTypeNone},
      {{CellValue(), CellValue()}, 4, kIndexTypeNone},
      {{num}, 2, kIndexTypeText},
      {{num}, 3, kIndexTypeBoolean},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveIndexType(c.values, c.hint), c.expected);
}

TEST(AsyncIndexManagerAdapter, PatternSearchRoutesByPercentSigns) {
  AsyncIndexManagerAdapter adapter(1);
  const ColumnValues col = texts({"apple", "pineapple", "apricot", "grape"});
  adapter.setDataProvider([col](std::uint64_t) { return col; });
  adapter.buildIndex(0, col, kIndexHintText);
  EXPECT_EQ(adapter.searchPattern(0, "%apple"), (IndexRows{0, 1}));
  EXPECT_EQ(adapter.searchPattern(0, "%apple%"), (IndexRows{0, 1}));
  EXPECT_EQ(adapter.searchPattern(0, "ap%"), (IndexRows{0, 2}));
  EXPECT_EQ(adapter.searchPattern(0, "grape"), (IndexRows{3}));
  EXPECT_TRUE(adapter.searchPattern(0, "%").empty());

  adapter.buildIndex(1, numbers({1, 2}), kIndexHintDetect);
  EXPECT_THROW(adapter.searchPattern(1, "abc"), std::exception);
}

TEST(AsyncIndexManagerAdapter, HintsFollowMovesSwapsAndDirtyRebuilds) {
  AsyncIndexManagerAdapter adapter(1);
  adapter.buildIndex(2, numbers({1, 2}), kIndexHintNumeric);
  adapter.moveColumn(2, 5);
  EXPECT_FALSE(adapter.typeHint(2));
  EXPECT_EQ(adapter.typeHint(5), kIndexHintNumeric);
  adapter.swapColumns(5, 7);
  EXPECT_FALSE(adapter.typeHint(5));
  EXPECT_EQ(adapter.typeHint(7), kIndexHintNumeric);

  // A dirty column without a hint is rebuilt by detection; a clean one is left alone.
  adapter.getManager().buildIndex(3, texts({"x"}), kIndexTypeText);
  adapter.markDirty(3);
  adapter.rebuildDirtyIndexes({{3, numbers({4, 5})}, {7, texts({"y"})}});
  adapter.getManager().waitForRebuilds();  // a changed type is rebuilt in the background
  EXPECT_EQ(adapter.getManager().getIndexType(3), kIndexTypeNumber);
  EXPECT_EQ(adapter.getManager().getIndexType(7), kIndexTypeNumber);

  adapter.buildIndex(9, {CellValue(Date{2024, 5, 1})}, kIndexHintDetect);
  const auto info = adapter.getIndexInfo(9);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, "HASH");
  EXPECT_EQ(info->memoryBytes, 128u);
  EXPECT_FALSE(adapter.getIndexInfo(10));
}

TEST(AsyncIndexManager, BatchNotifiesScheduledInProgressCompleteInOrder) {
  AsyncIndexManager m(1);
  std::mutex mu;
  std::vector<std::pair<int, int>> states;
  m.setStatusCallback([&](std::int32_t from, std::int32_t to, const IndexBuildStatus&) {
    std::lock_guard<std::mutex> l(mu);
    states.emplace_back(from, to);
  });
  m.beginBatch(2);
  m.forceAsyncBuild(0, numbers({3, 1, 2}), kIndexTypeNumber);
  m.forceAsyncBuild(1, {CellValue(Date{2024, 1, 1})}, kIndexTypeDate);
  // The state reads Complete before the callback that tells it has returned.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l(mu);
    return states.size() >= 3;
  }));
  const IndexBuildStatus s = m.getStatus();
  EXPECT_EQ(s.state, IndexBuildState::Complete);
  EXPECT_EQ(s.processedColumns, 2u);
  EXPECT_EQ(s.message, "Indexing complete");
  EXPECT_GT(s.endTime, 0);
  EXPECT_EQ(m.getIndexType(1), kIndexTypeDate);
  EXPECT_EQ(m.searchRange(0, CellValue(2.0), CellValue(3.0)), (IndexRows{0, 2}));
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST(AsyncIndexManager, ThrowingColumnStillEndsTheBatchWithItsError) {
  // Declared before the manager: its workers may still call back while it is destroyed.
  std::mutex mu;
  std::vector<std::string> messages;
  FailingColumnZero m(1);
  m.setProgressCallback([&](const IndexBuildStatus& s) {
    std::lock_guard<std::mutex> l(mu);
    messages.push_back(s.message);
  });
  m.beginBatch(2);
  m.forceAsyncBuild(0, numbers({1}), kIndexTypeNumber);
  m.forceAsyncBuild(1, numbers({1}), kIndexTypeNumber);
  ASSERT_TRUE(eventually([&] { return m.getStatus().state == IndexBuildState::Complete; }));
  EXPECT_FALSE(m.isColumnRebuilding(0));
  EXPECT_FALSE(m.isRebuilding());
  EXPECT_EQ(m.getStatus().processedColumns, 2u);
  EXPECT_FALSE(m.hasIndex(0));
  EXPECT_TRUE(m.hasIndex(1));
  std::lock_guard<std::mutex> l(mu);
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "Index build failed for column 0: disk on fire"),
      messages.end());
}

TEST(AsyncIndexManager, ThrowingRebuildFallsBackToTheLiveIndex) {
  FailingColumnZero m(1);
  m.buildIndex(0, texts({"apple"}), kIndexTypeText);
  m.buildIndex(0, numbers({1}), kIndexTypeNumber);
  m.waitForRebuilds();
  EXPECT_FALSE(m.isColumnRebuilding(0));
  EXPECT_EQ(m.getIndexType(0), kIndexTypeText);
}

TEST(AsyncIndexManager, AfterStopEditsBuildHereAndLeaveNoColumnRebuilding) {
  AsyncIndexManager m(1);
  m.buildIndex(0, texts({"a", "b"}), kIndexTypeText);
  m.stopAllTasks();
  m.buildIndex(0, numbers({5, 6}), kIndexTypeNumber);  // a different type: a rebuild
  m.forceAsyncBuild(1, numbers({7}), kIndexTypeNumber);
  m.buildHMTIndexAsync(0, texts({"a"}));
  EXPECT_FALSE(m.isRebuilding());
  EXPECT_TRUE(m.getRebuildingColumns().empty());
  EXPECT_EQ(m.getIndexType(0), kIndexTypeNumber);
  EXPECT_EQ(m.searchRange(0, CellValue(6.0), CellValue(6.0)), (IndexRows{1}));
  EXPECT_EQ(m.searchRange(1, CellValue(7.0), CellValue(7.0)), (IndexRows{0}));
}

// Once its table is closed, the build under way stops before it installs and the builds queued
// behind it never start; the manager is idle at once after.
TEST(AsyncIndexManager, ClosingDropsQueuedBuildsAndStopsTheRunningOne) {
  // Outlives the manager, whose worker may still be in it.
  TestGate gate;
  RecordingBuilds m(1);
  m.setInstallHold([&](std::uint64_t column) {
    if (column == 0) gate.pass(std::chrono::seconds(60));
  });
  for (std::uint64_t c = 0; c < 4; ++c)
    m.forceAsyncBuild(c, std::make_shared<const CompactColumn>(texts({"apple", "kiwi"})),
                      kIndexTypeText, false, true);
  ASSERT_TRUE(gate.awaitArrivals(1));
  m.closeTasks();
  gate.open();
  EXPECT_TRUE(m.waitUntilIdle(std::chrono::seconds(10)));
  EXPECT_EQ(m.started(), (std::vector<std::uint64_t>{0}));
  for (std::uint64_t c = 0; c < 4; ++c) {
    EXPECT_FALSE(m.hasIndex(c)) << c;
    EXPECT_FALSE(m.hasHMTIndex(c)) << c;
  }
  EXPECT_FALSE(m.isRebuilding());
}

// A table closed while one column's build runs stops that build within the column (its text keys,
// chunks and substring filter are never finished) rather than at its end, and nothing of it is
// installed, typo index included; the stop is reported as no failure.
TEST(AsyncIndexManager, ABuildClosedPartWayThroughAColumnStopsWithinIt) {
  ColumnValues many;
  for (int r = 0; r < 200000; ++r) many.emplace_back("word" + std::to_string(r));
  ClosingAsItBuilds m(1);
  m.beginBatch(1);
  m.forceAsyncBuild(0, std::make_shared<const CompactColumn>(many), kIndexTypeText, false, true);
  EXPECT_TRUE(m.waitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(m.finished.load(), 0) << "the build ran to the column's end";
  EXPECT_EQ(m.stopped.load(), 1);
  EXPECT_FALSE(m.hasIndex(0));
  EXPECT_FALSE(m.hasHMTIndex(0));
  EXPECT_FALSE(m.isRebuilding());
  EXPECT_EQ(m.getStatus().message.find("failed"), std::string::npos) << m.getStatus().message;
}

// A task that throws still counts itself out: the queue goes idle and gives its room back, so a
// close does not wait its whole bound for it.
TEST(IndexBuildQueue, AThrowingTaskStillCountsItselfOut) {
  IndexBuildQueue queue(1);
  queue.submit([] { throw std::runtime_error("out of memory"); }, true);
  queue.submitUpkeep([] { throw std::runtime_error("out of memory"); });
  EXPECT_TRUE(queue.waitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(queue.waitForRoom(), 2u) << "one worker and one waiting build";
}

TEST(AsyncIndexManager, SearchesDuringARebuildAnswerFromTheSnapshot) {
  AsyncIndexManager m(1);
  const ColumnValues old = texts({"apple", "banana", "apricot"});
  m.setDataProvider([&](std::uint64_t c) { return c == 0 ? old : numbers({1, 2, 3}); });
  m.buildIndex(0, old, kIndexTypeText);
  m.buildIndex(1, numbers({1, 2, 3}), kIndexTypeNumber);
  // The one worker is held, so the rebuild waits its turn. (Holding it in a progress call would
  // not do: such a call may be delivered on this thread.)
  TestGate gate;
  ASSERT_TRUE(m.submitUpkeep([&] { gate.pass(std::chrono::seconds(60)); }));
  gate.awaitArrivals(1);
  m.buildIndex(0, numbers({10, 20, 30}), kIndexTypeNumber);
  EXPECT_TRUE(m.isColumnRebuilding(0));
  EXPECT_EQ(m.searchPrefix(0, "ap"), (IndexRows{0, 2}));
  EXPECT_EQ(m.searchContains(0, "nan"), (IndexRows{1}));
  ASSERT_NE(m.getColumnIndex(0), nullptr);
  EXPECT_EQ(m.getColumnIndex(0)->getColumnType(), kIndexTypeText);
  // Other columns answer as usual meanwhile.
  EXPECT_EQ(m.searchRange(1, CellValue(2.0), CellValue(3.0)), (IndexRows{1, 2}));
  gate.open();
  m.waitForRebuilds();
  EXPECT_EQ(m.getIndexType(0), kIndexTypeNumber);
  EXPECT_EQ(m.searchRange(0, CellValue(15.0), CellValue(30.0)), (IndexRows{1, 2}));
}

// The object form of a text index answers from the column's row texts, and says when the column
// has changed since its index was built.
TEST(AsyncIndexManager, ColumnIndexObjectsAnswerFromTheRowTexts) {
  AsyncIndexManager m(1);
  const ColumnValues column = texts({"Apple", "banana", "pineapple"});
  m.setDataProvider([&](std::uint64_t) { return column; });
  m.buildIndex(0, column, kIndexTypeText);
  const std::shared_ptr<IColumnIndex> index = m.getColumnIndex(0);
  ASSERT_NE(index, nullptr);
  EXPECT_FALSE(index->isDirty());
  EXPECT_EQ(index->findContaining("APPLE"), (IndexRows{0, 2}));
  EXPECT_EQ(index->find(CellValue("banana")), (IndexRows{1}));
  EXPECT_EQ(index->findRange(CellValue("b"), CellValue("c")), (IndexRows{1}));
  m.markDirty(0);
  EXPECT_TRUE(m.getColumnIndex(0)->isDirty());
}

// Builds queued from copies already made do not wait for queue room; a column changed while its
// build waited gets the index but stays dirty, so searches confirm against the cells.
TEST(AsyncIndexManager, QueuedCopiesWaitForNoRoomAndAnEditMeanwhileKeepsTheColumnDirty) {
  AsyncIndexManager m(1);
  TestGate gate;
  ASSERT_TRUE(m.submitUpkeep([&] { gate.pass(std::chrono::seconds(60)); }));
  gate.awaitArrivals(1);
  auto queued = std::async(std::launch::async, [&] {
    for (std::uint64_t c = 0; c < 4; ++c)
      m.forceAsyncBuild(c, std::make_shared<const CompactColumn>(texts({"apple", "kiwi"})),
                        kIndexTypeText, false);
    m.markDirty(1);
  });
  const bool returned = queued.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  gate.open();
  queued.wait();
  EXPECT_TRUE(returned);
  m.waitForRebuilds();
  for (std::uint64_t c = 0; c < 4; ++c) {
    EXPECT_TRUE(m.hasIndex(c)) << c;
    EXPECT_EQ(m.isDirty(c), c == 1) << c;
  }
}

TEST(AsyncIndexManager, SearchesConfirmAgainstValuesAfterAnEdit) {
  AsyncIndexManager m(1);
  std::mutex mu;
  ColumnValues col = texts({"apple", "apricot", "kiwi"});
  m.setDataProvider([&](std::uint64_t) {
    std::lock_guard<std::mutex> l(mu);
    return col;
  });
  m.buildIndex(0, col, kIndexTypeText);
  EXPECT_EQ(m.searchPrefix(0, "ap"), (IndexRows{0, 1}));
  {
    std::lock_guard<std::mutex> l(mu);
    col[1] = CellValue("melon");
  }
  m.markDirty(0);
  EXPECT_EQ(m.searchPrefix(0, "ap"), (IndexRows{0}));
  EXPECT_EQ(m.searchTextExact(0, "apricot"), IndexRows{});
}

TEST(AsyncIndexManager, SerializeRestoreReproducesEveryAnswer) {
  const ColumnValues text = texts({"apple", "banana", nullptr, "apricot"});
  const ColumnValues nums = numbers({3.5, -1, 7, 3.5});
  const ColumnValues flags = {CellValue(true), CellValue(false), CellValue(true)};
  const ColumnValues dates = {CellValue(Date{2024, 2, 29}), CellValue(Date{2023, 1, 1})};
  auto provider = [&](std::uint64_t c) {
    return c == 0 ? text : c == 1 ? nums : c == 2 ? flags : dates;
  };
  AsyncIndexManager a(1);
  AsyncIndexManager b(1);
  a.setDataProvider(provider);
  b.setDataProvider(provider);
  a.buildIndex(0, text, kIndexTypeText);
  a.buildIndex(1, nums, kIndexTypeNumber);
  a.buildIndex(2, flags, kIndexTypeBoolean);
  a.buildIndex(3, dates, kIndexTypeDate);
  ASSERT_TRUE(b.deserialize(a.serialize()));
  for (AsyncIndexManager* m : {&a, &b}) {
    SCOPED_TRACE(m == &a ? "built" : "restored");
    EXPECT_EQ(m->searchPrefix(0, "AP"), (IndexRows{0, 3}));
    EXPECT_EQ(m->searchContains(0, "nan"), (IndexRows{1}));
    EXPECT_EQ(m->searchExact(0, CellValue("banana")), (IndexRows{1}));
    EXPECT_EQ(m->searchRange(1, CellValue(0.0), CellValue(4.0)), (IndexRows{0, 3}));
    EXPECT_EQ(m->searchExact(2, CellValue(true)), (IndexRows{0, 2}));
    EXPECT_EQ(m->searchRange(3, CellValue(Date{2024, 1, 1}), CellValue(Date{2024, 12, 31})),
              (IndexRows{0}));
    EXPECT_EQ(m->getIndexType(3), kIndexTypeDate);
  }
  // Bytes that are not a whole blob change nothing.
  IndexBytes bytes = a.serialize();
  bytes.resize(bytes.size() - 3);
  EXPECT_FALSE(b.deserialize(bytes));
  EXPECT_EQ(b.searchRange(1, CellValue(0.0), CellValue(4.0)), (IndexRows{0, 3}));
}

TEST(AsyncIndexManager, FuzzyIndexOnlyForTextColumns) {
  AsyncIndexManager m(1);
  const ColumnValues col = texts({"kitten", "sitting", nullptr, "mitten"});
  m.buildIndex(0, col, kIndexTypeText);
  m.buildIndex(1, numbers({1}), kIndexTypeNumber);
  EXPECT_FALSE(m.buildHMTIndex(1, numbers({1})));
  ASSERT_TRUE(m.buildHMTIndex(0, col));
  EXPECT_EQ(m.getHMTIndexCount(), 1u);
  IndexRows rows = m.fuzzySearch(0, "kitten", 1);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (IndexRows{0, 3}));
  EXPECT_TRUE(m.fuzzySearch(1, "x", 1).empty());
}

// Fuzzy builds from copies may finish in any order: the newest copy's index stays.
TEST(AsyncIndexManager, AFuzzyIndexFromAnOlderCopyNeverReplacesANewerOne) {
  AsyncIndexManager m(1);
  const ColumnValues before = texts({"banana", "cherry"});
  const ColumnValues after = texts({nullptr, nullptr, "banana", "cherry"});
  m.buildIndex(0, after, kIndexTypeText);
  const std::uint64_t older = m.takeFuzzyCopyStamp();
  const std::uint64_t newer = m.takeFuzzyCopyStamp();
  ASSERT_TRUE(m.buildHMTIndexUnlocked(0, after, 0, newer));
  EXPECT_FALSE(m.buildHMTIndexUnlocked(0, before, 0, older));
  EXPECT_EQ(m.fuzzySearch(0, "cherry", 0), (IndexRows{3}));
  // A build without a stamp counts as the newest.
  ASSERT_TRUE(m.buildHMTIndexUnlocked(0, before, 0));
  EXPECT_EQ(m.fuzzySearch(0, "cherry", 0), (IndexRows{1}));
}

// An undo puts a column back with its fuzzy index, built in the background; a write meanwhile
// rebuilds the column from a later copy and overtakes that build. Whichever of the two reaches the
// index first, the column ends with the later copy's fuzzy index and nothing left rebuilding.
TEST(AsyncIndexManager, AnUndosFuzzyIndexComesAlsoWhenAWriteOvertakesItsBuild) {
  for (const bool undoFirst : {true, false}) {
    SCOPED_TRACE(undoFirst ? "the undo's build installs first" : "the write's build first");
    // Outlive the manager, whose builds may still be in them.
    TestGate undoHold;
    TestGate writeHold;
    std::atomic<int> arrivals{0};
    AsyncIndexManager m(1);
    // Columns this short build on the caller's thread: the undo's build arrives first.
    m.setInstallHold([&](std::uint64_t) {
      (arrivals.fetch_add(1) == 0 ? undoHold : writeHold).pass(std::chrono::seconds(30));
    });
    m.beginRestore(0, true);
    std::jthread undo([&] {
      m.restoreInBackground(0, texts({"kitten", "mitten"}), kIndexTypeText, true, 0);
    });
    std::jthread write;
    // A failed assertion lets both builds go before the threads are joined.
    struct OpenAtEnd {
      TestGate& a;
      TestGate& b;
      ~OpenAtEnd() {
        a.open();
        b.open();
      }
    } const openAtEnd{undoHold, writeHold};
    ASSERT_TRUE(undoHold.awaitArrivals(1));
    m.markDirty(0);
    write = std::jthread([&] {
      m.rebuildInBackground(0, texts({"kitten", "mitten", "sitting"}), kIndexHintDetect, 0);
    });
    ASSERT_TRUE(writeHold.awaitArrivals(1));
    (undoFirst ? undoHold : writeHold).open();
    (undoFirst ? undo : write).join();
    (undoFirst ? writeHold : undoHold).open();
    (undoFirst ? write : undo).join();
    EXPECT_TRUE(m.hasHMTIndex(0));
    EXPECT_EQ(m.fuzzySearch(0, "sitting", 0), (IndexRows{2}));
    EXPECT_FALSE(m.writtenSinceHMTIndex(0));
    EXPECT_FALSE(m.isRebuilding());
  }
}

TEST(IndexBuildStatus, ProgressAndEstimates) {
  IndexBuildStatus s;
  EXPECT_EQ(progress(s), 0.0f);
  s.totalColumns = 4;
  s.processedColumns = 5;
  EXPECT_EQ(progress(s), 1.0f);
  s.state = IndexBuildState::Scheduled;
  s.startTime = 1'000'000;
  EXPECT_EQ(estimatedRemainingMs(s, 50'000'000), -1);
  s.state = IndexBuildState::InProgress;
  s.processedColumns = 1;
  EXPECT_EQ(estimatedRemainingMs(s, 1'000'000 + 5'000), -1);  // within the first millisecond
  EXPECT_EQ(estimatedRemainingMs(s, 1'000'000 + 10'000'000), 3000);
  s.state = IndexBuildState::Complete;
  s.endTime = 1'000'000 + 20'000'000;
  EXPECT_EQ(durationMs(s), 2000);
}

// Run under the thread sanitizer: searches, background builds, edits and locked direct access
// of the live set from several threads at once.
TEST(AsyncIndexManager, ConcurrentSearchesBuildsEditsAndDirectAccess) {
  AsyncIndexManagerAdapter adapter(3);
  AsyncIndexManager& m = adapter.getAsyncManager();
  std::mutex mu;
  std::vector<ColumnValues> cols(4, texts({"alpha", "beta", "alps", "gamma"}));
  adapter.setDataProvider([&](std::uint64_t c) {
    std::lock_guard<std::mutex> l(mu);
    return c < cols.size() ? cols[c] : ColumnValues{};
  });
  std::atomic<int> progressCalls{0};
  adapter.setProgressCallback([&](const IndexBuildStatus&) { ++progressCalls; });
  adapter.beginBatch(4);
  for (std::uint64_t c = 0; c < 4; ++c) adapter.buildIndexAsync(c, cols[c], kIndexHintText);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) {
      for (std::uint64_t c = 0; c < 4; ++c) {
        const IndexRows r = adapter.searchPrefix(c, "al");
        for (std::uint64_t row : r) EXPECT_LT(row, 4u);
        adapter.searchPattern(c, "%mm%");
        (void)adapter.getColumnIndex(c);
      }
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      std::size_t n = 0;
      m.withIndexes([&](const IndexManager& set) { n = set.columnTypes().size(); });
      EXPECT_LE(n, 4u);
      (void)adapter.getStatus();
      (void)adapter.getRebuildProgress();
    }
  });
  for (int round = 0; round < 30; ++round) {
    const std::uint64_t c = static_cast<std::uint64_t>(round % 4);
    ColumnValues next;
    {
      std::lock_guard<std::mutex> l(mu);
      cols[c][0] = CellValue(round % 2 ? "alpine" : "zulu");
      next = cols[c];
    }
    adapter.markDirty(c);
    if (round % 3 == 0) {
      m.forceAsyncBuild(c, std::move(next), kIndexTypeText);
    } else {
      adapter.buildIndex(c, next, kIndexHintText);
    }
  }
  ASSERT_TRUE(eventually([&] { return !adapter.isRebuilding(); }));
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(adapter.getStatus().state, IndexBuildState::Complete);
  EXPECT_GT(progressCalls.load(), 0);
  for (std::uint64_t c = 0; c < 4; ++c) {
    ColumnValues current;
    {
      std::lock_guard<std::mutex> l(mu);
      current = cols[c];
    }
    const bool alpine = current[0].get<std::string>() == "alpine";
    EXPECT_EQ(adapter.searchPrefix(c, "alp"), alpine ? (IndexRows{0, 2}) : (IndexRows{2}));
  }
}

}  // namespace
}  // namespace tablarium
