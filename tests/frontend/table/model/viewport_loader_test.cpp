#include "frontend/table/model/viewport_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/viewport_cache.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeTallGrid;

constexpr int kRows = 20000, kCols = 12;
constexpr float kViewW = 500, kViewH = 290;  // 10 rows, 5 columns of 100 DIP

// Removes the generated file when the program ends.
struct TempFile {
  std::string path;
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// One generated file for every test: "r<row>c<col>", with a non-ASCII text in column 1.
const std::string& TableFile() {
  static const TempFile generated{[] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tablarium_loader_" + std::to_string(std::random_device{}()) + ".csv");
    std::ofstream out(file, std::ios::binary);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        if (c > 0) out << ',';
        if (c == 1) {
          out << "\xc3\xa9t\xc3\xa9 " << r;
        } else {
          out << 'r' << r << 'c' << c;
        }
      }
      out << '\n';
    }
    return file.string();
  }()};
  return generated.path;
}

GridPtr LoadedGrid() {
  GridPtr grid = MakeTallGrid(kCols, 0);
  EXPECT_TRUE(Grid_AttachEngine(grid.get()));
  EXPECT_EQ(ss_load_csv(grid->spreadsheet->handle, TableFile().c_str()), SS_OK);
  grid->spreadsheet->csvDataReady = 1;
  const int rows = SpreadsheetWrapper_GetLastRow(grid->spreadsheet);
  EXPECT_TRUE(EnsureGridSize(grid.get(), kCols, rows));
  Debouncing_UpdateMode(grid.get());
  return grid;
}

// Waits until a loader thread has handed back its request.
bool WaitHandedBack(Grid* grid) {
  for (int i = 0; i < 20000; ++i) {
    {
      std::lock_guard<std::mutex> hold(grid->loader.lock);
      if (!grid->loader.finished.empty()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Completes loads until the loader is idle; returns the last outcome.
LoadOutcome Settle(Grid* grid, uint32_t now) {
  LoadOutcome last = LoadOutcome::kNone;
  while (grid->loader.asyncActive != 0) {
    if (!WaitHandedBack(grid)) return LoadOutcome::kNone;
    last = AsyncLoad_Complete(grid, now);
  }
  return last;
}

CellRange Cached(Grid* grid) {
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  const ViewportCache& c = grid->viewport;
  return c.valid != 0 ? CellRange{c.startRow, c.endRow, c.startCol, c.endCol} : CellRange{};
}

void ScrollToRow(Grid* grid, int row) {
  grid->scrollY = 29.0 * row;
}

TEST(ViewportLoader, ThrottleDropsRequestsWithin5MsWithoutRememberingThem) {
  GridPtr grid = LoadedGrid();
  EXPECT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1000));
  EXPECT_FALSE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1003));
  EXPECT_EQ(grid->loader.pendingRequest, 0);
  EXPECT_EQ(grid->loader.cancelRequested, 0);
  Settle(grid.get(), 1010);
}

// A jump to row 1000 read at 1000 and installed at 1001, which asks for its padding at once.
void JumpReadThenPaddingAsked(Grid* grid) {
  ScrollToRow(grid, 1000);
  ASSERT_TRUE(AsyncLoad_Request(grid, kViewW, kViewH, 1000));
  ASSERT_TRUE(WaitHandedBack(grid));
  ASSERT_EQ(AsyncLoad_Complete(grid, 1001), LoadOutcome::kInstalled);
  ASSERT_EQ(grid->loader.asyncActive, 1);  // the padding, asked for at 1001
}

// A thumb drag on a busy machine: the frame at the end asks within 5 ms of the read the last one
// started, and no frame follows to ask again.
TEST(ViewportLoader, AThrottledAskForRowsTheRunningReadMissesIsReadWhenItEnds) {
  GridPtr grid = LoadedGrid();
  ASSERT_NO_FATAL_FAILURE(JumpReadThenPaddingAsked(grid.get()));
  ScrollToRow(grid.get(), 15000);
  EXPECT_FALSE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1003));
  EXPECT_EQ(grid->loader.pendingRequest, 1);
  ASSERT_TRUE(WaitHandedBack(grid.get()));
  EXPECT_EQ(AsyncLoad_Complete(grid.get(), 1004), LoadOutcome::kDiscarded);
  EXPECT_EQ(grid->loader.asyncActive, 1);
  EXPECT_EQ(grid->loader.loadStartRow, 15000);
  EXPECT_EQ(Settle(grid.get(), 1010), LoadOutcome::kInstalled);
  EXPECT_TRUE(RangeCovers(Cached(grid.get()), CellRange{15000, 15010, 0, 5}));
}

