#pragma once
// Draws one frame of a grid into any Direct2D render target: a window's DC render target or a
// WIC bitmap in the render tests. Reads cell texts only from the viewport cache. Interface
// thread only; the caller brackets it with BeginDraw and EndDraw.
#include <functional>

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

// What the frames drawn since the last call cost in texts, for the test log: texts laid out,
// texts drawn into the atlas and the atlas frames they took, texts copied from it, texts drawn in
// place, and the milliseconds spent laying out and drawing into the atlas.
struct GridTextStats {
  int layouts = 0, atlasDraws = 0, atlasFrames = 0, copies = 0, inPlace = 0;
  int lines = 0, lineBatches = 0;  // cell lines and the draws they took
  double layoutMs = 0, atlasMs = 0;
};
GridTextStats GridRender_TakeTextStats();

// For tests: every text drawn in place and every cell line drawn alone, as the frames that the
// atlas and the line batches stand for.
void GridRender_SetDrawEachAlone(bool alone);

// Draws into the atlas the texts of the cached rows just outside the view (below it, then above
// it), placed as a scroll by whole rows would show them, so that the scroll copies them: at most
// `most` new texts, stopping before the next one when inputWaiting says so. For idle time
// between frames; pixels are the same with or without it.
struct GridPrefetch {
  int drawn = 0;      // texts drawn into the atlas
  bool more = false;  // stopped with texts left
};
GridPrefetch GridRender_PrefetchTexts(Grid* grid, float width, float height, int most,
                                      const std::function<bool()>& inputWaiting);

// Frees the text layouts and drawn texts kept between frames (with the device resources, and when
// the fonts or the zoom change).
void GridTextCache_Free(Grid* grid);
// The same for the fonts or the zoom: the kept layouts and places go, the atlas stays.
void GridTextCache_Forget(Grid* grid);
