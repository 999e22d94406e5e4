/*
 * Implements the table as a child window that owns its grid, its Direct2D target and a DirectWrite
 * factory. OnCreate builds a TableWindow and stores its pointer in the window's user data,
 * TableProc fetches it for each later message, and WM_DESTROY frees it. Painting creates the
 * target when it is missing, so losing it costs only one more frame. Loader threads do not touch
 * the window's state through this code: they post a message, and the window's own thread installs
 * the rows and repaints.
 */
#include "frontend/table/table_window.h"

#include <windowsx.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "frontend/table/grid_render.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/text_convert.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"
#include "frontend/window/dwrite_helpers.h"
#include "frontend/window/model/test_log.h"

namespace {

// Posted by a loader thread when it handed back its request.
constexpr UINT kLoadFinishedMessage = WM_APP + 38;

struct TableWindow {
  HWND window = nullptr;
  Grid* grid = nullptr;
  ID2D1DCRenderTarget* target = nullptr;
  IDWriteFactory* writeFactory = nullptr;
  int paints = 0;
  LARGE_INTEGER frequency{};
};

// Null before OnCreate has stored the pointer and again once WM_DESTROY has cleared it, so callers
// must test the result.
TableWindow* From(HWND window) {
  return reinterpret_cast<TableWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

float DipScale(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi != 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

D2D1_SIZE_F ClientDip(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  const float scale = DipScale(window);
  return D2D1::SizeF(static_cast<float>(rect.right) / scale,
                     static_cast<float>(rect.bottom) / scale);
}

// Fills the viewport cache with what a frame of the window's size shows.
void LoadVisibleCells(TableWindow* table) {
  const D2D1_SIZE_F size = ClientDip(table->window);
  const GridLayout layout = Grid_Layout(table->grid, size.width, size.height);
  const CellRange v = CalculateVisibleRange(table->grid, layout.CellsWidth(), layout.CellsHeight());
  const int rows = SpreadsheetWrapper_GetLastRow(table->grid->spreadsheet);
  const int cols = SpreadsheetWrapper_GetLastColumn(table->grid->spreadsheet);
  // The range is cut at the engine's last row and column: if the window shows rows up to 40 but
  // the data ends at 25, loading stops at 25.
  ViewportCache_Load(table->grid, v.startRow, std::min(v.endRow, rows), v.startCol,
                     std::min(v.endCol, cols));
}

// Runs on a loader thread. PostMessageW returns without waiting, and the result is then handled on
// the window's thread.
void PostLoadFinished(Grid* grid) {
  PostMessageW(static_cast<HWND>(grid->hwndForInvalidate), kLoadFinishedMessage, 0, 0);
}

void OnLoadFinished(TableWindow* table) {
  Grid* grid = table->grid;
  const LoadOutcome outcome = AsyncLoad_Complete(grid, GetTickCount());
  // Only installed rows change what is shown; any other outcome needs no repaint.
  if (outcome != LoadOutcome::kInstalled) return;
  int startRow = 0, endRow = 0;
  {
    // The viewport's bounds are copied under the loader's lock, and the block ends the lock before
    // the logging and the repaint.
    std::lock_guard<std::mutex> hold(grid->loader.lock);
    startRow = grid->viewport.startRow;
    endRow = grid->viewport.endRow;
  }
  TestLog_Write("VIEW cached rows %d-%d of %d", startRow, endRow, Grid_LogicalRowCount(grid));
  InvalidateRect(table->window, nullptr, FALSE);
}

void ReleaseTarget(TableWindow* table) {
  // The grid's device resources were made from the target, so they go first.
  if (table->grid != nullptr) Grid_ReleaseDeviceResources(table->grid);
  SafeRelease(table->target);
}

// A target that is present counts as complete, device resources included. That is why a failure
// halfway has to release everything: the next paint then starts afresh.
bool EnsureTarget(TableWindow* table) {
  if (table->target != nullptr) return true;
  ID2D1Factory* factory = nullptr;
  if (FAILED(D2D_GetSharedFactory(&factory))) return false;
  // Giving the target the window's DPI lets the drawing code work in DIP; a scale of 1.5 becomes
  // 144.
  const float dpi = 96.0f * DipScale(table->window);
  const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), dpi, dpi);
  const HRESULT hr = factory->CreateDCRenderTarget(&properties, &table->target);
  SafeRelease(factory);
  if (FAILED(hr)) return false;
  if (!Grid_CreateDeviceResources(table->grid, table->target, table->writeFactory)) {
    ReleaseTarget(table);
    return false;
  }
  return true;
}

// Returning -1 from WM_CREATE makes Windows destroy the window and CreateWindowExW return null.
// The pointer is stored only at the end, so a failed creation leaves nothing for WM_DESTROY to
// free a second time.
LRESULT OnCreate(HWND window) {
  auto* table = new (std::nothrow) TableWindow;
  if (table == nullptr) return -1;
  table->window = window;
  table->grid = Grid_Create(26, 100, FontSize_GetScaled(96, 1.0f));
  if (table->grid == nullptr || !Grid_AttachEngine(table->grid)) {
    Grid_Destroy(table->grid);
    delete table;
    return -1;
  }
  Grid_SetDpiScale(table->grid, DipScale(window));
  Scrollbar_Init(table->grid);
  // The window handle is set before the notify callback, which posts to it.
  table->grid->hwndForInvalidate = window;
  table->grid->loader.notify = PostLoadFinished;
  QueryPerformanceFrequency(&table->frequency);
  DWrite_GetSharedFactory(&table->writeFactory);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(table));
  return 0;
}

