#include "frontend/window/main_window.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <new>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/logger.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/row_map.h"
#include "frontend/window/fuzzy_index_menu_view.h"
#include "frontend/window/main_commands.h"
#include "frontend/window/model/commands.h"
#include "frontend/window/model/frame.h"

namespace {

MainWindow* g_main = nullptr;

int TitleBandPx(const MainWindow* main) {
  return TitleBandHeightPx(main->scale);
}

void InvalidateTitle(MainWindow* main) {
  RECT band{0, 0, main->clientWidth, TitleBandPx(main)};
  InvalidateRect(main->window, &band, FALSE);
}

void ExtendFrame(HWND window) {
  const MARGINS margins{-1, -1, -1, -1};
  DwmExtendFrameIntoClientArea(window, &margins);
}

void ApplyFrameChange(HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CreateTitleBarResources(MainWindow* main) {
  SafeRelease(main->titleTarget);
  if (FAILED(PaintTarget_Create(static_cast<float>(main->dpi), &main->titleTarget))) return false;
  if (main->titleFormat == nullptr) {
    if (FAILED(TextFormat_Create(L"Segoe UI", DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                 13, L"", DWRITE_TEXT_ALIGNMENT_LEADING,
                                 DWRITE_PARAGRAPH_ALIGNMENT_CENTER, &main->titleFormat))) {
      SafeRelease(main->titleTarget);
      return false;
    }
  }
  return true;
}

constexpr D2D1_COLOR_F kMarkColours[15] = {
    {0.698f, 0.275f, 0.275f, 1}, {0.604f, 0.227f, 0.227f, 1}, {0.498f, 0.176f, 0.176f, 1},
    {0.925f, 0.486f, 0.486f, 1}, {0.871f, 0.4f, 0.4f, 1},     {0.804f, 0.329f, 0.329f, 1},
    {0.718f, 0.275f, 0.275f, 1}, {0.659f, 0.239f, 0.239f, 1}, {1, 0.922f, 0.922f, 1},
    {1, 0.824f, 0.824f, 1},      {0.984f, 0.729f, 0.729f, 1}, {0.969f, 0.635f, 0.635f, 1},
    {0.941f, 0.541f, 0.541f, 1}, {0.925f, 0.486f, 0.486f, 1}, {0.871f, 0.4f, 0.4f, 1},
};

void DrawCaptionButton(ID2D1RenderTarget* t, ID2D1SolidColorBrush* brush, const DipRect& r,
                       bool pressed, bool hover, D2D1_COLOR_F hoverColour) {
  D2D1_COLOR_F fill = Rgba(0.898f, 0.906f, 0.922f);
  if (pressed) {
    fill = Rgba(0.612f, 0.639f, 0.686f);
  } else if (hover) {
    fill = hoverColour;
  }
  brush->SetColor(fill);
  t->FillRectangle(D2D1::RectF(r.left, r.top, r.right, r.bottom), brush);
  brush->SetColor(Rgba(0.067f, 0.094f, 0.153f));
}

void DrawTitle(MainWindow* main, ID2D1RenderTarget* t) {
  const TitleBarGeometry g = TitleBar_Geometry(main->clientWidth, main->scale);
  t->Clear(Rgba(0.043f, 0.141f, 0.267f));
  ID2D1GradientStopCollection* stops = nullptr;
  ID2D1LinearGradientBrush* gradient = nullptr;
  const D2D1_GRADIENT_STOP colours[] = {{0, Rgba(0.055f, 0.184f, 0.345f)},
                                        {1, Rgba(0.043f, 0.141f, 0.267f)}};
  if (SUCCEEDED(t->CreateGradientStopCollection(colours, 2, &stops)) &&
      SUCCEEDED(t->CreateLinearGradientBrush(
          D2D1::LinearGradientBrushProperties(D2D1::Point2F(0, 0), D2D1::Point2F(g.width, 0)),
          stops, &gradient))) {
    t->FillRectangle(D2D1::RectF(0, 0, g.width, g.height), gradient);
  }
  SafeRelease(gradient);
  SafeRelease(stops);
  ID2D1SolidColorBrush* brush = nullptr;
  if (FAILED(t->CreateSolidColorBrush(Rgba(0.976f, 0.98f, 0.984f), &brush))) return;
  wchar_t title[257] = {};
  const int length = GetWindowTextW(main->window, title, 257);
  if (main->titleFormat != nullptr && length > 0 && g.text.right > g.text.left) {
    t->DrawText(title, static_cast<UINT32>(length), main->titleFormat,
                D2D1::RectF(g.text.left, g.text.top, g.text.right, g.text.bottom), brush);
  }
  const float s = g.markSquare, pitch = s + 2;
  const int rows[] = {3, 5, 7};
  int colour = 0;
  for (int row = 0; row < 3; ++row) {
    const float y = 2 + static_cast<float>(row) * pitch;
    for (int i = 0; i < rows[row]; ++i) {
      const float x = g.markRight - static_cast<float>(rows[row] - i) * pitch + 2;
      const D2D1_RECT_F square = D2D1::RectF(x, y, x + s, y + s);
      brush->SetColor(kMarkColours[colour++]);
      t->FillRectangle(square, brush);
      brush->SetColor(Rgba(0, 0, 0));
      t->DrawRectangle(square, brush, 1);
    }
  }
  DrawCaptionButton(t, brush, g.close, main->closePressed != 0, main->closeHover != 0,
                    Rgba(0.988f, 0.647f, 0.647f));
  float c = g.close.left + 15.3f;
  t->DrawLine(D2D1::Point2F(c - 5, 9.5f), D2D1::Point2F(c + 5, 19.5f), brush, 2);
  t->DrawLine(D2D1::Point2F(c - 5, 19.5f), D2D1::Point2F(c + 5, 9.5f), brush, 2);
  DrawCaptionButton(t, brush, g.maximize, main->maximizePressed != 0, main->maximizeHover != 0,
                    Rgba(0.655f, 0.953f, 0.816f));
  c = g.maximize.left + 15.3f;
  if (main->maximized != 0) {
    t->DrawRectangle(D2D1::RectF(c - 5.5f, 10.5f, c + 3.5f, 19.5f), brush, 2);
    t->DrawRectangle(D2D1::RectF(c - 4, 9, c + 5, 18), brush, 2);
  } else {
    t->DrawRectangle(D2D1::RectF(c - 5, 9.5f, c + 5, 19.5f), brush, 2);
  }
  DrawCaptionButton(t, brush, g.minimize, main->minimizePressed != 0, main->minimizeHover != 0,
                    Rgba(0.996f, 0.941f, 0.541f));
  c = g.minimize.left + 15.3f;
  t->DrawLine(D2D1::Point2F(c - 5, 14.5f), D2D1::Point2F(c + 5, 14.5f), brush, 2);
  brush->SetColor(Rgba(0.008f, 0.024f, 0.09f));
  t->DrawLine(D2D1::Point2F(0, g.height - 0.5f), D2D1::Point2F(g.width, g.height - 0.5f), brush, 1);
  SafeRelease(brush);
}

void RenderTitleBarOn(MainWindow* main, HDC dc) {
  if (main->titleTarget == nullptr && !CreateTitleBarResources(main)) return;
  RECT band{0, 0, main->clientWidth, TitleBandPx(main)};
  if (band.right <= 0 || FAILED(main->titleTarget->BindDC(dc, &band))) return;
  main->titleTarget->BeginDraw();
  main->titleTarget->SetTransform(D2D1::Matrix3x2F::Identity());
  DrawTitle(main, main->titleTarget);
  const HRESULT hr = main->titleTarget->EndDraw();
  if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) CreateTitleBarResources(main);
  ++main->titlePaints;
  TestLog_Write("PAINT title #%d hr=0x%08lX", main->titlePaints, static_cast<unsigned long>(hr));
}

void WithTable(MainWindow* main, void (*action)(TableControl*)) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  for (int i = 0; i < TabContainer_GetCount(tabs); ++i) action(TabContainer_GetTable(tabs, i));
}

