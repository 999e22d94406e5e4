// The grid drawn into a WIC bitmap, as a window would draw it, and checked pixel by pixel.
#include "frontend/table/grid_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/table/context_menu_view.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/paint_damage.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/visible_range.h"
#include "frontend/table/panel_views.h"
#include "frontend/table/search_panel_view.h"
#include "tests/support/test_data_dir.h"

namespace {

constexpr UINT kWidth = 800, kHeight = 300;

struct Pixel {
  int r, g, b;
};

class GridRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                              reinterpret_cast<void**>(wic.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(wic->CreateBitmap(kWidth, kHeight, GUID_WICPixelFormat32bppPBGRA,
                                               WICBitmapCacheOnLoad, &bitmap));
    d2d = D2D_SharedFactory();
    write = DWrite_SharedFactory();
    ASSERT_NE(d2d.Get(), nullptr);
    ASSERT_NE(write.Get(), nullptr);
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    ASSERT_HRESULT_SUCCEEDED(d2d->CreateWicBitmapRenderTarget(bitmap.Get(), &properties, &target));

    grid = Grid_Create(26, 100);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(Grid_AttachEngine(grid));
    const std::string path =
        std::string(tablarium::testing::testDataDir()) + "/frontend/cities.csv";
    ASSERT_EQ(ss_load_csv(grid->spreadsheet->handle, path.c_str()), SS_OK);
    grid->spreadsheet->csvDataReady = 1;
    ASSERT_TRUE(EnsureGridSize(grid, 3, 4));
    ASSERT_TRUE(ViewportCache_Load(grid, 0, 4, 0, 3));
    ASSERT_TRUE(Grid_CreateDeviceResources(grid, target.Get(), write.Get()));
  }

  void TearDown() override {
    Grid_Destroy(grid);  // releases the brushes and formats still held
    target.Reset();
    bitmap.Reset();
    wic.Reset();
    write.Reset();
    d2d.Reset();
    CoUninitialize();
  }

  void Draw() {
    target->BeginDraw();
    DrawGrid(target.Get(), grid, static_cast<float>(kWidth), static_cast<float>(kHeight));
    DrawContextMenu(target.Get(), grid);  // as the window draws a shown menu, after the grid
    DrawParametersMenu(target.Get(), grid);
    ASSERT_HRESULT_SUCCEEDED(target->EndDraw());
    ComPtr<IWICBitmapLock> lock;
    const WICRect all{0, 0, static_cast<INT>(kWidth), static_cast<INT>(kHeight)};
    ASSERT_HRESULT_SUCCEEDED(bitmap->Lock(&all, WICBitmapLockRead, &lock));
    UINT rowBytes = 0, size = 0;
    BYTE* data = nullptr;
    lock->GetStride(&rowBytes);
    lock->GetDataPointer(&size, &data);
    pixels.assign(data, data + size);
    stride = rowBytes;
  }

  Pixel At(double x, double y) const {
    const size_t i = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    return Pixel{pixels[i + 2], pixels[i + 1], pixels[i]};  // BGRA, opaque
  }

  // Pixels darker than mid grey in a rectangle of the bitmap: text strokes.
  int DarkPixels(const GridRect& cell) const {
    int dark = 0;
    for (double y = cell.top + 2; y < cell.bottom - 2; ++y) {
      for (double x = cell.left + 2; x < cell.right - 2; ++x) {
        const Pixel p = At(x, y);
        if (p.r < 128 && p.g < 128 && p.b < 128) ++dark;
      }
    }
    return dark;
  }

  // Pixels of the last frame that differ from `other`, a frame of the same size.
  int PixelsDifferingFrom(const std::vector<BYTE>& other) const {
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      if (!std::equal(other.begin() + static_cast<std::ptrdiff_t>(i),
                      other.begin() + static_cast<std::ptrdiff_t>(i + 4),
                      pixels.begin() + static_cast<std::ptrdiff_t>(i))) {
        ++differing;
      }
    }
    return differing;
  }

  // A cell's rectangle on the bitmap (no scrolling).
  GridRect OnBitmap(int column, int row) const {
    GridRect r = Grid_GetCellRect(grid, column, row);
    const double dx = grid->rowHeaderWidth, dy = grid->inputBarHeight + grid->headerHeight;
    return GridRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  }

  ComPtr<IWICImagingFactory> wic;
  ComPtr<IWICBitmap> bitmap;
  ComPtr<ID2D1Factory> d2d;
  ComPtr<IDWriteFactory> write;
  ComPtr<ID2D1RenderTarget> target;
  Grid* grid = nullptr;
  std::vector<BYTE> pixels;
  UINT stride = 0;
};

