#include "frontend/window/model/frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kW = 1750, kH = 900;

TEST(FrameTest, CaptionHitTableAt96And144Dpi) {
  const struct {
    float scale;
    bool maximized;
    int x, y;
    FrameHit expected;
  } cases[] = {
      // Resize borders of a restored window; the bottom-right grip is 32 pixels.
      {1.0f, false, 0, 0, FrameHit::kTopLeft},
      {1.0f, false, kW - 1, 3, FrameHit::kTopRight},
      {1.0f, false, 3, 400, FrameHit::kLeft},
      {1.0f, false, 3, kH - 2, FrameHit::kBottomLeft},
      {1.0f, false, kW - 8, 400, FrameHit::kRight},
      {1.0f, false, 400, 7, FrameHit::kTop},
      {1.0f, false, 400, kH - 8, FrameHit::kBottom},
      {1.0f, false, kW - 32, kH - 32, FrameHit::kBottomRight},
      {1.0f, false, kW - 33, kH - 9, FrameHit::kClient},
      // Title band: 28 pixels at 96 DPI, 43 at 144 DPI.
      {1.0f, false, 400, 27, FrameHit::kCaption},
      {1.0f, false, 400, 28, FrameHit::kClient},
      {1.5f, false, 400, 42, FrameHit::kCaption},
      {1.5f, false, 400, 43, FrameHit::kClient},
      // Buttons at 96 DPI (m = 30.6): close [1718.4, 1749), maximize [1686.8, 1717.4),
      // minimize [1655.2, 1685.8); the gaps between them drag the window.
      {1.0f, false, 1719, 15, FrameHit::kClose},
      {1.0f, false, 1718, 15, FrameHit::kCaption},
      {1.0f, false, 1717, 15, FrameHit::kMaximize},
      {1.0f, false, 1687, 15, FrameHit::kMaximize},
      {1.0f, false, 1686, 15, FrameHit::kCaption},
      {1.0f, false, 1685, 15, FrameHit::kMinimize},
      {1.0f, false, 1656, 15, FrameHit::kMinimize},
      {1.0f, false, 1655, 15, FrameHit::kCaption},
      // At 144 DPI (m = 45.9): close [1703.1, 1749), maximize [1655.7, 1701.6),
      // minimize [1608.3, 1654.2).
      {1.5f, false, 1704, 20, FrameHit::kClose},
      {1.5f, false, 1701, 20, FrameHit::kMaximize},
      {1.5f, false, 1656, 20, FrameHit::kMaximize},
      {1.5f, false, 1654, 20, FrameHit::kMinimize},
      {1.5f, false, 1609, 20, FrameHit::kMinimize},
      {1.5f, false, 1608, 20, FrameHit::kCaption},
      // Maximized: no resize borders; the top pixel row belongs to the title.
      {1.0f, true, 0, 0, FrameHit::kCaption},
      {1.0f, true, kW - 2, 5, FrameHit::kClose},
      {1.0f, true, kW - 1, 5, FrameHit::kCaption},
      {1.0f, true, 400, -3, FrameHit::kClient},
      {1.0f, true, kW - 5, kH - 5, FrameHit::kClient},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameHitTest(c.x, c.y, kW, kH, c.scale, c.maximized), c.expected)
        << "scale " << c.scale << " maximized " << c.maximized << " at " << c.x << "," << c.y;
  }
}

TEST(FrameTest, HoverRangesStopOutsideTheButtonRows) {
  EXPECT_EQ(CaptionButtonAt(1720, 1, kW, 1.0f), CaptionButton::kClose);
  EXPECT_EQ(CaptionButtonAt(1720, 0, kW, 1.0f), CaptionButton::kNone);
  EXPECT_EQ(CaptionButtonAt(1720, 28, kW, 1.0f), CaptionButton::kNone);
  EXPECT_EQ(CaptionButtonAt(1716, 10, kW, 1.0f), CaptionButton::kMaximize);
  EXPECT_EQ(CaptionButtonAt(1684, 10, kW, 1.0f), CaptionButton::kMinimize);
  EXPECT_EQ(CaptionButtonAt(1600, 10, kW, 1.0f), CaptionButton::kNone);
  EXPECT_EQ(CaptionButtonAt(1720, 41, kW, 1.5f), CaptionButton::kClose);
  EXPECT_EQ(CaptionButtonAt(1720, 42, kW, 1.5f), CaptionButton::kNone);
}

