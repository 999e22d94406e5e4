#include "frontend/table/model/visible_range.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"

#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeTallGrid;

TEST(Debouncing, ModeAndDelayFollowTheRowCount) {
  const struct {
    int rows, mode, delay;
    const char* name;
  } cases[] = {{0, 0, 150, "RESPONSIVE"},         {1000, 0, 150, "RESPONSIVE"},
               {1001, 1, 200, "BALANCED"},        {10000, 1, 200, "BALANCED"},
               {10001, 2, 250, "PERFORMANCE"},    {50000, 2, 250, "PERFORMANCE"},
               {50001, 3, 300, "MAX_PERFORMANCE"}};
  for (const auto& c : cases) {
    GridPtr grid = MakeTallGrid(1, c.rows);
    Debouncing_UpdateMode(grid.get());
    EXPECT_EQ(grid->debouncing.mode, c.mode) << c.rows;
    EXPECT_EQ(grid->debouncing.delayMs, c.delay) << c.rows;
    EXPECT_STREQ(Debouncing_ModeName(grid->debouncing.mode), c.name);
  }
}

TEST(VisibleRange, RowsAndColumnsWithPaddingOnUniformTables) {
  // 100 columns of 100 DIP, rows of 29; the view is 350 x 290 DIP.
  const struct {
    int rows;
    double scrollX, scrollY;
    CellRange bare, padded;
  } cases[] = {
      {100, 0, 0, {0, 10, 0, 4}, {0, 30, 0, 9}},
      {100, 0, 15, {0, 11, 0, 4}, {0, 31, 0, 9}},                  // a row cut at the top
      {100, 150, 29 * 40, {40, 50, 1, 5}, {20, 70, 0, 10}},        // the column holding scrollX
      {100, 0, 29 * 100 - 290, {90, 100, 0, 4}, {70, 100, 0, 9}},  // the end: never past it
      {3, 0, 0, {0, 3, 0, 4}, {0, 3, 0, 9}},
      {0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeTallGrid(100, c.rows);
    grid->scrollX = c.scrollX;
    grid->scrollY = c.scrollY;
    EXPECT_EQ(CalculateVisibleRangeNoPadding(grid.get(), 350, 290), c.bare) << c.scrollY;
    EXPECT_EQ(CalculateVisibleRange(grid.get(), 350, 290), c.padded) << c.scrollY;
  }
}

// The uneven-row count decides between arithmetic and checkpoints; every row below it counts.
TEST(RowCheckpoints, EntriesForUniformAndUnevenRows) {
  const struct {
    int resizedRow, height;
    std::vector<int64_t> entries;
    int64_t uneven;
  } cases[] = {
      {-1, 0, {0, 2900, 5800, 7250}, 0},
      {150, 50, {0, 2900, 5800 + 21, 7250 + 21}, 1},  // below row 100: still reflected
      {50, 50, {0, 2900 + 21, 5800 + 21, 7250 + 21}, 1},
      {0, 40, {0, 2900 + 11, 5800 + 11, 7250 + 11}, 249},  // row 0 is the base
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeTallGrid(1, 250);
    if (c.resizedRow >= 0) {
      ASSERT_TRUE(Grid_SetRowHeight(grid.get(), c.resizedRow, c.height));
    }
    EXPECT_EQ(grid->checkpoints.unevenRows, c.uneven) << c.resizedRow;
    RebuildRowCheckpoints(grid.get());
    EXPECT_EQ(grid->checkpoints.checkpoints, c.entries) << c.resizedRow;
    EXPECT_EQ(grid->checkpoints.checkpointCount, 4);
  }
}

TEST(RowCheckpoints, ResizesAfterTheBuildArePatchedAndDrawingAgreesWithHitTesting) {
  GridPtr grid = MakeTallGrid(1, 1000);
  RebuildRowCheckpoints(grid.get());
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 150, 80));
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 420, 35));
  EXPECT_EQ(grid->checkpoints.unevenRows, 2);
  double top = 0;
  for (int r = 0; r < 1000; ++r) {
    ASSERT_DOUBLE_EQ(Grid_GetRowTop(grid.get(), r), top) << r;
    // A point inside the drawn row finds that row, on either side of its edges.
    ASSERT_EQ(Grid_RowAtOffset(grid.get(), top), r);
    ASSERT_EQ(Grid_RowAtOffset(grid.get(), top + grid->rows[static_cast<size_t>(r)].height - 0.5),
              r);
    top += grid->rows[static_cast<size_t>(r)].height;
  }
  grid->scrollY = Grid_GetRowTop(grid.get(), 151) + 3;
  EXPECT_EQ(CalculateVisibleRangeNoPadding(grid.get(), 100, 58).startRow, 151);
  EXPECT_DOUBLE_EQ(Grid_ContentHeight(grid.get()), top);
  // Back to the base height: arithmetic again.
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 150, 29));
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 420, 29));
  EXPECT_EQ(grid->checkpoints.unevenRows, 0);
  EXPECT_TRUE(Grid_RowsUniform(grid.get()));
}

