#include "frontend/table/model/inline_editor.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::MakeTallGrid;

TEST(InlineEditorGeometry, OpensUpwardNearTheBottomAndGrowsWithinLimits) {
  auto grid = MakeTallGrid(3, 40);
  ASSERT_NE(grid, nullptr);
  // Rows of 29 DIP under a 3 + 25 DIP band; the viewport ends at 600 - 20 - 28.8.
  const struct {
    int row;
    float boxY;
  } cases[] = {{0, 59}, {14, 465}, {15, 433}};
  for (const auto& c : cases) {
    ASSERT_TRUE(InlineEditor_Begin(grid.get(), 1, c.row));
    InlineEditor_Place(grid.get(), 0, 600);
    EXPECT_FLOAT_EQ(grid->inlineEditor.boxY, c.boxY) << c.row;
    EXPECT_FLOAT_EQ(grid->inlineEditor.boxX, 150);
    EXPECT_FLOAT_EQ(grid->inlineEditor.boxWidth, 192);  // 1.4 x 100 + 52
  }
  // Width from one line: at least the minimum, at most four times it; height 28..112.
  grid->inlineEditor.edit.text = L"x";
  const struct {
    float lineWidth, height, wantWidth, wantHeight;
  } sizes[] = {{10, 5, 192, 28}, {300, 40, 360, 48}, {1000, 500, 612, 112}, {-1, 40, 192, 28}};
  for (const auto& c : sizes) {
    InlineEditor_SizeWidth(grid.get(), c.lineWidth);
    if (c.lineWidth >= 0) InlineEditor_SizeHeight(grid.get(), c.height);
    EXPECT_FLOAT_EQ(grid->inlineEditor.boxWidth, c.wantWidth) << c.lineWidth;
    EXPECT_FLOAT_EQ(grid->inlineEditor.boxHeight, c.wantHeight) << c.lineWidth;
  }
  // In a window 500 DIP wide a wide box ends at the scrollbar (20 DIP), never below its minimum.
  InlineEditor_Place(grid.get(), 500, 600);
  for (const auto& c : {std::pair{1000.0f, 330.0f}, {300.0f, 330.0f}, {10.0f, 192.0f}}) {
    InlineEditor_SizeWidth(grid.get(), c.first);
    EXPECT_FLOAT_EQ(grid->inlineEditor.boxWidth, c.second) << c.first;
  }
  InlineEditor_Place(grid.get(), 250, 600);
  InlineEditor_SizeWidth(grid.get(), 1000);
  EXPECT_FLOAT_EQ(grid->inlineEditor.boxWidth, 192);
  InlineEditor_Place(grid.get(), 0, 600);
  InlineEditor_SizeWidth(grid.get(), 10);
  const EditorRect accept = InlineEditor_AcceptButton(grid.get());
  EXPECT_FLOAT_EQ(accept.left, 150 + 192 - 48);
  EXPECT_TRUE(InlineEditor_HitTest(grid.get(), accept.left, accept.top));
  EXPECT_FALSE(InlineEditor_HitTest(grid.get(), 149, accept.top));
  InlineEditor_Close(grid.get(), false);
  EXPECT_FALSE(InlineEditor_HitTest(grid.get(), accept.left, accept.top));
}

}  // namespace
