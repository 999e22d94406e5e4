#pragma once
// What a change of the grid leaves to repaint: the drawn state before and after an input is
// compared, and the window repaints only the selection's old and new places, the scrollbar
// strips, the rows a vertical scroll brought into view, or everything. Also the parts a paint is
// split into and how each is widened so that no text starts outside it. Pure geometry in DIP of
// the table window's client area, except where pixels are named. Interface thread only.
#include <cstddef>
#include <string>
#include <vector>

#include "frontend/table/model/grid.h"
#include "frontend/table/model/selection.h"

// What the grid draws, as far as inputs change it (the cells' texts are the cache's business).
struct GridViewState {
  double scrollX = 0, scrollY = 0;
  std::vector<SelectionRect> selection;  // as drawn
  std::vector<float> columnWidths;
  std::vector<std::wstring> filterTexts;
  int filtersVisible = 0, activeFilterColumn = -1;
  int filterCaret = 0, filterSelAnchor = -1, filterSelEnd = -1;
  int markedRow = -1, markedColumn = -1, menuRow = -1, menuColumn = -1;
  int columnDragActive = 0, columnDragSource = -1, columnDragTarget = -1;
  int resizing = 0;  // a row or column edge is being dragged
  int overlays = 0;  // editor, panels, menus or the search box shown
  int rowCount = 0, colCount = 0, logicalRows = 0;
  float zoom = 1.0f, headerHeight = 0, rowHeaderWidth = 0;
  int bottomPanelVisible = 0;
  float bottomPanelHeight = 0;
  GridRect verticalThumb, horizontalThumb;
  int verticalVisible = 0, horizontalVisible = 0;
  // The docked panels' fields that follow the selection: the search panel's column box and the
  // formula field's text, and whether the panels' caret shows (a press on the grid takes it).
  std::wstring searchColumn, formulaText;
  int keysToGrid = 0;
  bool operator==(const GridViewState&) const = default;
};

// The selection's rectangles as the frame draws them: the engine's ranges, else the dragged
// rectangle while one is active.
std::vector<SelectionRect> Grid_DrawnSelection(Grid* grid);
// The in-cell editor, a panel, a menu, the search box or a cell animation is drawn over the cells.
bool Grid_HasOverlays(const Grid* grid);
GridViewState Grid_ViewState(Grid* grid);

enum class GridDamage {
  kNone,       // nothing drawn changed
  kSelection,  // only the selection (its old and new places) and the panel fields following it
  kBars,       // only the scrollbars' thumbs (a hover or a press on a bar's track)
  kScroll,     // the vertical offset (and perhaps the selection and bars) moved, nothing else
  kAll,
};
GridDamage Grid_Damage(const GridViewState& before, const GridViewState& after);

// Where a state's selection is drawn, outline and its anti-aliasing included, cut to the cells
// area; empty rectangles left out.
std::vector<GridRect> Grid_SelectionPlaces(Grid* grid, const GridViewState& state, float width,
                                           float height);
// Whether the panel fields that follow the selection changed between the states.
bool Grid_PanelFieldsChanged(const GridViewState& before, const GridViewState& after);
// Where the open docked panels draw those fields (the search panel's query field and column box,
// the formula field), with a DIP around them. base: FontSize_GetScaled(main window DPI, 1.0).
std::vector<GridRect> Grid_PanelFieldPlaces(const Grid* grid, float base);
// The two scrollbar strips (and the square between them).
std::vector<GridRect> Grid_BarStrips(const Grid* grid, float width, float height);

// A paint rectangle in device pixels.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  long long Area() const {
    return Empty() ? 0 : static_cast<long long>(right - left) * (bottom - top);
  }
  bool operator==(const PixelRect&) const = default;
};
inline constexpr size_t kMaxPaintParts = 8;
// The parts a paint draws: the rectangles as they are, or past maxParts their bounding box.
std::vector<PixelRect> PaintParts_Choose(const std::vector<PixelRect>& rects, size_t maxParts);
// Wine places a text whose origin lies outside the target one pixel off: a part is widened left
// and up to the start of every text it cuts (cells, headers, row numbers, filter texts), never
// past the client's corner.
PixelRect PaintParts_Widen(Grid* grid, float width, float height, float scale, PixelRect part);
// DIP rectangles to the device pixels that cover them.
PixelRect PaintParts_ToPixels(const GridRect& dip, float scale);

// A vertical scroll drawn by moving what is on screen: the cells and row headers band moves by
// dy pixels (positive: content goes down) and `exposed` is drawn anew. move is false when the
// whole view must be drawn instead: a shift that is not whole pixels, uneven rows, overlays over
// the cells, a horizontal change, a shift of a view or more.
struct ScrollMove {
  bool move = false;
  int dy = 0;
  PixelRect band;  // what moves: row headers and cells, between header and bars
  // The rows that came into view and the row next to them, whose number was centred in the part
  // of it left in view before the move.
  PixelRect exposed;
  // The row number at the other edge, now cut by it. A row's number further in keeps its pixels:
  // its neighbours' edges over it are the same.
  PixelRect rowHeaders;
};
ScrollMove Grid_PlanScrollMove(const Grid* grid, const GridViewState& before,
                               const GridViewState& after, float width, float height, float scale);
// What is drawn after the band was moved (device pixels): the exposed rows, the row number the
// plan names, the scrollbars, and the selection's old place (moved) and new one when it changed.
std::vector<PixelRect> Grid_ScrollMoveRedraws(Grid* grid, const ScrollMove& plan,
                                              const GridViewState& before,
                                              const GridViewState& after, float width, float height,
                                              float scale);

// What a resize from oldWidth x oldHeight leaves drawn as it was (DIP, from the client's corner):
// the headers, cells and lines left of the bars and above the first row that either size cuts.
// Empty when all must be drawn: overlays, a column being dragged, uneven rows, or offsets that the
// new size moved (call it after they are clamped to the new size, with the offsets from before).
GridRect Grid_ResizeKept(Grid* grid, const GridViewState& before, float oldWidth, float oldHeight,
                         float width, float height);
