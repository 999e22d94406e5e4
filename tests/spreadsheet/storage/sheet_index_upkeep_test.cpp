#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/recording_sheet_services.h"

namespace tablarium {

// The pending list is filled by no operation of the sheet; tests reach it directly.
struct SheetTestAccess {
  static std::vector<CellAddress>& pending(Sheet& sheet) {
    return sheet.indexUpkeep_.pendingChangedCells();
  }
  static std::size_t copies(const Sheet& sheet) { return sheet.indexUpkeep_.copiesInProgress(); }
};

namespace sheet_index_upkeep_test {

using namespace std::chrono_literals;
using testing::RecordingIndexManager;

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}

class SheetIndexUpkeepTest : public ::testing::Test {
 protected:
  SheetIndexUpkeepTest()
      : clock_(platform::WallTime{} + 1000h, platform::MonotonicTime{} + 1000h), override_(clock_) {
    sheet_.setIndexManager(index_);
  }

  // Writes a value that differs from every earlier one.
  void change(const char* address) { sheet_.setCellValue(A(address), CellValue(++counter_)); }
  std::size_t buildsOf(std::uint64_t column) const {
    std::size_t n = 0;
    for (const auto& b : index_->builds) n += b.column == column ? 1 : 0;
    return n;
  }

  platform::ManualClock clock_;
  platform::ScopedClockOverride override_;
  std::shared_ptr<RecordingIndexManager> index_ = std::make_shared<RecordingIndexManager>();
  Sheet sheet_{"S"};
  int counter_ = 0;
};

TEST_F(SheetIndexUpkeepTest, RebuildsOnFirstChangeEveryHundredthAndAfterHalfASecond) {
  change("D1");
  ASSERT_EQ(index_->builds.size(), 1u);
  EXPECT_EQ(index_->builds[0].column, 3u);
  EXPECT_EQ(index_->builds[0].hint, kIndexHintDetect);
  EXPECT_EQ(index_->builds[0].values, (ColumnValues{CellValue(1)}));

  clock_.advance(10ms);
  change("D2");
  EXPECT_EQ(buildsOf(3), 1u);
  for (int i = 2; i <= 99; ++i) change("D2");
  EXPECT_EQ(buildsOf(3), 1u);
  change("D2");  // the 100th change since the rebuild
  EXPECT_EQ(buildsOf(3), 2u);

  clock_.advance(499ms);
  change("D3");
  EXPECT_EQ(buildsOf(3), 2u);
  clock_.advance(1ms);
  change("D3");  // 500 ms after the last rebuild
  EXPECT_EQ(buildsOf(3), 3u);
  EXPECT_EQ(index_->dirty.size(), 103u);  // every change marks the column dirty all the same

  // Other columns keep their own counts and times.
  change("A1");
  EXPECT_EQ(buildsOf(0), 1u);
}

TEST_F(SheetIndexUpkeepTest, ThrottleIgnoresTheWallClockBeingSetBack) {
  change("B1");
  clock_.setWall(platform::WallTime{} + 10h);
  clock_.advance(600ms);
  change("B1");
  EXPECT_EQ(buildsOf(1), 2u);
}

TEST_F(SheetIndexUpkeepTest, WhatEachWriteTellsTheManager) {
  change("C1");
  index_->reset();
  // Switched off for cells the indexes were restored from, a value write tells nothing; off
  // otherwise, it marks the column (the index is behind the cells) but counts no rebuild.
  sheet_.setAutoIndexing(false, {}, SheetIndexUpkeep::WritesWhileOff::Indexed);
  change("C2");
  EXPECT_TRUE(index_->dirty.empty());
  sheet_.setAutoIndexing(false);
  clock_.advance(1s);
  change("C2");
  EXPECT_EQ(index_->dirty, std::vector<std::uint64_t>{2});
  EXPECT_EQ(buildsOf(2), 0u);
  index_->reset();
  sheet_.setCell(A("C3"), Cell(CellValue("x")));
  EXPECT_EQ(index_->dirty, std::vector<std::uint64_t>{2});
  EXPECT_EQ(buildsOf(2), 1u);
  sheet_.clearCell(A("C9"));  // empty before and after: still counted
  EXPECT_EQ(index_->dirty, (std::vector<std::uint64_t>{2, 2}));

  // putCell and a logical column move tell the manager nothing. Row structure changes mark every
  // indexed column dirty (with auto-indexing off nothing is built); column inserts and deletes
  // move the indexes with their columns, whose cells stay as they were.
  index_->reset();
  sheet_.putCell(A("C4"), Cell(CellValue("y")));
  sheet_.moveColumn(0, 3);
  EXPECT_TRUE(index_->dirty.empty());
  sheet_.insertRows(0, 1);
  sheet_.deleteRows(3, 1);
  sheet_.moveRow(0, 4);
  sheet_.swapRows(1, 2);
  EXPECT_EQ(index_->dirty, (std::vector<std::uint64_t>{2, 2, 2, 2}));
  index_->reset();
  sheet_.insertColumns(3, 2);
  sheet_.deleteColumns(1, 1);
  EXPECT_TRUE(index_->dirty.empty());
  ASSERT_EQ(index_->shifts.size(), 2u);
  EXPECT_EQ(index_->shifts[0].kind, ColumnShift::Kind::Insert);
  EXPECT_EQ(index_->shifts[1].kind, ColumnShift::Kind::Delete);
  EXPECT_EQ(index_->shifts[1].at, 1u);
  EXPECT_EQ(index_->indexed, std::set<std::uint64_t>{1});  // C's index is B's now
  EXPECT_TRUE(index_->builds.empty());
  EXPECT_TRUE(index_->moves.empty());
}

TEST_F(SheetIndexUpkeepTest, WriterCopiesOneBoundedStepPerWriteAndPatchesRowsWrittenMeanwhile) {
  constexpr std::uint64_t kStep = SheetIndexUpkeep::kRowsPerStep;
  const auto rows = static_cast<std::int32_t>(2 * kStep + 10);
  for (std::int32_t r = 0; r < rows; ++r)
    sheet_.putCell(CellAddress(r, 3), Cell(CellValue(static_cast<double>(r))));

  sheet_.setCellValue(CellAddress(0, 3), CellValue("first"));  // due: the copy starts
  EXPECT_TRUE(index_->builds.empty());
  EXPECT_EQ(SheetTestAccess::copies(sheet_), 1u);
  sheet_.setCellValue(CellAddress(5, 3), CellValue("copied, then written"));
  EXPECT_TRUE(index_->builds.empty());
  sheet_.setCellValue(CellAddress(rows - 1, 3), CellValue("not copied yet"));
  ASSERT_EQ(index_->builds.size(), 1u);  // the third step reached the end
  EXPECT_EQ(index_->backgroundBuilds, 1);
  EXPECT_EQ(SheetTestAccess::copies(sheet_), 0u);
  EXPECT_EQ(index_->builds[0].hint, kIndexHintDetect);
  EXPECT_EQ(index_->builds[0].values, sheet_.getColumnDataForIndex(3));
  EXPECT_EQ(index_->builds[0].values[5], CellValue("copied, then written"));

  // A change that is not a single cell write starts the copy over.
  clock_.advance(1s);
  sheet_.setCellValue(CellAddress(1, 3), CellValue("again"));
  sheet_.insertRows(0, 1);
  sheet_.setCellValue(CellAddress(1, 3), CellValue("x"));
  sheet_.setCellValue(CellAddress(2, 3), CellValue("y"));
  ASSERT_EQ(index_->builds.size(), 2u);
  EXPECT_EQ(index_->builds[1].values, sheet_.getColumnDataForIndex(3));
}

// Told cell by cell, the first write of each column would build it at once from that one cell.
TEST_F(SheetIndexUpkeepTest, ABatchIsOneChangeOfEachColumnItWrote) {
  sheet_.putCell(A("B2"), Cell(CellValue(7.0)));
  {
    Sheet::CellBatch batch(sheet_, CellRange::parse("A1:C4"));
    for (std::int32_t r = 0; r < 4; ++r) {
      batch.enterValue(CellAddress(r, 0), CellValue(static_cast<double>(r)));
      batch.setCell(CellAddress(r, 2), Cell(CellValue("t" + std::to_string(r))));
    }
    batch.enterValue(A("B2"), CellValue(7.0));  // unchanged: column B is not told
    EXPECT_TRUE(index_->builds.empty());
  }
  std::vector<std::uint64_t> built;
  for (const auto& b : index_->builds) {
    built.push_back(b.column);
    EXPECT_EQ(b.values, sheet_.getColumnDataForIndex(b.column)) << b.column;
  }
  std::sort(built.begin(), built.end());
  EXPECT_EQ(built, (std::vector<std::uint64_t>{0, 2}));
}

// A lone cell far down (as an import may store it) must not make the copy ask for every row
// above it at once.
TEST_F(SheetIndexUpkeepTest, ACopyReservesWhatTheColumnHoldsNotItsLastRow) {
  sheet_.putCell(CellAddress(2'000'000'000, 0), Cell(CellValue("far")));
  EXPECT_NO_THROW(sheet_.setCellValue(A("A1"), CellValue("near")));
  EXPECT_EQ(SheetTestAccess::copies(sheet_), 1u);  // taken a step at a time
  EXPECT_EQ(sheet_.getCellValue(A("A1")), CellValue("near"));
}

TEST_F(SheetIndexUpkeepTest, ColumnThatBecameEmptyResetsCountAndTimeWithoutBuilding) {
  change("D1");
  clock_.advance(600ms);
  sheet_.clearCell(A("D1"));  // due, but there is nothing left to index
  EXPECT_EQ(buildsOf(3), 1u);
  clock_.advance(10ms);
  change("D1");  // 10 ms after the empty rebuild: not due
  EXPECT_EQ(buildsOf(3), 1u);
}

TEST(SheetIndexRequests, WholeSheetRequestsBuildTheTypedColumns) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  sheet.setCellValue(A("A1"), CellValue("name"));
  sheet.setCellValue(A("A2"), CellValue("x"));
  sheet.setCellValue(A("B2"), CellValue(2));
  sheet.setCellValue(A("C2"), CellValue(Date{2024, 1, 2}));
  sheet.setColumnType(0, CellType::Text);
  sheet.setColumnType(1, CellType::Number);
  sheet.setColumnType(2, CellType::Date);
  sheet.setColumnType(9, CellType::Boolean);  // typed but right of the stored cells

  auto index = std::make_shared<RecordingIndexManager>();
  sheet.setIndexManager(index);
  EXPECT_EQ(index->batches, std::vector<std::uint64_t>{4});
  ASSERT_EQ(index->builds.size(), 3u);
  EXPECT_EQ(index->builds[0].column, 0u);
  EXPECT_EQ(index->builds[0].hint, kIndexHintText);
  EXPECT_EQ(index->builds[0].values, (ColumnValues{CellValue("x")}));  // from the first data row
  EXPECT_EQ(index->builds[1].hint, kIndexHintNumeric);
  EXPECT_EQ(index->builds[2].hint, 0);
  EXPECT_TRUE(index->provider);  // the adapter got the column-data delegate
  EXPECT_EQ(index->provider(1), (ColumnValues{CellValue(2)}));
  EXPECT_TRUE(index->provider(5).empty());
}

TEST(SheetIndexRequests, AutoIndexingOffThenOnBuildsOnlyMissingIndexes) {
  Sheet sheet("S");
  sheet.setAutoIndexing(false);
  sheet.setCellValue(A("A1"), CellValue("x"));
  sheet.setCellValue(A("B1"), CellValue(true));
  sheet.setColumnType(0, CellType::Text);
  sheet.setColumnType(1, CellType::Boolean);
  auto index = std::make_shared<RecordingIndexManager>();
  index->indexed = {0};
  sheet.setIndexManager(index);
  EXPECT_TRUE(index->builds.empty());
  EXPECT_TRUE(index->batches.empty());

  sheet.setAutoIndexing(true);
  EXPECT_TRUE(sheet.isAutoIndexing());
  EXPECT_EQ(index->builtColumns(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(index->builds[0].hint, kIndexHintBoolean);
  EXPECT_TRUE(index->batches.empty());
}

TEST(SheetIndexRequests, PendingUpdatesRebuildCountedColumnsElseEverything) {
  Sheet sheet("S");
  sheet.putCell(A("A1"), Cell(CellValue(1)));  // no change counted
  sheet.setColumnType(0, CellType::Number);
  auto index = std::make_shared<RecordingIndexManager>();
  sheet.setIndexManager(index);
  index->reset();
  index->batches.clear();

  sheet.processPendingIndexUpdates();  // nothing counted: the whole-sheet request
  EXPECT_EQ(index->batches, std::vector<std::uint64_t>{1});
  EXPECT_EQ(index->builtColumns(), std::vector<std::uint64_t>{0});

  platform::ManualClock clock(platform::WallTime{}, platform::MonotonicTime{} + 1h);
  platform::ScopedClockOverride useClock(clock);
  sheet.setCellValue(A("B1"), CellValue(1));  // first change: rebuilt, count back to 0
  sheet.setCellValue(A("B1"), CellValue(2));  // counted
  sheet.setCellValue(A("C1"), CellValue(3));  // first change of C: rebuilt, count 0
  index->reset();
  sheet.processPendingIndexUpdates();
  EXPECT_EQ(index->builtColumns(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(index->builds[0].hint, kIndexHintDetect);
  index->reset();
  sheet.processPendingIndexUpdates();  // the counts were emptied: whole sheet again
  EXPECT_EQ(index->builtColumns(), std::vector<std::uint64_t>{0});
}

TEST(SheetIndexRequests, FlushRebuildsAtMostFiveColumnsPerCall) {
  Sheet sheet("S");
  auto index = std::make_shared<RecordingIndexManager>();
  sheet.setIndexManager(index);
  for (std::int32_t c = 0; c < 8; ++c) sheet.setCellValue(CellAddress(0, c), CellValue(c));
  sheet.setColumnType(1, CellType::Date);
  sheet.setColumnType(2, CellType::Text);
  index->reset();
  index->indexed = {1, 2, 3, 4, 5, 6, 7};  // column 0 has no index
  auto& pending = SheetTestAccess::pending(sheet);
  for (std::int32_t c = 0; c < 8; ++c) pending.push_back(CellAddress(3, c));
  pending.push_back(CellAddress(5, 7));

  index->rebuilding = true;
  sheet.flushPendingColumns();  // nothing can be rebuilt while the manager is busy
  EXPECT_TRUE(index->builds.empty());
  EXPECT_TRUE(pending.empty());

  for (std::int32_t c = 0; c < 8; ++c) pending.push_back(CellAddress(3, c));
  pending.push_back(CellAddress(5, 7));
  index->rebuilding = false;
  sheet.flushPendingColumns();
  EXPECT_EQ(index->builtColumns(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(index->builds[0].hint, kIndexHintNumeric);  // a date column
  EXPECT_EQ(index->builds[1].hint, kIndexHintText);
  EXPECT_EQ(index->builds[2].hint, kIndexHintDetect);  // no declared type
  // The columns not reached stay pending for the next flush.
  EXPECT_EQ(pending,
            (std::vector<CellAddress>{CellAddress(3, 6), CellAddress(3, 7), CellAddress(5, 7)}));
  index->reset();
  sheet.flushPendingColumns();
  EXPECT_EQ(index->builtColumns(), (std::vector<std::uint64_t>{6, 7}));
  EXPECT_TRUE(pending.empty());
}

// Waits for `done` a few seconds at most.
template <class Done>
bool eventually(Done&& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(SheetIndexUpkeepAccess, WithReadAccessThePoolCopiesUnderTheOwnersHold) {
  std::shared_mutex owner;
  std::atomic<int> holds{0};
  auto index = std::make_shared<RecordingIndexManager>();
  Sheet sheet("S");
  sheet.setIndexManager(index);
  const auto rows = static_cast<std::int32_t>(3 * SheetIndexUpkeep::kRowsPerStep);
  for (std::int32_t r = 0; r < rows; ++r) sheet.putCell(CellAddress(r, 0), Cell(CellValue(r)));
  sheet.setIndexReadAccess([&](const std::function<void()>& step) {
    std::shared_lock<std::shared_mutex> hold(owner);
    holds.fetch_add(1);
    step();
    return true;
  });
  {
    std::unique_lock<std::shared_mutex> write(owner);
    sheet.setCellValue(CellAddress(0, 0), CellValue("x"));
    // Nothing was copied on the writer's thread, and the pool waits for the writer to finish.
    EXPECT_EQ(SheetTestAccess::copies(sheet), 1u);
    EXPECT_TRUE(index->builds.empty());
    EXPECT_EQ(holds.load(), 0);
  }
  ASSERT_TRUE(eventually([&] { return SheetTestAccess::copies(sheet) == 0; }));
  EXPECT_GE(holds.load(), 3);
  ASSERT_EQ(index->builds.size(), 1u);
  EXPECT_EQ(index->builds[0].values, sheet.getColumnDataForIndex(0));
}

// The sheet's own manager on a text column with a fuzzy index: `owner` stands for the interface's
// data lock.
struct IndexedTextColumn {
  std::shared_mutex owner;
  Sheet sheet{"S"};
  AsyncIndexManagerAdapter* adapter = nullptr;

  // `kinds` 0: every text distinct; else that many texts repeated, which the chunk lists keep
  // once each.
  explicit IndexedTextColumn(std::int32_t rows, std::int32_t kinds = 0) {
    for (std::int32_t r = 0; r < rows; ++r)
      sheet.putCell(CellAddress(r, 0),
                    Cell(CellValue("w" + std::to_string(kinds ? r % kinds : r))));
    sheet.putCell(CellAddress(5, 0), Cell(CellValue("needle")));
    adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet.getIndexManager().get());
    adapter->buildIndex(0, sheet.getColumnDataForIndex(0), kIndexHintText);
    adapter->buildHMTIndex(0, sheet.getColumnDataForIndex(0));
  }
  AsyncIndexManager& manager() { return adapter->getAsyncManager(); }
  void giveReadAccess() {
    sheet.setIndexReadAccess([this](const std::function<void()>& step) {
      std::shared_lock<std::shared_mutex> hold(owner);
      step();
      return true;
    });
  }
};

bool contains(const IndexRows& rows, std::uint64_t row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(SheetIndexUpkeepAsync, SearchesStayRightWhileAndAfterTheColumnRebuilds) {
  IndexedTextColumn t(3 * static_cast<std::int32_t>(SheetIndexUpkeep::kRowsPerStep));
  ASSERT_TRUE(t.adapter->hasHMTIndex(0));
  t.giveReadAccess();
  AsyncIndexManager& m = t.manager();
  {
    std::unique_lock<std::shared_mutex> write(t.owner);
    t.sheet.setCellValue(CellAddress(7, 0), CellValue("zebra"));
    // Until the rebuild is in, the column is dirty and the old index's hits are checked
    // against the cells.
    EXPECT_TRUE(m.isDirty(0));
    const IndexRows old = m.searchPrefix(0, "w7");
    EXPECT_FALSE(contains(old, 7));
    EXPECT_TRUE(contains(old, 70));
    EXPECT_TRUE(m.searchPrefix(0, "zeb").empty());
  }
  ASSERT_TRUE(eventually([&] { return !m.isDirty(0); }));
  std::shared_lock<std::shared_mutex> read(t.owner);
  EXPECT_EQ(m.searchPrefix(0, "zeb"), IndexRows{7});
  EXPECT_EQ(m.searchExact(0, CellValue("zebra")), IndexRows{7});
  EXPECT_TRUE(m.searchExact(0, CellValue("w7")).empty());
  // The fuzzy index was rebuilt from the same copy.
  EXPECT_EQ(m.fuzzySearch(0, "zebra", 0), IndexRows{7});
}

TEST(SheetIndexUpkeepAsync, RowInsertsDeletesAndMovesKeepIndexAnswersRight) {
  struct Case {
    const char* name;
    std::function<void(Sheet&)> change;
    IndexRows needleRows;
  };
  const std::vector<Case> cases = {
      {"insert above", [](Sheet& s) { s.insertRows(0, 2); }, {7}},
      {"delete above", [](Sheet& s) { s.deleteRows(1, 2); }, {3}},
      {"move to the top", [](Sheet& s) { s.moveRow(5, 0); }, {0}},
      {"swap", [](Sheet& s) { s.swapRows(5, 9); }, {9}},
      {"edit", [](Sheet& s) { s.setCellValue(CellAddress(12, 0), CellValue("needle")); }, {5, 12}},
      {"sort descending",
       [](Sheet& s) {
         std::vector<std::uint32_t> order(20);
         for (std::uint32_t i = 0; i < 20; ++i) order[i] = 19 - i;
         ASSERT_TRUE(s.permuteRows(CellRange::parse("A1:A20"), order, true));
       },
       {14}},
  };
  for (const std::int32_t kinds : {0, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kinds ? ", repeated texts" : ""));
      IndexedTextColumn t(20, kinds);
      AsyncIndexManager& m = t.manager();
      ASSERT_EQ(m.searchExact(0, CellValue("needle")), IndexRows{5});
      c.change(t.sheet);
      ASSERT_TRUE(eventually([&] { return !m.isDirty(0); }));
      EXPECT_EQ(m.searchExact(0, CellValue("needle")), c.needleRows);
      EXPECT_EQ(m.searchPrefix(0, "need"), c.needleRows);
      // The chunk lists, the text keys and the substring path answer from the new texts too.
      EXPECT_EQ(m.searchTextExact(0, "NEEDLE"), c.needleRows);
      EXPECT_EQ(m.searchContains(0, "EEDL"), c.needleRows);
      // Every other text too: the rows starting "w1" are found from the cells themselves.
      IndexRows w1;
      IndexRows w1Exact;
      for (std::uint32_t r = 0; r < 25; ++r) {
        const CellValue v = t.sheet.getCellValue(CellAddress(r, 0));
        if (v.isText() && v.textView().substr(0, 2) == "w1") w1.push_back(r);
        if (v.isText() && v.textView() == "w1") w1Exact.push_back(r);
      }
      EXPECT_FALSE(w1.empty());
      EXPECT_EQ(m.searchPrefix(0, "W1"), w1);
      EXPECT_EQ(m.searchExact(0, CellValue("W1")), w1Exact);
      // The fuzzy index is rebuilt with the column.
      EXPECT_EQ(m.fuzzySearch(0, "needle", 0), c.needleRows);
    }
  }
}

// A number column with gaps and rows past 2^16, so that its range index keeps a row per value;
// each change moves rows or values under it and the rebuilt index answers as a scan of the cells.
TEST(SheetIndexUpkeepAsync, NumberColumnWithGapsAnswersAsAScanAfterEachChange) {
  constexpr std::int32_t kRows = 70000;
  const std::vector<std::pair<const char*, std::function<void(Sheet&)>>> changes = {
      {"insert above", [](Sheet& s) { s.insertRows(3, 5); }},
      {"delete above", [](Sheet& s) { s.deleteRows(1, 4); }},
      {"move to the top", [](Sheet& s) { s.moveRow(kRows - 1, 0); }},
      {"edit", [](Sheet& s) { s.setCellValue(CellAddress(66000, 0), CellValue(11.5)); }},
      {"sort descending",
       [](Sheet& s) {
         std::vector<std::uint32_t> order(kRows);
         for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = kRows - 1 - i;
         ASSERT_TRUE(s.permuteRows(CellRange::parse("A1:A70000"), order, true));
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Sheet sheet("S");
    for (std::int32_t r = 0; r < kRows; ++r) {
      if (r % 5 != 2) sheet.putCell(CellAddress(r, 0), Cell(CellValue((r * 7919 % 41) / 2.0)));
    }
    auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet.getIndexManager().get());
    ASSERT_NE(adapter, nullptr);
    adapter->buildIndex(0, sheet.getColumnDataForIndex(0), kIndexHintNumeric);
    AsyncIndexManager& m = adapter->getAsyncManager();
    // A column this long is copied for the rebuild on the pool, under the owner's hold.
    std::shared_mutex owner;
    sheet.setIndexReadAccess([&owner](const std::function<void()>& step) {
      std::shared_lock<std::shared_mutex> hold(owner);
      step();
      return true;
    });
    {
      std::unique_lock<std::shared_mutex> write(owner);
      change(sheet);
    }
    ASSERT_TRUE(eventually([&] { return !m.isDirty(0); }));
    std::shared_lock<std::shared_mutex> read(owner);
    IndexRows inRange, equal;
    for (std::uint32_t r = 0; r < kRows + 5; ++r) {
      const CellValue v = sheet.getCellValue(CellAddress(r, 0));
      if (!v.isNumber()) continue;
      if (v.asNumber() >= 10 && v.asNumber() <= 12) inRange.push_back(r);
      if (v.asNumber() == 11.5) equal.push_back(r);
    }
    EXPECT_EQ(m.searchRange(0, CellValue(10.0), CellValue(12.0)), inRange);
    EXPECT_EQ(m.searchRange(0, CellValue(11.5), CellValue(11.5)), equal);
  }
}

TEST(SheetPlaceholders, AnswerAsFixedAndChangeNothing) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue(1));
  const std::string id = sheet.addConditionalFormat(CellRange::parse("A1:B2"), {}, {});
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(sheet.addConditionalFormat(CellRange::parse("A1:B2"), {}, {}), id);
  EXPECT_EQ(sheet.getConditionalFormatting().getCellFormat(A("A1")), ConditionalStyle{});
  sheet.setRowVisibility(0, VisibilityInfo::hidden("manual"));
  EXPECT_EQ(sheet.getRowVisibility(0), VisibilityInfo::visible());
  sheet.setColumnVisibility(0, VisibilityInfo::hidden("manual"));
  EXPECT_EQ(sheet.getColumnVisibility(0), VisibilityInfo::visible());
  sheet.setValidation(CellRange::parse("A1"), ValidationRule{});
  EXPECT_FALSE(sheet.getValidationRule(A("A1")));
  sheet.setFilter(0, "x");
  EXPECT_FALSE(sheet.getFilter(0));
  sheet.recalculate();
  EXPECT_EQ(sheet.getActiveCell(), A("A1"));
  EXPECT_EQ(sheet.getDefaultFontName(), "Arial");
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue(1));
}

}  // namespace sheet_index_upkeep_test
}  // namespace tablarium
