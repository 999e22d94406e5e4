#include "frontend/table/grid_resources.h"

#include <new>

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
  GridDevice* device = Grid_Device(grid);
  if (device == nullptr) return;
  device->formats[which].Reset();
  const FormatSpec& spec = kFormats[which];
  const float scale = spec.header ? grid->headerFontScale : grid->cellFontScale;
  const float size =
      (FontSize_GetScaled(MainWindowDpi(grid), spec.multiplier) + spec.extra) * scale;
  ComPtr<IDWriteTextFormat> format;
  if (FAILED(DWrite_CreateTextFormat(device->writeFactory.Get(), L"PT Mono", nullptr, spec.weight,
                                     DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                     L"", &format))) {
    return;  // drawing skips the texts that need it
  }
  DWrite_SetTextAlignment(
      format.Get(), spec.centred ? DWRITE_TEXT_ALIGNMENT_CENTER : DWRITE_TEXT_ALIGNMENT_LEADING);
  DWrite_SetParagraphAlignment(format.Get(), spec.centred ? DWRITE_PARAGRAPH_ALIGNMENT_CENTER
                                                          : DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  DWrite_SetWordWrapping(format.Get(), DWRITE_WORD_WRAPPING_NO_WRAP);
  device->formats[which] = format;
}

// The grid's hook: everything the window parts made for it goes with it.
void FreeDevice(Grid* grid) {
  GridTextCache_Free(grid);
  delete grid->device;
  grid->device = nullptr;
}

}  // namespace

D2D1_COLOR_F ToD2D(Color4 color) {
  return D2D1::ColorF(color.r, color.g, color.b, color.a);
}

GridDevice* Grid_Device(const Grid* grid) {
  if (grid == nullptr) return nullptr;
  auto* record = const_cast<Grid*>(grid);  // made on first use, whoever asks
  if (record->device == nullptr) {
    record->device = new (std::nothrow) GridDevice;
    record->releaseDeviceResources = FreeDevice;
  }
  return record->device;
}

bool Grid_CreateDeviceResources(Grid* grid, ID2D1RenderTarget* renderTarget,
                                IDWriteFactory* writeFactory) {
  if (grid == nullptr || renderTarget == nullptr) return false;
  Grid_ReleaseDeviceResources(grid);
  GridDevice* device = Grid_Device(grid);
  if (device == nullptr) return false;
  device->writeFactory = writeFactory;
  for (size_t b = 0; b < kBrushCount; ++b) {
    if (FAILED(renderTarget->CreateSolidColorBrush(ToD2D(kBrushColors[b]), &device->brushes[b]))) {
      Grid_ReleaseDeviceResources(grid);
      return false;
    }
  }
  for (size_t f = 0; f < kFormatCount; ++f) MakeFormat(grid, f);
  return true;
}

bool Grid_HasDeviceResources(const Grid* grid) {
  return Grid_Brush(grid, static_cast<GridBrush>(0)) != nullptr;
}

void Grid_ReleaseDeviceResources(Grid* grid) {
  if (grid == nullptr || grid->device == nullptr) return;
  for (ComPtr<ID2D1SolidColorBrush>& brush : grid->device->brushes) brush.Reset();
  for (ComPtr<IDWriteTextFormat>& format : grid->device->formats) format.Reset();
  GridTextCache_Free(grid);
  SearchBoxView_Release(grid);  // its brush belongs to the render target; the panel remakes both
}

void Grid_UpdateFonts(Grid* grid) {
  if (Grid_WriteFactory(grid) == nullptr) return;
  GridDevice* device = grid->device;
  device->menuFormat.Reset();
  GridTextCache_Forget(grid);  // its layouts use the old formats
  for (size_t f = 0; f < kFormatCount; ++f) MakeFormat(grid, f);
  // Panel formats are dropped here; the panels remake them when they are open.
  device->search.field.Reset();
  device->search.button.Reset();
  device->formula.field.Reset();
  device->formula.button.Reset();
}

void Grid_SetZoom(Grid* grid, float zoom) {
  if (!Grid_ApplyZoom(grid, zoom) || Grid_WriteFactory(grid) == nullptr) return;
  GridTextCache_Forget(grid);  // its layouts and pixels are of the old font size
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
