#include "frontend/table/grid_render.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_position.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/animation_view.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"
#include "frontend/table/search_panel_view.h"

namespace {

GridTextStats g_textStats;  // interface thread
bool g_drawEachAlone = false;

double NowMs() {
  static LARGE_INTEGER frequency{};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A solid brush made for one draw and released after it; null when it cannot be made.
struct TempBrush {
  TempBrush(ID2D1RenderTarget* rt, D2D1_COLOR_F color) {
    rt->CreateSolidColorBrush(color, &owned);
    brush = owned.Get();
  }
  ComPtr<ID2D1SolidColorBrush> owned;
  ID2D1SolidColorBrush* brush = nullptr;
};

void Fill(ID2D1RenderTarget* rt, D2D1_RECT_F rect, D2D1_COLOR_F color) {
  TempBrush b(rt, color);
  if (b.brush != nullptr) rt->FillRectangle(rect, b.brush);
}

void Text(ID2D1RenderTarget* rt, const Grid* grid, GridFormat format, const wchar_t* text,
          size_t length, D2D1_RECT_F rect) {
  if (length == 0 || Grid_Format(grid, format) == nullptr) return;
  // The clip option alone is ignored under Wine, where a long text ran over its neighbours.
  rt->PushAxisAlignedClip(rect, D2D1_ANTIALIAS_MODE_ALIASED);
  rt->DrawText(text, static_cast<UINT32>(length), Grid_Format(grid, format), &rect,
               Grid_Brush(grid, kBrushText), D2D1_DRAW_TEXT_OPTIONS_CLIP,
               DWRITE_MEASURING_MODE_NATURAL);
  rt->PopAxisAlignedClip();
}

void Text(ID2D1RenderTarget* rt, const Grid* grid, GridFormat format, const std::wstring& text,
          D2D1_RECT_F rect) {
  Text(rt, grid, format, text.c_str(), text.size(), rect);
}

}  // namespace

// Laying a text out is a large part of a frame under Wine's software renderer; texts that stay
// on screen keep their layouts. Entries not drawn for a few frames are dropped.
struct GridTextCache {
  struct Entry {
    ComPtr<IDWriteTextLayout> layout;
    // Where its ink can reach from the box's corner (the box when unknown): its place in the
    // atlas need be no larger.
    float inkRight = 0, inkBottom = 0;
    // Its pixels, drawn at fx, fy of a pixel in color, at ax, ay in the atlas of generation.
    uint64_t generation = 0;
    UINT32 ax = 0, ay = 0;
    float fx = 0, fy = 0;
    D2D1_COLOR_F color{};
    uint64_t frame = 0;
  };
  // Drawn texts side by side on shelves, on the target's device; emptied when full. A place plus
  // a text's fraction of a pixel must be a float that holds the fraction exactly (see MaxPlace):
  // below 2048 any multiple of 2^-13 is, so no wider; rows mostly start on whole pixels, so it
  // may be taller. A shelf fills from its left end with texts whose fraction needs a small place
  // and from its right end with the others.
  static constexpr UINT32 kAtlasWidth = 2048, kAtlasHeight = 4096;
  struct Atlas {
    ComPtr<ID2D1BitmapRenderTarget> target;
    ComPtr<ID2D1Bitmap> bitmap;
    uint64_t generation = 0;
    UINT32 x = 0, right = kAtlasWidth, y = 0, shelf = 0;
    // Every place free again: the texts placed before are kept here no longer.
    void Empty() {
      ++generation;
      x = y = shelf = 0;
      right = kAtlasWidth;
    }
  } atlas;
  // While deferring, texts wait here: those to draw into the atlas, all drawn there in one
  // atlas frame, then their copies in the order they were asked for. Each atlas frame and each
  // copy costs a round of Wine's drawing machinery, whatever its size.
  struct Draw {
    Entry* entry;
    UINT32 ax, ay;
    float fx, fy, w, h, fw, fh;
    D2D1_COLOR_F color;
  };
  struct Copy {
    Entry* entry;
    D2D1_RECT_F to, from;  // target pixels, atlas pixels
    D2D1_RECT_F rect;      // the box, for drawing in place when the atlas fails
    D2D1_MATRIX_3X2_F transform;
  };
  bool deferring = false;
  // While preparing, texts are only drawn into the atlas, for a later pass that copies them in
  // its own order.
  bool preparing = false;
  std::vector<Draw> draws;
  std::vector<Copy> copies;
  std::unordered_map<std::wstring, Entry> entries;
  uint64_t frame = 0;
};

void GridRender_SetDrawEachAlone(bool alone) {
  g_drawEachAlone = alone;
}

GridTextStats GridRender_TakeTextStats() {
  const GridTextStats taken = g_textStats;
  g_textStats = GridTextStats{};
  return taken;
}

void GridTextCache_Free(Grid* grid) {
  if (grid == nullptr || grid->textCache == nullptr) return;
  delete grid->textCache;
  grid->textCache = nullptr;
}

void GridTextCache_Forget(Grid* grid) {
  GridTextCache* cache = grid != nullptr ? grid->textCache : nullptr;
  if (cache == nullptr) return;
  cache->draws.clear();
  cache->copies.clear();
  cache->entries.clear();
  // The atlas's pixels are no one's now; making the atlas again costs a frame more.
  cache->atlas.Empty();
}

namespace {

void BeginTextFrame(Grid* grid) {
  if (grid->textCache == nullptr && Grid_WriteFactory(grid) != nullptr) {
    grid->textCache = new (std::nothrow) GridTextCache;
  }
  if (grid->textCache != nullptr) ++grid->textCache->frame;
}

// Texts stay kept for a few frames after they were last drawn, so that those a window's resize
// or a scroll hides and shows again are not laid out and drawn anew; past a count, only the
// texts of the last frame stay.
constexpr uint64_t kKeptFrames = 8;
constexpr size_t kKeptTexts = 8192;

void EndTextFrame(Grid* grid) {
  GridTextCache* cache = grid->textCache;
  if (cache == nullptr) return;
  const uint64_t age = cache->entries.size() > kKeptTexts ? 0 : kKeptFrames;
  for (auto it = cache->entries.begin(); it != cache->entries.end();) {
    if (it->second.frame + age < cache->frame) {
      it = cache->entries.erase(it);
    } else {
      ++it;
    }
  }
}

// Whether texts may be drawn from their kept pixels: where a DIP is a pixel and the transform
// only moves, so that a text at the same fraction of a pixel draws the same pixels anywhere.
bool CopiesTexts(ID2D1RenderTarget* rt, D2D1_MATRIX_3X2_F* m) {
  rt->GetTransform(m);
  float dpiX = 0, dpiY = 0;
  rt->GetDpi(&dpiX, &dpiY);
  return m->_11 == 1 && m->_22 == 1 && m->_12 == 0 && m->_21 == 0 && dpiX == 96 && dpiY == 96;
}

void DrawInPlace(ID2D1RenderTarget* rt, Grid* grid, const GridTextCache::Entry& entry,
                 D2D1_RECT_F rect) {
  rt->PushAxisAlignedClip(rect, D2D1_ANTIALIAS_MODE_ALIASED);
  rt->DrawTextLayout(D2D1::Point2F(rect.left, rect.top), entry.layout.Get(),
                     Grid_Brush(grid, kBrushText), D2D1_DRAW_TEXT_OPTIONS_CLIP);
  rt->PopAxisAlignedClip();
}

// The atlas is dropped whole: every kept place goes.
void DropAtlas(GridTextCache* cache) {
  cache->atlas.target.Reset();
  cache->atlas.bitmap.Reset();
  ++cache->atlas.generation;
}

// Draws the waiting texts into the atlas in one atlas frame, then makes the waiting copies.
// When the atlas frame fails, the waiting texts are drawn in place instead.
void FlushTexts(ID2D1RenderTarget* rt, Grid* grid) {
  GridTextCache* cache = grid->textCache;
  if (cache == nullptr || (cache->draws.empty() && cache->copies.empty())) return;
  bool drawn = true;
  if (!cache->draws.empty()) {
    const double start = NowMs();
    ID2D1BitmapRenderTarget* atlas = cache->atlas.target.Get();
    ID2D1SolidColorBrush* brush = Grid_Brush(grid, kBrushText);
    const D2D1_COLOR_F before = brush->GetColor();
    atlas->BeginDraw();
    atlas->SetTransform(D2D1::Matrix3x2F::Identity());  // places are the atlas's pixels
    for (const GridTextCache::Draw& d : cache->draws) {
      const float sx = static_cast<float>(d.ax), sy = static_cast<float>(d.ay);
      atlas->PushAxisAlignedClip(D2D1::RectF(sx, sy, sx + d.fw, sy + d.fh),
                                 D2D1_ANTIALIAS_MODE_ALIASED);
      atlas->Clear(D2D1::ColorF(0, 0, 0, 0));
      atlas->PopAxisAlignedClip();
      atlas->PushAxisAlignedClip(
          D2D1::RectF(sx + d.fx, sy + d.fy, std::min(sx + d.fx + d.w, sx + d.fw),
                      std::min(sy + d.fy + d.h, sy + d.fh)),
          D2D1_ANTIALIAS_MODE_ALIASED);
      brush->SetColor(d.color);
      atlas->DrawTextLayout(D2D1::Point2F(sx + d.fx, sy + d.fy), d.entry->layout.Get(), brush,
                            D2D1_DRAW_TEXT_OPTIONS_CLIP);
      atlas->PopAxisAlignedClip();
    }
    brush->SetColor(before);
    drawn = SUCCEEDED(atlas->EndDraw());
    g_textStats.atlasDraws += static_cast<int>(cache->draws.size());
    ++g_textStats.atlasFrames;
    g_textStats.atlasMs += NowMs() - start;
    cache->draws.clear();
    if (!drawn) DropAtlas(cache);  // remade on the next text (its device may be lost)
  }
  D2D1_MATRIX_3X2_F m{};
  rt->GetTransform(&m);
  rt->SetTransform(D2D1::Matrix3x2F::Identity());
  for (const GridTextCache::Copy& c : cache->copies) {
    if (drawn) {
      rt->DrawBitmap(cache->atlas.bitmap.Get(), c.to, 1.0f,
                     D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, c.from);
      ++g_textStats.copies;
    } else {
      rt->SetTransform(c.transform);
      DrawInPlace(rt, grid, *c.entry, c.rect);
      rt->SetTransform(D2D1::Matrix3x2F::Identity());
      ++g_textStats.inPlace;
    }
  }
  rt->SetTransform(m);
  cache->copies.clear();
}

// The largest whole place p for which p + fraction is a float that holds the fraction exactly:
// a fraction whose last bit is 2^-q needs p + fraction below 2^(24 - q).
UINT32 MaxPlace(float fraction) {
  int q = 0;
  for (float f = fraction; f != std::floor(f) && q < 24; f *= 2) ++q;
  return q >= 24 ? 0 : (UINT32{1} << (24 - q)) - 1;
}

// Opens the next shelf of the atlas.
void NextShelf(GridTextCache::Atlas& atlas) {
  atlas.y += atlas.shelf;
  atlas.x = atlas.shelf = 0;
  atlas.right = GridTextCache::kAtlasWidth;
}

// A place of w x h pixels in the atlas, at most maxX, maxY, opened on rt's device when there is
// none; false when it cannot be made or the text is larger than the atlas. A full atlas is
// emptied, after the texts waiting for it are drawn.
bool AtlasPlace(ID2D1RenderTarget* rt, Grid* grid, UINT32 w, UINT32 h, UINT32 maxX, UINT32 maxY,
                UINT32* x, UINT32* y) {
  GridTextCache* cache = grid->textCache;
  GridTextCache::Atlas& atlas = cache->atlas;
  constexpr UINT32 width = GridTextCache::kAtlasWidth, height = GridTextCache::kAtlasHeight;
  if (w > width || h > height) return false;
  if (atlas.target == nullptr) {
    if (FAILED(rt->CreateCompatibleRenderTarget(
            D2D1::SizeF(width, height), D2D1::SizeU(width, height),
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
            D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, &atlas.target)) ||
        FAILED(atlas.target->GetBitmap(&atlas.bitmap))) {
      atlas.target.Reset();
      return false;
    }
    atlas.target->SetTextAntialiasMode(rt->GetTextAntialiasMode());
    atlas.Empty();
  }
  const bool fromLeft = maxX < width - w;
  const auto fits = [&] { return atlas.x + w <= atlas.right && (!fromLeft || atlas.x <= maxX); };
  if (!fits()) NextShelf(atlas);
  if (atlas.y + h > height) {
    // Full: copies already asked for must be made first.
    FlushTexts(rt, grid);
    if (atlas.target == nullptr) return false;
    rt->Flush();
    atlas.Empty();
  }
  if (atlas.y > maxY) return false;
  if (fromLeft) {
    *x = atlas.x;
    atlas.x += w;
  } else {
    atlas.right -= w;
    *x = atlas.right;
  }
  *y = atlas.y;
  atlas.shelf = std::max(atlas.shelf, h);
  return true;
}

// A kept text's pixels: drawn once into the atlas at the same fraction of a pixel, then copied to
// whole pixels, which under Wine's software renderer costs a fraction of drawing the text.
bool DrawKeptPixels(ID2D1RenderTarget* rt, Grid* grid, GridTextCache::Entry& entry,
                    D2D1_RECT_F rect) {
  D2D1_MATRIX_3X2_F m{};
  if (!CopiesTexts(rt, &m)) return false;
  GridTextCache* cache = grid->textCache;
  ID2D1SolidColorBrush* brush = Grid_Brush(grid, kBrushText);
  const D2D1_COLOR_F color = brush->GetColor();
  const float x = rect.left + m._31, y = rect.top + m._32;
  const float px = std::floor(x), py = std::floor(y);
  const float fx = x - px, fy = y - py;
  // Wine places glyphs from float sums: a place in the atlas plus the fraction must hold the
  // fraction exactly to draw the same pixels (past it a glyph landed a pixel off). Below 2048
  // that is any multiple of 2^-13; a finer fraction (a text right of a width of 99.99999) needs a
  // place no further than its own on the target, whose float held it.
  const UINT32 maxX = MaxPlace(fx), maxY = MaxPlace(fy);
  const float w = rect.right - rect.left, h = rect.bottom - rect.top;
  const float fw = std::ceil(fx + std::min(w, entry.inkRight)),
              fh = std::ceil(fy + std::min(h, entry.inkBottom));
  const auto bw = static_cast<UINT32>(fw), bh = static_cast<UINT32>(fh);
  if (entry.generation != cache->atlas.generation || cache->atlas.target == nullptr ||
      entry.fx != fx || entry.fy != fy || entry.color.r != color.r || entry.color.g != color.g ||
      entry.color.b != color.b || entry.color.a != color.a) {
    entry.generation = 0;
    UINT32 ax = 0, ay = 0;
    if (!AtlasPlace(rt, grid, bw, bh, maxX, maxY, &ax, &ay)) return false;
    cache->draws.push_back(GridTextCache::Draw{&entry, ax, ay, fx, fy, w, h, fw, fh, color});
    entry.generation = cache->atlas.generation;
    entry.ax = ax;
    entry.ay = ay;
    entry.fx = fx;
    entry.fy = fy;
    entry.color = color;
  }
  if (cache->preparing) return true;
  const float sx = static_cast<float>(entry.ax), sy = static_cast<float>(entry.ay);
  cache->copies.push_back(GridTextCache::Copy{&entry, D2D1::RectF(px, py, px + fw, py + fh),
                                              D2D1::RectF(sx, sy, sx + fw, sy + fh), rect, m});
  if (!cache->deferring) FlushTexts(rt, grid);
  return true;
}

// The same as Text, drawn from a kept layout when there is one.
void CachedText(ID2D1RenderTarget* rt, Grid* grid, GridFormat format, const wchar_t* text,
                size_t length, D2D1_RECT_F rect) {
  const float w = rect.right - rect.left, h = rect.bottom - rect.top;
  GridTextCache* cache = grid->textCache;
  if (length == 0 || Grid_Format(grid, format) == nullptr || w <= 0 || h <= 0) return;
  if (cache == nullptr) return Text(rt, grid, format, text, length, rect);
  std::wstring key(text, length);
  key.push_back(L'\x1f');
  key += std::to_wstring(static_cast<int>(format)) + L':' + std::to_wstring(std::lround(w * 64)) +
         L':' + std::to_wstring(std::lround(h * 64));
  GridTextCache::Entry& entry = cache->entries[key];
  if (entry.layout == nullptr) {
    const double start = NowMs();
    if (FAILED(Grid_WriteFactory(grid)->CreateTextLayout(
            text, static_cast<UINT32>(length), Grid_Format(grid, format), w, h, &entry.layout))) {
      cache->entries.erase(key);
      return Text(rt, grid, format, text, length, rect);
    }
    // Ink past the overhangs is not expected; two pixels more are kept all the same.
    DWRITE_OVERHANG_METRICS ink{};
    entry.inkRight = w;
    entry.inkBottom = h;
    if (SUCCEEDED(entry.layout->GetOverhangMetrics(&ink))) {
      entry.inkRight = std::max(0.0f, w + ink.right + 2);
      entry.inkBottom = std::max(0.0f, h + ink.bottom + 2);
    }
    ++g_textStats.layouts;
    g_textStats.layoutMs += NowMs() - start;
  }
  entry.frame = cache->frame;
  if (!g_drawEachAlone && DrawKeptPixels(rt, grid, entry, rect)) return;
  if (cache->preparing) return;
  // Texts waiting for the atlas are drawn first, as they were asked for first.
  FlushTexts(rt, grid);
  ++g_textStats.inPlace;
  DrawInPlace(rt, grid, entry, rect);
}

void CachedText(ID2D1RenderTarget* rt, Grid* grid, GridFormat format, const std::wstring& text,
                D2D1_RECT_F rect) {
  CachedText(rt, grid, format, text.c_str(), text.size(), rect);
}

// The part of the window a frame's target covers, in DIP; drawing that misses it is skipped.
struct Part {
  float left, top, right, bottom;
  // Spans that touch the part (a DIP of slack for anti-aliased edges).
  bool MeetsX(float a, float b) const { return b >= left - 1 && a <= right + 1; }
  bool MeetsY(float a, float b) const { return b >= top - 1 && a <= bottom + 1; }
  bool Meets(D2D1_RECT_F r) const { return MeetsX(r.left, r.right) && MeetsY(r.top, r.bottom); }
};

int RowHeight(const Grid* grid, int physicalRow) {
  return grid->rows[static_cast<size_t>(physicalRow)].height;
}

// The top of a logical row in grid space.
double LogicalRowTop(const Grid* grid, int logicalRow) {
  if (!RowMap_Active(grid)) return Grid_GetRowTop(grid, logicalRow);
  if (Grid_RowsUniform(grid)) return static_cast<double>(logicalRow) * RowHeight(grid, 0);
  return Grid_GetLogicalCellRect(grid, 0, logicalRow).top;
}

// The rows and columns one frame shows: the same arithmetic as the hit test and the loader.
struct FrameRows {
  CellRange range;
  double firstTop = 0;   // grid space
  double firstLeft = 0;  // grid space
};

FrameRows VisibleCells(Grid* grid, const GridLayout& layout) {
  FrameRows f;
  f.range = CalculateVisibleRangeNoPadding(grid, layout.CellsWidth(), layout.CellsHeight());
  if (f.range.endRow > f.range.startRow) f.firstTop = LogicalRowTop(grid, f.range.startRow);
  f.firstLeft = Grid_GetColumnLeft(grid, f.range.startCol);
  return f;
}

void Grip(ID2D1RenderTarget* rt, Grid* grid, D2D1_RECT_F band, D2D1_POINT_2F a, D2D1_POINT_2F b) {
  ID2D1SolidColorBrush* scratch = Grid_Brush(grid, kBrushScratchB);
  if (scratch == nullptr) return;
  scratch->SetColor(Rgba(0.5f, 0.5f, 0.5f, 0.1f));
  rt->FillRectangle(band, scratch);
  scratch->SetColor(Rgba(0.4f, 0.4f, 0.4f, 0.5f));
  rt->DrawLine(a, b, scratch, 1.5f);
}

// While a column header is dragged: the source header tinted and outlined, a bar at the drop
// column's left edge.
void DrawColumnDrag(ID2D1RenderTarget* rt, Grid* grid, const GridLayout& l) {
  int source = -1, target = -1;
  if (!ColumnDrag_Columns(grid, &source, &target)) return;
  const float top = grid->inputBarHeight, bottom = top + grid->headerHeight;
  const auto left = [&](int c) {
    return static_cast<float>(Grid_GetColumnLeft(grid, c) - grid->scrollX) + l.cellsLeft;
  };
  if (source >= 0 && source < grid->colCount) {
    const float x = left(source);
    const D2D1_RECT_F rect =
        D2D1::RectF(x, top, x + grid->columns[static_cast<size_t>(source)].width, bottom);
    TempBrush b(rt, Rgba(0.2f, 0.5f, 0.9f, 0.2f));
    if (b.brush != nullptr) {
      rt->FillRectangle(rect, b.brush);
      b.brush->SetColor(Rgba(0.2f, 0.5f, 0.9f, 0.6f));
      rt->DrawRectangle(rect, b.brush, 2.0f);
    }
  }
  ID2D1SolidColorBrush* selection = Grid_Brush(grid, kBrushSelection);
  if (target >= 0 && target < grid->colCount && selection != nullptr) {
    const float x = left(target);
    selection->SetColor(Rgba(0.2f, 0.5f, 0.9f, 0.9f));
    rt->FillRectangle(D2D1::RectF(x - 2, top, x + 2, bottom), selection);
    selection->SetColor(Rgba(0.2f, 0.5f, 0.9f, 0.3f));
  }
}

// Walks the headers a part meets as DrawHeaders draws them: column(c, left, right) for each
// column header, row(p, rect, bottom) for each row header, `bottom` unrounded.
template <class Column, class Row>
void ForEachHeader(const Grid* grid, const GridLayout& l, const FrameRows& v, float width,
                   float height, const Part& part, Column&& column, Row&& row) {
  const float top = grid->inputBarHeight, bottom = top + grid->headerHeight;
  float x = static_cast<float>(v.firstLeft - grid->scrollX) + l.cellsLeft;
  const bool headerBand = part.MeetsY(top, bottom);
  for (int c = v.range.startCol; headerBand && c < grid->colCount && x < width; ++c) {
    const float right = x + grid->columns[static_cast<size_t>(c)].width;
    if (right > l.cellsLeft && part.MeetsX(x - 4, right + 4)) column(c, x, right);
    x = right;
  }
  double y = v.firstTop;
  const float rowsBottom = height - grid->scrollBarWidth;
  const bool rowHeaders = part.MeetsX(0, l.cellsLeft);
  for (int r = v.range.startRow; rowHeaders && r < v.range.endRow; ++r) {
    const int p = RowMap_GetPhysicalRow(grid, r);
    if (p < 0 || p >= grid->rowCount) continue;
    const float b = static_cast<float>(y + RowHeight(grid, p) - grid->scrollY) + l.cellsTop;
    if (part.MeetsY(static_cast<float>(y - grid->scrollY) + l.cellsTop - 4, b + 4)) {
      const float rowTop =
          std::max(l.cellsTop, std::round(static_cast<float>(y - grid->scrollY) + l.cellsTop));
      row(p, D2D1::RectF(0, rowTop, l.cellsLeft, std::min(std::round(b), rowsBottom)), b);
    }
    y += RowHeight(grid, p);
  }
}

// The header texts DrawHeaders will copy, drawn into the atlas in one atlas frame first: its
// fills, lines and copies keep their order, and each new text costs no atlas frame of its own.
void PrepareHeaderTexts(ID2D1RenderTarget* rt, Grid* grid, const GridLayout& l, const FrameRows& v,
                        float width, float height, const Part& part) {
  GridTextCache* cache = grid->textCache;
  if (cache == nullptr || g_drawEachAlone) return;
  const float top = grid->inputBarHeight, bottom = top + grid->headerHeight;
  Grid_Brush(grid, kBrushText)->SetColor(Rgba(0, 0, 0, 1));
  cache->preparing = true;
  ForEachHeader(
      grid, l, v, width, height, part,
      [&](int c, float left, float right) {
        const wchar_t* name = grid->columns[static_cast<size_t>(c)].name;
        CachedText(rt, grid, kFormatColumnLetters, name, std::wcslen(name),
                   D2D1::RectF(left, top, right, bottom));
      },
      [&](int p, const D2D1_RECT_F& rect, float) {
        CachedText(rt, grid, kFormatRowNumber,
                   std::to_wstring(grid->rows[static_cast<size_t>(p)].number), rect);
      });
  cache->preparing = false;
  FlushTexts(rt, grid);
}

void DrawHeaders(ID2D1RenderTarget* rt, Grid* grid, const GridLayout& l, const FrameRows& v,
                 float width, float height, const Part& part) {
  const float top = grid->inputBarHeight, bottom = top + grid->headerHeight;
  ID2D1SolidColorBrush* header = Grid_Brush(grid, kBrushHeader);
  ID2D1SolidColorBrush* lines = Grid_Brush(grid, kBrushGridLines);
  const D2D1_COLOR_F headerGrey = Rgba(0.9f, 0.9f, 0.9f, 1.0f);
  Grid_Brush(grid, kBrushText)->SetColor(Rgba(0, 0, 0, 1));
  rt->FillRectangle(D2D1::RectF(0, top, width, bottom), Grid_Brush(grid, kBrushBackground));
  rt->FillRectangle(D2D1::RectF(0, l.cellsTop, l.cellsLeft, height - grid->scrollBarWidth),
                    Grid_Brush(grid, kBrushBackground));
  const D2D1_RECT_F corner = D2D1::RectF(0, top, l.cellsLeft, bottom);
  rt->FillRectangle(corner, header);
  rt->DrawRectangle(corner, lines, grid->dpiScale);
  ForEachHeader(
      grid, l, v, width, height, part,
      [&](int c, float x, float right) {
        const GridColumn& column = grid->columns[static_cast<size_t>(c)];
        const D2D1_RECT_F rect =
            D2D1::RectF(std::max(x, l.cellsLeft), top, std::min(right, width), bottom);
        const bool filtered = grid->spreadsheet != nullptr && column.filterApplied != 0;
        if (column.hasColor != 0) {
          header->SetColor(ToD2D(column.color));
        } else if (c == grid->markedColumn) {
          header->SetColor(Rgba(1.0f, 1.0f, 0.8f, 1.0f));
        } else if (c == grid->menuColumn) {
          header->SetColor(Rgba(0.729f, 0.859f, 0.941f, 1.0f));
        } else if (filtered) {
          header->SetColor(Rgba(0.85f, 0.92f, 0.98f, 1.0f));
        }
        rt->FillRectangle(rect, header);
        header->SetColor(headerGrey);
        rt->DrawRectangle(rect, lines, 0.5f);
        CachedText(rt, grid, kFormatColumnLetters, column.name, std::wcslen(column.name),
                   D2D1::RectF(x, top, right, bottom));
        Grip(rt, grid, D2D1::RectF(right - 4, top, right + 4, bottom), D2D1::Point2F(right, top),
             D2D1::Point2F(right, bottom));
      },
      [&](int p, const D2D1_RECT_F& rect, float b) {
        const GridRow& row = grid->rows[static_cast<size_t>(p)];
        if (row.highlighted != 0) {
          rt->FillRectangle(rect, Grid_Brush(grid, kBrushRowHighlight));
        } else {
          if (p == grid->markedRow) header->SetColor(Rgba(1.0f, 1.0f, 0.8f, 1.0f));
          if (p == grid->menuRow) header->SetColor(Rgba(0.729f, 0.859f, 0.941f, 1.0f));
          rt->FillRectangle(rect, header);
          header->SetColor(headerGrey);
        }
        rt->DrawRectangle(rect, lines, grid->dpiScale);
        CachedText(rt, grid, kFormatRowNumber, std::to_wstring(row.number), rect);
        Grip(rt, grid, D2D1::RectF(0, b - 4, l.cellsLeft, b + 4), D2D1::Point2F(0, b),
             D2D1::Point2F(l.cellsLeft, b));
      });
  DrawColumnDrag(rt, grid, l);
}

// The active filter input's caret: after the width of the text up to it (at most 1023
// characters, trailing spaces not counted).
void DrawFilterCaret(ID2D1RenderTarget* rt, Grid* grid, const std::wstring& text, float left,
                     float right, float top, float bottom) {
  const float d = grid->dpiScale;
  float width = 0;
  const size_t length =
      std::min<size_t>({static_cast<size_t>(std::max(0, grid->filterCaret)), text.size(), 1023});
  IDWriteTextFormat* format = Grid_Format(grid, kFormatCell);
  if (length > 0 && format != nullptr && Grid_WriteFactory(grid) != nullptr) {
    ComPtr<IDWriteTextLayout> layout;
    if (SUCCEEDED(Grid_WriteFactory(grid)->CreateTextLayout(
            text.c_str(), static_cast<UINT32>(length), format, std::max(0.0f, right - left - 8 * d),
            bottom - top, &layout))) {
      DWRITE_TEXT_METRICS metrics{};
      if (SUCCEEDED(layout->GetMetrics(&metrics))) width = metrics.width;
    }
  }
  const float x = left + 4 * d + width;
  TempBrush b(rt, Rgba(0, 0, 0, 1));
  if (b.brush != nullptr) {
    rt->DrawLine(D2D1::Point2F(x, top + 3 * d), D2D1::Point2F(x, bottom - 3 * d), b.brush,
                 1.5f * d);
  }
}

void DrawFilterRow(ID2D1RenderTarget* rt, Grid* grid, const GridLayout& l, const FrameRows& v,
                   float width, const Part& part) {
  const float d = grid->dpiScale;
  const float top = grid->inputBarHeight + grid->headerHeight;
  const float bottom = top + grid->filterRowHeight;
  if (!part.MeetsY(top, bottom)) return;
  Fill(rt, D2D1::RectF(l.cellsLeft, top, width, bottom), Rgba(0.98f, 0.98f, 0.98f, 1.0f));
  const D2D1_RECT_F corner = D2D1::RectF(0, top, l.cellsLeft, bottom);
  rt->FillRectangle(corner, Grid_Brush(grid, kBrushHeader));
  rt->DrawRectangle(corner, Grid_Brush(grid, kBrushGridLines), d);
  TempBrush underline(rt, Rgba(0.0f, 0.2f, 0.5f, 1.0f));
  TempBrush active(rt, Rgba(0.95f, 0.97f, 1.0f, 1.0f));
  TempBrush idle(rt, Rgba(0.969f, 1.0f, 0.98f, 1.0f));
  float x = static_cast<float>(v.firstLeft - grid->scrollX) + l.cellsLeft;
  for (int c = v.range.startCol; c < grid->colCount && x < width; ++c) {
    const float right = x + grid->columns[static_cast<size_t>(c)].width;
    if (right > l.cellsLeft && part.MeetsX(x, right)) {
      const D2D1_RECT_F rect =
          D2D1::RectF(std::max(x, l.cellsLeft), top, std::min(right, width), bottom);
      ID2D1SolidColorBrush* fill = c == grid->activeFilterColumn ? active.brush : idle.brush;
      if (fill != nullptr) rt->FillRectangle(rect, fill);
      rt->DrawRectangle(rect, Grid_Brush(grid, kBrushGridLines), d * 0.5f);
      if (underline.brush != nullptr) {
        rt->DrawLine(D2D1::Point2F(rect.left, bottom - d), D2D1::Point2F(rect.right, bottom - d),
                     underline.brush, 2 * d);
      }
      if (static_cast<size_t>(c) < grid->filterTexts.size()) {
        // A long pasted pattern is laid out only as far as the input can show it.
        const std::wstring& text = grid->filterTexts[static_cast<size_t>(c)];
        const size_t shown = TextShownUnits(text, right - x);
        Text(rt, grid, kFormatCell, shown < text.size() ? text.substr(0, shown) : text,
             D2D1::RectF(x + 4 * d, top, right - 4 * d, bottom));
        if (c == grid->activeFilterColumn) {
          DrawFilterCaret(rt, grid, grid->filterTexts[static_cast<size_t>(c)], x, right, top,
                          bottom);
        }
      }
    }
    x = right;
  }
}

// Whether the cell lines may be drawn a whole row or column at a time, which under Wine costs a
// fraction of a line per cell: the same pixels when the lines are a pixel wide and every cell
// edge lies on a pixel edge, since then no line pixel is partly covered.
bool LinesOnPixelEdges(ID2D1RenderTarget* rt, const Grid* grid, const FrameRows& v) {
  D2D1_MATRIX_3X2_F m{};
  const auto whole = [](double value) { return std::floor(value) == value; };
  if (grid->dpiScale != 1.0f || !CopiesTexts(rt, &m) || !whole(m._31) || !whole(m._32) ||
      !whole(static_cast<float>(v.firstLeft - grid->scrollX)) ||
      !whole(static_cast<float>(v.firstTop - grid->scrollY))) {
    return false;
  }
  for (int c = v.range.startCol; c < v.range.endCol; ++c) {
    if (!whole(grid->columns[static_cast<size_t>(c)].width)) return false;
  }
  return true;  // row heights are whole
}

// Lines of one brush and width drawn as the open figures of one path, in the order they were
// added: under Wine each DrawLine is a path and a draw of its own, which a frame of cells paid
// a thousand times. Each figure is outlined alone and drawn in order, so the pixels are those of
// the lines drawn one by one.
class LineBatch {
 public:
  LineBatch(ID2D1RenderTarget* rt, ID2D1Brush* brush, float width)
      : rt_(rt), brush_(brush), width_(width) {}
  ~LineBatch() { Flush(); }
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;
  void Add(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    if (g_drawEachAlone) {
      rt_->DrawLine(a, b, brush_, width_);
    } else {
      points_.insert(points_.end(), {a, b});
    }
  }
  void Flush() {
    if (points_.empty() || brush_ == nullptr) return;
    ++g_textStats.lineBatches;
    g_textStats.lines += static_cast<int>(points_.size() / 2);
    ComPtr<ID2D1Factory> factory;
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    rt_->GetFactory(&factory);
    bool drawn = false;
    if (factory != nullptr && SUCCEEDED(factory->CreatePathGeometry(&path)) &&
        SUCCEEDED(path->Open(&sink))) {
      for (size_t i = 0; i + 1 < points_.size(); i += 2) {
        sink->BeginFigure(points_[i], D2D1_FIGURE_BEGIN_HOLLOW);
        sink->AddLine(points_[i + 1]);
        sink->EndFigure(D2D1_FIGURE_END_OPEN);
      }
      if (SUCCEEDED(sink->Close())) {
        rt_->DrawGeometry(path.Get(), brush_, width_);
        drawn = true;
      }
    }
    for (size_t i = 0; !drawn && i + 1 < points_.size(); i += 2) {
      rt_->DrawLine(points_[i], points_[i + 1], brush_, width_);
    }
    points_.clear();
  }

