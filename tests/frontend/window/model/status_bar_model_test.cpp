/*
 * Checks, without a window, the functions that decide what the status bar shows for a grid. The
 * tests fill a Grid by hand, then read back the main text, the operation slots to show, the lit
 * squares of a progress block, and the places of blocks and text. Sizes are passed in as plain DIP
 * numbers, so each layout result can be worked out on paper. Another test covers the state text
 * that lets the bar skip a paint, by changing one input at a time.
 */
#include "frontend/window/model/status_bar_model.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "frontend/table/model/grid.h"

namespace {

TEST(StatusBarModelTest, MainTextFollowsTheAttachedGrid) {
  EXPECT_EQ(StatusBar_MainText(nullptr), L"Ready");
  Grid grid;
  grid.rowCount = 1000000;
  grid.colCount = 3;
  EXPECT_EQ(StatusBar_MainText(&grid), L"Zoom: 100% | Rows: 1000000 | Columns: 3");
  grid.zoom = 1.21f;
  grid.fileLoading = 1;
  EXPECT_EQ(StatusBar_MainText(&grid), L"Loading... | Zoom: 121% | Rows: 1000000 | Columns: 3");
}

// Only full tenths light a square: 0.099 gives 0, where rounding would give 1. From 0.95 on the
// whole row is lit, though only nine tenths are full, and values outside 0 to 1 are held to 0 or
// 10.
TEST(StatusBarModelTest, LitSquaresOfTen) {
  const struct {
    float progress;
    int lit;
  } cases[] = {{0.0f, 0},   {0.099f, 0}, {0.1f, 1},  {0.5f, 5}, {0.949f, 9},
               {0.95f, 10}, {1.0f, 10},  {1.7f, 10}, {-0.2f, 0}};
  for (const auto& c : cases) EXPECT_EQ(StatusBar_LitSquares(c.progress), c.lit) << c.progress;
}

TEST(StatusBarModelTest, OnlyActiveLabelledSlotsAreShown) {
  Grid grid;
  EXPECT_TRUE(StatusBar_ShownSlots(&grid).empty());
  grid.slotsInUse = 3;
  for (auto& slot : grid.asyncOperations) slot.active = 1;
  // Every slot is active now, so only the labels decide: slot 1 has none and is left out. The
  // result holds slot numbers, not a renumbered list.
  std::wcscpy(grid.asyncOperations[0].label, L"Loading");
  std::wcscpy(grid.asyncOperations[2].label, L"Indexing");
  EXPECT_EQ(StatusBar_ShownSlots(&grid), (std::vector<int>{0, 2}));
  grid.asyncOperations[2].active = 0;
  EXPECT_EQ(StatusBar_ShownSlots(&grid), (std::vector<int>{0}));
  EXPECT_TRUE(StatusBar_ShownSlots(nullptr).empty());
}

TEST(StatusBarModelTest, BlocksEndBeforeTheRightEdgeAndGiveWayInNarrowBars) {
  // A 1750 x 28.8 bar, one "Loading" label 40 wide: L = 50 + 10, s = 11.52, block 209.
  ProgressBlocks b = StatusBar_LayoutBlocks(1750, 28.8f, 40, 1);
  EXPECT_FLOAT_EQ(b.labelWidth, 60);
  EXPECT_FLOAT_EQ(b.square, 11.52f);
  // 12.5 squares of 11.52 make the 144, and 5 separates them from the label, so the block is 209
  // wide and starts at 1750 - 35 - 209 = 1506.
  EXPECT_FLOAT_EQ(b.blockWidth, 60 + 5 + 144);
  ASSERT_EQ(b.left.size(), 1u);
  EXPECT_FLOAT_EQ(b.left[0] + b.blockWidth, 1750 - 35);
  // Two blocks, a wide label: 15 apart, the last one still ends 35 before the edge.
  b = StatusBar_LayoutBlocks(1750, 28.8f, 120, 2);
  ASSERT_EQ(b.left.size(), 2u);
  EXPECT_FLOAT_EQ(b.left[1] - b.left[0], b.blockWidth + 15);
  EXPECT_FLOAT_EQ(b.left[1] + b.blockWidth, 1750 - 35);
  // Too narrow for the block: it starts at 10 instead; under 95 DIP nothing is drawn.
  b = StatusBar_LayoutBlocks(200, 28.8f, 40, 1);
  // Ending 35 before the edge would put the start at 200 - 35 - 209 = -44.
  ASSERT_EQ(b.left.size(), 1u);
  EXPECT_FLOAT_EQ(b.left[0], 10);
  EXPECT_EQ(StatusBar_LayoutBlocks(95, 28.8f, 40, 1).left.size(), 1u);
  EXPECT_TRUE(StatusBar_LayoutBlocks(94.9f, 28.8f, 40, 1).left.empty());
  EXPECT_TRUE(StatusBar_LayoutBlocks(1750, 28.8f, 40, 0).left.empty());
}

// The bar skips a paint when this state is unchanged: every change it draws must change it,
// and progress within one square must not.
void Loading(Grid& grid) {
  grid.rowCount = 100;
  grid.colCount = 26;
  grid.slotsInUse = 1;
  grid.asyncOperations[0].active = 1;
  std::wcscpy(grid.asyncOperations[0].label, L"Loading");
  // Three squares lit: 0.39 still lights three and 0.4 lights the fourth, which the cases below
  // rely on.
  grid.asyncOperations[0].progress = 0.31f;
}

TEST(StatusBarModelTest, ShownStateChangesExactlyWithWhatIsDrawn) {
  Grid grid;
  Loading(grid);
  const std::wstring before = StatusBar_ShownState(&grid, L"", false);
  const struct {
    const char* change;
    void (*apply)(Grid&);
    const wchar_t* notice;
    bool maximized;
    bool differs;
  } cases[] = {
      {"nothing", [](Grid&) {}, L"", false, false},
      {"progress in the same square", [](Grid& g) { g.asyncOperations[0].progress = 0.39f; }, L"",
       false, false},
      {"progress to the next square", [](Grid& g) { g.asyncOperations[0].progress = 0.4f; }, L"",
       false, true},
      {"label", [](Grid& g) { std::wcscpy(g.asyncOperations[0].label, L"Indexing"); }, L"", false,
       true},
      {"slot ended", [](Grid& g) { g.asyncOperations[0].active = 0; }, L"", false, true},
      {"second slot",
       [](Grid& g) {
         g.slotsInUse = 2;
         g.asyncOperations[1].active = 1;
         std::wcscpy(g.asyncOperations[1].label, L"Search");
       },
       L"", false, true},
      {"rows", [](Grid& g) { g.rowCount = 789185; }, L"", false, true},
      {"loading", [](Grid& g) { g.fileLoading = 1; }, L"", false, true},
      {"zoom", [](Grid& g) { g.zoom = 1.1f; }, L"", false, true},
      {"notice", [](Grid&) {}, L"Saving is not possible", false, true},
      {"maximized", [](Grid&) {}, L"", true, true},
  };
  for (const auto& c : cases) {
    // A fresh grid for each case keeps one change from hiding or adding to another.
    Grid changed;
    Loading(changed);
    c.apply(changed);
    EXPECT_EQ(StatusBar_ShownState(&changed, c.notice, c.maximized) != before, c.differs)
        << c.change;
  }
  EXPECT_NE(StatusBar_ShownState(nullptr, L"", false), before);
}

TEST(StatusBarModelTest, TextStopsBeforeTheRoomOfTheBlocks) {
  EXPECT_FLOAT_EQ(StatusBar_TextRight(1000, 28.8f, 0), 990);
  // s = 11.52: (12.5 s + 75) x 2 + 15 + 45 = 498.
  EXPECT_FLOAT_EQ(StatusBar_TextRight(1000, 28.8f, 2), 1000 - 498);
}

}  // namespace
