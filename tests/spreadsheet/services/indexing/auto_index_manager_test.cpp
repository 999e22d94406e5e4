// The automatic index manager on a real sheet with a recording index manager.
#include "spreadsheet/services/indexing/manager/auto_index_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "spreadsheet/core/null_index_manager.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

using namespace std::chrono_literals;

// Each rebuildIndex call is appended to calls and its column joins indexed, so hasIndex answers as
// if a real index had been built. The methods lock m because the worker thread may record a
// rebuild while the test thread polls snapshot.
class RecordingIndexManager final : public NullIndexManager {
 public:
  struct Call {
    std::uint64_t column;
    std::size_t values;
    IndexTypeHint hint;
    std::thread::id thread;
    ColumnValues seen;  // kept when `keepValues`
  };
  void rebuildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override {
    std::lock_guard lock(m);
    // The values are copied only when keepValues is set; otherwise seen stays empty and just their
    // count is kept.
    calls.push_back({column, values.size(), hint, std::this_thread::get_id(),
                     keepValues ? values : ColumnValues{}});
    indexed.insert(column);
  }
  bool hasIndex(std::uint64_t column) const override {
    std::lock_guard lock(m);
    return indexed.contains(column);
  }
  // Only indexed shrinks here and in clearAll. The calls stay, so a test can still see rebuilds of
  // an index dropped since.
  void removeIndex(std::uint64_t column) override {
    std::lock_guard lock(m);
    indexed.erase(column);
  }
  void clearAll() override {
    std::lock_guard lock(m);
    indexed.clear();
  }
  // Returns a copy taken under the lock, so the caller can walk it while the worker goes on
  // appending.
  std::vector<Call> snapshot() const {
    std::lock_guard lock(m);
    return calls;
  }
  mutable std::mutex m;
  std::vector<Call> calls;
  // A test may insert here directly to make a column count as indexed without a recorded rebuild.
  std::set<std::uint64_t> indexed;
  // Read under m but set without it, so set it before the worker can start.
  bool keepValues = false;
};

AutoIndexConfig config(std::uint64_t batch) {
  AutoIndexConfig c;
  c.enabled = true;
  c.maxRebuildsPerFlush = 10;
  c.batchSize = batch;
  c.memoryLimitMb = 100;
  return c;
}

// The old value must be read before the write. The sheet is written before the manager is told, so
// a rebuild set off by this very change already finds the new value in the sheet.
void change(AutoIndexManager& m, Sheet& s, std::uint64_t row, std::uint64_t col, CellValue v) {
  const CellAddress a{RowIndex(row), ColumnIndex(col)};
  const CellValue old = s.getCellValue(a);
  s.setCellValue(a, v);
  m.onCellChanged(a, old, v);
}

// A deadlock would hang the suite: give up loudly instead.
template <typename F>
void withinSeconds(F&& f) {
  // The call runs on a thread of its own so that the wait can time out. Returning or throwing on a
  // timeout would still hang, because the destructor of a future from std::async waits for its
  // task; hence the abort.
  auto done = std::async(std::launch::async, std::forward<F>(f));
  if (done.wait_for(10s) != std::future_status::ready) {
    std::fputs("AutoIndexManager call did not return: deadlock\n", stderr);
    std::abort();
  }
  // Rethrows here whatever the call threw.
  done.get();
}