// The same drag when the padding's read has already ended: the frame at the end asks within 5 ms
// of its start, with no read running to ask again when it ends.
TEST(ViewportLoader, AThrottledAskForRowsTheCacheMissesIsReadWhenNoReadRuns) {
  GridPtr grid = LoadedGrid();
  ASSERT_NO_FATAL_FAILURE(JumpReadThenPaddingAsked(grid.get()));
  ASSERT_TRUE(WaitHandedBack(grid.get()));
  ASSERT_EQ(AsyncLoad_Complete(grid.get(), 1002), LoadOutcome::kInstalled);
  ASSERT_EQ(grid->loader.asyncActive, 0);
  // Rows the cache holds are still not read again within the interval.
  ScrollToRow(grid.get(), 1005);
  EXPECT_FALSE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1003));
  EXPECT_EQ(grid->loader.asyncActive, 0);
  ScrollToRow(grid.get(), 15000);
  EXPECT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1004));
  EXPECT_EQ(Settle(grid.get(), 1010), LoadOutcome::kInstalled);
  EXPECT_TRUE(RangeCovers(Cached(grid.get()), CellRange{15000, 15010, 0, 5}));
}

TEST(ViewportLoader, NewerRequestsCancelYoungLoadsAndWaitForOldOnes) {
  const struct {
    uint32_t second;
    int cancelled;
    LoadOutcome first;
  } cases[] = {{1040, 1, LoadOutcome::kFailed}, {1300, 0, LoadOutcome::kInstalled}};
  for (const auto& c : cases) {
    GridPtr grid = LoadedGrid();
    ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1000));
    const auto first = grid->loader.current;
    ScrollToRow(grid.get(), 5000);
    EXPECT_FALSE(AsyncLoad_Request(grid.get(), kViewW, kViewH, c.second));
    EXPECT_EQ(grid->loader.pendingRequest, 1);
    EXPECT_EQ(first->cancel.load(), c.cancelled);
    ASSERT_TRUE(WaitHandedBack(grid.get()));
    // The first load's texts are for rows 0-9: installed only when it ran to its end, which
    // the drift rule then discards (the view moved 5,000 rows).
    const LoadOutcome outcome = AsyncLoad_Complete(grid.get(), c.second + 10);
    EXPECT_EQ(outcome, c.first == LoadOutcome::kInstalled ? LoadOutcome::kDiscarded : c.first);
    // The pending request started when the first load ended.
    EXPECT_EQ(grid->loader.asyncActive, 1);
    EXPECT_EQ(grid->loader.loadStartTick, c.second + 10);
    EXPECT_EQ(grid->loader.loadStartRow, 5000);
    EXPECT_EQ(Settle(grid.get(), c.second + 20), LoadOutcome::kInstalled);
    EXPECT_EQ(Cached(grid.get()), (CellRange{4980, 5030, 0, 10}));
  }
}

TEST(ViewportLoader, JumpsLoadTheVisibleCellsFirstAndThePaddingRightAfter) {
  GridPtr grid = LoadedGrid();
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1000));
  EXPECT_EQ(grid->loader.current->noPadding, 1);  // no cache yet
  ASSERT_TRUE(WaitHandedBack(grid.get()));
  ASSERT_EQ(AsyncLoad_Complete(grid.get(), 1001), LoadOutcome::kInstalled);
  EXPECT_EQ(Cached(grid.get()), (CellRange{0, 10, 0, 5}));
  // The padded load follows at once, within the throttle interval.
  ASSERT_EQ(grid->loader.asyncActive, 1);
  EXPECT_EQ(grid->loader.current->noPadding, 0);
  ASSERT_EQ(Settle(grid.get(), 1002), LoadOutcome::kInstalled);
  EXPECT_EQ(Cached(grid.get()), (CellRange{0, 30, 0, 10}));
  EXPECT_FALSE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 2000));  // covered

  ScrollToRow(grid.get(), 10000);
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 3000));
  EXPECT_EQ(grid->loader.current->noPadding, 1);
  EXPECT_EQ(grid->loader.current->range, (CellRange{10000, 10010, 0, 5}));
  EXPECT_EQ(Settle(grid.get(), 3000), LoadOutcome::kInstalled);
  EXPECT_EQ(Cached(grid.get()), (CellRange{9980, 10030, 0, 10}));

  // A small step stays padded; one that leaves the visible rows uncached counts as a jump.
  ScrollToRow(grid.get(), 10015);
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 4000));
  EXPECT_EQ(grid->loader.current->noPadding, 0);
  Settle(grid.get(), 4000);
  ScrollToRow(grid.get(), 10040);
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 5000));
  EXPECT_EQ(grid->loader.current->noPadding, 1);
  Settle(grid.get(), 5000);
}

