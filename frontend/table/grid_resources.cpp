#include "frontend/table/grid_resources.h"

#include "frontend/table/grid_render.h"

#include "frontend/common/dwrite_helpers.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/search_panel_view.h"

namespace {

const Color4 kBrushColors[kBrushCount] = {
    {0.8f, 0.8f, 0.8f, 1.0f},     // grid lines
    {0.9f, 0.9f, 0.9f, 1.0f},     // header background
    {0.2f, 0.5f, 0.9f, 0.3f},     // selection
    {0.6f, 0.7f, 0.9f, 0.1f},     // hover
    {0.0f, 0.0f, 0.0f, 1.0f},     // text
    {1.0f, 1.0f, 0.8f, 0.5f},     // row highlight
    {0.95f, 0.95f, 0.95f, 1.0f},  // input bar
    {1.0f, 1.0f, 1.0f, 1.0f},     // scratch A
    {0.0f, 0.0f, 0.0f, 1.0f},     // scratch B
    {1.0f, 0.85f, 0.6f, 0.4f},    // formula tint
    {1.0f, 1.0f, 1.0f, 1.0f},     // background
};

struct FormatSpec {
  DWRITE_FONT_WEIGHT weight;
  float multiplier;
  float extra;  // DIP added before the font scale
  bool header;  // scaled by headerFontScale, else cellFontScale
  bool centred;
};

const FormatSpec kFormats[kFormatCount] = {
    {DWRITE_FONT_WEIGHT_NORMAL, 1.25f, 0, false, false},     // cell
    {DWRITE_FONT_WEIGHT_BOLD, 1.0f, 0, true, true},          // header bold
    {DWRITE_FONT_WEIGHT_MEDIUM, 1.0f, 0, true, true},        // row number
    {DWRITE_FONT_WEIGHT_SEMI_BOLD, 1.0f, 1.0f, true, true},  // column letters
    {DWRITE_FONT_WEIGHT_NORMAL, 1.25f, 0, false, false},     // input bar
};

unsigned MainWindowDpi(const Grid* grid) {
  HWND window = static_cast<HWND>(grid->hwndForInvalidate);
  HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
  const UINT dpi = root != nullptr ? GetDpiForWindow(root) : 0;
  return dpi != 0 ? dpi : 96;
}

void MakeFormat(Grid* grid, size_t which) {
  SafeRelease(grid->formats[which]);
  const FormatSpec& spec = kFormats[which];
  const float scale = spec.header ? grid->headerFontScale : grid->cellFontScale;
  const float size =
      (FontSize_GetScaled(MainWindowDpi(grid), spec.multiplier) + spec.extra) * scale;
  IDWriteTextFormat* format = nullptr;
  if (FAILED(DWrite_CreateTextFormat(grid->writeFactory, L"PT Mono", nullptr, spec.weight,
                                     DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                     L"", &format))) {
    return;  // drawing skips the texts that need it
  }
  DWrite_SetTextAlignment(
      format, spec.centred ? DWRITE_TEXT_ALIGNMENT_CENTER : DWRITE_TEXT_ALIGNMENT_LEADING);
  DWrite_SetParagraphAlignment(
      format, spec.centred ? DWRITE_PARAGRAPH_ALIGNMENT_CENTER : DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  DWrite_SetWordWrapping(format, DWRITE_WORD_WRAPPING_NO_WRAP);
  grid->formats[which] = format;
}

}  // namespace

D2D1_COLOR_F ToD2D(Color4 color) {
  return D2D1::ColorF(color.r, color.g, color.b, color.a);
}

bool Grid_CreateDeviceResources(Grid* grid, ID2D1RenderTarget* renderTarget,
                                IDWriteFactory* writeFactory) {
  if (grid == nullptr || renderTarget == nullptr) return false;
  Grid_ReleaseDeviceResources(grid);
  grid->writeFactory = writeFactory;
  grid->releaseDeviceResources = Grid_ReleaseDeviceResources;
  for (size_t b = 0; b < kBrushCount; ++b) {
    if (FAILED(renderTarget->CreateSolidColorBrush(ToD2D(kBrushColors[b]), &grid->brushes[b]))) {
      Grid_ReleaseDeviceResources(grid);
      return false;
    }
  }
  for (size_t f = 0; f < kFormatCount; ++f) MakeFormat(grid, f);
  return true;
}

void Grid_ReleaseDeviceResources(Grid* grid) {
  if (grid == nullptr) return;
  for (ID2D1SolidColorBrush*& brush : grid->brushes) SafeRelease(brush);
  for (IDWriteTextFormat*& format : grid->formats) SafeRelease(format);
  GridTextCache_Free(grid);
  SearchBoxView_Release(grid);  // its brush belongs to the render target; the panel remakes both
}

void Grid_UpdateFonts(Grid* grid) {
  if (grid == nullptr || grid->writeFactory == nullptr) return;
  SafeRelease(grid->contextMenu.menuFormat);
  GridTextCache_Free(grid);  // its layouts use the old formats
  for (size_t f = 0; f < kFormatCount; ++f) MakeFormat(grid, f);
  // Panel formats are dropped here; the panels remake them when they are open.
  SafeRelease(grid->searchBox.searchTextFormat);
  SafeRelease(grid->searchBox.buttonTextFormat);
  SafeRelease(grid->formulaBox.textFormat);
  SafeRelease(grid->formulaBox.buttonFormat);
}

void Grid_SetZoom(Grid* grid, float zoom) {
  if (!Grid_ApplyZoom(grid, zoom) || grid->writeFactory == nullptr) return;
  MakeFormat(grid, kFormatCell);
  MakeFormat(grid, kFormatHeaderBold);
}

void Grid_ZoomIn(Grid* grid) {
  if (grid != nullptr) Grid_SetZoom(grid, grid->zoom * kZoomStep);
}

void Grid_ZoomOut(Grid* grid) {
  if (grid != nullptr) Grid_SetZoom(grid, grid->zoom / kZoomStep);
}

void Grid_InvalidateWindow(Grid* grid) {
  if (grid != nullptr && grid->hwndForInvalidate != nullptr) {
    InvalidateRect(static_cast<HWND>(grid->hwndForInvalidate), nullptr, FALSE);
  }
}