void OnDestroy(TableWindow* table) {
  ReleaseTarget(table);
  Grid_DetachEngine(table->grid);
  Grid_Destroy(table->grid);
  SafeRelease(table->writeFactory);
  delete table;
}

void OnPaint(TableWindow* table) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(table->window, &paint);
  RECT client{};
  GetClientRect(table->window, &client);
  // The DC from BeginPaint is good for this paint only, so the target is bound anew each time.
  if (EnsureTarget(table) && SUCCEEDED(table->target->BindDC(dc, &client))) {
    const D2D1_SIZE_F size = ClientDip(table->window);
    LARGE_INTEGER start{}, end{};
    QueryPerformanceCounter(&start);
    table->target->BeginDraw();
    DrawGrid(table->target, table->grid, size.width, size.height);
    const HRESULT hr = table->target->EndDraw();
    QueryPerformanceCounter(&end);
    // Direct2D reports here that the device behind the target is gone. The target is dropped and
    // another paint requested, in which EnsureTarget builds a new one.
    if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
      ReleaseTarget(table);
      InvalidateRect(table->window, nullptr, FALSE);
    }
    ++table->paints;
    // Counter ticks to milliseconds: 50000 ticks at a frequency of 10000000 per second are 5.0 ms.
    const double ms = table->frequency.QuadPart > 0
                          ? 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                static_cast<double>(table->frequency.QuadPart)
                          : 0.0;
    const GridLayout layout = Grid_Layout(table->grid, size.width, size.height);
    const CellRange v =
        CalculateVisibleRangeNoPadding(table->grid, layout.CellsWidth(), layout.CellsHeight());
    TestLog_Write("PAINT table #%d hr=0x%08lX ms=%.1f rows %d-%d of %d", table->paints,
                  static_cast<unsigned long>(hr), ms, v.startRow, v.endRow,
                  Grid_LogicalRowCount(table->grid));
  }
  // Reached even when there was no target to draw on, because each BeginPaint needs its EndPaint.
  EndPaint(table->window, &paint);
  // The first drawn frame reports the window's origin on the screen and the grid's measures, from
  // which a reader of the log can work out where a cell lies.
  if (table->paints == 1) {
    POINT origin{0, 0};
    ClientToScreen(table->window, &origin);
    const Grid* g = table->grid;
    TestLog_Write(
        "READY table_origin %ld %ld dpi_scale %.2f input_bar %.1f head_h %.1f head_w %.1f "
        "row_h %d client_w %.1f client_h %.1f scrollbar %.1f",
        origin.x, origin.y, static_cast<double>(g->dpiScale),
        static_cast<double>(g->inputBarHeight), static_cast<double>(g->headerHeight),
        static_cast<double>(g->rowHeaderWidth), g->rows.empty() ? 0 : g->rows[0].height,
        static_cast<double>(ClientDip(table->window).width),
        static_cast<double>(ClientDip(table->window).height),
        static_cast<double>(g->scrollBarWidth));
  }
}