TEST(UnevenRows, KeptUpByGrowthAndZoom) {
  GridPtr grid = MakeTallGrid(1, 10);
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 0, 40));
  EXPECT_EQ(grid->checkpoints.unevenRows, 9);
  ASSERT_TRUE(EnsureGridSize(grid.get(), 1, 15));  // new rows have the default height
  EXPECT_EQ(grid->checkpoints.unevenRows, 14);
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 0, 29));
  EXPECT_EQ(grid->checkpoints.unevenRows, 0);
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 3, 30));
  ASSERT_TRUE(Grid_ApplyZoom(grid.get(), 2.0f));  // 29 -> 58 and 30 -> 60 stay apart
  EXPECT_EQ(grid->checkpoints.unevenRows, 1);
  EXPECT_DOUBLE_EQ(Grid_GetRowTop(grid.get(), 5), 58.0 * 4 + 60);
}

TEST(RowPositions, TenMillionRowsPlaceTheLastRowExactly) {
  const int n = 10'000'000;
  GridPtr grid = MakeTallGrid(1, n);
  const double last = 29.0 * (n - 1);
  EXPECT_DOUBLE_EQ(Grid_GetRowTop(grid.get(), n - 1), last);
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), last + 28.5), n - 1);
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), last - 0.5), n - 2);
  grid->scrollY = 29.0 * n - 290;
  EXPECT_EQ(CalculateVisibleRangeNoPadding(grid.get(), 100, 290), (CellRange{n - 10, n, 0, 1}));

  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 5, 40));  // through the checkpoints now
  EXPECT_DOUBLE_EQ(Grid_GetRowTop(grid.get(), n - 1), last + 11);
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), last + 11), n - 1);
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), last + 10.5), n - 2);
  EXPECT_DOUBLE_EQ(Grid_ContentHeight(grid.get()), 29.0 * n + 11);
  grid->scrollY = 29.0 * n + 11 - 290;
  EXPECT_EQ(CalculateVisibleRange(grid.get(), 100, 290), (CellRange{n - 30, n, 0, 1}));
}

// The frame asks at once when the cache misses visible cells or is behind the engine; otherwise
// the delay spaces it.
TEST(FrameWantsLoad, InvalidBehindOrUncoveredCachesAskAtOnceAndCoveredOnesWaitForTheDelay) {
  GridPtr grid = MakeTallGrid(10, 20000);
  EngineWrapper engine;  // only its presence counts here
  grid->spreadsheet = &engine;
  Debouncing_UpdateMode(grid.get());  // 250 ms
  grid->debouncing.lastRequestTick = 1000;
  grid->viewport = ViewportCache{0, 0, 60, 10, {}, 1, 60, 10, engine.generation};
  const struct {
    int valid;
    double scrollY;
    uint32_t now;
    uint64_t generation;
    bool wants;
  } cases[] = {
      {1, 0, 1100, engine.generation, false},       // covered, within the delay
      {1, 0, 1250, engine.generation, true},        // covered, the delay has passed
      {0, 0, 1100, engine.generation, true},        // invalid
      {1, 29 * 55, 1100, engine.generation, true},  // scrolled past the cached rows
      {1, 0, 1100, engine.generation - 1, true},    // read before the engine's last change
  };
  for (const auto& c : cases) {
    grid->viewport.valid = c.valid;
    grid->viewport.generation = c.generation;
    grid->scrollY = c.scrollY;
    EXPECT_EQ(Frame_WantsLoad(grid.get(), 300, 290, c.now), c.wants) << c.now << " " << c.scrollY;
  }
  grid->spreadsheet = nullptr;
}

}  // namespace