TEST_F(GridRenderTest, HeadersTextsAndTheSelectionOutline) {
  const SS_Range selected{2, 1, 2, 1};  // row 2, column B: "709037"
  ASSERT_EQ(ss_set_selection(grid->spreadsheet->handle, &selected), SS_OK);
  ASSERT_NO_FATAL_FAILURE(Draw());

  // The column header band in the header grey, beside the letters.
  const Pixel header = At(grid->rowHeaderWidth + 3, grid->inputBarHeight + 3);
  EXPECT_EQ(header.r, 230);
  EXPECT_EQ(header.g, 230);
  EXPECT_EQ(header.b, 230);
  // The column letter and the row number are drawn.
  EXPECT_GT(DarkPixels(GridRect{grid->rowHeaderWidth, grid->inputBarHeight,
                                grid->rowHeaderWidth + grid->columns[0].width,
                                grid->inputBarHeight + grid->headerHeight}),
            0);

  // Cell texts come from the cache; an empty cell stays white.
  EXPECT_GT(DarkPixels(OnBitmap(0, 1)), 20);  // "Amsterdam"
  EXPECT_GT(DarkPixels(OnBitmap(1, 3)), 10);  // "545796"
  EXPECT_EQ(DarkPixels(OnBitmap(2, 2)), 0);   // the empty note of Oslo

  // The selection: a 2 DIP blue outline on the cell's edge, a light blue fill inside.
  const GridRect cell = OnBitmap(1, 2);
  const Pixel edge = At(cell.left, (cell.top + cell.bottom) / 2);
  EXPECT_GT(edge.b, edge.r + 100) << edge.r << "," << edge.g << "," << edge.b;
  const Pixel fill = At(cell.right - 4, cell.bottom - 4);
  EXPECT_GT(fill.b, fill.r);
  EXPECT_GT(fill.r, 180);
  const Pixel unselected = At(OnBitmap(1, 3).left + 3, OnBitmap(1, 3).top + 3);
  EXPECT_EQ(unselected.b, 255);
  EXPECT_EQ(unselected.r, 255);
}

// Texts keep their layouts and drawn pixels from one frame to the next: after each change the
// frame must show what a frame drawn with nothing kept shows.
TEST_F(GridRenderTest, KeptTextsAreDrawnAgainWhenTheirTextWidthZoomOrPlaceChanges) {
  struct Case {
    const char* what;
    std::function<void(Grid*)> change;
  };
  const Case cases[] = {
      {"a cell's text",
       [](Grid* g) {
         ASSERT_EQ(ss_set_cell_text(g->spreadsheet->handle, 1, 0, "Zwolle"), SS_OK);
         ASSERT_TRUE(ViewportCache_Load(g, 0, 4, 0, 3));
       }},
      {"a column's width", [](Grid* g) { g->columns[0].width -= 37.0f; }},
      {"a scroll by a fraction of a pixel",
       [](Grid* g) {
         Grid_SetScrollPosition(g, false, 0.375);
         Grid_SetScrollPosition(g, true, 0.625);
       }},
      {"the zoom", [](Grid* g) { Grid_ZoomIn(g); }},
  };
  ASSERT_NO_FATAL_FAILURE(Draw());
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(c.change(grid));
    ASSERT_NO_FATAL_FAILURE(Draw());
    const std::vector<BYTE> kept = pixels;
    GridTextCache_Free(grid);
    ASSERT_NO_FATAL_FAILURE(Draw());
    ASSERT_EQ(kept.size(), pixels.size());
    EXPECT_EQ(PixelsDifferingFrom(kept), 0) << "after " << c.what;
  }
}

// The atlas's copies of texts, placed by their ink, and the cell lines drawn as one path per
// part draw the pixels of each text and line drawn alone: with columns whose edges fall inside
// pixels, texts that reach below their line or past their cell, a marked row's fill between the
// lines, and a scroll by fractions of a pixel.
TEST_F(GridRenderTest, TextsFromTheAtlasAndBatchedLinesDrawWhatEachDrawnAloneDraws) {
  struct Case {
    const char* what;
    std::function<void(Grid*)> change;
  };
  const Case cases[] = {
      {"widths that are not whole",
       [](Grid* g) {
         g->columns[0].width = 88.2f;
         g->columns[1].width = 105.00001f;
         g->columns[2].width = 131.7f;
       }},
      {"texts with descenders and past their cells",
       [](Grid* g) {
         ASSERT_EQ(ss_set_cell_text(g->spreadsheet->handle, 1, 0, "jygq_QWj|"), SS_OK);
         ASSERT_EQ(ss_set_cell_text(g->spreadsheet->handle, 2, 1,
                                    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"),
                   SS_OK);
         ASSERT_TRUE(ViewportCache_Load(g, 0, 4, 0, 3));
       }},
      {"a marked row", [](Grid* g) { g->markedRow = 2; }},
      {"a fractional scroll",
       [](Grid* g) {
         Grid_SetScrollPosition(g, false, 0.5);
         Grid_SetScrollPosition(g, true, 0.25);
       }},
  };
  GridTextStats drawn;
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(c.change(grid));
    GridRender_SetDrawEachAlone(true);
    ASSERT_NO_FATAL_FAILURE(Draw());
    GridRender_SetDrawEachAlone(false);
    const std::vector<BYTE> alone = pixels;
    GridTextCache_Free(grid);
    for (const char* frame : {"new", "kept"}) {
      GridRender_TakeTextStats();
      ASSERT_NO_FATAL_FAILURE(Draw());
      const GridTextStats stats = GridRender_TakeTextStats();
      drawn.copies += stats.copies;
      drawn.lineBatches += stats.lineBatches;
      // Texts right of a width like 105.00001 too: the atlas holds them at a smaller place.
      EXPECT_EQ(stats.inPlace, 0) << "after " << c.what << ", texts " << frame;
      // New texts take one atlas frame for the headers' and one for the cells'.
      EXPECT_LE(stats.atlasFrames, 2) << "after " << c.what << ", texts " << frame;
      ASSERT_EQ(alone.size(), pixels.size());
      EXPECT_EQ(PixelsDifferingFrom(alone), 0) << "after " << c.what << ", texts " << frame;
    }
  }
  EXPECT_GT(drawn.copies, 0);       // the atlas was used
  EXPECT_GT(drawn.lineBatches, 0);  // and the batches
}