 private:
  ID2D1RenderTarget* rt_;
  ID2D1Brush* brush_;
  float width_;
  std::vector<D2D1_POINT_2F> points_;
};

// In view space: the cells area's top-left corner is (0, 0), and so is `part`'s.
void DrawCells(ID2D1RenderTarget* rt, Grid* grid, const FrameRows& v, const Part& part) {
  ID2D1SolidColorBrush* lines = Grid_Brush(grid, kBrushGridLines);
  ID2D1SolidColorBrush* marked = Grid_Brush(grid, kBrushScratchA);
  if (marked != nullptr) marked->SetColor(Rgba(1.0f, 1.0f, 0.8f, 0.5f));
  const bool cached = grid->spreadsheet != nullptr;
  // Cells holding formulas are tinted while the formula panel is open; asked before the cache
  // lock is taken, so no engine call waits under it.
  std::vector<char> formulas;
  const int visibleCols = v.range.endCol - v.range.startCol;
  ID2D1SolidColorBrush* tint = Grid_Brush(grid, kBrushFormulaTint);
  if (cached && FormulaBox_IsOpen(grid) && tint != nullptr && visibleCols > 0 &&
      v.range.endRow > v.range.startRow) {
    formulas.assign(
        static_cast<size_t>(v.range.endRow - v.range.startRow) * static_cast<size_t>(visibleCols),
        0);
    for (int r = v.range.startRow; r < v.range.endRow; ++r) {
      const int p = RowMap_GetPhysicalRow(grid, r);
      if (p < 0 || p >= grid->rowCount) continue;
      for (int c = v.range.startCol; c < v.range.endCol; ++c) {
        int has = 0;
        if (SpreadsheetWrapper_HasCellFormula(grid->spreadsheet, c, p, &has) != 0 && has != 0) {
          formulas[static_cast<size_t>(r - v.range.startRow) * static_cast<size_t>(visibleCols) +
                   static_cast<size_t>(c - v.range.startCol)] = 1;
        }
      }
    }
  }
  // Texts are borrowed from the cache, which the loader swaps only under this lock.
  std::unique_lock<std::mutex> hold(AsyncLoad_Lock(grid), std::defer_lock);
  if (cached) hold.lock();
  // Texts of an older generation are drawn as they are until the rows are read again.
  if (cached && ViewportCache_Generation(grid) != Engine_Generation(grid->spreadsheet)) {
    grid->drewWithoutText = 1;
  }
  // Drawn after the cells when they can be drawn whole, from the drawn cells' edges.
  const bool wholeLines = LinesOnPixelEdges(rt, grid, v);
  // The texts of cells are drawn into the atlas together; a text stays inside its cell's box,
  // where nothing else of the cells' is drawn, so its copy may come after its neighbours' lines.
  if (grid->textCache != nullptr) grid->textCache->deferring = true;
  std::vector<float> rights, bottoms;
  float linesLeft = 0, linesTop = 0;
  LineBatch cellLines(rt, lines, grid->dpiScale);
  double y = v.firstTop - grid->scrollY;
  for (int r = v.range.startRow; r < v.range.endRow; ++r) {
    const int p = RowMap_GetPhysicalRow(grid, r);
    if (p < 0 || p >= grid->rowCount) continue;
    const float top = static_cast<float>(y), h = static_cast<float>(RowHeight(grid, p));
    if (!part.MeetsY(top, top + h)) {
      y += h;
      continue;
    }
    const bool firstRow = bottoms.empty();
    if (firstRow) linesTop = top;
    bottoms.push_back(top + h);
    double x = v.firstLeft - grid->scrollX;
    for (int c = v.range.startCol; c < v.range.endCol; ++c) {
      const float left = static_cast<float>(x), w = grid->columns[static_cast<size_t>(c)].width;
      if (!part.MeetsX(left, left + w)) {
        x += w;
        continue;
      }
      const D2D1_RECT_F rect = D2D1::RectF(left, top, left + w, top + h);
      const bool markedCell =
          (p == grid->markedRow || c == grid->markedColumn) && marked != nullptr;
      const bool tinted =
          !formulas.empty() &&
          formulas[static_cast<size_t>(r - v.range.startRow) * static_cast<size_t>(visibleCols) +
                   static_cast<size_t>(c - v.range.startCol)] != 0;
      // A fill may cover the lines before it: they are drawn first.
      if (markedCell || tinted) cellLines.Flush();
      if (markedCell) rt->FillRectangle(rect, marked);
      if (tinted) rt->FillRectangle(rect, tint);
      if (wholeLines) {
        if (firstRow && rights.empty()) linesLeft = left;
        if (firstRow) rights.push_back(left + w);
      } else {
        cellLines.Add(D2D1::Point2F(left + w - 0.5f, top), D2D1::Point2F(left + w - 0.5f, top + h));
        cellLines.Add(D2D1::Point2F(left, top + h - 0.5f), D2D1::Point2F(left + w, top + h - 0.5f));
      }
      const D2D1_RECT_F box = D2D1::RectF(left + 2, top + 2, left + w - 2, top + h - 2);
      if (cached) {
        if (const std::wstring* text = ViewportCache_Peek(grid, c, r)) {
          CachedText(rt, grid, kFormatCell, *text, box);
        } else {
          grid->drewWithoutText = 1;
        }
      } else {
        CachedText(rt, grid, kFormatCell, GetCellValue(grid, c, p), box);
      }
      x += w;
    }
    y += h;
  }
  cellLines.Flush();
  if (grid->textCache != nullptr) {
    FlushTexts(rt, grid);
    grid->textCache->deferring = false;
  }
  if (!wholeLines || rights.empty() || bottoms.empty()) return;
  for (const float right : rights) {
    cellLines.Add(D2D1::Point2F(right - 0.5f, linesTop),
                  D2D1::Point2F(right - 0.5f, bottoms.back()));
  }
  for (const float bottom : bottoms) {
    cellLines.Add(D2D1::Point2F(linesLeft, bottom - 0.5f),
                  D2D1::Point2F(rights.back(), bottom - 0.5f));
  }
}

void DrawScrollbar(ID2D1RenderTarget* rt, const ScrollbarShape& bar, float s, bool vertical,
                   const Part& part) {
  if (bar.visible == 0) return;
  const double left = std::min({bar.track.left, bar.firstArrow.left, bar.secondArrow.left});
  const double top = std::min({bar.track.top, bar.firstArrow.top, bar.secondArrow.top});
  const double right = std::max({bar.track.right, bar.firstArrow.right, bar.secondArrow.right});
  const double bottom = std::max({bar.track.bottom, bar.firstArrow.bottom, bar.secondArrow.bottom});
  if (!part.Meets(D2D1::RectF(static_cast<float>(left), static_cast<float>(top),
                              static_cast<float>(right), static_cast<float>(bottom)))) {
    return;
  }
  TempBrush b(rt, Rgba(0.976f, 0.988f, 0.996f, 1.0f));
  if (b.brush == nullptr) return;
  const auto rect = [](const GridRect& r) {
    return D2D1::RectF(static_cast<float>(r.left), static_cast<float>(r.top),
                       static_cast<float>(r.right), static_cast<float>(r.bottom));
  };
  rt->FillRectangle(rect(bar.track), b.brush);
  b.brush->SetColor(Rgba(0.337f, 0.753f, 0.941f, 1.0f));
  rt->FillRectangle(rect(bar.thumb), b.brush);
  b.brush->SetColor(Rgba(0.25f, 0.25f, 0.25f, 1.0f));
  const float cx = static_cast<float>((bar.thumb.left + bar.thumb.right) / 2);
  const float cy = static_cast<float>((bar.thumb.top + bar.thumb.bottom) / 2);
  for (float step = -3; step <= 3; step += 3) {
    if (vertical) {
      rt->DrawLine(D2D1::Point2F(cx - 0.3f * s, cy + step), D2D1::Point2F(cx + 0.3f * s, cy + step),
                   b.brush, 1.5f);
    } else {
      rt->DrawLine(D2D1::Point2F(cx + step, cy - 0.3f * s), D2D1::Point2F(cx + step, cy + 0.3f * s),
                   b.brush, 1.5f);
    }
  }
  b.brush->SetColor(Rgba(0.88f, 0.88f, 0.88f, 1.0f));
  rt->FillRectangle(rect(bar.firstArrow), b.brush);
  rt->FillRectangle(rect(bar.secondArrow), b.brush);
  b.brush->SetColor(Rgba(0.012f, 0.412f, 0.631f, 1.0f));
  // Triangles of side 0.3 s, apex towards the button's direction.
  const float half = 0.15f, depth = 0.13f;  // of s: half the side, half the height
  for (int i = 0; i < 2; ++i) {
    const GridRect& button = i == 0 ? bar.firstArrow : bar.secondArrow;
    const float mx = static_cast<float>((button.left + button.right) / 2);
    const float my = static_cast<float>((button.top + button.bottom) / 2);
    const float dir = i == 0 ? -1.0f : 1.0f;
    D2D1_POINT_2F apex, a, c;
    if (vertical) {
      apex = D2D1::Point2F(mx, my + dir * depth * s);
      a = D2D1::Point2F(mx - half * s, my - dir * depth * s);
      c = D2D1::Point2F(mx + half * s, my - dir * depth * s);
    } else {
      apex = D2D1::Point2F(mx + dir * depth * s, my);
      a = D2D1::Point2F(mx - dir * depth * s, my - half * s);
      c = D2D1::Point2F(mx - dir * depth * s, my + half * s);
    }
    rt->DrawLine(apex, a, b.brush, 2);
    rt->DrawLine(a, c, b.brush, 2);
    rt->DrawLine(c, apex, b.brush, 2);
  }
}

void DrawRange(ID2D1RenderTarget* rt, Grid* grid, int lowCol, int lowRow, int highCol,
               int highRow) {
  const GridRect a = Grid_GetLogicalCellRect(grid, lowCol, lowRow);
  const GridRect b = Grid_GetLogicalCellRect(grid, highCol, highRow);
  const D2D1_RECT_F rect = D2D1::RectF(
      static_cast<float>(a.left - grid->scrollX), static_cast<float>(a.top - grid->scrollY),
      static_cast<float>(b.right - grid->scrollX), static_cast<float>(b.bottom - grid->scrollY));
  ID2D1SolidColorBrush* brush = Grid_Brush(grid, kBrushSelection);
  brush->SetColor(D2D1::ColorF(0.2f, 0.5f, 0.9f, 0.2f));
  rt->FillRectangle(rect, brush);
  brush->SetColor(D2D1::ColorF(0.2f, 0.5f, 0.9f, 1.0f));
  rt->DrawRectangle(rect, brush, 2.0f);
}

// Selections hold physical rows (the selection model converts what the engine reports); each is
// placed by the logical rows of its ends.
void DrawMultiSelection(ID2D1RenderTarget* rt, Grid* grid) {
  std::vector<SelectionRect> rects;
  if (grid->spreadsheet != nullptr) rects = Grid_GetSelectionRects(grid);
  SelectionRect dragged;
  if (rects.empty() && MultiSelection_Rect(grid, &dragged)) rects.push_back(dragged);
  for (const SelectionRect& r : rects) {
    const int lowRow = RowMap_GetLogicalRow(grid, r.startRow);
    const int highRow = RowMap_GetLogicalRow(grid, std::min(r.endRow, grid->rowCount - 1));
    if (r.startCol < 0 || r.startCol >= grid->colCount || lowRow < 0 || highRow < 0) continue;
    DrawRange(rt, grid, r.startCol, lowRow, std::min(r.endCol, grid->colCount - 1), highRow);
  }
  Grid_Brush(grid, kBrushSelection)->SetColor(D2D1::ColorF(0.2f, 0.5f, 0.9f, 0.3f));
}

}  // namespace

void DrawGrid_BeginFrame(Grid* grid, float width, float height) {
  if (grid == nullptr) return;
  // The offsets are clamped before the load is asked for and anything is placed, so the load,
  // the bars and the cells agree.
  Frame_RequestLoad(grid, width, height, GetTickCount());
  BeginTextFrame(grid);
}

void DrawGrid_EndFrame(Grid* grid, bool whole) {
  // A frame of parts drew only some of the texts on screen: the others keep their layouts.
  if (grid != nullptr && whole) EndTextFrame(grid);
}

void DrawGrid(ID2D1RenderTarget* rt, Grid* grid, float width, float height) {
  DrawGrid_BeginFrame(grid, width, height);
  DrawGrid_Part(rt, grid, width, height, D2D1::RectF(0, 0, width, height));
  DrawGrid_EndFrame(grid, true);
}

void DrawGrid_Part(ID2D1RenderTarget* rt, Grid* grid, float width, float height, D2D1_RECT_F area) {
  if (rt == nullptr || grid == nullptr || Grid_Brush(grid, kBrushBackground) == nullptr) return;
  D2D1_MATRIX_3X2_F base{};
  rt->GetTransform(&base);
  const GridLayout l = Grid_Layout(grid, width, height);
  const float cellsWidth = l.CellsWidth(), cellsHeight = l.CellsHeight();
  const FrameRows v = VisibleCells(grid, l);
  const Part part{area.left, area.top, area.right, area.bottom};
  rt->FillRectangle(D2D1::RectF(0, 0, l.cellsRight, grid->inputBarHeight),
                    Grid_Brush(grid, kBrushInputBar));
  {
    TempBrush edge(rt, Rgba(0.85f, 0.85f, 0.85f, 1.0f));
    if (edge.brush != nullptr) {
      rt->DrawLine(D2D1::Point2F(grid->rowHeaderWidth, grid->inputBarHeight),
                   D2D1::Point2F(l.cellsRight, grid->inputBarHeight), edge.brush, grid->dpiScale);
    }
  }
  PrepareHeaderTexts(rt, grid, l, v, width, height, part);
  DrawHeaders(rt, grid, l, v, width, height, part);
  if (grid->filtersVisible != 0) DrawFilterRow(rt, grid, l, v, width, part);
  rt->FillRectangle(D2D1::RectF(l.cellsLeft, l.cellsTop, l.cellsRight, l.cellsBottom),
                    Grid_Brush(grid, kBrushBackground));
  // Cells are drawn relative to the view: the offsets stay double, floats see only the view.
  rt->SetTransform(D2D1::Matrix3x2F::Translation(l.cellsLeft, l.cellsTop) * base);
  rt->PushAxisAlignedClip(D2D1::RectF(0, 0, cellsWidth, cellsHeight), D2D1_ANTIALIAS_MODE_ALIASED);
  const Part inView{part.left - l.cellsLeft, part.top - l.cellsTop, part.right - l.cellsLeft,
                    part.bottom - l.cellsTop};
  DrawCells(rt, grid, v, inView);
  DrawMultiSelection(rt, grid);
  DrawAnimations(rt, grid);
  rt->PopAxisAlignedClip();
  rt->SetTransform(base);
  DrawScrollbar(rt, Scrollbar_Shape(grid, true), grid->scrollBarWidth, true, part);
  DrawScrollbar(rt, Scrollbar_Shape(grid, false), grid->scrollBarWidth, false, part);
  const float panel = grid->bottomPanelHeight;
  if (grid->bottomPanelVisible != 0 && panel > 0) {
    Fill(rt, D2D1::RectF(0, height - panel, width, height), ToD2D(grid->bottomPanelColor));
    TempBrush edge(rt, Rgba(0.7f, 0.7f, 0.7f, 1.0f));
    if (edge.brush != nullptr) {
      rt->DrawLine(D2D1::Point2F(0, height - panel), D2D1::Point2F(width, height - panel),
                   edge.brush, grid->dpiScale);
    }
  }
  DrawSearchBox(rt, grid, TestLog_Enabled());
}

GridPrefetch GridRender_PrefetchTexts(Grid* grid, float width, float height, int most,
                                      const std::function<bool()>& inputWaiting) {
  GridPrefetch done;
  GridTextCache* cache = grid != nullptr ? grid->textCache : nullptr;
  // Texts are copied only where a DIP is a pixel.
  if (cache == nullptr || g_drawEachAlone || grid->spreadsheet == nullptr ||
      grid->dpiScale != 1.0f) {
    return done;
  }
  ID2D1BitmapRenderTarget* atlas = cache->atlas.target.Get();
  ID2D1SolidColorBrush* brush = Grid_Brush(grid, kBrushText);
  // A quarter of the atlas stays free for the frames to come: a full atlas is emptied, and with
  // it the texts on screen.
  if (atlas == nullptr || brush == nullptr || Grid_Format(grid, kFormatCell) == nullptr ||
      cache->atlas.y > GridTextCache::kAtlasHeight / 4 * 3) {
    return done;
  }
  const GridLayout l = Grid_Layout(grid, width, height);
  const FrameRows v = VisibleCells(grid, l);
  if (v.range.endRow <= v.range.startRow) return done;
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  if (ViewportCache_Generation(grid) != Engine_Generation(grid->spreadsheet)) return done;
  const GridTextStats paints = g_textStats;  // the next paint's costs leave this out
  const D2D1_COLOR_F color = brush->GetColor();
  brush->SetColor(Rgba(0, 0, 0, 1));  // as the cells are drawn
  cache->preparing = true;
  // Each text as DrawCells would place it with the view scrolled by whole rows: the same
  // fractions of a pixel, so a scroll copies it.
  const auto row = [&](int r, double y) {
    const int p = RowMap_GetPhysicalRow(grid, r);
    if (p < 0 || p >= grid->rowCount) return true;
    const float top = static_cast<float>(y), h = static_cast<float>(RowHeight(grid, p));
    double x = v.firstLeft - grid->scrollX;
    for (int c = v.range.startCol; c < v.range.endCol; ++c) {
      const float left = static_cast<float>(x), w = grid->columns[static_cast<size_t>(c)].width;
      x += w;
      const std::wstring* text = ViewportCache_Peek(grid, c, r);
      if (text == nullptr || text->empty()) continue;
      if (done.drawn >= most || inputWaiting()) {
        done.more = true;
        return false;
      }
      atlas->SetTransform(D2D1::Matrix3x2F::Translation(l.cellsLeft, l.cellsTop));
      const size_t waiting = cache->draws.size();
      CachedText(atlas, grid, kFormatCell, *text,
                 D2D1::RectF(left + 2, top + 2, left + w - 2, top + h - 2));
      if (cache->draws.size() > waiting) ++done.drawn;
    }
    return true;
  };
  double below = v.firstTop - grid->scrollY;
  for (int r = v.range.startRow; r < v.range.endRow; ++r) {
    const int p = RowMap_GetPhysicalRow(grid, r);
    if (p >= 0 && p < grid->rowCount) below += RowHeight(grid, p);
  }
  const int rows = Grid_LogicalRowCount(grid);
  bool going = true;
  for (int r = v.range.endRow; going && r < std::min(rows, v.range.endRow + kRowPadding); ++r) {
    going = row(r, below);
    const int p = RowMap_GetPhysicalRow(grid, r);
    if (p >= 0 && p < grid->rowCount) below += RowHeight(grid, p);
  }
  double above = v.firstTop - grid->scrollY;
  for (int r = v.range.startRow - 1; going && r >= std::max(0, v.range.startRow - kRowPadding);
       --r) {
    const int p = RowMap_GetPhysicalRow(grid, r);
    if (p >= 0 && p < grid->rowCount) above -= RowHeight(grid, p);
    going = row(r, above);
  }
  cache->preparing = false;
  FlushTexts(atlas, grid);
  atlas->SetTransform(D2D1::Matrix3x2F::Identity());
  brush->SetColor(color);
  g_textStats = paints;
  return done;
}
