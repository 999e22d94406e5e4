#include "frontend/table/model/scrollbar.h"

#include <gtest/gtest.h>

#include "frontend/table/model/visible_range.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeTallGrid;

// A 600 x 488 window: arrows at 28-48 and 448-468, the track between them (400 DIP), the
// horizontal bar from 468 down; the cells area is 530 x 440 DIP.
constexpr float kW = 600, kH = 488;

TEST(ScrollbarGeometry, ThumbLengthPositionAndVisibility) {
  const struct {
    int rows;
    double scrollY;
    int visible;
    double thumbTop, thumbLength;
  } cases[] = {
      {1000, 0, 1, 48, 20},                  // 440 / 29000 x 400 is below the minimum
      {1000, 29000 - 440, 1, 448 - 20, 20},  // at the end the thumb meets the track's end
      {30, 0, 1, 48, 440.0 / 870 * 400},
      {15, 0, 0, 48, 400},  // 435 <= 440: no bar
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeTallGrid(5, c.rows);
    grid->scrollY = c.scrollY;
    UpdateD2DScrollbars(grid.get(), kW, kH);
    const GridScrollbar& v = grid->verticalScrollbar;
    EXPECT_EQ(v.visible, c.visible) << c.rows;
    EXPECT_EQ(v.content, 29 * c.rows);
    EXPECT_EQ(v.view, 440);
    EXPECT_NEAR(v.thumb.top, c.thumbTop, 1e-6) << c.rows;
    EXPECT_NEAR(v.thumb.bottom - v.thumb.top, c.thumbLength, 1e-6) << c.rows;
    EXPECT_DOUBLE_EQ(v.thumb.left, kW - 20 + 2);  // inset across the bar
  }
}

// Clamping keeps the texts: the frame finds the rows outside the cached range and asks for them.
TEST(ScrollbarUpdate, ResizingAsksForALoadAndClampingKeepsTheTexts) {
  GridPtr grid = MakeTallGrid(5, 100);
  UpdateD2DScrollbars(grid.get(), kW, kH);
  grid->scrollY = 2900 - 440;
  grid->viewport.valid = 1;
  UpdateD2DScrollbars(grid.get(), kW, kH);
  EXPECT_EQ(grid->viewport.valid, 1);
  grid->debouncing.lastRequestTick = 5;
  UpdateD2DScrollbars(grid.get(), kW + 50, kH);  // a wider view: asks at once, keeps the texts
  EXPECT_EQ(grid->debouncing.lastRequestTick, 0u);
  EXPECT_EQ(grid->viewport.valid, 1);
  UpdateD2DScrollbars(grid.get(), kW, kH + 100);  // taller view: the maximum drops by 100
  EXPECT_DOUBLE_EQ(grid->scrollY, 2900 - 540);
  EXPECT_EQ(grid->verticalScrollbar.position, 2900 - 540);
  EXPECT_EQ(grid->viewport.valid, 1);
}

TEST(ScrollbarPress, ArrowsTrackAndCorner) {
  const struct {
    double scrollY;
    float x, y;
    bool handled;
    double after;
  } cases[] = {
      {29000 - 440 - 5, 590, 460, true, 29000 - 440},  // down arrow stops at the end
      {10, 590, 30, true, 0},                          // up arrow stops at 0
      {1000, 590, 30, true, 980},
      {1000, 590, 400, true, 1440},  // track below the thumb: one view
      {1000, 590, 49, true, 560},    // track above the thumb
      {0, 590, 475, true, 0},        // the corner square: nothing
      {0, 300, 200, false, 0},       // the cells
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeTallGrid(5, 1000);
    grid->scrollY = c.scrollY;
    UpdateD2DScrollbars(grid.get(), kW, kH);
    EXPECT_EQ(HandleD2DScrollbarMouse(grid.get(), c.x, c.y, true, kW, kH), c.handled) << c.y;
    EXPECT_DOUBLE_EQ(grid->scrollY, c.after) << c.scrollY << " " << c.y;
    EXPECT_EQ(static_cast<double>(grid->verticalScrollbar.position), grid->scrollY);
  }
  GridPtr small = MakeTallGrid(5, 10);  // no vertical bar: its strip belongs to the grid
  UpdateD2DScrollbars(small.get(), kW, kH);
  EXPECT_FALSE(HandleD2DScrollbarMouse(small.get(), 590, 460, true, kW, kH));
}

