#pragma once
// The main window's self-drawn frame: the title band, its three caption buttons, the resize
// borders and the cursor zones. The window has no system frame, so these rules decide what the
// system would otherwise: hit tests and cursors in window pixels, drawing geometry in DIP.
// Pure functions; interface thread only.
#include "frontend/window/model/dip_rect.h"

inline constexpr float kTitleHeightDip = 28.8f;
inline constexpr float kCaptionButtonDip = 30.6f;
inline constexpr int kResizeBorderPx = 8;
inline constexpr int kResizeCornerPx = 32;  // the bottom-right grip is larger than the borders

enum class FrameHit {
  kClient,
  kCaption,
  kMinimize,
  kMaximize,
  kClose,
  kLeft,
  kRight,
  kTop,
  kBottom,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
};

enum class CaptionButton { kNone, kMinimize, kMaximize, kClose };

enum class FrameCursor { kDefault, kNwSe, kNeSw, kEastWest, kNorthSouth };

// Height of the title band in pixels: (int)(28.8 x scale); 43 at 144 DPI.
int TitleBandHeightPx(float scale);
// What a point (x, y) relative to the window's top-left corner hits in a w x h window.
FrameHit FrameHitTest(int x, int y, int w, int h, float scale, bool maximized);
// The caption button under a point for hover and press; the hover ranges are a pixel narrower
// than the hit-test ranges at the button gaps.
CaptionButton CaptionButtonAt(int x, int y, int w, float scale);
// A child window (toolbar, content area, status bar) of w x h lets a point through to the main
// window's own hit test in its left, right and bottom 8 pixels and its bottom-right 32 x 32.
bool ChildEdgeIsTransparent(int x, int y, int w, int h);
// The resize cursor for a point of a restored window (a maximized one keeps the default).
FrameCursor FrameCursorAt(int x, int y, int w, int h);

// Drawing geometry of the title band, in DIP, for a client width in pixels.
struct TitleBarGeometry {
  float width = 0;   // client width / scale
  float height = 0;  // (int)(28.8 x scale) / scale, so the band ends on a whole pixel
  DipRect text;      // from 14 to the left of the mark
  DipRect minimize, maximize, close;
  float markRight = 0;   // every row of the mark ends here
  float markSquare = 0;  // side of one square: (height - 8) / 3
};
TitleBarGeometry TitleBar_Geometry(int clientWidthPx, float scale);

// The main window's children, stacked under the title band, in pixels of a client area height:
// the toolbar at y0 = (int)(28.8 x scale), the content area below it, the status bar of
// (int)(28.8 x scale) at the bottom; every child is as wide as the client area.
struct MainLayout {
  int toolbarY = 0, toolbarHeight = 0;
  int contentY = 0, contentHeight = 0;
  int statusY = 0, statusHeight = 0;
};
MainLayout MainWindow_Layout(int height, float scale, int toolbarHeightPx);
