#pragma once
// The grid's Direct2D brushes and DirectWrite text formats, and what changes them (zoom, text
// scaling, DPI). Interface thread only.
#include <array>

#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

// A panel's objects: its field's and its buttons' text formats, and a brush on the target.
struct PanelDevice {
  ComPtr<IDWriteTextFormat> field, button;
  ComPtr<ID2D1SolidColorBrush> brush;
};

// The COM objects of one grid, which its record (built natively) cannot hold: made and dropped
// by the window parts, freed with the grid through its releaseDeviceResources hook.
struct GridDevice {
  std::array<ComPtr<ID2D1SolidColorBrush>, kBrushCount> brushes;  // on the table's target
  std::array<ComPtr<IDWriteTextFormat>, kFormatCount> formats;
  ComPtr<IDWriteFactory> writeFactory;
  ComPtr<IDWriteTextFormat> editorFormat;  // the in-cell editor's
  ComPtr<IDWriteTextFormat> menuFormat;    // the context menu's, while it is open
  PanelDevice search, replace, formula;
};

// The grid's device record, made on first use; null only when memory runs out.
GridDevice* Grid_Device(const Grid* grid);
inline ID2D1SolidColorBrush* Grid_Brush(const Grid* grid, GridBrush which) {
  const GridDevice* device = grid != nullptr ? grid->device : nullptr;
  return device != nullptr ? device->brushes[which].Get() : nullptr;
}
inline IDWriteTextFormat* Grid_Format(const Grid* grid, GridFormat which) {
  const GridDevice* device = grid != nullptr ? grid->device : nullptr;
  return device != nullptr ? device->formats[which].Get() : nullptr;
}
// The grid's DirectWrite factory; null before its resources were made.
inline IDWriteFactory* Grid_WriteFactory(const Grid* grid) {
  const GridDevice* device = grid != nullptr ? grid->device : nullptr;
  return device != nullptr ? device->writeFactory.Get() : nullptr;
}

// Creates the 11 brushes on the render target and the 5 text formats (releasing what the grid
// already holds first); keeps the factory. False when a brush cannot be made.
bool Grid_CreateDeviceResources(Grid* grid, ID2D1RenderTarget* renderTarget,
                                IDWriteFactory* writeFactory);
// Whether the brushes exist (they go with the render target).
bool Grid_HasDeviceResources(const Grid* grid);
// Releases brushes, formats, kept layouts and the search panel's objects.
void Grid_ReleaseDeviceResources(Grid* grid);
// Rebuilds all five formats at the current scales and the main window's DPI.
void Grid_UpdateFonts(Grid* grid);
void Grid_SetZoom(Grid* grid, float zoom);
void Grid_ZoomIn(Grid* grid);
void Grid_ZoomOut(Grid* grid);
void Grid_InvalidateWindow(Grid* grid);

D2D1_COLOR_F ToD2D(Color4 color);