// The horizontal bar's left arrow and the start of its track lie under the row headers'
// column, where presses were not taken; with a docked panel its strip sits above the panel.
TEST(ScrollbarPress, TheHorizontalBarFromItsLeftEdgeAndAboveADockedPanel) {
  constexpr float kDockedPanel = 60;
  const struct {
    bool docked;
    float x, y;
    bool inStrips;
    double after;  // scrollX after a left press at the point
  } cases[] = {
      {false, 10, 478, true, 950},     // left arrow: 50 DIP back from 1000
      {false, 35, 478, true, 470},     // the track's first 30 DIP: one view back
      {false, 300, 420, false, 1000},  // the cells
      {true, 10, 418, true, 950},      // docked: the bar is 60 DIP higher
      {true, 300, 478, false, 1000},   // the panel itself
      {true, 590, 418, true, 1000},    // the corner square
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeTallGrid(60, 1000);
    grid->bottomPanelVisible = c.docked ? 1 : 0;
    grid->bottomPanelHeight = c.docked ? kDockedPanel : 0;
    grid->scrollX = 1000;
    UpdateD2DScrollbars(grid.get(), kW, kH);
    EXPECT_EQ(Scrollbar_InStrips(grid.get(), c.x, c.y, kW, kH), c.inStrips) << c.x << "," << c.y;
    HandleD2DScrollbarMouse(grid.get(), c.x, c.y, true, kW, kH);
    EXPECT_DOUBLE_EQ(grid->scrollX, c.after) << c.x << "," << c.y;
  }
}

TEST(ScrollbarDrag, MovesByTheContentShareAndDropsTinySteps) {
  GridPtr grid = MakeTallGrid(5, 1000);
  UpdateD2DScrollbars(grid.get(), kW, kH);
  ASSERT_TRUE(HandleD2DScrollbarMouse(grid.get(), 590, 55, true, kW, kH));
  ASSERT_EQ(grid->verticalScrollbar.dragging, 1);
  EXPECT_TRUE(Scrollbar_OnDrag(grid.get(), 590, 93));  // 38 of 380 free DIP: a tenth
  EXPECT_DOUBLE_EQ(grid->scrollY, 2856);
  EXPECT_TRUE(Scrollbar_OnDrag(grid.get(), 590, 2000));  // far below: clamped at the end
  EXPECT_DOUBLE_EQ(grid->scrollY, 29000 - 440);
  grid->debouncing.lastRequestTick = 77;
  grid->spreadsheet = reinterpret_cast<EngineWrapper*>(grid.get());  // present, never called
  EXPECT_TRUE(Scrollbar_EndDrag(grid.get()));
  grid->spreadsheet = nullptr;
  EXPECT_EQ(grid->debouncing.lastRequestTick, 0u);
  EXPECT_FALSE(Scrollbar_EndDrag(grid.get()));

  // Barely taller than the view: slow drags move nothing, the anchor still follows.
  GridPtr low = MakeTallGrid(5, 16);  // 464 against 440
  UpdateD2DScrollbars(low.get(), kW, kH);
  const GridScrollbar& v = low->verticalScrollbar;
  ASSERT_TRUE(
      HandleD2DScrollbarMouse(low.get(), 590, static_cast<float>(v.thumb.top + 1), true, kW, kH));
  const float start = v.dragAnchorY;
  for (int step = 1; step <= 20; ++step) {
    EXPECT_TRUE(Scrollbar_OnDrag(low.get(), 590, start + static_cast<float>(step)));
  }
  EXPECT_DOUBLE_EQ(low->scrollY, 0);
  EXPECT_FLOAT_EQ(v.dragAnchorY, start + 20);
}

TEST(ScrollbarHover, ReportsChangesOnly) {
  GridPtr grid = MakeTallGrid(5, 1000);
  UpdateD2DScrollbars(grid.get(), kW, kH);
  EXPECT_TRUE(Scrollbar_OnDrag(grid.get(), 590, 55));
  EXPECT_FALSE(Scrollbar_OnDrag(grid.get(), 591, 56));
  EXPECT_TRUE(Scrollbar_OnDrag(grid.get(), 300, 200));
}

}  // namespace