// Waits until the worker has rebuilt something and left nothing dirty.
void awaitWorker(const RecordingIndexManager& im, const AutoIndexManager& manager) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Both halves are needed: nothing is dirty before the first change either, and one recorded
  // rebuild may leave other columns dirty. On a timeout the loop simply ends and the caller's
  // expectations report it.
  while ((im.snapshot().empty() || manager.dirtyCount() != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
}

// The manager is built from im and sheet, so both are declared before it. The members after it are
// destroyed first, and the read access uses them, so a test that starts the worker must switch it
// off again before its body ends.
struct AutoIndexTest : ::testing::Test {
  Sheet sheet{"S"};
  std::shared_ptr<RecordingIndexManager> im = std::make_shared<RecordingIndexManager>();
  AutoIndexManager manager{im, sheet};
  // The owner's hold: changes take the writer side, the worker's copy steps the reader side.
  std::shared_mutex hold;
  int steps = 0;
  std::function<void()> afterFirstStep;

  void giveReadAccess() {
    manager.setReadAccess([this](const std::function<void()>& step) {
      {
        std::shared_lock reader(hold);
        step();
      }
      // Runs after the reader lock is released: the hook calls heldChange, which takes the writer
      // side of the same mutex and would otherwise deadlock on this thread.
      if (++steps == 1 && afterFirstStep) afterFirstStep();
      return true;
    });
  }
  // One hold covers both the sheet write and the notice to the manager, so no copy step can fall
  // between them.
  void heldChange(std::uint64_t row, std::uint64_t col, CellValue v) {
    std::unique_lock writer(hold);
    change(manager, sheet, row, col, std::move(v));
  }
};

TEST_F(AutoIndexTest, ThirdChangeOfABatchOfThreeRebuildsTheChangedTypedColumns) {
  withinSeconds([&] {
    manager.configure(config(3));
    change(manager, sheet, 0, 0, CellValue("a"));
    change(manager, sheet, 0, 2, CellValue(1.0));
    EXPECT_TRUE(im->snapshot().empty());
    change(manager, sheet, 1, 0, CellValue("b"));
  });
  // The third change fills the batch. Column 0 was changed twice but is rebuilt once, with both
  // its values; column 2 follows.
  const auto calls = im->snapshot();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].column, 0u);
  EXPECT_EQ(calls[0].values, 2u);
  EXPECT_EQ(calls[0].hint, kIndexHintText);
  EXPECT_EQ(calls[1].column, 2u);
  EXPECT_EQ(calls[1].hint, kIndexHintNumeric);
  EXPECT_EQ(manager.pendingCount(), 0u);
  EXPECT_EQ(manager.dirtyCount(), 0u);
  EXPECT_EQ(manager.getIndexStats(0).rebuildCount, 1u);
  EXPECT_EQ(manager.getIndexStats(7), IndexStats{});
}

TEST_F(AutoIndexTest, DisabledRecordsNothing) {
  // With a batch of one the first change would already be due, so the silence comes from enabled
  // alone.
  AutoIndexConfig c = config(1);
  c.enabled = false;
  manager.configure(c);
  change(manager, sheet, 0, 0, CellValue("a"));
  EXPECT_EQ(manager.pendingCount(), 0u);
  EXPECT_EQ(manager.dirtyCount(), 0u);
  EXPECT_TRUE(im->snapshot().empty());
}

TEST_F(AutoIndexTest, AnIndexedColumnIsRebuiltOnlyWhenOverATenthOfItChanged) {
  for (std::int32_t r = 0; r < 1000; ++r)
    sheet.setCellValue(CellAddress(RowIndex(r), ColumnIndex(1)), CellValue(r));
  im->indexed.insert(1);
  manager.configure(config(3));
  withinSeconds([&] {
    // 100 of 1000 rows is exactly a tenth, not over it, so the changes stay pending although the
    // batch size of 3 is long passed. The 101st change tips it.
    for (std::uint64_t r = 0; r < 100; ++r) change(manager, sheet, r, 1, CellValue(-1.0));
  });
  EXPECT_TRUE(im->snapshot().empty());
  EXPECT_EQ(manager.pendingCount(), 100u);
  change(manager, sheet, 100, 1, CellValue(-1.0));
  ASSERT_EQ(im->snapshot().size(), 1u);
  EXPECT_EQ(manager.pendingCount(), 0u);
}

TEST_F(AutoIndexTest, RebuildAllLooksAtColumnsBelow100OfIndexableTypes) {
  sheet.setCellValue(CellAddress(RowIndex(0), ColumnIndex(99)), CellValue("t"));
  sheet.setCellValue(CellAddress(RowIndex(0), ColumnIndex(100)), CellValue("t"));
  sheet.setCellValue(CellAddress(RowIndex(0), ColumnIndex(3)), CellValue(true));
  sheet.setCellValue(CellAddress(RowIndex(0), ColumnIndex(4)), CellValue(ErrorType::NA));
  manager.configure(config(100));
  manager.rebuildAllIndexes();
  std::vector<std::uint64_t> columns;
  for (const auto& c : im->snapshot()) columns.push_back(c.column);
  // Column 99 is the last one looked at and 100 is left out; the boolean column counts as
  // indexable, the error column does not.
  EXPECT_EQ(columns, (std::vector<std::uint64_t>{3, 99}));
}

