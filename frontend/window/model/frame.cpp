/*
 * Maps points to parts of the main window, and sizes to positions, by arithmetic without stored
 * state. FrameHitTest and FrameCursorAt test the same resize zones in the same order, so in a
 * restored window the cursor matches what a drag does. TitleBandHeightPx supplies the band's
 * height to hit test, hover, drawing and layout, so a change there moves them together.
 */
#include "frontend/window/model/frame.h"

int TitleBandHeightPx(float scale) {
  return static_cast<int>(kTitleHeightDip * scale);
}

FrameHit FrameHitTest(int x, int y, int w, int h, float scale, bool maximized) {
  const int b = kResizeBorderPx;
  if (!maximized) {
    // The order matters: the 32-pixel grip and the corners precede the sides, because a corner
    // point also passes a side test. Borders come before buttons, so at scale 1 and width 1000 a
    // title band point at x = 992 resizes a restored window but hits Close in a maximized one.
    if (x >= w - kResizeCornerPx && y >= h - kResizeCornerPx) return FrameHit::kBottomRight;
    if (x < b && y < b) return FrameHit::kTopLeft;
    if (x >= w - b && y < b) return FrameHit::kTopRight;
    if (x < b) return y >= h - b ? FrameHit::kBottomLeft : FrameHit::kLeft;
    if (x >= w - b) return FrameHit::kRight;
    if (y < b) return FrameHit::kTop;
    if (y >= h - b) return FrameHit::kBottom;
  } else if (y < 0) {
    return FrameHit::kClient;
  }
  if (y >= TitleBandHeightPx(scale)) return FrameHit::kClient;
  const float m = kCaptionButtonDip * scale;
  const float fx = static_cast<float>(x), fw = static_cast<float>(w);
  // At scale 1 and width 1000 Close covers x 969 to 998, Maximize 937 to 967 and Minimize 906 to
  // 935; 968 and 936 are gaps and count as caption.
  if (fx >= fw - m - 1 && fx < fw - 1) return FrameHit::kClose;
  if (fx >= fw - 2 * m - 1 - scale && fx < fw - m - 1 - scale) return FrameHit::kMaximize;
  if (fx >= fw - 3 * m - 1 - 2 * scale && fx < fw - 2 * m - 1 - 2 * scale) {
    return FrameHit::kMinimize;
  }
  return FrameHit::kCaption;
}

CaptionButton CaptionButtonAt(int x, int y, int w, float scale) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fw = static_cast<float>(w);
  if (y < 0 || y >= TitleBandHeightPx(scale) || fy < scale || fy >= 28 * scale) {
    return CaptionButton::kNone;
  }
  const float m = kCaptionButtonDip * scale;
  if (fx >= fw - m - 1 && fx < fw - 1) return CaptionButton::kClose;
  if (fx >= fw - 2 * m - 2 && fx < fw - m - 2) return CaptionButton::kMaximize;
  if (fx >= fw - 3 * m - 3 && fx < fw - 2 * m - 3) return CaptionButton::kMinimize;
  return CaptionButton::kNone;
}

bool ChildEdgeIsTransparent(int x, int y, int w, int h) {
  const int b = kResizeBorderPx;
  // The top edge has no test: a child's top lies inside the window, below the title band.
  return x < b || x >= w - b || y >= h - b ||
         (x >= w - kResizeCornerPx && y >= h - kResizeCornerPx);
}

FrameCursor FrameCursorAt(int x, int y, int w, int h) {
  const int b = kResizeBorderPx;
  if ((x >= w - kResizeCornerPx && y >= h - kResizeCornerPx) || (x < b && y < b)) {
    return FrameCursor::kNwSe;
  }
  if (x >= w - b && y < b) return FrameCursor::kNeSw;
  if (x < b) return y >= h - b ? FrameCursor::kNeSw : FrameCursor::kEastWest;
  if (x >= w - b) return FrameCursor::kEastWest;
  if (y < b || y >= h - b) return FrameCursor::kNorthSouth;
  return FrameCursor::kDefault;
}

TitleBarGeometry TitleBar_Geometry(int clientWidthPx, float scale) {
  TitleBarGeometry g;
  if (scale <= 0) scale = 1.0f;
  g.width = static_cast<float>(clientWidthPx) / scale;
  g.height = static_cast<float>(TitleBandHeightPx(scale)) / scale;
  const float pitch = kCaptionButtonDip + 1;
  const auto button = [&](float place) {
    // At width 1000 the pitch of 31.6 puts Close at 968.4 to 999, which leaves 1 DIP free at the
    // right edge.
    const float left = g.width - place * pitch;
    return DipRect{left, 1, left + kCaptionButtonDip, 28};
  };
  g.close = button(1);
  g.maximize = button(2);
  g.minimize = button(3);
  // 91.8 is three buttons of 30.6; the text ends 10 DIP before markRight.
  g.text = DipRect{14, 0, g.width - 91.8f - 20, g.height};
  g.markRight = g.width - 101.8f;
  g.markSquare = (g.height - 8) / 3;
  return g;
}

MainLayout MainWindow_Layout(int height, float scale, int toolbarHeightPx) {
  MainLayout layout;
  const int band = TitleBandHeightPx(scale);
  layout.toolbarY = band;
  layout.toolbarHeight = toolbarHeightPx;
  layout.statusHeight = static_cast<int>(scale * kTitleHeightDip);
  layout.statusY = height - layout.statusHeight;
  layout.contentY = band + toolbarHeightPx;
  layout.contentHeight = height - band - layout.statusHeight - toolbarHeightPx;
  // A window too short for band, toolbar and status bar would otherwise give a negative height.
  if (layout.contentHeight < 0) layout.contentHeight = 0;
  return layout;
}
