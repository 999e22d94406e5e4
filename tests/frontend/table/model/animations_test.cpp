/*
 * Checks the life of cell flashes in a grid: adding them, fading them with time, ending them,
 * judging whether they are near the view, and moving them when rows or columns are edited. The
 * tests pass tick values in by hand, so no real clock or timer runs. They also play the window's
 * part: AnimationSystem_Add only reports through its last argument that a timer is wanted, and the
 * test then stores timerId. AnimationSystem_Update removes expired entries and reports whether to
 * repaint and whether to stop the timer.
 */
#include "frontend/table/model/animations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "frontend/common/model/test_log.h"
#include "frontend/table/model/structure_edit.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;

// The address of a static int serves as a non-null window handle. It is static so that the pointer
// stays valid after the return; all grids made here share it.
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
  // Add does not set the id itself. Until it is nonzero, each further Add would ask for a timer
  // again.
  grid->animations.timerId = kAnimationTimerId;
  EXPECT_TRUE(AnimationSystem_Add(grid.get(), 1, 1, kAnimationFrame, 6000, 1000, &start));
  EXPECT_FALSE(start);
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), 0, 100, kAnimationFrame, 6000, 1000));  // rowCount
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), 26, 0, kAnimationFrame, 6000, 1000));
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), -1, 0, kAnimationFrame, 6000, 1000));
  // Two flashes exist already, so i = 2 to 255 fills the table to 256. The pair (i % 26, i % 100)
  // first repeats after 1,300 steps, so each add gets a new cell and none merely restarts a flash.
  for (int i = 2; i < kMaxAnimations; ++i) {
    ASSERT_TRUE(AnimationSystem_Add(grid.get(), i % 26, i % 100, kAnimationFrame, 6000, 1000));
  }
  EXPECT_EQ(grid->animations.count, 256);
  EXPECT_FALSE(AnimationSystem_Add(grid.get(), 3, 3, kAnimationFrame, 6000, 1000));  // the 257th
  EXPECT_EQ(grid->animations.count, 256);
}

TEST(Animations, FadeExpiryAndTimerStop) {
  GridPtr grid = WindowedGrid();
  // The wrap comes 4,096 ticks after t0, between the second and third steps: at 5999 elapsed, now
  // is 1903. Only an unsigned now - start still gives the right age.
  const uint32_t t0 = 0xFFFFF000u;  // the tick counter wraps during the animation
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 2, 3, kAnimationFrame, 6000, t0));
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 4, 5, kAnimationFillBlue, 10000, t0));
  grid->animations.timerId = kAnimationTimerId;
  // These are copies, since Update removes the entries while the loop goes on asking for their
  // looks.
  const CellAnimation frame = grid->animations.entries[0];
  const CellAnimation fill = grid->animations.entries[1];

  // Alpha falls linearly from its start value: the frame from 1.0 over 6000 ticks, the fill from
  // 0.6 over 10000. At 3000 the fill has 0.6 * (1 - 0.3) = 0.42. At 10000 the frame is long past
  // its end and must stay at 0, not go negative.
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
  // Update clears the id along with reporting stopTimer, so that the next Add asks for a timer
  // again.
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
  // Rectangles are left, top, right, bottom in the same coordinates as the scroll offsets. A top
  // edge 700 below scrollY still counts as near and 701 does not; to the right, 1,500 is accepted
  // and 2,000 is not.
  EXPECT_TRUE(Animation_NearView(grid.get(), GridRect{1000, 2000, 1100, 2029}));
  EXPECT_TRUE(Animation_NearView(grid.get(), GridRect{2500, 2700, 2600, 2729}));
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{3000, 2000, 3100, 2029}));  // 2,000 right
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{800, 2000, 900, 2029}));    // left of it
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{1000, 1900, 1100, 1929}));  // above
  EXPECT_FALSE(Animation_NearView(grid.get(), GridRect{1000, 2701, 1100, 2730}));  // far below
}

// The test mode held flashes at full strength with no timer, so they never ended: they piled up
// across searches. Held still, they now end on time, with one repaint when they go.
TEST(Animations, HeldStillInTheTestModeButEndOnTime) {
  const auto log = std::filesystem::temp_directory_path() / "tablarium_animation_test.log";
  // An open test log is what switches the test mode on; the same flash at tick 4000 has alpha 1.0
  // while it is open and 0.5 after it is closed.
  ASSERT_TRUE(TestLog_OpenPath(log.string().c_str()));
  GridPtr grid = WindowedGrid();
  bool start = false;
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 0, 0, kAnimationFrame, 6000, 1000, &start));
  EXPECT_TRUE(start);  // a timer ends it
  grid->animations.timerId = kAnimationTimerId;
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 1, 0, kAnimationFrame, 10000, 1000));
  const CellAnimation a = grid->animations.entries[0];
  EXPECT_FLOAT_EQ(Animation_GetLook(a, 4000).color.a, 1.0f);  // the look of its start
  AnimationTick tick = AnimationSystem_Update(grid.get(), 4000);
  EXPECT_FALSE(tick.repaint);  // nothing changed on screen
  // The first flash ends at 1000 + 6000 = 7000, while the second lasts until 11000. So ended stays
  // false here although an entry was removed: it reports that the last one has gone.
  tick = AnimationSystem_Update(grid.get(), 7000);
  EXPECT_TRUE(tick.repaint);
  EXPECT_FALSE(tick.ended);
  EXPECT_EQ(grid->animations.count, 1);
  EXPECT_FALSE(AnimationSystem_Update(grid.get(), 10999).repaint);
  tick = AnimationSystem_Update(grid.get(), 11000);
  EXPECT_TRUE(tick.repaint && tick.ended && tick.stopTimer);
  EXPECT_EQ(grid->animations.count, 0);
  // Closing comes before the removal, as Windows normally refuses to delete an open file, and
  // before the last check, which expects normal fading: 1 - 3000 / 6000 = 0.5.
  TestLog_Close();
  std::filesystem::remove(log);
  EXPECT_FLOAT_EQ(Animation_GetLook(a, 4000).color.a, 0.5f);
}