TEST_F(AutoIndexTest, WorkerRebuildsDirtyColumnsOffTheCallersThreadThroughTheReadAccess) {
  AutoIndexConfig c = config(1000);
  c.background = true;
  c.delayMs = 20;
  giveReadAccess();
  withinSeconds([&] {
    manager.configure(c);
    heldChange(0, 0, CellValue("x"));
    heldChange(1, 0, CellValue("y"));
  });
  awaitWorker(*im, manager);
  withinSeconds([&] {
    c.background = false;
    manager.configure(c);  // waits for the worker
  });
  const auto calls = im->snapshot();
  ASSERT_FALSE(calls.empty());
  // The worker may run between the two changes, so only the last call is sure to hold both.
  EXPECT_EQ(calls.back().values, 2u);  // both changes reached the copy it worked from
  EXPECT_NE(calls.back().thread, std::this_thread::get_id());
  EXPECT_EQ(manager.dirtyCount(), 0u);
}

// Changes only mark the column: the worker copies it once for the rebuild, in steps, and a change
// made between two steps reaches the copy whether its row was copied already or not.
TEST_F(AutoIndexTest, WorkerCopiesTheColumnOncePerRebuildNotOncePerChange) {
  // Two full steps and a third that is 100 rows short.
  constexpr std::uint64_t kRows = 3 * AutoIndexManager::kRowsPerStep - 100;  // three steps
  for (std::uint64_t r = 0; r < kRows; ++r)
    sheet.setCellValue(CellAddress(RowIndex(r), ColumnIndex(1)), CellValue(static_cast<double>(r)));
  im->keepValues = true;
  afterFirstStep = [&] {
    heldChange(10, 1, CellValue(-1.0));          // copied already: patched in
    heldChange(kRows - 10, 1, CellValue(-2.0));  // not copied yet: read by a later step
  };
  giveReadAccess();
  AutoIndexConfig c = config(1'000'000);
  c.background = true;
  // Long enough for the 100 changes below to finish before the worker starts copying, which the
  // zero rowsCopied check relies on.
  c.delayMs = 200;
  withinSeconds([&] {
    manager.configure(c);
    for (std::uint64_t r = 0; r < 100; ++r)
      heldChange(r, 1, CellValue(1000.0 + static_cast<double>(r)));
  });
  EXPECT_EQ(manager.rowsCopied(), 0u);  // nothing copied by the changes
  awaitWorker(*im, manager);
  withinSeconds([&] {
    c.background = false;
    manager.configure(c);
  });
  const auto calls = im->snapshot();
  ASSERT_EQ(calls.size(), 1u);
  const ColumnValues& seen = calls[0].seen;
  ASSERT_EQ(seen.size(), kRows);
  // Row 5 keeps its change from before the copy, 1000 + 5. Row 10 went from 1010 to -1 between
  // steps, and row 500 was never changed.
  EXPECT_EQ(seen[5], CellValue(1005.0));
  EXPECT_EQ(seen[10], CellValue(-1.0));
  EXPECT_EQ(seen[500], CellValue(500.0));
  EXPECT_EQ(seen[kRows - 10], CellValue(-2.0));
  EXPECT_EQ(manager.rowsCopied(), kRows);
  EXPECT_EQ(manager.getIndexStats(1).rebuildCount, 1u);
  EXPECT_EQ(manager.dirtyCount(), 0u);
}

TEST_F(AutoIndexTest, MemoryLimitDropsUnusedOftenRebuiltAndThenOverBudgetIndexes) {
  for (std::int32_t r = 0; r < 10; ++r) {
    sheet.setCellValue(CellAddress(RowIndex(r), ColumnIndex(0)), CellValue("t"));
    sheet.setCellValue(CellAddress(RowIndex(r), ColumnIndex(1)), CellValue(r));
  }
  AutoIndexConfig c = config(100);
  manager.configure(c);
  for (int i = 0; i < 6; ++i) manager.rebuildAllIndexes();  // 6 rebuilds each, never read
  manager.enforceMemoryLimit();
  EXPECT_TRUE(manager.getAllIndexStats().empty());
  EXPECT_FALSE(im->hasIndex(0));

  manager.rebuildAllIndexes();
  // The stats were emptied above, so these indexes have one rebuild each and fall to the budget,
  // not to the rule for often rebuilt ones.
  c.memoryLimitMb = 0;  // any index is over budget
  manager.configure(c);
  manager.enforceMemoryLimit();
  EXPECT_TRUE(manager.getAllIndexStats().empty());
  EXPECT_FALSE(im->hasIndex(1));

  manager.rebuildAllIndexes();
  manager.clear();
  EXPECT_TRUE(manager.getAllIndexStats().empty());
  EXPECT_TRUE(im->indexed.empty());
}

}  // namespace
}  // namespace tablarium