void LayoutChildren(MainWindow* main, int width, int height) {
  main->clientWidth = width;
  main->clientHeight = height;
  const MainLayout l = MainWindow_Layout(height, main->scale, Toolbar_GetHeight(main->toolbar));
  if (main->toolbar != nullptr) {
    SetWindowPos(main->toolbar->window, nullptr, 0, l.toolbarY, width, l.toolbarHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Toolbar_Resize(main->toolbar, width);
  }
  if (main->contentArea != nullptr) {
    main->contentArea->y = l.contentY;
    ContentArea_Resize(main->contentArea, width, l.contentHeight);
  }
  if (main->statusBar != nullptr) {
    SetWindowPos(main->statusBar->window, nullptr, 0, l.statusY, width, l.statusHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    StatusBar_Resize(main->statusBar, width, l.statusHeight);
  }
}

bool CreationFailed(const wchar_t* text) {
  MessageBoxW(nullptr, text, L"Debug", MB_OK | MB_ICONERROR);
  return false;
}

LRESULT CALLBACK ChildSubclassProc(HWND window, UINT message, WPARAM wp, LPARAM lp, UINT_PTR,
                                   DWORD_PTR) {
  if (message == WM_NCHITTEST && g_main != nullptr && g_main->maximized == 0) {
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ScreenToClient(window, &p);
    RECT r{};
    GetClientRect(window, &r);
    if (ChildEdgeIsTransparent(p.x, p.y, r.right, r.bottom)) return HTTRANSPARENT;
  }
  return DefSubclassProc(window, message, wp, lp);
}

bool OnCreate(MainWindow* main) {
  if (main == nullptr || main->window == nullptr) {
    return CreationFailed(L"MainWindow_OnCreate: Invalid window pointer");
  }
  RECT client{};
  GetClientRect(main->window, &client);
  const int w = client.right, h = client.bottom;
  const int y0 = TitleBandPx(main);
  main->toolbar = Toolbar_Create(main->window, w);
  if (main->toolbar == nullptr) return CreationFailed(L"Failed to create Toolbar");
  SetWindowPos(main->toolbar->window, nullptr, 0, y0, w, Toolbar_GetHeight(main->toolbar),
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowSubclass(main->toolbar->window, ChildSubclassProc, 1, 0);
  if (main->writeFactory == nullptr) return CreationFailed(L"D2D factories not initialized!");
  const int hs = static_cast<int>(main->scale * kTitleHeightDip);
  const int ht = Toolbar_GetHeight(main->toolbar);
  main->contentArea =
      ContentArea_Create(main->window, 0, y0 + ht, w, std::max(h - hs - y0 - ht, 0));
  if (main->contentArea == nullptr) return CreationFailed(L"Failed to create ContentArea");
  SetWindowSubclass(main->contentArea->window, ChildSubclassProc, 2, 0);
  main->statusBar = StatusBar_Create(main->window, 0, h - hs, w, hs);
  if (main->statusBar == nullptr) return CreationFailed(L"Failed to create StatusBar");
  SetWindowSubclass(main->statusBar->window, ChildSubclassProc, 3, 0);
  StatusBar_SetProcessWide(main->statusBar);
  ProgressSlots_SetRefreshCallback([] { StatusBar_Refresh(StatusBar_GetProcessWide()); });
  StatusBar_SetGrid(main->statusBar, TableControl_GetGrid(MainWindow_GetActiveTable(main)));

  Toolbar* t = main->toolbar;
  Toolbar_AddButton(t, IDM_FILE_OPEN, kButtonPush, L"Open", L"Open File", 0);
  Toolbar_AddButton(t, IDM_FILE_SAVE, kButtonPush, L"Save", L"Save File (Ctrl+S)", 0);
  Toolbar_AddSeparator(t);
  Toolbar_AddButton(t, IDM_EDIT_UNDO, kButtonPush, L"", L"Undo", 0);
  Toolbar_AddButton(t, IDM_EDIT_REDO, kButtonPush, L"", L"Redo", 0);
  Toolbar_AddSeparator(t);
  Toolbar_AddButton(t, IDM_SEARCH, kButtonToggle, L"Search", L"Open Search Box (Ctrl+F)", 0);
  Toolbar_AddSeparator(t);
  Toolbar_AddButton(t, IDM_VIEW_FILTERS, kButtonToggle, L"Filters", L"Show/Hide Column Filters", 0);
  Toolbar_AddButton(t, IDM_VIEW_COLLECTION, kButtonToggle, L"Show Collection",
                    L"Show Only Collection Rows", 0);
  Toolbar_AddButton(t, IDM_FORMULAS, kButtonToggle, L"Formulas", L"Open Formula Panel", 0);
  LayoutChildren(main, w, h);
  return true;
}

void ReleaseAll(MainWindow* main) {
  StatusBar_Destroy(main->statusBar);
  main->statusBar = nullptr;
  ContentArea_Destroy(main->contentArea);
  main->contentArea = nullptr;
  FuzzyIndexMenu_Destroy(main);
  Toolbar_Destroy(main->toolbar);
  main->toolbar = nullptr;
  SafeRelease(main->titleFormat);
  SafeRelease(main->titleTarget);
  SafeRelease(main->writeFactory);
  if (main->menuBar != nullptr) {
    DestroyMenu(main->menuBar);
    main->menuBar = nullptr;
  }
  if (main->window != nullptr) {
    if (HFONT font = static_cast<HFONT>(RemovePropW(main->window, L"MenuFont"))) {
      DeleteObject(font);
    }
    RemovePropW(main->window, L"HmtSubmenu");
  }
}

void UpdateCaptionHover(MainWindow* main, LPARAM lp) {
  RECT wr{};
  GetWindowRect(main->window, &wr);
  const int x = GET_X_LPARAM(lp) - wr.left, y = GET_Y_LPARAM(lp) - wr.top;
  const CaptionButton b = CaptionButtonAt(x, y, wr.right - wr.left, main->scale);
  const int close = b == CaptionButton::kClose, max = b == CaptionButton::kMaximize,
            min = b == CaptionButton::kMinimize;
  if (close != main->closeHover || max != main->maximizeHover || min != main->minimizeHover) {
    main->closeHover = close;
    main->maximizeHover = max;
    main->minimizeHover = min;
    InvalidateTitle(main);
  }
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, main->window, 0};
  TrackMouseEvent(&track);
}

void ToggleMaximized(MainWindow* main) {
  ShowWindow(main->window, IsZoomed(main->window) ? SW_RESTORE : SW_MAXIMIZE);
}

LRESULT OnHitTest(MainWindow* main, LPARAM lp) {
  RECT wr{};
  GetWindowRect(main->window, &wr);
  switch (FrameHitTest(GET_X_LPARAM(lp) - wr.left, GET_Y_LPARAM(lp) - wr.top, wr.right - wr.left,
                       wr.bottom - wr.top, main->scale, main->maximized != 0)) {
    case FrameHit::kClient:
      return HTCLIENT;
    case FrameHit::kCaption:
      return HTCAPTION;
    case FrameHit::kMinimize:
      return HTMINBUTTON;
    case FrameHit::kMaximize:
      return HTMAXBUTTON;
    case FrameHit::kClose:
      return HTCLOSE;
    case FrameHit::kLeft:
      return HTLEFT;
    case FrameHit::kRight:
      return HTRIGHT;
    case FrameHit::kTop:
      return HTTOP;
    case FrameHit::kBottom:
      return HTBOTTOM;
    case FrameHit::kTopLeft:
      return HTTOPLEFT;
    case FrameHit::kTopRight:
      return HTTOPRIGHT;
    case FrameHit::kBottomLeft:
      return HTBOTTOMLEFT;
    case FrameHit::kBottomRight:
      return HTBOTTOMRIGHT;
  }
  return HTCLIENT;
}

bool OnSetCursor(MainWindow* main) {
  if (main->maximized != 0) return false;
  POINT p{};
  GetCursorPos(&p);
  RECT wr{};
  GetWindowRect(main->window, &wr);
  const wchar_t* cursor = nullptr;
  switch (FrameCursorAt(p.x - wr.left, p.y - wr.top, wr.right - wr.left, wr.bottom - wr.top)) {
    case FrameCursor::kNwSe:
      cursor = IDC_SIZENWSE;
      break;
    case FrameCursor::kNeSw:
      cursor = IDC_SIZENESW;
      break;
    case FrameCursor::kEastWest:
      cursor = IDC_SIZEWE;
      break;
    case FrameCursor::kNorthSouth:
      cursor = IDC_SIZENS;
      break;
    case FrameCursor::kDefault:
      return false;
  }
  SetCursor(LoadCursorW(nullptr, cursor));
  return true;
}

void OnGridDataChanged(MainWindow* main, WPARAM wp) {
  TableControl* table = MainWindow_GetActiveTable(main);
  if (table == nullptr) return;
  if (wp == 1) Table_MarkModified(table);
  MainWindow_SyncToolbar(main);
}

void OnCollectionChanged(MainWindow* main) {
  Grid* grid = TableControl_GetGrid(MainWindow_GetActiveTable(main));
  if (grid == nullptr) return;
  Toolbar_SetButtonEnabled(main->toolbar, IDM_VIEW_COLLECTION, SearchBox_CollectionSize(grid) > 0);
  Toolbar_SetButtonChecked(main->toolbar, IDM_VIEW_COLLECTION, SearchBox_CollectionFilterOn(grid));
}

void OnSize(MainWindow* main, WPARAM wp, LPARAM lp) {
  if (wp == SIZE_MAXIMIZED) {
    main->maximized = 1;
    main->minimized = 0;
  } else {
    main->maximized = 0;
    main->minimized = wp == SIZE_MINIMIZED ? 1 : 0;
  }
  StatusBar_SetMaximized(main->maximized != 0);
  LayoutChildren(main, LOWORD(lp), HIWORD(lp));
  POINT p{};
  GetCursorPos(&p);
  SetCursorPos(p.x, p.y);
  CreateTitleBarResources(main);
  ExtendFrame(main->window);
  InvalidateTitle(main);
  ApplyFrameChange(main->window);
}

void OnDpiChanged(MainWindow* main, WPARAM wp, LPARAM lp) {
  main->dpi = HIWORD(wp);
  main->scale = static_cast<float>(main->dpi) / 96.0f;
  SafeRelease(main->titleFormat);
  CreateTitleBarResources(main);
  const RECT* r = reinterpret_cast<const RECT*>(lp);
  SetWindowPos(main->window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Toolbar_OnDpiChanged(main->toolbar, main->dpi);
  ContentArea_OnDpiChanged(main->contentArea, main->dpi);
  InvalidateRect(main->window, nullptr, TRUE);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  MainWindow* main = Window_Record<MainWindow>(window);
  if (message == WM_CREATE) {
    ExtendFrame(window);
    ApplyFrameChange(window);
    return 0;
  }
  if (main == nullptr) return DefWindowProcW(window, message, wp, lp);
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      OnSize(main, wp, lp);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RenderTitleBarOn(main, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE:
      if (MainWindow_ConfirmClose(main)) DestroyWindow(window);
      return 0;
    // The end of the Windows session asks the same question; Cancel keeps the session.
    case WM_QUERYENDSESSION: {
      const bool end = MainWindow_ConfirmClose(main);
      TestLog_Write("ENDSESSION query answered %d", end ? 1 : 0);
      return end ? TRUE : FALSE;
    }
    case WM_TAB_CLOSE_REQUESTED: {
      const int index =
          TabContainer_IndexOfWindow(MainWindow_GetTabContainer(main), reinterpret_cast<HWND>(lp));
      if (index >= 0) MainWindow_CloseTab(main, index);
      return 0;
    }
    case WM_SETTINGCHANGE:
      Logger_Print(LOG_LEVEL_INFO, "[MainWindow] setting changed\n");
      Toolbar_UpdateFonts(main->toolbar);
      WithTable(main, [](TableControl* table) {
        Grid_UpdateFonts(TableControl_GetGrid(table));
        TableControl_Invalidate(table);
      });
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lp) != HTCLIENT && OnSetCursor(main)) return TRUE;
      return DefWindowProcW(window, message, wp, lp);
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        const RECT& whole = monitor.rcMonitor;
        info->ptMaxPosition = POINT{work.left - whole.left, work.top - whole.top};
        info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
      }
      info->ptMinTrackSize = POINT{400, 300};
      return 0;
    }
    case WM_NCCALCSIZE:
      if (wp == TRUE) return 0;
      return DefWindowProcW(window, message, wp, lp);
    case WM_NCHITTEST:
      return OnHitTest(main, lp);
    case WM_NCACTIVATE:
      InvalidateTitle(main);
      return TRUE;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCMOUSEMOVE:
      UpdateCaptionHover(main, lp);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wp == HTCLOSE || wp == HTMAXBUTTON || wp == HTMINBUTTON) {
        main->closePressed = wp == HTCLOSE;
        main->maximizePressed = wp == HTMAXBUTTON;
        main->minimizePressed = wp == HTMINBUTTON;
        InvalidateTitle(main);
        return 0;
      }
      return DefWindowProcW(window, message, wp, lp);
    case WM_NCLBUTTONUP: {
      const bool close = wp == HTCLOSE && main->closePressed != 0;
      const bool max = wp == HTMAXBUTTON && main->maximizePressed != 0;
      const bool min = wp == HTMINBUTTON && main->minimizePressed != 0;
      const bool any = main->closePressed || main->maximizePressed || main->minimizePressed;
      main->closePressed = main->maximizePressed = main->minimizePressed = 0;
      if (any) InvalidateTitle(main);
      if (close) PostMessageW(window, WM_CLOSE, 0, 0);
      if (max) {
        ToggleMaximized(main);
        InvalidateTitle(main);
      }
      if (min) ShowWindow(window, SW_MINIMIZE);
      if (close || max || min || any) return 0;
      return DefWindowProcW(window, message, wp, lp);
    }
    case WM_NCMOUSELEAVE:
      if (main->closeHover || main->maximizeHover || main->minimizeHover || main->closePressed ||
          main->maximizePressed || main->minimizePressed) {
        main->closeHover = main->maximizeHover = main->minimizeHover = 0;
        main->closePressed = main->maximizePressed = main->minimizePressed = 0;
        InvalidateTitle(main);
      }
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wp == HTCAPTION) {
        ToggleMaximized(main);
        return 0;
      }
      return DefWindowProcW(window, message, wp, lp);
    // Activation (a closed message box, a click on the frame) lands here; the keys belong to the
    // table and whatever box it shows.
    case WM_SETFOCUS:
      if (TableControl* table = MainWindow_GetActiveTable(main)) TableControl_SetFocus(table);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_PRIOR || wp == VK_NEXT) {
        if (TableControl* table = MainWindow_GetActiveTable(main)) {
          TableControl_SetFocus(table);
          SendMessageW(TableControl_GetHwnd(table), WM_KEYDOWN, wp, lp);
        }
        return 0;
      }
      return DefWindowProcW(window, message, wp, lp);
    case WM_COMMAND:
      MainWindow_OnCommand(main, LOWORD(wp));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(main, wp, lp);
      return 0;
    case WM_COLLECTION_CHANGED:
      OnCollectionChanged(main);
      return 0;
    case WM_HMT_COLUMNS_CHANGED:
      FuzzyIndexMenu_Refresh(main);
      return 0;
    case WM_TIMER:
      if (wp != kFuzzyIndexTimerId) return DefWindowProcW(window, message, wp, lp);
      FuzzyIndexMenu_OnTimer(main);
      return 0;
    case WM_GRID_DATA_CHANGED:
      OnGridDataChanged(main, wp);
      return 0;
    case WM_NCPAINT:
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