// A text hidden for a frame (here by a narrower column, whose texts are other layouts) is drawn
// again from what was kept, without being laid out or drawn anew.
TEST_F(GridRenderTest, TextsHiddenForAFrameAreKept) {
  ASSERT_NO_FATAL_FAILURE(Draw());
  const std::vector<BYTE> before = pixels;
  grid->columns[0].width -= 37.0f;
  ASSERT_NO_FATAL_FAILURE(Draw());
  grid->columns[0].width += 37.0f;
  GridRender_TakeTextStats();
  ASSERT_NO_FATAL_FAILURE(Draw());
  const GridTextStats again = GridRender_TakeTextStats();
  EXPECT_EQ(again.layouts, 0);
  EXPECT_EQ(again.atlasDraws, 0);
  EXPECT_GT(again.copies, 3);
  EXPECT_TRUE(before == pixels);
}

// Texts drawn ahead for the rows below the view are copied by a scroll of whole rows, and a cell's
// text or a column's width changed while they are held shows what a frame drawn with nothing
// kept shows.
TEST_F(GridRenderTest, TextsDrawnAheadAreCopiedByAScrollAndNeverShownStale) {
  constexpr int kRows = 40, kScrolled = 5;
  ASSERT_TRUE(EnsureGridSize(grid, 3, kRows));
  for (int r = 3; r < kRows; ++r) {
    for (int c = 0; c < 3; ++c) {
      const std::string text = "r" + std::to_string(r) + " c" + std::to_string(c);
      ASSERT_EQ(ss_set_cell_text(grid->spreadsheet->handle, r, c, text.c_str()), SS_OK);
    }
  }
  struct Case {
    const char* what;
    std::function<void(Grid*)> change;
  };
  const Case cases[] = {
      {"nothing", [](Grid*) {}},
      {"a cell's text below the view",
       [](Grid* g) {
         ASSERT_EQ(ss_set_cell_text(g->spreadsheet->handle, 12, 1, "Zwolle"), SS_OK);
         ASSERT_TRUE(ViewportCache_Load(g, 0, kRows, 0, 3));
       }},
      {"a column's width", [](Grid* g) { g->columns[1].width += 23.0f; }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ViewportCache_Load(grid, 0, kRows, 0, 3));
    Grid_SetScrollPosition(grid, true, 0);
    GridTextCache_Free(grid);
    ASSERT_NO_FATAL_FAILURE(Draw());
    const GridPrefetch ahead = GridRender_PrefetchTexts(
        grid, static_cast<float>(kWidth), static_cast<float>(kHeight), 1000, [] { return false; });
    EXPECT_GT(ahead.drawn, 3 * kScrolled) << c.what;
    EXPECT_FALSE(ahead.more) << c.what;
    ASSERT_NO_FATAL_FAILURE(c.change(grid));
    Grid_SetScrollPosition(grid, true, kScrolled * grid->rows[0].height);
    GridRender_TakeTextStats();
    ASSERT_NO_FATAL_FAILURE(Draw());
    const GridTextStats scrolled = GridRender_TakeTextStats();
    const std::vector<BYTE> kept = pixels;
    GridTextCache_Free(grid);
    ASSERT_NO_FATAL_FAILURE(Draw());
    ASSERT_EQ(kept.size(), pixels.size());
    EXPECT_EQ(PixelsDifferingFrom(kept), 0) << "after " << c.what;
    // The new rows' cells are copies when nothing changed: fewer new texts than those cells.
    if (std::string(c.what) == "nothing") EXPECT_LT(scrolled.atlasDraws, 3 * kScrolled);
  }
  // A drawing ahead that finds input waiting draws nothing; once all is drawn, nothing is left.
  const auto ahead = [&](bool waiting) {
    return GridRender_PrefetchTexts(grid, static_cast<float>(kWidth), static_cast<float>(kHeight),
                                    1000, [waiting] { return waiting; });
  };
  const GridPrefetch waited = ahead(true);
  EXPECT_EQ(waited.drawn, 0);
  EXPECT_TRUE(waited.more);
  EXPECT_GT(ahead(false).drawn, 0);
  EXPECT_EQ(ahead(false).drawn, 0);
}

// Colour channels of a Direct2D colour as drawn on an opaque white bitmap, within rounding.
void ExpectColour(const Pixel& p, double r, double g, double b, const char* what) {
  EXPECT_NEAR(p.r, r * 255, 2) << what;
  EXPECT_NEAR(p.g, g * 255, 2) << what;
  EXPECT_NEAR(p.b, b * 255, 2) << what;
}