// The cell under a client point, from the same row arithmetic as drawing; false outside the
// cells.
bool CellAt(Grid* grid, float x, float y, int* column, int* row) {
  const float filter = grid->filtersVisible != 0 ? grid->filterRowHeight : 0.0f;
  // Takes off the headers and adds the scroll offset. With a row header of 50 and scrollX of 200,
  // x = 130 becomes 280; with columns 100 wide, the running edge first passes that at 300, which
  // is column 2.
  const double gx = x - grid->rowHeaderWidth + grid->scrollX;
  const double gy = y - grid->inputBarHeight - grid->headerHeight - filter + grid->scrollY;
  // Points over the headers give false, and so does any point while a row filter is active.
  if (gx < 0 || gy < 0 || grid->rowMap.filterActive != 0) return false;
  double left = 0;
  int c = 0;
  for (; c < grid->colCount; ++c) {
    left += grid->columns[static_cast<size_t>(c)].width;
    if (gx < left) break;
  }
  const int r = Grid_RowAtOffset(grid, gy);
  // c equals colCount when the point lies right of the last column. The height test rejects points
  // below the bottom of the row that was found, such as the empty space under the last row.
  if (c >= grid->colCount || r < 0 ||
      gy >= Grid_GetRowTop(grid, r) + grid->rows[static_cast<size_t>(r)].height) {
    return false;
  }
  *column = c;
  *row = r;
  return true;
}

// Keeps the grid's current cell and the engine's selection in step. SS_Range takes the row before
// the column, and one cell is a range whose two corners are the same.
void Select(TableWindow* table, int column, int row) {
  Grid* grid = table->grid;
  grid->currentCol = column;
  grid->currentRow = row;
  const SS_Range range{row, column, row, column};
  ss_set_selection(grid->spreadsheet->handle, &range);
  TestLog_Write("SELECT cell col=%d row=%d", column, row);
  Grid_InvalidateWindow(grid);
}

void OnLeftButton(TableWindow* table, LPARAM lp) {
  SetFocus(table->window);
  const float scale = DipScale(table->window);
  const D2D1_SIZE_F size = ClientDip(table->window);
  const float x = static_cast<float>(GET_X_LPARAM(lp)) / scale;
  const float y = static_cast<float>(GET_Y_LPARAM(lp)) / scale;
  if (HandleD2DScrollbarMouse(table->grid, x, y, true, size.width, size.height)) {
    // The scrollbars get the press before the cells. The capture keeps a thumb following the mouse
    // when it leaves the window.
    SetCapture(table->window);
    InvalidateRect(table->window, nullptr, FALSE);
    return;
  }
  int column = 0, row = 0;
  if (CellAt(table->grid, x, y, &column, &row)) {
    Select(table, column, row);
  }
}

void OnKey(TableWindow* table, WPARAM key) {
  const Grid* grid = table->grid;
  // With no current cell the indices are negative, so counting starts from 0: Right then selects
  // column 1 of row 0. The steps below are held within the grid, and other keys leave the
  // selection alone.
  int column = std::max(grid->currentCol, 0), row = std::max(grid->currentRow, 0);
  switch (key) {
    case VK_LEFT:
      column = std::max(column - 1, 0);
      break;
    case VK_RIGHT:
      column = std::min(column + 1, grid->colCount - 1);
      break;
    case VK_UP:
      row = std::max(row - 1, 0);
      break;
    case VK_DOWN:
      row = std::min(row + 1, grid->rowCount - 1);
      break;
    default:
      return;
  }
  Select(table, column, row);
}

