#include "frontend/table/model/paint_damage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frontend/table/model/animations.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/visible_range.h"

namespace {

// A whole DIP around the outline: 2 DIP wide on the edge, and its anti-aliased pixels.
constexpr double kOutlineMargin = 3.0;
// Rectangles closer than this (extra pixels of their union) are drawn as one part: each part
// costs a target of its own.
constexpr long long kMergeSlackPixels = 65536;

GridRect Cut(const GridRect& r, const GridRect& limit) {
  return GridRect{std::max(r.left, limit.left), std::max(r.top, limit.top),
                  std::min(r.right, limit.right), std::min(r.bottom, limit.bottom)};
}

bool Empty(const GridRect& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

}  // namespace

std::vector<SelectionRect> Grid_DrawnSelection(Grid* grid) {
  std::vector<SelectionRect> rects;
  if (grid == nullptr) return rects;
  if (grid->spreadsheet != nullptr) rects = Grid_GetSelectionRects(grid);
  SelectionRect dragged;
  if (rects.empty() && MultiSelection_Rect(grid, &dragged)) rects.push_back(dragged);
  return rects;
}

bool Grid_HasOverlays(const Grid* grid) {
  return grid != nullptr &&
         (InlineEditor_IsOpen(grid) || ContextMenu_IsOpen(grid) || ParametersMenu_IsOpen(grid) ||
          SearchBox_IsOpen(grid) || ReplaceBox_IsOpen(grid) || FormulaBox_IsOpen(grid) ||
          AnimationSystem_Running(grid));
}

GridViewState Grid_ViewState(Grid* grid) {
  GridViewState s;
  if (grid == nullptr) return s;
  s.scrollX = grid->scrollX;
  s.scrollY = grid->scrollY;
  s.selection = Grid_DrawnSelection(grid);
  s.columnWidths.reserve(grid->columns.size());
  for (const GridColumn& c : grid->columns) s.columnWidths.push_back(c.width);
  s.filterTexts = grid->filterTexts;
  s.filtersVisible = grid->filtersVisible;
  s.activeFilterColumn = grid->activeFilterColumn;
  s.filterCaret = grid->filterCaret;
  s.filterSelAnchor = grid->filterSelAnchor;
  s.filterSelEnd = grid->filterSelEnd;
  s.markedRow = grid->markedRow;
  s.markedColumn = grid->markedColumn;
  s.menuRow = grid->menuRow;
  s.menuColumn = grid->menuColumn;
  int source = -1, target = -1;
  if (ColumnDrag_Columns(grid, &source, &target)) {
    s.columnDragActive = 1;
    s.columnDragSource = source;
    s.columnDragTarget = target;
  }
  s.resizing = Resize_Active(grid) ? 1 : 0;
  s.overlays = Grid_HasOverlays(grid) ? 1 : 0;
  s.rowCount = grid->rowCount;
  s.colCount = grid->colCount;
  s.logicalRows = RowMap_GetLogicalRowCount(grid);
  s.zoom = grid->zoom;
  s.headerHeight = grid->headerHeight;
  s.rowHeaderWidth = grid->rowHeaderWidth;
  s.bottomPanelVisible = grid->bottomPanelVisible;
  s.bottomPanelHeight = grid->bottomPanelHeight;
  const ScrollbarShape vertical = Scrollbar_Shape(grid, true);
  const ScrollbarShape horizontal = Scrollbar_Shape(grid, false);
  s.verticalThumb = vertical.thumb;
  s.horizontalThumb = horizontal.thumb;
  s.verticalVisible = vertical.visible;
  s.horizontalVisible = horizontal.visible;
  if (SearchBox_IsOpen(grid)) s.searchColumn = SearchBox_ColumnText(grid);
  if (FormulaBox_IsOpen(grid)) s.formulaText = FormulaBox_Text(grid);
  s.keysToGrid = Keys_GridHasThem(grid) ? 1 : 0;
  return s;
}

GridDamage Grid_Damage(const GridViewState& before, const GridViewState& after) {
  if (before == after) return GridDamage::kNone;
  // A drag of an edge changes sizes the state does not hold (row heights).
  if (before.resizing != 0 || after.resizing != 0) return GridDamage::kAll;
  GridViewState rest = before;
  rest.selection = after.selection;
  rest.scrollY = after.scrollY;
  rest.verticalThumb = after.verticalThumb;
  rest.horizontalThumb = after.horizontalThumb;
  rest.searchColumn = after.searchColumn;
  rest.formulaText = after.formulaText;
  rest.keysToGrid = after.keysToGrid;
  if (!(rest == after)) return GridDamage::kAll;
  // A scroll under an open panel is drawn whole (Grid_PlanScrollMove), the panel included.
  if (before.scrollY != after.scrollY) return GridDamage::kScroll;
  if (before.selection != after.selection || Grid_PanelFieldsChanged(before, after)) {
    const bool barsToo = !(before.verticalThumb == after.verticalThumb) ||
                         !(before.horizontalThumb == after.horizontalThumb);
    return barsToo ? GridDamage::kAll : GridDamage::kSelection;
  }
  return GridDamage::kBars;
}

bool Grid_PanelFieldsChanged(const GridViewState& before, const GridViewState& after) {
  return before.searchColumn != after.searchColumn || before.formulaText != after.formulaText ||
         before.keysToGrid != after.keysToGrid;
}

std::vector<GridRect> Grid_PanelFieldPlaces(const Grid* grid, float base) {
  std::vector<GridRect> places;
  if (grid == nullptr) return places;
  const auto add = [&places](const PanelRect& r) {
    places.push_back(
        GridRect{r.left - 1.0, r.top - 1.0, r.left + r.width + 1.0, r.top + r.height + 1.0});
  };
  if (SearchBox_IsOpen(grid)) {
    const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, base);
    add(l.field);
    add(l.columnBox);
  }
  if (FormulaBox_IsOpen(grid)) add(FormulaBox_GetLayout(grid, base).field);
  return places;
}