TEST_F(GridRenderTest, FilterRowTintsMarkedColumnsAndTheScrollbarThumb) {
  grid->filtersVisible = 1;
  grid->filterTexts[1] = L"7%";
  grid->columns[1].filterApplied = 1;
  grid->filterTexts[0] = L"x";  // drawn, not in force: a plain header
  grid->activeFilterColumn = 2;
  grid->markedColumn = 3;
  ASSERT_NO_FATAL_FAILURE(Draw());
  const double headerY = grid->inputBarHeight + 3;
  const double filterY = grid->inputBarHeight + grid->headerHeight + 5;
  const auto columnX = [this](int c) {
    return grid->rowHeaderWidth + Grid_GetColumnLeft(grid, c) + 3;
  };
  ExpectColour(At(columnX(1), headerY), 0.85, 0.92, 0.98, "a filtered column's header");
  ExpectColour(At(columnX(0), headerY), 0.9, 0.9, 0.9, "a plain header");
  ExpectColour(At(columnX(3), headerY), 1.0, 1.0, 0.8, "the marked column's header");
  ExpectColour(At(columnX(0), filterY), 0.969, 1.0, 0.98, "an idle filter cell");
  // Right of the active input's caret, which stands at its left for an empty text.
  ExpectColour(At(columnX(2) + 20, filterY), 0.95, 0.97, 1.0, "the active filter cell");
  // The filter text is drawn in its cell.
  const double filterTop = grid->inputBarHeight + grid->headerHeight;
  EXPECT_GT(DarkPixels(GridRect{columnX(1), filterTop, columnX(1) + 60,
                                filterTop + grid->filterRowHeight}),
            0);
  // A marked column's cells are light yellow over white: (1, 1, 0.8) at half strength.
  const double cellsTop = filterTop + grid->filterRowHeight;
  ExpectColour(At(columnX(3) + 20, cellsTop + 29 * 2 + 20), 1.0, 1.0, 0.9, "a marked cell");

  // 100 rows are taller than the view: the vertical bar is drawn, its thumb at the top.
  const GridScrollbar& bar = grid->verticalScrollbar;
  ASSERT_EQ(bar.visible, 1);
  ExpectColour(At(bar.thumb.left + 3, bar.thumb.top + 3), 0.337, 0.753, 0.941, "the thumb");
  ExpectColour(At(bar.track.left + 5, bar.track.bottom - 5), 0.976, 0.988, 0.996, "the track");
  ExpectColour(At(bar.firstArrow.left + 2, bar.firstArrow.top + 2), 0.88, 0.88, 0.88,
               "an arrow button");
}

// Drawn now: the formula panel's tint on formula cells, the cue of a column dragged by its
// header, and the caret of the active filter input.
TEST_F(GridRenderTest, FormulaTintColumnDragCueAndFilterCaret) {
  ASSERT_EQ(ss_set_cell_formula(grid->spreadsheet->handle, 2, 2, "=B3*2"), SS_OK);  // C3
  ASSERT_TRUE(ViewportCache_Load(grid, 0, 4, 0, 3));
  grid->formulaBox.visible = 1;
  grid->filtersVisible = 1;
  grid->filterTexts[0] = L"Os";
  grid->columns[0].filterApplied = 1;
  grid->activeFilterColumn = 0;
  grid->filterCaret = 2;
  grid->columnDrag.active = 1;
  grid->columnDrag.sourceColumn = 0;
  grid->columnDrag.targetColumn = 2;
  ASSERT_NO_FATAL_FAILURE(Draw());
  const auto left = [this](int c) { return grid->rowHeaderWidth + Grid_GetColumnLeft(grid, c); };
  const double headerY = grid->inputBarHeight + 5;
  const double filterTop = grid->inputBarHeight + grid->headerHeight;
  const double cellsTop = filterTop + grid->filterRowHeight;
  // (1, 0.85, 0.6) at 0.4 over white on C3 (away from its text); C2 stays white.
  ExpectColour(At(left(3) - 4, cellsTop + 29 * 3 - 4), 1.0, 0.94, 0.84, "a formula cell");
  ExpectColour(At(left(3) - 4, cellsTop + 29 * 2 - 4), 1.0, 1.0, 1.0, "a value cell");
  // The dragged header (A, tinted as filtered) under (0.2, 0.5, 0.9) at 0.2; the drop bar at
  // C's left edge at 0.9.
  ExpectColour(At(left(0) + 10, headerY), 0.72, 0.836, 0.964, "the dragged column's header");
  ExpectColour(At(left(2), headerY), 0.27, 0.54, 0.9, "the drop bar");
  ExpectColour(At(left(1) + 10, headerY), 0.9, 0.9, 0.9, "another header");
  // The caret: the only ink running from 4 DIP below the filter row's top to 4 DIP above its
  // bottom, right of "Os".
  int caretX = -1, columns = 0;
  for (double x = left(0) + 1; x < left(1) - 1; ++x) {
    bool line = true;
    for (double y = filterTop + 4; y <= filterTop + grid->filterRowHeight - 4 && line; ++y) {
      const Pixel p = At(x, y);
      line = p.r < 128 && p.g < 128 && p.b < 128;
    }
    if (line) caretX = static_cast<int>(x), ++columns;
  }
  EXPECT_GE(columns, 1);
  EXPECT_LE(columns, 2);
  EXPECT_GT(caretX, left(0) + 4 + 8);  // after the width of "Os"
  EXPECT_LT(caretX, left(0) + 4 + 40);
}

TEST_F(GridRenderTest, ScrolledFarDownTheRowsDrawnAreTheOnesTheHitTestFinds) {
  ASSERT_TRUE(EnsureGridSize(grid, 26, 2'000'000));
  ASSERT_TRUE(Grid_SetRowHeight(grid, 150, 80));  // uneven: positions through checkpoints
  const int target = 1'999'990;
  grid->scrollY = Grid_GetRowTop(grid, target);
  ASSERT_NO_FATAL_FAILURE(Draw());
  // The first row header shows the row at the top of the view: its number is drawn where the
  // hit test places that row.
  EXPECT_EQ(Grid_RowAtOffset(grid, grid->scrollY + 1), target);
  const double top = grid->inputBarHeight + grid->headerHeight;
  EXPECT_GT(DarkPixels(GridRect{0, top, grid->rowHeaderWidth, top + 29}), 0);
  // The bottom of the table: the vertical thumb sits at the end of its track.
  grid->scrollY = 1e12;  // clamped by the frame
  ASSERT_NO_FATAL_FAILURE(Draw());
  const GridScrollbar& bar = grid->verticalScrollbar;
  EXPECT_NEAR(bar.thumb.bottom, bar.track.bottom, 1e-6);
  EXPECT_DOUBLE_EQ(grid->scrollY, static_cast<double>(bar.content - bar.view));
}

