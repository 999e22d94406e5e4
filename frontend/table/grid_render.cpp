#include "frontend/table/grid_render.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "frontend/table/grid_resources.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

constexpr float kCellPaddingX = 4.0f;

struct Frame {
  float right;      // right edge of the cells area (R)
  float bottom;     // bottom edge of the cells area (B)
  float cellsTop;   // T
  float cellsLeft;  // rowHeaderWidth
};

Frame Layout(const Grid* grid, float width, float height) {
  const float filter = grid->filtersVisible != 0 ? grid->filterRowHeight : 0.0f;
  const float panel = grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0.0f;
  return Frame{width - grid->scrollBarWidth, height - grid->scrollBarWidth - panel,
               grid->inputBarHeight + grid->headerHeight + filter, grid->rowHeaderWidth};
}

void Text(ID2D1RenderTarget* rt, const Grid* grid, GridFormat format, const std::wstring& text,
          D2D1_RECT_F rect) {
  if (text.empty() || grid->formats[format] == nullptr) return;
  rt->DrawText(text.c_str(), static_cast<UINT32>(text.size()), grid->formats[format], &rect,
               grid->brushes[kBrushText], D2D1_DRAW_TEXT_OPTIONS_CLIP,
               DWRITE_MEASURING_MODE_NATURAL);
}

void DrawHeaders(ID2D1RenderTarget* rt, Grid* grid, const Frame& f, const VisibleRange& v,
                 float width) {
  const float top = grid->inputBarHeight, bottom = top + grid->headerHeight;
  ID2D1SolidColorBrush* header = grid->brushes[kBrushHeader];
  ID2D1SolidColorBrush* lines = grid->brushes[kBrushGridLines];
  rt->FillRectangle(D2D1::RectF(0, top, width, bottom), grid->brushes[kBrushBackground]);
  rt->FillRectangle(D2D1::RectF(0, f.cellsTop, f.cellsLeft, f.bottom),
                    grid->brushes[kBrushBackground]);
  const D2D1_RECT_F corner = D2D1::RectF(0, top, f.cellsLeft, bottom);
  rt->FillRectangle(corner, header);
  rt->DrawRectangle(corner, lines, grid->dpiScale);
  for (int c = v.firstCol; c < v.endCol; ++c) {
    const GridColumn& column = grid->columns[static_cast<size_t>(c)];
    const float x = static_cast<float>(Grid_GetColumnLeft(grid, c) - grid->scrollX) + f.cellsLeft;
    const D2D1_RECT_F rect =
        D2D1::RectF(std::max(x, f.cellsLeft), top, std::min(x + column.width, f.right), bottom);
    if (column.hasColor != 0) header->SetColor(ToD2D(column.color));
    rt->FillRectangle(rect, header);
    header->SetColor(D2D1::ColorF(0.9f, 0.9f, 0.9f, 1.0f));
    rt->DrawRectangle(rect, lines, 0.5f);
    Text(rt, grid, kFormatColumnLetters, column.name,
         D2D1::RectF(x, top, x + column.width, bottom));
  }
  for (int r = v.firstRow; r < v.endRow; ++r) {
    const int physical = RowMap_GetPhysicalRow(grid, r);
    if (physical < 0 || physical >= grid->rowCount) continue;
    const GridRect cell = Grid_GetLogicalCellRect(grid, 0, r);
    const float y0 =
        std::max(f.cellsTop, std::round(static_cast<float>(cell.top - grid->scrollY) + f.cellsTop));
    const float y1 = std::min(
        f.bottom, std::round(static_cast<float>(cell.bottom - grid->scrollY) + f.cellsTop));
    const D2D1_RECT_F rect = D2D1::RectF(0, y0, f.cellsLeft, y1);
    const GridRow& row = grid->rows[static_cast<size_t>(physical)];
    rt->FillRectangle(rect, row.highlighted != 0 ? grid->brushes[kBrushRowHighlight] : header);
    rt->DrawRectangle(rect, lines, grid->dpiScale);
    Text(rt, grid, kFormatRowNumber, std::to_wstring(row.number), rect);
  }
}

void DrawCells(ID2D1RenderTarget* rt, Grid* grid, const VisibleRange& v) {
  for (int r = v.firstRow; r < v.endRow; ++r) {
    const int physical = RowMap_GetPhysicalRow(grid, r);
    if (physical < 0 || physical >= grid->rowCount) continue;
    for (int c = v.firstCol; c < v.endCol; ++c) {
      const GridRect cell = Grid_GetLogicalCellRect(grid, c, r);
      const D2D1_RECT_F rect = D2D1::RectF(static_cast<float>(cell.left - grid->scrollX),
                                           static_cast<float>(cell.top - grid->scrollY),
                                           static_cast<float>(cell.right - grid->scrollX),
                                           static_cast<float>(cell.bottom - grid->scrollY));
      rt->DrawRectangle(rect, grid->brushes[kBrushGridLines], grid->dpiScale);
      const std::wstring text = GetCellValue(grid, c, physical);
      Text(rt, grid, kFormatCell, text,
           D2D1::RectF(rect.left + kCellPaddingX, rect.top, rect.right - kCellPaddingX / 2,
                       rect.bottom));
    }
  }
}