TEST(ViewportLoader, ResultsForAViewThatMovedMoreThan150RowsAreDiscarded) {
  const struct {
    int moved;
    LoadOutcome outcome;
  } cases[] = {{150, LoadOutcome::kInstalled}, {151, LoadOutcome::kDiscarded}};
  for (const auto& c : cases) {
    GridPtr grid = LoadedGrid();
    ScrollToRow(grid.get(), 1000);
    ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1000));
    Settle(grid.get(), 1000);
    const CellRange before = Cached(grid.get());
    ScrollToRow(grid.get(), 1010);
    ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 2000));
    ASSERT_EQ(grid->loader.current->range.startRow, 990);
    ScrollToRow(grid.get(), 1010 + c.moved);
    ASSERT_TRUE(WaitHandedBack(grid.get()));
    EXPECT_EQ(AsyncLoad_Complete(grid.get(), 2001), c.outcome) << c.moved;
    EXPECT_EQ(Cached(grid.get()) == before, c.outcome == LoadOutcome::kDiscarded);
  }
}

TEST(ViewportLoader, CancellingAbandonsTheRunningLoad) {
  GridPtr grid = LoadedGrid();
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1000));
  const auto abandoned = grid->loader.current;
  AsyncLoad_Cancel(grid.get());
  EXPECT_EQ(abandoned->cancel.load(), 1);
  EXPECT_EQ(grid->loader.asyncActive, 0);
  ScrollToRow(grid.get(), 300);
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1010));  // at once
  const auto current = grid->loader.current;
  // Both hand back; only the current one is installed and the loader becomes idle.
  while (grid->loader.asyncActive != 0) {
    ASSERT_TRUE(WaitHandedBack(grid.get()));
    AsyncLoad_Complete(grid.get(), 1020);
  }
  Settle(grid.get(), 1030);
  EXPECT_EQ(Cached(grid.get()).startRow, 280);
}

// An edit while a load runs: the load's texts are installed as they were read, behind the
// engine, and drawn until the next request (at once, past the throttle) reads them again.
TEST(ViewportLoader, AnEditDuringALoadLeavesTheCacheBehindUntilReadAgain) {
  GridPtr grid = LoadedGrid();
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1000));
  Settle(grid.get(), 1001);
  EXPECT_FALSE(ViewportCache_Behind(grid.get()));
  grid->debouncing.lastRequestTick = 1001;
  EXPECT_FALSE(Frame_WantsLoad(grid.get(), kViewW, kViewH, 1002));
  ScrollToRow(grid.get(), 5);  // the padded rows 0-35: no follow-up load
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1010));
  SetCellValue(grid.get(), 0, 25, L"edited");
  EXPECT_EQ(GetCellValue(grid.get(), 0, 25), L"edited");  // the edited cell at once
  ASSERT_TRUE(WaitHandedBack(grid.get()));
  EXPECT_EQ(AsyncLoad_Complete(grid.get(), 1011), LoadOutcome::kInstalled);
  EXPECT_TRUE(ViewportCache_Behind(grid.get()));
  EXPECT_NE(GetCellValue(grid.get(), 0, 32), L"");  // drawn as it is meanwhile
  EXPECT_TRUE(Frame_WantsLoad(grid.get(), kViewW, kViewH, 1012));
  ASSERT_TRUE(AsyncLoad_Request(grid.get(), kViewW, kViewH, 1012));  // within 5 ms
  Settle(grid.get(), 1013);
  EXPECT_FALSE(ViewportCache_Behind(grid.get()));
  EXPECT_EQ(GetCellValue(grid.get(), 0, 25), L"edited");
}

// The direct read the cache must agree with: logical row j is sheet row rows[j].
// Ctrl+End centred the last cell past the end of the content; the frame asked for those rows,
// then clamped the offset, which cancelled the load, and the view stayed blank until a repaint.
TEST(ViewportLoader, AFrameAfterAJumpPastTheEndLoadsTheRowsItDraws) {
  GridPtr grid = LoadedGrid();
  constexpr float kWidth = 800, kHeight = 600;
  grid->searchBox.viewportWidth = kWidth;
  grid->searchBox.viewportHeight = kHeight;
  Frame_RequestLoad(grid.get(), kWidth, kHeight, 1000);
  Settle(grid.get(), 1000);
  OnGridKeyDown(grid.get(), kKeyEnd, false, true, kHeight, 2000);
  Frame_RequestLoad(grid.get(), kWidth, kHeight, 2000);
  EXPECT_EQ(Settle(grid.get(), 2000), LoadOutcome::kInstalled);
  const GridLayout l = Grid_Layout(grid.get(), kWidth, kHeight);
  const CellRange visible =
      CalculateVisibleRangeNoPadding(grid.get(), l.CellsWidth(), l.CellsHeight());
  EXPECT_EQ(visible.endRow, kRows);
  EXPECT_TRUE(RangeCovers(Cached(grid.get()), visible));
  std::wstring text;
  ASSERT_TRUE(GetFromViewportCache(grid.get(), kCols - 1, kRows - 1, text));
  EXPECT_EQ(text, L"r19999c11");
}