TEST_F(GridRenderTest, AnOpenMenuAndCellFlashesOverTheGrid) {
  // The cell menu at (500, 100), clear of the flashes, with Paste disabled and Cut hovered.
  CellMenuState state;
  state.hasSelection = state.currentCell = true;
  OpenContextMenu(grid, 500, 100, static_cast<float>(kHeight) + 400, state);
  ASSERT_HRESULT_SUCCEEDED(DWrite_CreateTextFormat(
      write.Get(), L"Open Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
      DWRITE_FONT_STRETCH_NORMAL, 12.0f, L"", &Grid_Device(grid)->menuFormat));
  const ContextMenu& m = grid->contextMenu;
  const auto itemTop = [&](int i) {
    return m.menuY + m.menuMargin + m.itemHeight * static_cast<float>(i);
  };
  ContextMenu_UpdateHover(grid, m.menuX + 50, itemTop(2) + 3);
  ASSERT_EQ(m.hoveredItem, 2);
  // Flashes: a fresh orange frame around B2 (physical row 1), a fill of C4. They last a week, so
  // that the seconds a busy machine may take to draw do not fade them.
  const uint32_t now = GetTickCount();
  constexpr int kWeek = 7 * 24 * 3600 * 1000;
  grid->animations.entries = {CellAnimation{1, 1, 0, kWeek, now},
                              CellAnimation{2, 3, 1, kWeek, now}};
  grid->animations.count = 2;
  // The placeholder popup, hovered, below the menu.
  grid->contextMenu.parametersShown = 1;
  grid->contextMenu.parametersX = 620;
  grid->contextMenu.parametersY = 200;
  grid->contextMenu.parametersHovered = 0;
  ASSERT_NO_FATAL_FAILURE(Draw());

  ExpectColour(At(m.menuX + m.menuWidth - 3, m.menuY + 3), 1, 1, 1, "the menu's background");
  ExpectColour(At(m.menuX + m.menuWidth + 1, m.menuY + 10), 0.8, 0.8, 0.8, "its shadow");
  ExpectColour(At(m.menuX + m.menuWidth - 3, itemTop(2) + 3), 0.85, 0.92, 1, "the hovered item");
  // Labels: black for Copy, grey (0.6) for the disabled Paste.
  int black = 0, grey = 0;
  for (double y = itemTop(0); y < itemTop(1); ++y) {
    for (double x = m.menuX + 12; x < m.menuX + 100; ++x) black += At(x, y).r < 60 ? 1 : 0;
  }
  for (double y = itemTop(3); y < itemTop(4); ++y) {
    for (double x = m.menuX + 12; x < m.menuX + 100; ++x) {
      const Pixel p = At(x, y);
      grey += p.r < 220 && p.r > 120 && p.r == p.b ? 1 : 0;
      EXPECT_GT(p.r, 100) << "Paste is drawn grey, not black";
    }
  }
  EXPECT_GT(black, 10);
  EXPECT_GT(grey, 10);

  const GridRect b2 = OnBitmap(1, 1);
  const Pixel frame = At(b2.left, (b2.top + b2.bottom) / 2);  // on the edge: the stroke's middle
  EXPECT_GT(frame.r, 200);
  EXPECT_NEAR(frame.g, 128, 30);
  EXPECT_LT(frame.b, 60);
  // The fill: orange at 0.6 over white.
  const GridRect c4 = OnBitmap(2, 3);
  ExpectColour(At(c4.right - 6, c4.bottom - 4), 1.0, 1 - 0.6 * 0.35, 1 - 0.6, "a filled cell");
  ExpectColour(At(620 + 148, 200 + 10), 0.9, 0.95, 1, "the placeholder's hovered entry");
  EXPECT_GT(DarkPixels(GridRect{620, 208, 720, 240}), 10);  // "Parameters"
  // Away from the flashes the cells stay white.
  const GridRect d2 = OnBitmap(3, 1);
  ExpectColour(At(d2.right - 6, d2.bottom - 6), 1, 1, 1, "a plain cell");
}