// Every drawn caption button, converted to pixels, is hit as itself at its centre and along
// its inner edges, and its drawn width is the hit width (45.9 pixels at 144 DPI).
TEST(FrameTest, DrawingAndHitTestAgreeAt96And144Dpi) {
  for (const float scale : {1.0f, 1.5f}) {
    const TitleBarGeometry g = TitleBar_Geometry(kW, scale);
    EXPECT_FLOAT_EQ(g.height * scale, scale == 1.0f ? 28.0f : 43.0f);
    const struct {
      DipRect rect;
      FrameHit hit;
    } buttons[] = {{g.minimize, FrameHit::kMinimize},
                   {g.maximize, FrameHit::kMaximize},
                   {g.close, FrameHit::kClose}};
    for (const auto& b : buttons) {
      EXPECT_NEAR(b.rect.Width() * scale, 30.6f * scale, 1e-3);
      const int cy = static_cast<int>(14 * scale);
      for (const float x : {b.rect.left + 2, (b.rect.left + b.rect.right) / 2, b.rect.right - 2}) {
        EXPECT_EQ(FrameHitTest(static_cast<int>(std::lround(x * scale)), cy, kW, kH, scale, true),
                  b.hit)
            << "scale " << scale << " x " << x;
      }
    }
    EXPECT_LT(g.text.right, g.markRight);
    EXPECT_LT(g.markRight, g.minimize.left);
  }
}

TEST(FrameTest, ChildEdgesAndCursorsFollowTheBorders) {
  // A 1750 x 65 toolbar: its sides and bottom let resizing through, the middle does not.
  EXPECT_TRUE(ChildEdgeIsTransparent(3, 30, kW, 65));
  EXPECT_TRUE(ChildEdgeIsTransparent(kW - 3, 30, kW, 65));
  EXPECT_TRUE(ChildEdgeIsTransparent(500, 60, kW, 65));
  EXPECT_TRUE(ChildEdgeIsTransparent(kW - 30, 40, kW, 65));
  EXPECT_FALSE(ChildEdgeIsTransparent(500, 30, kW, 65));
  EXPECT_FALSE(ChildEdgeIsTransparent(8, 0, kW, 65));

  EXPECT_EQ(FrameCursorAt(kW - 20, kH - 20, kW, kH), FrameCursor::kNwSe);
  EXPECT_EQ(FrameCursorAt(2, 2, kW, kH), FrameCursor::kNwSe);
  EXPECT_EQ(FrameCursorAt(kW - 2, 2, kW, kH), FrameCursor::kNeSw);
  EXPECT_EQ(FrameCursorAt(2, kH - 2, kW, kH), FrameCursor::kNeSw);
  EXPECT_EQ(FrameCursorAt(2, 400, kW, kH), FrameCursor::kEastWest);
  EXPECT_EQ(FrameCursorAt(kW - 2, 400, kW, kH), FrameCursor::kEastWest);
  EXPECT_EQ(FrameCursorAt(400, kH - 2, kW, kH), FrameCursor::kNorthSouth);
  EXPECT_EQ(FrameCursorAt(400, 400, kW, kH), FrameCursor::kDefault);
}

TEST(FrameTest, ChildrenStackUnderTheTitleBand) {
  // 96 DPI, a 65-pixel toolbar: 28 + 65 above the content, a 28-pixel status bar below.
  MainLayout l = MainWindow_Layout(900, 1.0f, 65);
  EXPECT_EQ(l.toolbarY, 28);
  EXPECT_EQ(l.contentY, 93);
  EXPECT_EQ(l.contentHeight, 900 - 28 - 65 - 28);
  EXPECT_EQ(l.statusY, 872);
  // 144 DPI, a 97-pixel toolbar: 43-pixel title band and status bar.
  l = MainWindow_Layout(1350, 1.5f, 97);
  EXPECT_EQ(l.contentY, 140);
  EXPECT_EQ(l.statusHeight, 43);
  EXPECT_EQ(l.contentHeight, 1350 - 43 - 97 - 43);
  // Too small a window leaves the content area empty, never negative.
  EXPECT_EQ(MainWindow_Layout(100, 1.0f, 65).contentHeight, 0);
}

}  // namespace