// Flashes added while no timer ran (it could not start, or was stopped) were never ended; a flash
// of a cell that already flashes restarts it instead of piling up.
TEST(Animations, EveryAddWithoutATimerStartsOneAndACellFlashesOnce) {
  GridPtr grid = WindowedGrid();
  bool start = false;
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 0, 0, kAnimationFrame, 6000, 0, &start));
  ASSERT_TRUE(start);  // the window could not start it: timerId stays 0
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 1, 0, kAnimationFrame, 6000, 0, &start));
  EXPECT_TRUE(start);
  grid->animations.timerId = kAnimationTimerId;
  ASSERT_TRUE(AnimationSystem_Add(grid.get(), 0, 0, kAnimationFrame, 6000, 5000, &start));
  EXPECT_FALSE(start);
  // A different kind of flash on the same cell gets its own entry. Only the same cell with the
  // same kind restarts, which is why the count is 3 and not 4.
  EXPECT_TRUE(AnimationSystem_Add(grid.get(), 0, 0, kAnimationFillRed, 6000, 5000));
  EXPECT_EQ(grid->animations.count, 3);
  AnimationSystem_Update(grid.get(), 6000);
  ASSERT_EQ(grid->animations.count, 2);  // (1, 0) ended; (0, 0) started again at 5000
  EXPECT_EQ(grid->animations.entries[0].startTick, 5000u);
  // Both flashes left started at 5000, so they end in the same tick, 5000 + 6000.
  EXPECT_EQ(AnimationSystem_Update(grid.get(), 11000).stopTimer, true);
}

TEST(Animations, FlashesFollowTheirCellsThroughRowAndColumnEdits) {
  const struct {
    const char* name;
    // The fields are the kind, true for columns or false for rows, then the first line and the
    // count; for kMove the last two are the old and the new index. Moving column 1 to 3 puts its
    // flash at 3 and shifts those in columns 2 and 3 down to 1 and 2. A flash on a deleted line is
    // dropped.
    LineEdit edit;
    std::vector<std::pair<int, int>> after;  // (column, row) of the flashes left, in order
  } cases[] = {
      {"row inserted above", {LineEdit::kInsert, false, 2, 1}, {{1, 1}, {2, 6}, {3, 10}}},
      {"rows inserted below", {LineEdit::kInsert, false, 10, 3}, {{1, 1}, {2, 5}, {3, 9}}},
      {"row deleted under one", {LineEdit::kRemove, false, 5, 1}, {{1, 1}, {3, 8}}},
      {"rows deleted above", {LineEdit::kRemove, false, 0, 2}, {{2, 3}, {3, 7}}},
      {"column inserted", {LineEdit::kInsert, true, 2, 2}, {{1, 1}, {4, 5}, {5, 9}}},
      {"column deleted", {LineEdit::kRemove, true, 1, 1}, {{1, 5}, {2, 9}}},
      {"column moved right", {LineEdit::kMove, true, 1, 3}, {{3, 1}, {1, 5}, {2, 9}}},
      {"column moved left", {LineEdit::kMove, true, 3, 0}, {{2, 1}, {3, 5}, {0, 9}}},
  };
  for (const auto& c : cases) {
    GridPtr grid = WindowedGrid();
    // Each case starts from a new grid with the same three flashes, so edits do not add up.
    for (const auto& [column, row] : std::vector<std::pair<int, int>>{{1, 1}, {2, 5}, {3, 9}})
      ASSERT_TRUE(AnimationSystem_Add(grid.get(), column, row, kAnimationFrame, 6000, 0));
    AnimationSystem_FollowLines(grid.get(), c.edit);
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < grid->animations.count; ++i)
      cells.emplace_back(grid->animations.entries[static_cast<size_t>(i)].column,
                         grid->animations.entries[static_cast<size_t>(i)].row);
    // Comparing whole vectors also checks the number of survivors and that they keep their order.
    EXPECT_EQ(cells, c.after) << c.name;
  }
}

}  // namespace