void DrawRange(ID2D1RenderTarget* rt, Grid* grid, int lowCol, int lowRow, int highCol,
               int highRow) {
  const GridRect a = Grid_GetLogicalCellRect(grid, lowCol, lowRow);
  const GridRect b = Grid_GetLogicalCellRect(grid, highCol, highRow);
  const D2D1_RECT_F rect = D2D1::RectF(
      static_cast<float>(a.left - grid->scrollX), static_cast<float>(a.top - grid->scrollY),
      static_cast<float>(b.right - grid->scrollX), static_cast<float>(b.bottom - grid->scrollY));
  ID2D1SolidColorBrush* brush = grid->brushes[kBrushSelection];
  brush->SetColor(D2D1::ColorF(0.2f, 0.5f, 0.9f, 0.2f));
  rt->FillRectangle(rect, brush);
  brush->SetColor(D2D1::ColorF(0.2f, 0.5f, 0.9f, 1.0f));
  rt->DrawRectangle(rect, brush, 2.0f);
}

void DrawMultiSelection(ID2D1RenderTarget* rt, Grid* grid) {
  const int rowTotal =
      grid->rowMap.filterActive != 0 ? grid->rowMap.logicalRowCount : grid->rowCount;
  int32_t count = 0;
  if (grid->spreadsheet != nullptr &&
      ss_get_selection_count(grid->spreadsheet->handle, &count) == SS_OK && count > 0) {
    std::vector<SS_Range> ranges(static_cast<size_t>(count));
    int32_t got = 0;
    if (ss_get_selection_ranges(grid->spreadsheet->handle, ranges.data(), count, &got) != SS_OK) {
      return;
    }
    for (int i = 0; i < got && i < count; ++i) {
      const SS_Range& range = ranges[static_cast<size_t>(i)];
      int lowRow = std::min(range.start_row, range.end_row);
      int highRow = std::max(range.start_row, range.end_row);
      const int lowCol = std::min(range.start_col, range.end_col);
      const int highCol = std::max(range.start_col, range.end_col);
      if (grid->rowMap.filterActive != 0) {
        lowRow = RowMap_GetLogicalRow(grid, lowRow);
        highRow = RowMap_GetLogicalRow(grid, highRow);
        if (lowRow < 0 || highRow < 0) continue;
      }
      if (lowCol < 0 || lowRow < 0 || lowCol >= grid->colCount || lowRow >= rowTotal) continue;
      DrawRange(rt, grid, lowCol, lowRow, std::min(highCol, grid->colCount - 1),
                std::min(highRow, rowTotal - 1));
    }
  } else if (grid->multiSelection.isActive != 0) {
    const MultiSelection& m = grid->multiSelection;
    DrawRange(rt, grid, std::min(m.startCol, m.endCol), std::min(m.startRow, m.endRow),
              std::max(m.startCol, m.endCol), std::max(m.startRow, m.endRow));
  }
  grid->brushes[kBrushSelection]->SetColor(D2D1::ColorF(0.2f, 0.5f, 0.9f, 0.3f));
}

}  // namespace

VisibleRange Grid_GetVisibleRange(const Grid* grid, float width, float height) {
  VisibleRange v;
  if (grid == nullptr) return v;
  const Frame f = Layout(grid, width, height);
  const double cellsWidth = std::max(0.0f, f.right - f.cellsLeft);
  const double cellsHeight = std::max(0.0f, f.bottom - f.cellsTop);
  double x = 0;
  v.firstCol = grid->colCount;
  for (int c = 0; c < grid->colCount; ++c) {
    const double right = x + grid->columns[static_cast<size_t>(c)].width;
    if (right >= grid->scrollX && v.firstCol == grid->colCount) v.firstCol = c;
    if (x > grid->scrollX + cellsWidth) break;
    v.endCol = c + 1;
    x = right;
  }
  if (v.firstCol > v.endCol) v.firstCol = v.endCol;
  const int rows = grid->rowMap.filterActive != 0 ? grid->rowMap.logicalRowCount : grid->rowCount;
  double y = 0;
  v.firstRow = rows;
  for (int r = 0; r < rows; ++r) {
    const int physical = RowMap_GetPhysicalRow(grid, r);
    if (physical < 0 || physical >= grid->rowCount) continue;
    const double bottom = y + grid->rows[static_cast<size_t>(physical)].height;
    if (bottom > grid->scrollY && v.firstRow == rows) v.firstRow = r;
    if (y > grid->scrollY + cellsHeight) break;
    v.endRow = r + 1;
    y = bottom;
  }
  if (v.firstRow > v.endRow) v.firstRow = v.endRow;
  return v;
}

void DrawGrid(ID2D1RenderTarget* rt, Grid* grid, float width, float height) {
  if (rt == nullptr || grid == nullptr || grid->brushes[kBrushBackground] == nullptr) return;
  const Frame f = Layout(grid, width, height);
  const VisibleRange v = Grid_GetVisibleRange(grid, width, height);
  rt->SetTransform(D2D1::Matrix3x2F::Identity());
  rt->Clear(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f));
  rt->FillRectangle(D2D1::RectF(0, 0, f.right, grid->inputBarHeight),
                    grid->brushes[kBrushInputBar]);
  DrawHeaders(rt, grid, f, v, width);
  const float cellsWidth = std::max(0.0f, f.right - f.cellsLeft);
  const float cellsHeight = std::max(0.0f, f.bottom - f.cellsTop);
  // Cells are drawn in view space relative to the scroll offsets (which stay double).
  rt->SetTransform(D2D1::Matrix3x2F::Translation(f.cellsLeft, f.cellsTop));
  rt->PushAxisAlignedClip(D2D1::RectF(0, 0, cellsWidth, cellsHeight), D2D1_ANTIALIAS_MODE_ALIASED);
  DrawCells(rt, grid, v);
  DrawMultiSelection(rt, grid);
  rt->PopAxisAlignedClip();
  rt->SetTransform(D2D1::Matrix3x2F::Identity());
}