std::vector<GridRect> Grid_SelectionPlaces(Grid* grid, const GridViewState& state, float width,
                                           float height) {
  std::vector<GridRect> places;
  if (grid == nullptr) return places;
  const GridLayout l = Grid_Layout(grid, width, height);
  const GridRect cells{l.cellsLeft, l.cellsTop, l.cellsRight, l.cellsBottom};
  for (const SelectionRect& r : state.selection) {
    const int lowRow = RowMap_GetLogicalRow(grid, r.startRow);
    const int highRow = RowMap_GetLogicalRow(grid, std::min(r.endRow, grid->rowCount - 1));
    if (r.startCol < 0 || r.startCol >= grid->colCount || lowRow < 0 || highRow < 0) continue;
    const GridRect a = Grid_GetLogicalCellRect(grid, r.startCol, lowRow);
    const GridRect b =
        Grid_GetLogicalCellRect(grid, std::min(r.endCol, grid->colCount - 1), highRow);
    const double dx = l.cellsLeft - state.scrollX, dy = l.cellsTop - state.scrollY;
    const GridRect place =
        Cut(GridRect{a.left + dx - kOutlineMargin, a.top + dy - kOutlineMargin,
                     b.right + dx + kOutlineMargin, b.bottom + dy + kOutlineMargin},
            cells);
    if (!Empty(place)) places.push_back(place);
  }
  return places;
}

std::vector<GridRect> Grid_BarStrips(const Grid* grid, float width, float height) {
  std::vector<GridRect> strips;
  if (grid == nullptr) return strips;
  const GridLayout l = Grid_Layout(grid, width, height);
  strips.push_back(GridRect{l.cellsRight, 0, width, l.cellsBottom + grid->scrollBarWidth});
  strips.push_back(GridRect{0, l.cellsBottom, width, l.cellsBottom + grid->scrollBarWidth});
  return strips;
}