LRESULT CALLBACK TableProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // Handled first because there is no table yet. Messages that arrive even earlier, such as
  // WM_NCCREATE, find a null pointer and get the default handling.
  if (message == WM_CREATE) return OnCreate(window);
  TableWindow* table = From(window);
  if (table == nullptr) return DefWindowProcW(window, message, wp, lp);
  switch (message) {
    case WM_PAINT:
      OnPaint(table);
      return 0;
    case WM_ERASEBKGND:
      // Tells Windows that the background is done, which avoids the flicker of an erase before
      // each frame.
      return 1;
    case WM_LBUTTONDOWN:
      OnLeftButton(table, lp);
      return 0;
    case WM_MOUSEMOVE: {
      const float scale = DipScale(window);
      if (Scrollbar_OnDrag(table->grid, static_cast<float>(GET_X_LPARAM(lp)) / scale,
                           static_cast<float>(GET_Y_LPARAM(lp)) / scale)) {
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (Scrollbar_EndDrag(table->grid)) InvalidateRect(window, nullptr, FALSE);
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_SIZE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case kLoadFinishedMessage:
      OnLoadFinished(table);
      return 0;
    case WM_KEYDOWN:
      OnKey(table, wp);
      return 0;
    case WM_GETDLGCODE:
      // Inside a dialog-style message loop, this makes the arrows and Tab come to the table
      // instead of moving the focus.
      return DLGC_WANTALLKEYS;
    case WM_DESTROY:
      // Cleared before the table is freed, so that messages still to come, such as WM_NCDESTROY,
      // do not reach a deleted object.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      OnDestroy(table);
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

}  // namespace

bool TableWindow_Register(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = TableProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kTableWindowClass;
  return RegisterClassExW(&wc) != 0;
}

// Needs the class registered first. Returns null when creation fails, which includes a failed
// OnCreate.
HWND TableWindow_Create(HWND parent, HINSTANCE instance) {
  return CreateWindowExW(0, kTableWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10,
                         10, parent, nullptr, instance, nullptr);
}

// The window keeps ownership of the grid, so the pointer must not be used after the window is
// destroyed.
Grid* TableWindow_GetGrid(HWND window) {
  TableWindow* table = From(window);
  return table != nullptr ? table->grid : nullptr;
}

bool TableWindow_LoadFile(HWND window, const wchar_t* path) {
  TableWindow* table = From(window);
  if (table == nullptr || path == nullptr) return false;
  Grid* grid = table->grid;
  EngineWrapper* engine = grid->spreadsheet;
  // The engine takes the path as UTF-8, while Windows hands it over as UTF-16.
  const std::string utf8 = tablarium::frontend::WideToUtf8(path);
  if (ss_load_file(engine->handle, utf8.c_str()) != SS_OK) {
    const char* error = ss_get_last_error(engine->handle);
    TestLog_Write("LOAD failed: %.300s", error != nullptr ? error : "");
    return false;
  }
  engine->csvDataReady = 1;
  // Freshly loaded data counts as unmodified.
  engine->modified = 0;
  const int rows = SpreadsheetWrapper_GetLastRow(engine);
  const int cols = SpreadsheetWrapper_GetLastColumn(engine);
  if (!EnsureGridSize(grid, cols, rows)) return false;
  Debouncing_UpdateMode(grid);
  Grid_AutoFitAllColumns(grid);
  // Comes after the grid was sized and the columns fitted, because the column widths decide which
  // cells are visible and so which are loaded.
  LoadVisibleCells(table);
  TestLog_Write("LOAD done rows=%d cols=%d", rows, cols);
  Grid_InvalidateWindow(grid);
  return true;
}
