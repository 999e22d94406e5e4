#pragma once
// Draws one frame of a grid into any Direct2D render target: a window's DC render target or a
// WIC bitmap in the render tests. Reads cell texts only from the viewport cache. Interface
// thread only; the caller brackets it with BeginDraw and EndDraw.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

// width and height: the target's size in DIP. With an engine, asks the background loader for
// rows when the cache misses visible cells or the debouncing delay has passed.
void DrawGrid(ID2D1RenderTarget* renderTarget, Grid* grid, float width, float height);

// The same as a frame drawn in parts: BeginFrame once (it asks for rows), then each part, whose
// target's transform on entry maps the client's DIP onto it, drawing only what meets `part`
// (client DIP), then EndFrame; `whole` when the parts covered the client, and texts not drawn
// may drop their kept layouts.
void DrawGrid_BeginFrame(Grid* grid, float width, float height);
void DrawGrid_Part(ID2D1RenderTarget* renderTarget, Grid* grid, float width, float height,
                   D2D1_RECT_F part);
void DrawGrid_EndFrame(Grid* grid, bool whole);

// Frees the text layouts and drawn texts kept between frames (with the device resources, and when
// the fonts or the zoom change).
void GridTextCache_Free(Grid* grid);
