/*
 * Places the tabs, their close squares and the add button of a tab strip, and finds which of them
 * a point is over. The hit test reads the rectangles the layout filled in, so it needs the layout
 * of the same n and scroll offset that was drawn.
 */
#include "frontend/window/model/tab_order.h"

namespace {
constexpr float kMinTab = 80, kMaxTab = 200, kTabHeight = 28, kGap = 2, kAddWidth = 28;
constexpr float kClose = 16, kCloseInset = 4;
}  // namespace

TabStripLayout TabStrip_Layout(int n, int widthPx, float scale, float stripHeight, float offset) {
  TabStripLayout layout;
  if (scale <= 0) scale = 1.0f;
  if (n < 0) n = 0;
  if (n > kMaxTabs) n = kMaxTabs;
  const int available = static_cast<int>(static_cast<float>(widthPx) / scale) -
                        static_cast<int>(kAddWidth) - 2 * static_cast<int>(kGap);
  const int gaps = 2 * (n > 0 ? n - 1 : 0);
  layout.tabWidth = kMaxTab;
  if (n > 0 && available < gaps + static_cast<int>(kMaxTab) * n) {
    // For 1000 DIP, 968 remain beside the add button and gaps: 10 tabs get (968 - 18) / 10 = 95
    // each. With 12 tabs the share is 78, below the minimum, so they stay 80 wide, count as
    // compressed and run past the available room.
    const int width = (available - gaps) / n;
    layout.compressed = width < static_cast<int>(kMinTab);
    layout.tabWidth = layout.compressed ? kMinTab : static_cast<float>(width);
  }
  const float top = (stripHeight - kTabHeight) / 2;
  float x = kGap - offset;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    layout.tabs[i] = {x, top, x + layout.tabWidth, top + kTabHeight};
    const float closeRight = x + layout.tabWidth - kCloseInset;
    const float closeTop = top + (kTabHeight - kClose) / 2;
    layout.closeButtons[i] = {closeRight - kClose, closeTop, closeRight, closeTop + kClose};
    x += layout.tabWidth + kGap;
  }
  // The scroll offset is already subtracted here, so this moves as the strip scrolls.
  layout.totalWidth = x;
  // In DIP like the tabs: a width in pixels would put the button off the strip above 96 DPI.
  const float addLeft = static_cast<float>(widthPx) / scale - kGap - kAddWidth;
  layout.addButton = {addLeft, top, addLeft + kAddWidth, top + kTabHeight};
  return layout;
}

namespace {
bool Holds(const TabStripRect& r, float x, float y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
}  // namespace

TabStripTarget TabStrip_HitTest(const TabStripLayout& layout, int n, float x, float y) {
  if (Holds(layout.addButton, x, y)) return {TabStripHit::kAdd, -1};
  n = n < 0 ? 0 : (n > kMaxTabs ? kMaxTabs : n);
  for (int i = 0; i < n; ++i) {
    const auto place = static_cast<std::size_t>(i);
    // The close square is tested before its tab; the other way round the tab would take every
    // click on it.
    if (Holds(layout.closeButtons[place], x, y)) return {TabStripHit::kClose, i};
    if (Holds(layout.tabs[place], x, y)) return {TabStripHit::kTab, i};
  }
  return {};
}