std::vector<PixelRect> PaintParts_Choose(const std::vector<PixelRect>& rects, size_t maxParts) {
  std::vector<PixelRect> parts;
  for (const PixelRect& r : rects) {
    if (!r.Empty()) parts.push_back(r);
  }
  // Join the pair whose union adds the fewest pixels while that is cheap or there are too many.
  while (parts.size() > 1) {
    size_t bestI = 0, bestJ = 0;
    long long bestExtra = std::numeric_limits<long long>::max();
    for (size_t i = 0; i < parts.size(); ++i) {
      for (size_t j = i + 1; j < parts.size(); ++j) {
        const long long extra =
            Union(parts[i], parts[j]).Area() - parts[i].Area() - parts[j].Area();
        if (extra < bestExtra) {
          bestExtra = extra;
          bestI = i;
          bestJ = j;
        }
      }
    }
    if (bestExtra > kMergeSlackPixels && parts.size() <= maxParts) break;
    parts[bestI] = Union(parts[bestI], parts[bestJ]);
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(bestJ));
  }
  return parts;
}

PixelRect PaintParts_ToPixels(const GridRect& dip, float scale) {
  const double s = scale;
  return PixelRect{
      static_cast<int>(std::floor(dip.left * s)), static_cast<int>(std::floor(dip.top * s)),
      static_cast<int>(std::ceil(dip.right * s)), static_cast<int>(std::ceil(dip.bottom * s))};
}

PixelRect PaintParts_Widen(Grid* grid, float width, float height, float scale, PixelRect part) {
  if (grid == nullptr || part.Empty() || scale <= 0) return part;
  const GridLayout l = Grid_Layout(grid, width, height);
  const double x = part.left / static_cast<double>(scale);
  const double y = part.top / static_cast<double>(scale);
  double left = x, top = y;
  // Texts start at their column's left edge or right of it (cells 2 DIP in, headers at it,
  // filter texts 4 DIP in), and the row numbers at the client's left edge.
  if (x < l.cellsLeft) {
    left = 0;
  } else if (x < l.cellsRight) {
    const int c = Grid_ColumnAt(grid, x - l.cellsLeft + grid->scrollX);
    if (c >= 0) left = std::min(left, Grid_GetColumnLeft(grid, c) - grid->scrollX + l.cellsLeft);
  }
  // Texts start at their row's top or below it; the header and filter bands' texts at the band.
  const float headerTop = grid->inputBarHeight, filterTop = headerTop + grid->headerHeight;
  if (y >= l.cellsTop && y < l.cellsBottom && RowMap_GetLogicalRowCount(grid) > 0) {
    const double gy = y - l.cellsTop + grid->scrollY;
    const int row = RowMap_RowAtOffset(grid, gy);
    const double rowTop = row >= 0 ? RowMap_RowTop(grid, row) : gy;
    if (row >= 0 && gy < rowTop + RowMap_GetRowHeight(grid, row)) {
      top = std::min(top, rowTop - grid->scrollY + l.cellsTop);
    }
  } else if (grid->filtersVisible != 0 && y >= filterTop && y < l.cellsTop) {
    top = filterTop;
  } else if (y >= headerTop && y < filterTop) {
    top = headerTop;
  }
  // A DIP more: row headers round their tops.
  if (left < x) part.left = std::max(0, static_cast<int>(std::floor((left - 1) * scale)));
  if (top < y) part.top = std::max(0, static_cast<int>(std::floor((top - 1) * scale)));
  return part;
}