TEST_F(GridRenderTest, SearchPanelWithResults) {
  grid->currentCol = 0;
  grid->searchBox.viewportWidth = kWidth;
  grid->searchBox.viewportHeight = kHeight;
  const float base = PanelView_Base();
  OpenSearchBox(grid, base);
  TextEdit_SetText(grid->searchBox.query, L"Oslo");
  SearchBox& box = grid->searchBox;
  box.searchResults.assign(3, SS_SearchHit{});
  box.searchResults[0].row = 2;
  box.searchResultsCount = 3;
  box.hasSearchResults = 1;
  ASSERT_NO_FATAL_FAILURE(Draw());
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, base);
  const auto count = [&](const PanelRect& r, bool (*match)(const Pixel&)) {
    int n = 0;
    for (double y = r.top; y < r.top + r.height; ++y) {
      for (double x = r.left; x < r.left + r.width && x < kWidth; ++x) n += match(At(x, y)) ? 1 : 0;
    }
    return n;
  };
  const auto green = [](const Pixel& p) { return p.g > p.r + 40 && p.g > p.b + 40; };
  const auto dark = [](const Pixel& p) { return p.r < 100 && p.g < 100 && p.b < 100; };
  EXPECT_GT(count(l.count, green), 5) << "the hit count";
  EXPECT_GT(count(l.field, dark), 10) << "the query";
  EXPECT_GT(count(l.columnBox, dark), 3) << "the column's letter";
  ExpectColour(At(l.exactCentreX, l.choiceCentreY), 0, 0.52, 0.93, "the chosen mode's dot");
  // An edited query outdates the results: no count is drawn, the mode stays.
  box.resultsOutdated = 1;
  ASSERT_NO_FATAL_FAILURE(Draw());
  EXPECT_EQ(count(l.count, green), 0);
  CloseSearchBox(grid);
  SearchBoxView_Release(grid);
}