void LogReady(MainWindow* main) {
  if (!TestLog_Enabled()) return;
  RECT wr{};
  GetWindowRect(main->window, &wr);
  const TitleBarGeometry g = TitleBar_Geometry(main->clientWidth, main->scale);
  const auto px = [&](float dip) { return static_cast<int>(dip * main->scale); };
  TestLog_Write(
      "READY main origin %ld %ld size %ld %ld scale %.2f title_h %d text %d %d close %d %d "
      "toolbar_y %d content_y %d status_y %d",
      wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top, static_cast<double>(main->scale),
      TitleBandPx(main), px(g.text.left), px(g.text.right), px((g.close.left + g.close.right) / 2),
      px(14), TitleBandPx(main), main->contentArea != nullptr ? main->contentArea->y : 0,
      main->statusBar != nullptr ? main->statusBar->y : 0);
  for (const ToolbarButton& b : main->toolbar->model.buttons) {
    if (b.type == kButtonSeparator) continue;
    POINT c{px((b.rect.left + b.rect.right) / 2), px((b.rect.top + b.rect.bottom) / 2)};
    ClientToScreen(main->toolbar->window, &c);
    TestLog_Write("BUTTON %d at %ld %ld", b.commandId, c.x, c.y);
  }
}

// The tables' hook: after a panel or a replacement changed the active table.
void SyncActiveTableToolbar() {
  MainWindow_SyncToolbar(g_main);
}

}  // namespace