ScrollMove Grid_PlanScrollMove(const Grid* grid, const GridViewState& before,
                               const GridViewState& after, float width, float height, float scale) {
  ScrollMove plan;
  if (grid == nullptr || grid->rowCount == 0 || before.overlays != 0 || after.overlays != 0 ||
      !Grid_RowsUniform(grid)) {
    return plan;
  }
  const double shift = (before.scrollY - after.scrollY) * scale;
  const double whole = std::round(shift);
  if (std::abs(shift - whole) > 1e-6 || whole == 0) return plan;
  const GridLayout l = Grid_Layout(grid, width, height);
  // The band's edges on whole pixels, so that no pixel row is half moved.
  const double bandTop = l.cellsTop * static_cast<double>(scale);
  const double bandBottom = l.cellsBottom * static_cast<double>(scale);
  if (bandTop != std::round(bandTop) || bandBottom != std::round(bandBottom)) return plan;
  plan.band =
      PixelRect{0, static_cast<int>(bandTop), static_cast<int>(std::floor(l.cellsRight * scale)),
                static_cast<int>(bandBottom)};
  const int bandHeight = plan.band.bottom - plan.band.top;
  if (plan.band.Empty() || std::abs(whole) >= bandHeight) return plan;
  plan.dy = static_cast<int>(whole);
  // A row and the pixel rows its edges' anti-aliasing reaches on either side.
  const int row =
      static_cast<int>(std::ceil(grid->rows[0].height * static_cast<double>(scale))) + 2;
  const int headersRight = static_cast<int>(std::ceil(l.cellsLeft * scale));
  // The rows that came into view and the row that was at that edge before (its number was
  // centred in the part of it left in view); at the other edge the number of the row now cut.
  plan.exposed = plan.band;
  plan.rowHeaders = PixelRect{0, plan.band.top, headersRight, plan.band.bottom};
  if (plan.dy < 0) {
    plan.exposed.top = std::max(plan.band.top, plan.band.bottom + plan.dy - row);
    plan.rowHeaders.bottom = std::min(plan.band.bottom, plan.band.top + row);
  } else {
    plan.exposed.bottom = std::min(plan.band.bottom, plan.band.top + plan.dy + row);
    plan.rowHeaders.top = std::max(plan.band.top, plan.band.bottom - row);
  }
  plan.move = true;
  return plan;
}

std::vector<PixelRect> Grid_ScrollMoveRedraws(Grid* grid, const ScrollMove& plan,
                                              const GridViewState& before,
                                              const GridViewState& after, float width, float height,
                                              float scale) {
  std::vector<PixelRect> rects{plan.exposed, plan.rowHeaders};
  if (grid == nullptr || !plan.move) return rects;
  const auto add = [&](const GridRect& r, int dy) {
    PixelRect p = PaintParts_ToPixels(r, scale);
    p.top += dy;
    p.bottom += dy;
    rects.push_back(p);
  };
  for (const GridRect& r : Grid_BarStrips(grid, width, height)) add(r, 0);
  // The old selection moved with the rows; a selection that changed is drawn at both.
  if (before.selection != after.selection) {
    for (const GridRect& r : Grid_SelectionPlaces(grid, before, width, height)) add(r, plan.dy);
    for (const GridRect& r : Grid_SelectionPlaces(grid, after, width, height)) add(r, 0);
  }
  return rects;
}

GridRect Grid_ResizeKept(Grid* grid, const GridViewState& before, float oldWidth, float oldHeight,
                         float width, float height) {
  const GridRect none{0, 0, 0, 0};
  int source = -1, target = -1;
  if (grid == nullptr || grid->rowCount == 0 || Grid_HasOverlays(grid) || before.overlays != 0 ||
      before.columnDragActive != 0 || ColumnDrag_Columns(grid, &source, &target) ||
      !Grid_RowsUniform(grid) || before.scrollX != grid->scrollX ||
      before.scrollY != grid->scrollY) {
    return none;
  }
  const GridLayout a = Grid_Layout(grid, oldWidth, oldHeight), b = Grid_Layout(grid, width, height);
  // The input bar, the cells and the lines are drawn out to the bars, the header and filter
  // bands to the client's edge (their last column cut there, which changes nothing left of the
  // bars), the row numbers down to the horizontal bar: the last row's is centred in the part
  // left above it.
  double right = std::min(a.cellsRight, b.cellsRight);
  const double rowsEnd = std::min(oldHeight, height) - grid->scrollBarWidth;
  double bottom = std::min(a.cellsBottom, b.cellsBottom);
  const double rowHeight = grid->rows[0].height;
  if (rowHeight > 0) {
    const double cutRow = std::floor((rowsEnd - a.cellsTop + grid->scrollY) / rowHeight);
    bottom = std::min(bottom, cutRow * rowHeight - grid->scrollY + a.cellsTop);
  }
  // A pixel more for the edges' anti-aliasing over their neighbours.
  right = std::floor(right) - 1;
  bottom = std::floor(bottom) - 1;
  if (right <= a.cellsLeft || bottom <= a.cellsTop) return none;
  return GridRect{0, 0, right, bottom};
}