// A DC render target over a top-down 32-bit DIB of the bitmap's size, as a window's paint DC.
struct DibTarget {
  bool Make(ID2D1Factory* d2d) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(kWidth);
    info.bmiHeader.biHeight = -static_cast<LONG>(kHeight);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (dc == nullptr || bitmap == nullptr) return false;
    old = SelectObject(dc, bitmap);
    bits = static_cast<uint32_t*>(memory);
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    return SUCCEEDED(d2d->CreateDCRenderTarget(&properties, &target));
  }
  ~DibTarget() {
    target.Reset();
    if (old != nullptr) SelectObject(dc, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
  uint32_t At(int x, int y) const { return bits[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  ComPtr<ID2D1DCRenderTarget> target;
};

// Draws the grid's part within `part` alone, the target bound to it, as a window paint does.
void DrawPartInto(DibTarget& target, Grid* grid, float w, float h, const PixelRect& part) {
  const RECT r{part.left, part.top, part.right, part.bottom};
  ASSERT_HRESULT_SUCCEEDED(target.target->BindDC(target.dc, &r));
  target.target->BeginDraw();
  target.target->SetTransform(
      D2D1::Matrix3x2F::Translation(-static_cast<float>(part.left), -static_cast<float>(part.top)));
  target.target->Clear(D2D1::ColorF(1, 1, 1, 1));
  DrawGrid_Part(target.target.Get(), grid, w, h,
                D2D1::RectF(static_cast<float>(part.left), static_cast<float>(part.top),
                            static_cast<float>(part.right), static_cast<float>(part.bottom)));
  ASSERT_HRESULT_SUCCEEDED(target.target->EndDraw());
}

// A window paints its update region part by part, each with the target bound to the part (its
// texts' starts included) and the DC clipped to the region: every part must show exactly what
// the whole frame shows there. Wine placed a text whose origin lay outside the target a pixel
// off, so the parts cut through texts: cell texts, row numbers, a column letter, the selection.
TEST_F(GridRenderTest, APartDrawnAloneShowsWhatTheWholeFrameShowsThere) {
  const SS_Range selected{1, 0, 2, 1};  // A2:B3
  ASSERT_EQ(ss_set_selection(grid->spreadsheet->handle, &selected), SS_OK);
  const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
  DibTarget whole, parts;
  ASSERT_TRUE(whole.Make(d2d.Get()));
  ASSERT_TRUE(parts.Make(d2d.Get()));
  Grid_ReleaseDeviceResources(grid);
  ASSERT_TRUE(Grid_CreateDeviceResources(grid, whole.target.Get(), write.Get()));
  const RECT all{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  ASSERT_HRESULT_SUCCEEDED(whole.target->BindDC(whole.dc, &all));
  whole.target->BeginDraw();
  whole.target->Clear(D2D1::ColorF(1, 1, 1, 1));
  DrawGrid(whole.target.Get(), grid, w, h);
  ASSERT_HRESULT_SUCCEEDED(whole.target->EndDraw());

  // Cells from (50, 28), columns 100 and rows 29 wide; texts 2 DIP in.
  const PixelRect cuts[] = {
      {70, 60, 130, 80},     // A2's text, from inside it
      {160, 35, 260, 120},   // column B's texts over three rows, and the selection's edge
      {20, 100, 45, 140},    // row numbers
      {97, 5, 120, 20},      // the column letter A
      {255, 66, 290, 100},   // column C
      {59, 119, 112, 141},   // A4, cut on all sides
      {300, 150, 500, 250},  // empty cells and their lines
  };
  Grid_ReleaseDeviceResources(grid);
  ASSERT_TRUE(Grid_CreateDeviceResources(grid, parts.target.Get(), write.Get()));
  std::fill(parts.bits, parts.bits + static_cast<size_t>(kWidth) * kHeight, 0xFFFF00FFu);
  DrawGrid_BeginFrame(grid, w, h);
  for (const PixelRect& part : cuts) {
    const PixelRect bound = PaintParts_Widen(grid, w, h, 1.0f, part);
    HRGN clip = CreateRectRgn(part.left, part.top, part.right, part.bottom);
    SelectClipRgn(parts.dc, clip);
    DeleteObject(clip);
    DrawPartInto(parts, grid, w, h, bound);
  }
  SelectClipRgn(parts.dc, nullptr);
  DrawGrid_EndFrame(grid, false);

  int differing = 0, compared = 0;
  for (const PixelRect& part : cuts) {
    for (int y = part.top; y < part.bottom; ++y) {
      for (int x = part.left; x < part.right; ++x) {
        ++compared;
        if (whole.At(x, y) != parts.At(x, y)) ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
  // A2's text is in its part, and nothing was drawn outside the parts.
  int dark = 0;
  for (int y = cuts[0].top; y < cuts[0].bottom; ++y) {
    for (int x = cuts[0].left; x < cuts[0].right; ++x) {
      const uint32_t p = parts.At(x, y);
      if ((p & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && ((p >> 16) & 0xFF) < 128) ++dark;
    }
  }
  EXPECT_GT(dark, 10);
  EXPECT_EQ(parts.At(790, 290), 0xFF00FFu);
}

// Paints the window's update region as the table control does: the rectangles joined into parts,
// each widened, the DC clipped to the whole region, each part drawn alone.
void PaintRegion(DibTarget& window, Grid* grid, const std::vector<PixelRect>& rects,
                 float w = static_cast<float>(kWidth), float h = static_cast<float>(kHeight)) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const PixelRect& r : rects) {
    if (r.Empty()) continue;
    HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(region, region, one, RGN_OR);
    DeleteObject(one);
  }
  SelectClipRgn(window.dc, region);
  DeleteObject(region);
  DrawGrid_BeginFrame(grid, w, h);
  for (PixelRect part : PaintParts_Choose(rects, kMaxPaintParts)) {
    part = PaintParts_Widen(grid, w, h, 1.0f, part);
    part.right = std::min(part.right, static_cast<int>(w));
    part.bottom = std::min(part.bottom, static_cast<int>(h));
    DrawPartInto(window, grid, w, h, part);
  }
  SelectClipRgn(window.dc, nullptr);
  DrawGrid_EndFrame(grid, false);
}

void PaintWhole(DibTarget& window, Grid* grid, int w = kWidth, int h = kHeight) {
  PaintRegion(window, grid, {PixelRect{0, 0, w, h}}, static_cast<float>(w), static_cast<float>(h));
}

// Pixels that differ in the w x h corner.
int DibPixelsDiffering(const DibTarget& a, const DibTarget& b, int w = kWidth, int h = kHeight) {
  int differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) differing += a.At(x, y) != b.At(x, y);
  }
  return differing;
}

// A scroll by whole rows moves the band's pixels and draws only what the plan names: the rows
// that came into view, the row numbers at the band's edges, the bars and the selection. The
// window must then show exactly what a frame drawn with nothing kept shows, scrolled up or down,
// by a row, by half a view or by nearly a view, from a row cut by the header or a whole one, with
// the selection moving along.
TEST_F(GridRenderTest, AScrollThatMovesTheDrawnRowsShowsWhatAWholeFrameShows) {
  constexpr int kRows = 60;
  ASSERT_TRUE(EnsureGridSize(grid, 3, kRows));
  for (int r = 3; r < kRows; ++r) {
    for (int c = 0; c < 3; ++c) {
      const std::string text = "r" + std::to_string(r) + " c" + std::to_string(c);
      ASSERT_EQ(ss_set_cell_text(grid->spreadsheet->handle, r, c, text.c_str()), SS_OK);
    }
  }
  ASSERT_TRUE(ViewportCache_Load(grid, 0, kRows, 0, 3));
  DibTarget window, fresh;
  ASSERT_TRUE(window.Make(d2d.Get()));
  ASSERT_TRUE(fresh.Make(d2d.Get()));
  Grid_ReleaseDeviceResources(grid);
  ASSERT_TRUE(Grid_CreateDeviceResources(grid, window.target.Get(), write.Get()));
  const double row = grid->rows[0].height;
  struct Case {
    const char* what;
    double from, to;
    int selectedFrom, selectedTo;  // the selected row before and after, -1 for none
  };
  const Case cases[] = {
      {"down a row", 10 * row, 11 * row, -1, -1},
      {"up a row", 10 * row, 9 * row, -1, -1},
      {"down half a view, the selection along", 10 * row, 14 * row, 17, 21},
      {"up half a view, the selection along", 20 * row, 16 * row, 21, 17},
      {"down nearly a view", 10 * row, 18 * row, 12, 12},
      {"down a row from a row cut by the header", 10 * row + 13, 11 * row + 13, 15, 16},
      {"up a row to a row cut by the header", 10 * row + 13, 9 * row + 13, -1, 14},
  };
  const auto select = [&](int r) {
    const SS_Range one{r, 1, r, 1};
    ASSERT_EQ(r < 0 ? ss_clear_selection(grid->spreadsheet->handle)
                    : ss_set_selection(grid->spreadsheet->handle, &one),
              SS_OK);
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(select(c.selectedFrom));
    Grid_SetScrollPosition(grid, true, c.from);
    ASSERT_NO_FATAL_FAILURE(PaintWhole(window, grid));
    const GridViewState before = Grid_ViewState(grid);
    ASSERT_NO_FATAL_FAILURE(select(c.selectedTo));
    Grid_SetScrollPosition(grid, true, c.to);
    const GridViewState after = Grid_ViewState(grid);
    ASSERT_EQ(Grid_Damage(before, after), GridDamage::kScroll) << c.what;
    const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
    const ScrollMove plan = Grid_PlanScrollMove(grid, before, after, w, h, 1.0f);
    ASSERT_TRUE(plan.move) << c.what;
    // The band moved as the window's own copy moves it.
    const int height = plan.band.bottom - plan.band.top - std::abs(plan.dy);
    const int from = plan.dy < 0 ? plan.band.top - plan.dy : plan.band.top;
    const int to = plan.dy < 0 ? plan.band.top : plan.band.top + plan.dy;
    ASSERT_TRUE(BitBlt(window.dc, plan.band.left, to, plan.band.right - plan.band.left, height,
                       window.dc, plan.band.left, from, SRCCOPY));
    ASSERT_NO_FATAL_FAILURE(
        PaintRegion(window, grid, Grid_ScrollMoveRedraws(grid, plan, before, after, w, h, 1.0f)));
    GridTextCache_Free(grid);
    ASSERT_NO_FATAL_FAILURE(PaintWhole(fresh, grid));
    EXPECT_EQ(DibPixelsDiffering(window, fresh), 0) << c.what;
  }
}

// A resize keeps what the old size drew left of the first column and above the first row that
// either size cuts, and draws the rest: the window must then show what a frame drawn at the new
// size with nothing kept shows, growing and shrinking, in width, height or both, scrolled, with
// a selection, the bottom panel, uneven column widths, and offsets the new size moves.
TEST_F(GridRenderTest, AResizeThatKeepsTheDrawnCellsShowsWhatAWholeFrameShows) {
  constexpr int kRows = 60, kColumns = 12;
  ASSERT_TRUE(EnsureGridSize(grid, kColumns, kRows));
  for (int r = 3; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::string text = "r" + std::to_string(r) + " c" + std::to_string(c);
      ASSERT_EQ(ss_set_cell_text(grid->spreadsheet->handle, r, c, text.c_str()), SS_OK);
    }
  }
  ASSERT_TRUE(ViewportCache_Load(grid, 0, kRows, 0, kColumns));
  const SS_Range selected{12, 1, 14, 2};
  ASSERT_EQ(ss_set_selection(grid->spreadsheet->handle, &selected), SS_OK);
  DibTarget window, fresh;
  ASSERT_TRUE(window.Make(d2d.Get()));
  ASSERT_TRUE(fresh.Make(d2d.Get()));
  Grid_ReleaseDeviceResources(grid);
  ASSERT_TRUE(Grid_CreateDeviceResources(grid, window.target.Get(), write.Get()));
  const double row = grid->rows[0].height;
  struct Case {
    const char* what;
    int fromW, fromH, toW, toH;
    double scrollX, scrollY;
    std::function<void(Grid*)> setup;
    bool keeps;  // whether anything is kept
  };
  const auto none = [](Grid*) {};
  const Case cases[] = {
      {"smaller", 800, 300, 530, 210, 0, 10 * row, none, true},
      {"bigger", 530, 210, 800, 300, 0, 10 * row, none, true},
      {"wider only", 610, 300, 800, 300, 37, 10 * row + 11, none, true},
      {"shorter only", 800, 300, 800, 233, 37, 10 * row + 11, none, true},
      {"uneven widths, smaller", 800, 300, 655, 251, 12.5, 10 * row,
       [](Grid* g) {
         g->columns[1].width = 83.25f;
         g->columns[3].width = 141.5f;
       },
       true},
      {"with the bottom panel, bigger", 600, 240, 790, 297, 0, 10 * row,
       [](Grid* g) {
         g->bottomPanelVisible = 1;
         g->bottomPanelHeight = 30;
       },
       true},
      {"with the filter row, narrower", 800, 300, 590, 300, 0, 10 * row,
       [](Grid* g) { g->filtersVisible = 1; }, true},
      {"at the end of the rows, taller", 800, 200, 800, 300, 0, 1e9, none, false},
  };
  for (const Case& c : cases) {
    for (GridColumn& column : grid->columns) column.width = 100;
    grid->bottomPanelVisible = 0;
    grid->filtersVisible = 0;
    c.setup(grid);
    grid->scrollX = c.scrollX;
    grid->scrollY = c.scrollY;
    UpdateD2DScrollbars(grid, static_cast<float>(c.fromW), static_cast<float>(c.fromH));
    ASSERT_NO_FATAL_FAILURE(PaintWhole(window, grid, c.fromW, c.fromH));
    const GridViewState before = Grid_ViewState(grid);
    const float w = static_cast<float>(c.toW), h = static_cast<float>(c.toH);
    UpdateD2DScrollbars(grid, w, h);
    const GridRect kept = Grid_ResizeKept(grid, before, static_cast<float>(c.fromW),
                                          static_cast<float>(c.fromH), w, h);
    const int right = static_cast<int>(kept.right), bottom = static_cast<int>(kept.bottom);
    EXPECT_EQ(right > 0 && bottom > 0, c.keeps) << c.what;
    if (right > 0 && bottom > 0) {
      ASSERT_NO_FATAL_FAILURE(PaintRegion(
          window, grid, {PixelRect{right, 0, c.toW, c.toH}, PixelRect{0, bottom, right, c.toH}}, w,
          h));
    } else {
      ASSERT_NO_FATAL_FAILURE(PaintWhole(window, grid, c.toW, c.toH));
    }
    GridTextCache_Free(grid);
    ASSERT_NO_FATAL_FAILURE(PaintWhole(fresh, grid, c.toW, c.toH));
    EXPECT_EQ(DibPixelsDiffering(window, fresh, c.toW, c.toH), 0) << c.what;
  }
}

}  // namespace