bool MainWindow_RegisterClasses(HINSTANCE instance) {
  if (!Toolbar_RegisterClass(instance) || !ContentArea_RegisterClasses(instance) ||
      !StatusBar_RegisterClass(instance)) {
    return false;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"IDI_APPLICATION");
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&wc) != 0;
}

MainWindow* MainWindow_Create(HINSTANCE instance, int showCommand) {
  auto* main = new (std::nothrow) MainWindow;
  if (main == nullptr) return nullptr;
  main->instance = instance;
  main->window = CreateWindowExW(
      WS_EX_COMPOSITED | WS_EX_APPWINDOW, kMainWindowClass, kMainWindowTitle,
      WS_POPUP | WS_CLIPCHILDREN | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, CW_USEDEFAULT,
      CW_USEDEFAULT, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
  if (main->window == nullptr) {
    delete main;
    return nullptr;
  }
  SetWindowLongPtrW(main->window, 0, reinterpret_cast<LONG_PTR>(main));
  g_main = main;
  TableWindowHooks hooks;
  hooks.mainWindow = main->window;
  hooks.syncToolbar = SyncActiveTableToolbar;
  hooks.forgetTable = FuzzyIndexMenu_ForgetTable;
  TableControl_SetWindowHooks(hooks);
  main->dpi = Window_Dpi(main->window);
  main->scale = static_cast<float>(main->dpi) / 96.0f;
  RECT client{};
  GetClientRect(main->window, &client);
  main->clientWidth = client.right;
  main->clientHeight = client.bottom;
  if (FAILED(DWrite_GetSharedFactory(&main->writeFactory)) || !CreateTitleBarResources(main) ||
      !OnCreate(main)) {
    MainWindow_Destroy(main);
    return nullptr;
  }
  MainWindow_CreateMenuBar(main);
  FuzzyIndexMenu_Create(main);
  ExtendFrame(main->window);
  ShowWindow(main->window, showCommand);
  UpdateWindow(main->window);
  HDC dc = GetDC(main->window);
  RenderTitleBarOn(main, dc);
  ReleaseDC(main->window, dc);
  ApplyFrameChange(main->window);
  RedrawWindow(main->window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (TableControl* table = MainWindow_GetActiveTable(main)) TableControl_SetFocus(table);
  LogReady(main);
  return main;
}

void MainWindow_Destroy(MainWindow* main) {
  if (main == nullptr) return;
  ReleaseAll(main);
  if (main->window != nullptr && IsWindow(main->window)) {
    SetWindowLongPtrW(main->window, 0, 0);
    DestroyWindow(main->window);
  }
  if (g_main == main) {
    ProgressSlots_SetRefreshCallback(nullptr);
    g_main = nullptr;
    TableControl_SetWindowHooks(TableWindowHooks{});
  }
  delete main;
}

MainWindow* MainWindow_Get() {
  return g_main;
}

StatusBar* MainWindow_GetStatusBar(const MainWindow* main) {
  return main != nullptr ? main->statusBar : nullptr;
}

TabContainer* MainWindow_GetTabContainer(const MainWindow* main) {
  return main != nullptr ? WorkArea_GetTabContainer(ContentArea_GetWorkArea(main->contentArea))
                         : nullptr;
}

TableControl* MainWindow_GetActiveTable(const MainWindow* main) {
  return TabContainer_GetActiveTable(MainWindow_GetTabContainer(main));
}

void RenderTitleBar(MainWindow* main) {
  if (main == nullptr || main->window == nullptr) return;
  HDC dc = GetDC(main->window);
  RenderTitleBarOn(main, dc);
  ReleaseDC(main->window, dc);
}

void MainWindow_SyncToolbar(MainWindow* main) {
  if (main == nullptr) return;
  TableControl* table = MainWindow_GetActiveTable(main);
  Grid* grid = TableControl_GetGrid(table);
  if (grid == nullptr) return;
  Toolbar_SetButtonChecked(main->toolbar, IDM_SEARCH, SearchBox_IsOpen(grid));
  Toolbar_SetButtonChecked(main->toolbar, IDM_FORMULAS, grid->formulaBox.visible != 0);
  Toolbar_SetButtonMarked(
      main->toolbar, IDM_FILE_SAVE,
      SearchBox_CollectionFilterOn(grid) || RowMap_Active(grid) || Table_HasUnsavedChanges(table));
  if (TabContainer* tabs = MainWindow_GetTabContainer(main)) TabBar_Refresh(tabs->tabBar);
}
