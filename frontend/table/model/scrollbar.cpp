/*
 * Keeps the grid's two scrollbars in step with its scroll offsets, and turns presses and drags
 * into scrolling. UpdateD2DScrollbars takes content and view sizes from the grid, caps the offsets
 * and lays out arrows, tracks and thumbs. A press then moves a bar or starts a thumb drag,
 * Scrollbar_OnDrag carries the drag on, and Scrollbar_EndDrag clears the state and asks for the
 * rows now in view. Each bar's whole-number position and the grid's scrollX or scrollY are written
 * together.
 */
#include "frontend/table/model/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"

namespace {

// The right and bottom edges are excluded, so a point on the border between an arrow and the track
// belongs to just one of them.
bool Inside(const GridRect& r, double x, double y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The furthest a bar can scroll; 0 when the content fits the view.
int64_t MaxPosition(const GridScrollbar& bar) {
  return std::max<int64_t>(0, bar.content - bar.view);
}

// Thumb along [start, end) of the track: its start and length.
void ThumbSpan(const GridScrollbar& bar, double start, double end, double& thumbStart,
               double& thumbLength) {
  const double free = std::max(0.0, end - start);
  thumbLength = bar.content > 0
                    ? static_cast<double>(bar.view) / static_cast<double>(bar.content) * free
                    : free;
  // The minimum keeps the thumb large enough to grab on long content, and the outer limit stops it
  // from outgrowing a short track.
  thumbLength = std::min(free, std::max<double>(kScrollMinThumb, thumbLength));
  double offset = 0;
  if (bar.view < bar.content) {
    // The thumb travels only the part of the track it does not cover. With content 1000, view 100,
    // position 450 and a track of 200, a thumb of 20 starts at 450 / 900 * 180 = 90. The test
    // above also rules out a division by zero.
    offset = static_cast<double>(bar.position) / static_cast<double>(bar.content - bar.view) *
             (free - thumbLength);
  }
  thumbStart = start + offset;
}

// Computes the rectangles from the window size, so content, view and position must be up to date
// first. The vertical bar runs from below the header to the top of the horizontal one, above the
// bottom panel if that is shown.
void Layout(Grid* grid, float width, float height) {
  const double s = grid->scrollBarWidth;
  const double panel = grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0.0;
  const double y0 = grid->inputBarHeight + grid->headerHeight;
  const double bottom = height - s - panel;
  GridScrollbar& v = grid->verticalScrollbar;
  v.firstArrow = {width - s, y0, static_cast<double>(width), y0 + s};
  v.secondArrow = {width - s, bottom - s, static_cast<double>(width), bottom};
  v.track = {width - s, y0 + s, static_cast<double>(width), bottom - s};
  double start = 0, length = 0;
  ThumbSpan(v, v.track.top, v.track.bottom, start, length);
  // The thumb is inset by 2 on each side across the track.
  v.thumb = {v.track.left + 2, start, v.track.right - 2, start + length};
  GridScrollbar& h = grid->horizontalScrollbar;
  h.firstArrow = {0, bottom, s, bottom + s};
  // Ends one bar width short of the right edge, leaving the corner square free: at width 800 and
  // bar width 16, the arrow covers 768 to 784.
  h.secondArrow = {width - 2 * s, bottom, width - s, bottom + s};
  h.track = {s, bottom, width - 2 * s, bottom + s};
  ThumbSpan(h, h.track.left, h.track.right, start, length);
  h.thumb = {start, h.track.top + 2, start + length, h.track.bottom - 2};
}

// A clamped offset may leave the cached range; the frame's coverage test asks for the rows.
void Clamp(GridScrollbar& bar, double& offset) {
  // The position drops the fraction while the offset keeps it, so 12.7 stays 12.7 with position
  // 12. Only an offset beyond the end, as after the content shrank, is pulled back.
  bar.position = static_cast<int64_t>(offset);
  bar.visible = bar.content > bar.view ? 1 : 0;
  if (offset > static_cast<double>(MaxPosition(bar))) {
    offset = static_cast<double>(MaxPosition(bar));
    bar.position = MaxPosition(bar);
  }
}

// Moves a bar to position and its scroll offset with it, within 0..content - view.
void MoveTo(GridScrollbar& bar, double& offset, int64_t position) {
  // Callers may pass positions out of range, such as a step back from 0; the clamp here is what
  // stops them at the ends.
  bar.position = std::clamp<int64_t>(position, 0, MaxPosition(bar));
  offset = static_cast<double>(bar.position);
}

// Expects a point inside the bar's strip and a fresh layout. The arrows are tested first, then the
// thumb, and what is left is track, where a press moves one view towards the pointer. A press in
// the narrow margin beside the thumb moves nothing but still returns true, so it does not reach
// the cells.
bool Press(GridScrollbar& bar, double& offset, double along, double arrowStep, bool vertical,
           double x, double y) {
  if (Inside(bar.firstArrow, x, y)) {
    bar.arrowPressed = 1;
    MoveTo(bar, offset, bar.position - static_cast<int64_t>(arrowStep));
  } else if (Inside(bar.secondArrow, x, y)) {
    bar.arrowPressed = 1;
    MoveTo(bar, offset, bar.position + static_cast<int64_t>(arrowStep));
  } else if (Inside(bar.thumb, x, y)) {
    bar.dragging = 1;
    (vertical ? bar.dragAnchorY : bar.dragAnchorX) = static_cast<float>(along);
  } else if (along < (vertical ? bar.thumb.top : bar.thumb.left)) {
    MoveTo(bar, offset, bar.position - bar.view);
  } else if (along >= (vertical ? bar.thumb.bottom : bar.thumb.right)) {
    MoveTo(bar, offset, bar.position + bar.view);
  }
  return true;
}

void Drag(GridScrollbar& bar, double& offset, float& anchor, float pointer, bool vertical) {
  const double track =
      vertical ? bar.track.bottom - bar.track.top : bar.track.right - bar.track.left;
  const double thumb =
      vertical ? bar.thumb.bottom - bar.thumb.top : bar.thumb.right - bar.thumb.left;
  const double free = track - thumb;
  if (free > 0) {
    // Scales pointer travel to content: with a track of 200, a thumb of 20 and a furthest position
    // of 900, one pixel moves the content by 5. Only the thumb's length matters here, so its
    // rectangle may lag behind the drag.
    const double delta = (pointer - anchor) / free * static_cast<double>(MaxPosition(bar));
    if (std::fabs(delta) >= 2) MoveTo(bar, offset, bar.position + static_cast<int64_t>(delta));
  }
  // The next move is measured from here, not from where the drag began.
  anchor = pointer;
}

}  // namespace

void Scrollbar_Init(Grid* grid) {
  if (grid == nullptr) return;
  for (GridScrollbar* bar : {&grid->verticalScrollbar, &grid->horizontalScrollbar}) {
    *bar = GridScrollbar{};
    bar->visible = 1;
    bar->content = 1000;
    bar->view = 100;
  }
}

void UpdateD2DScrollbars(Grid* grid, float width, float height) {
  if (grid == nullptr) return;
  const GridLayout layout = Grid_Layout(grid, width, height);
  const float viewWidth = layout.cellsRight - layout.cellsLeft;
  const float viewHeight = layout.cellsBottom - layout.cellsTop;
  if (AsyncLoad_ViewResized(grid, viewWidth, viewHeight)) {
    // The cached texts are still right: the next frame asks for the new range at once and
    // draws what it holds meanwhile instead of blank cells.
    Debouncing_AskNow(grid);
  }
  GridScrollbar& v = grid->verticalScrollbar;
  v.content = std::llround(Grid_ContentHeight(grid));
  v.view = static_cast<int64_t>(viewHeight);
  // Clamp needs the new content and view, and Layout below needs the clamped position, so this
  // order has to stay.
  Clamp(v, grid->scrollY);
  GridScrollbar& h = grid->horizontalScrollbar;
  // The left edge of the column after the last one is the total width of the columns.
  h.content = std::llround(Grid_GetColumnLeft(grid, grid->colCount));
  h.view = static_cast<int64_t>(viewWidth);
  Clamp(h, grid->scrollX);
  Layout(grid, width, height);
}

// Works from the window size alone and must agree with the geometry in Layout. A hidden bar does
// not claim its strip, but the corner between the bars is claimed either way.
bool Scrollbar_InStrips(const Grid* grid, float x, float y, float width, float height) {
  if (grid == nullptr) return false;
  const double s = grid->scrollBarWidth;
  const double panel = grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0.0;
  const double top = grid->inputBarHeight + grid->headerHeight;
  const double bottom = height - s - panel;  // the horizontal bar's top
  const bool rightStrip = x >= width - s && x < width;
  const bool bottomStrip = y >= bottom && y < bottom + s;
  if (rightStrip && bottomStrip) return true;
  return (grid->verticalScrollbar.visible != 0 && rightStrip && y >= top && y < bottom) ||
         (grid->horizontalScrollbar.visible != 0 && bottomStrip && x >= 0 && x < width - s);
}

bool HandleD2DScrollbarMouse(Grid* grid, float x, float y, bool pressed, float width,
                             float height) {
  if (grid == nullptr || !pressed) return false;
  const double s = grid->scrollBarWidth;
  const double panel = grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0.0;
  const double y0 = grid->inputBarHeight + grid->headerHeight;
  const double bottom = height - s - panel;
  // Laid out again so that the hit tests in Press match the size passed in and the current
  // position.
  Layout(grid, width, height);
  if (x >= width - s && x < width && y >= y0 && y < bottom) {
    GridScrollbar& v = grid->verticalScrollbar;
    if (v.visible == 0) return false;
    return Press(v, grid->scrollY, y, kScrollArrowStepRows, true, x, y);
  }
  // The corner square takes the press without scrolling anything.
  if (x >= width - s && x < width && y >= bottom && y < bottom + s) return true;
  // From x 0: the left arrow and the track's start lie under the row headers' column.
  if (x >= 0 && x < width - s && y >= bottom && y < bottom + s) {
    GridScrollbar& h = grid->horizontalScrollbar;
    if (h.visible == 0) return false;
    return Press(h, grid->scrollX, x, kScrollArrowStepColumns, false, x, y);
  }
  return false;
}

// During a drag the pointer may leave the strip, as only its coordinate along the bar counts.
// Without a drag this tracks the hover state, and the result says whether either thumb's highlight
// changed.
bool Scrollbar_OnDrag(Grid* grid, float x, float y) {
  if (grid == nullptr) return false;
  GridScrollbar& v = grid->verticalScrollbar;
  GridScrollbar& h = grid->horizontalScrollbar;
  if (v.dragging != 0) {
    Drag(v, grid->scrollY, v.dragAnchorY, y, true);
    return true;
  }
  if (h.dragging != 0) {
    Drag(h, grid->scrollX, h.dragAnchorX, x, false);
    return true;
  }
  bool changed = false;
  for (GridScrollbar* bar : {&v, &h}) {
    const int hover = bar->visible != 0 && Inside(bar->thumb, x, y) ? 1 : 0;
    // Both bars are updated even when the first has changed, because the pointer can leave one
    // thumb and enter the other in a single move.
    changed = changed || hover != bar->hover;
    bar->hover = hover;
  }
  return changed;
}

bool Scrollbar_EndDrag(Grid* grid) {
  if (grid == nullptr) return false;
  GridScrollbar& v = grid->verticalScrollbar;
  GridScrollbar& h = grid->horizontalScrollbar;
  const bool active =
      v.dragging != 0 || h.dragging != 0 || v.arrowPressed != 0 || h.arrowPressed != 0;
  // The flags are cleared after active has been read from them. Held arrows count too, so their
  // release also asks for the rows at the new position.
  v.dragging = h.dragging = v.arrowPressed = h.arrowPressed = 0;
  if (active && grid->spreadsheet != nullptr) Debouncing_AskNow(grid);
  return active;
}

// Stores the value unclamped; the next UpdateD2DScrollbars pulls it back if it lies beyond the
// end.
void Grid_SetScrollPosition(Grid* grid, bool vertical, double value) {
  if (grid == nullptr) return;
  GridScrollbar& bar = vertical ? grid->verticalScrollbar : grid->horizontalScrollbar;
  (vertical ? grid->scrollY : grid->scrollX) = value;
  bar.position = static_cast<int64_t>(value);
}

// A held arrow does not count as dragging.
bool Scrollbar_Dragging(const Grid* grid) {
  return grid->verticalScrollbar.dragging != 0 || grid->horizontalScrollbar.dragging != 0;
}

// The rectangles are those of the last layout, so a move made since then shows only after the next
// one.
ScrollbarShape Scrollbar_Shape(const Grid* grid, bool vertical) {
  const GridScrollbar& bar = vertical ? grid->verticalScrollbar : grid->horizontalScrollbar;
  return {bar.visible, bar.track, bar.thumb, bar.firstArrow, bar.secondArrow};
}