std::wstring Direct(SpreadsheetWrapper* engine, int row, int col) {
  SS_CellValue value{};
  int32_t count = 0;
  const SS_Range one{row, col, row, col};
  if (ss_get_range_values(engine, &one, &value, 1, &count) != SS_OK || count != 1) return L"?";
  char number[40];
  return tablarium::frontend::Utf8ToWide(CellValueDisplayText(value, number));
}

TEST(ViewportLoader, RandomScrollsGiveWhatTheEngineGivesDirectly) {
  for (const bool filtered : {false, true}) {
    GridPtr grid = LoadedGrid();
    SpreadsheetWrapper* engine = grid->spreadsheet->handle;
    std::vector<int> visible;
    if (filtered) {
      ASSERT_EQ(ss_filter_apply_pattern(engine, 2, "%7c2"), SS_OK);
      int32_t count = 0;
      ASSERT_EQ(ss_get_visible_rows(engine, nullptr, 0, &count), SS_OK);
      visible.resize(static_cast<size_t>(count));
      ASSERT_EQ(ss_get_visible_rows(engine, visible.data(), count, &count), SS_OK);
      grid->rowMap.map = visible;
      grid->rowMap.logicalRowCount = count;
      grid->rowMap.filterActive = 1;
      ASSERT_GT(count, 1000);
    }
    std::mt19937 random(42);
    uint32_t now = 1000;
    for (int step = 0; step < 25; ++step) {
      const int rows = Grid_LogicalRowCount(grid.get());
      ScrollToRow(grid.get(), static_cast<int>(random() % static_cast<unsigned>(rows)));
      grid->scrollX = static_cast<double>(random() % 700);
      now += 10;
      AsyncLoad_Request(grid.get(), kViewW, kViewH, now);
      Settle(grid.get(), now);
      std::lock_guard<std::mutex> hold(grid->loader.lock);
      const ViewportCache& c = grid->viewport;
      ASSERT_EQ(c.valid, 1);
      for (int r = c.startRow; r < c.endRow; ++r) {
        for (int col = c.startCol; col < c.endCol; ++col) {
          const int sheetRow = filtered ? visible[static_cast<size_t>(r)] : r;
          const size_t index =
              static_cast<size_t>(r - c.startRow) * static_cast<size_t>(c.cachedColCount) +
              static_cast<size_t>(col - c.startCol);
          ASSERT_EQ(c.values[index], Direct(engine, sheetRow, col)) << r << " " << col;
        }
      }
    }
  }
}

// Run under ThreadSanitizer too: scrolls, engine changes, edits and destruction while loads run.
TEST(ViewportLoaderStress, RandomScrollsEngineChangesAndDestructionWhileLoading) {
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    GridPtr grid = LoadedGrid();
    static std::atomic<int> notified{0};
    grid->loader.notify = [](Grid*) { notified.fetch_add(1); };
    uint32_t now = 1;
    for (int step = 0; step < 200; ++step) {
      now += static_cast<uint32_t>(random() % 60);
      switch (random() % 6) {
        case 0:
          SpreadsheetWrapper_Recalculate(grid->spreadsheet);  // every cached text is behind
          break;
        case 1:
          SetCellValue(grid.get(), static_cast<int>(random() % kCols),
                       static_cast<int>(random() % kRows), L"x");
          break;
        case 2:
          AsyncLoad_Complete(grid.get(), now);
          break;
        default:
          ScrollToRow(grid.get(), static_cast<int>(random() % kRows));
          break;
      }
      AsyncLoad_Request(grid.get(), kViewW, kViewH, now);
      GetCellValue(grid.get(), 0, static_cast<int>(grid->scrollY / 29));
    }
    if (round % 2 == 0) {
      Settle(grid.get(), now);
      std::lock_guard<std::mutex> hold(grid->loader.lock);
      EXPECT_TRUE(grid->viewport.valid == 0 || grid->viewport.cachedColCount > 0);
    }
    // Destroyed with a load possibly running: it waits for every loader thread.
  }
}

}  // namespace
