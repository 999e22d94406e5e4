#pragma once
// Draws one frame of a grid into any Direct2D render target: a window's DC render target or a
// WIC bitmap in the render tests. Reads cell texts only from the viewport cache. Interface
// thread only; the caller brackets it with BeginDraw and EndDraw.
#include "frontend/table/model/grid.h"
#include "frontend/window/win_headers.h"

// width and height: the target's size in DIP.
void DrawGrid(ID2D1RenderTarget* renderTarget, Grid* grid, float width, float height);

// The rows and columns a frame of this size shows (ends exclusive), from the scroll offsets.
struct VisibleRange {
  int firstRow = 0, endRow = 0, firstCol = 0, endCol = 0;
};
VisibleRange Grid_GetVisibleRange(const Grid* grid, float width, float height);
