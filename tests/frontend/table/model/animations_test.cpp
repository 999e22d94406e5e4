#include "frontend/table/model/animations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/common/model/test_log.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;

GridPtr WindowedGrid() {
  GridPtr grid(Grid_Create(26, 100));
  static int window;
  grid->hwndForInvalidate = &window;
  return grid;
}

TEST(Animations, CapacityCellsAndTheTimer) {
  GridPtr grid = WindowedGrid();
  bool start = false;
  EXPECT_TRUE(AnimationSystem_Add(grid.get(), 0, 0, kAnimationFrame, 6000, 1000, &start));
  EXPECT_TRUE(start);  // the first animation starts the timer
  grid->animations.timerId = kAnimationTimerId;
  EXPECT_TRUE(AnimationSystem_Add(grid.get(), 1, 1, kAnimationFrame, 6000, 1000, &start));
  EXPECT_FALSE(start);
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), 0, 100, kAnimationFrame, 6000, 1000));  // rowCount
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), 26, 0, kAnimationFrame, 6000, 1000));
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), -1, 0, kAnimationFrame, 6000, 1000));
  for (int i = 2; i < kMaxAnimations; ++i) {
    ASSERT_TRUE(AnimationSystem_Add(grid.get(), i % 26, i % 100, kAnimationFrame, 6000, 1000));
  }
  EXPECT_EQ(grid->animations.count, 256);
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), 3, 3, kAnimationFrame, 6000, 1000));  // the 257th
  EXPECT_EQ(grid->animations.count, 256);
}

TEST(Animations, FadeExpiryAndTimerStop) {
  GridPtr grid = WindowedGrid();
  const uint32_t t0 = 0xFFFFF000u;  // the tick counter wraps during the animation
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 2, 3, kAnimationFrame, 6000, t0));
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 4, 5, kAnimationFillBlue, 10000, t0));
  grid->animations.timerId = kAnimationTimerId;
  const CellAnimation frame = grid->animations.entries[0];
  const CellAnimation fill = grid->animations.entries[1];

  const struct {
    uint32_t elapsed;
    float frameAlpha, fillAlpha;
    int remaining;
    bool stop;
  } steps[] = {
      {0, 1.0f, 0.6f, 2, false},
      {3000, 0.5f, 0.42f, 2, false},
      {5999, 1.0f / 6000, 0.24006f, 2, false},
      {6000, 0.0f, 0.24f, 1, false},  // removed at the first tick after 6 s
      {10000, 0.0f, 0.0f, 0, true},   // the last removal stops the timer
  };
  for (const auto& s : steps) {
    const uint32_t now = t0 + s.elapsed;
    EXPECT_NEAR(Animation_GetLook(frame, now).color.a, s.frameAlpha, 1e-4f) << s.elapsed;
    EXPECT_NEAR(Animation_GetLook(fill, now).color.a, s.fillAlpha, 1e-4f) << s.elapsed;
    const AnimationTick tick = AnimationSystem_Update(grid.get(), now);
    EXPECT_TRUE(tick.repaint);
    EXPECT_EQ(grid->animations.count, s.remaining) << s.elapsed;
    EXPECT_EQ(tick.stopTimer, s.stop);
  }
  EXPECT_EQ(grid->animations.timerId, 0u);
  EXPECT_FALSE(AnimationSystem_Update(grid.get(), t0 + 20000).repaint);

  const AnimationLook look = Animation_GetLook(frame, t0);
  EXPECT_TRUE(look.frame);
  EXPECT_FLOAT_EQ(look.strokeWidth, 3.0f);
  EXPECT_FLOAT_EQ(look.color.g, 0.5f);
  EXPECT_FALSE(Animation_GetLook(CellAnimation{0, 0, 7, 100, 0}, 0).visible);
}

TEST(Animations, OnlyCellsNearTheViewAreDrawn) {
  GridPtr grid = WindowedGrid();
  grid->scrollX = 1000;
  grid->scrollY = 2000;
  EXPECT_TRUE(Animation_NearView(grid.get(), GridRect{1000, 2000, 1100, 2029}));
  EXPECT_TRUE(Animation_NearView(grid.get(), GridRect{2500, 2700, 2600, 2729}));
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{3000, 2000, 3100, 2029}));  // 2,000 right
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{800, 2000, 900, 2029}));    // left of it
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{1000, 1900, 1100, 1929}));  // above
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{1000, 2701, 1100, 2730}));  // far below
}

TEST(Animations, HeldStillInTheTestMode) {
  const auto log = std::filesystem::temp_directory_path() / "tablarium_animation_test.log";
  ASSERT_TRUE(TestLog_OpenPath(log.string().c_str()));
  GridPtr grid = WindowedGrid();
  bool start = true;
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 0, 0, kAnimationFrame, 6000, 1000, &start));
  EXPECT_FALSE(start);  // no timer: nothing repaints on its own
  const CellAnimation& a = grid->animations.entries[0];
  EXPECT_FLOAT_EQ(Animation_GetLook(a, 4000).color.a, 1.0f);  // the look of its start
  TestLog_Close();
  std::filesystem::remove(log);
  EXPECT_FLOAT_EQ(Animation_GetLook(a, 4000).color.a, 0.5f);
  EXPECT_TRUE(AnimationSystem_Add(grid.get(), 1, 0, kAnimationFrame, 6000, 0, &start));
  EXPECT_FALSE(start);  // the first one still runs
}

}  // namespace
