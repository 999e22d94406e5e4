#pragma once
// The grid's Direct2D brushes and DirectWrite text formats, and what changes them (zoom, text
// scaling, DPI). Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

// Creates the 11 brushes on the render target and the 5 text formats (releasing what the grid
// already holds first); keeps the factory pointer. False when a brush cannot be made.
bool Grid_CreateDeviceResources(Grid* grid, ID2D1RenderTarget* renderTarget,
                                IDWriteFactory* writeFactory);
// Releases brushes and formats once and clears their fields.
void Grid_ReleaseDeviceResources(Grid* grid);
// Rebuilds all five formats at the current scales and the main window's DPI.
void Grid_UpdateFonts(Grid* grid);
void Grid_SetZoom(Grid* grid, float zoom);
void Grid_ZoomIn(Grid* grid);
void Grid_ZoomOut(Grid* grid);
void Grid_InvalidateWindow(Grid* grid);

D2D1_COLOR_F ToD2D(Color4 color);
