/*
 * Runs the application's main window: it creates the window with its toolbar, content area and
 * status bar, draws the title band itself, and turns window messages into calls on all of them.
 * MainWindow_Create stores the record in the window's extra bytes; MainWindowProc reads it back
 * for each message and looks up the handler in kMessageRoutes. The mouse and size handlers keep
 * hover, pressed and maximized flags in the record, and RenderTitleBarOn draws from these, so a
 * changed flag has to be followed by InvalidateTitle. The tables reach the window through hooks
 * and MainWindow_Get instead of a held pointer. MainWindow_Destroy releases the children, then the
 * window, then the hooks, and frees the record last.
 */
#include "frontend/window/main_window.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/logger.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/busy_view.h"
#include "frontend/table/context_menu_view.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/row_map.h"
#include "frontend/window/fuzzy_index_menu_view.h"
#include "frontend/window/main_commands.h"
#include "frontend/window/model/commands.h"
#include "frontend/window/model/frame.h"

namespace {

int TitleBandPx(const MainWindow* main) {
  return TitleBandHeightPx(main->scale);
}

// Marks the band alone, without erasing it. The drawing happens in a later WM_PAINT, so several
// flag changes in one handler cost one repaint.
void InvalidateTitle(MainWindow* main) {
  RECT band{0, 0, main->clientWidth, TitleBandPx(main)};
  InvalidateRect(main->window, &band, FALSE);
}

void ExtendFrame(HWND window) {
  // Negative margins are DWM's way to extend the frame over the whole client area instead of a
  // strip along the edges.
  const MARGINS margins{-1, -1, -1, -1};
  DwmExtendFrameIntoClientArea(window, &margins);
}

void ApplyFrameChange(HWND window) {
  // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE although neither size nor position changes.
  // The route for that message answers 0, which gives the whole window to the client area.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The target at the window's DPI (kept while the DPI stays: a new one costs tens of ms under
// Wine), and the title's format when missing.
bool CreateTitleBarResources(MainWindow* main) {
  main->titleRenderer.SetDpi(static_cast<float>(main->dpi));
  // Without a target nothing can be drawn, so the format isn't tried either; RenderTitleBarOn then
  // leaves the band alone and tries again at its next call.
  if (main->titleRenderer.Target() == nullptr) return false;
  return main->titleFormat != nullptr ||
         SUCCEEDED(TextFormat_Create(
             L"Segoe UI", DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL, 13, L"",
             DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_PARAGRAPH_ALIGNMENT_CENTER, &main->titleFormat));
}

// Taken one after another by DrawTitle for rows of 3, 5 and 7 squares, 15 in all. A longer row
// there needs more colours here, or the index runs past the end.
constexpr D2D1_COLOR_F kMarkColours[15] = {
    {0.698f, 0.275f, 0.275f, 1}, {0.604f, 0.227f, 0.227f, 1}, {0.498f, 0.176f, 0.176f, 1},
    {0.925f, 0.486f, 0.486f, 1}, {0.871f, 0.4f, 0.4f, 1},     {0.804f, 0.329f, 0.329f, 1},
    {0.718f, 0.275f, 0.275f, 1}, {0.659f, 0.239f, 0.239f, 1}, {1, 0.922f, 0.922f, 1},
    {1, 0.824f, 0.824f, 1},      {0.984f, 0.729f, 0.729f, 1}, {0.969f, 0.635f, 0.635f, 1},
    {0.941f, 0.541f, 0.541f, 1}, {0.925f, 0.486f, 0.486f, 1}, {0.871f, 0.4f, 0.4f, 1},
};

// Fills a caption button and leaves the brush in the dark symbol colour, which the caller relies
// on when it draws the cross, square or line right afterwards. Pressed wins over hover when both
// are set.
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

// Draws the whole band in DIPs. Brushes are made at first use and kept in the record until the
// renderer's callback, set in MainWindow_Create, resets them. Whatever else this comes to read
// must also go into TitleKey, or an outdated picture would be shown.
void DrawTitle(MainWindow* main, ID2D1RenderTarget* t) {
  const TitleBarGeometry g = TitleBar_Geometry(main->clientWidth, main->scale);
  t->Clear(Rgba(0.043f, 0.141f, 0.267f));
  // A failure here isn't fatal: the band keeps the plain colour from Clear, and the next drawing
  // tries again.
  if (main->titleGradient == nullptr) {
    ComPtr<ID2D1GradientStopCollection> stops;
    const D2D1_GRADIENT_STOP colours[] = {{0, Rgba(0.055f, 0.184f, 0.345f)},
                                          {1, Rgba(0.043f, 0.141f, 0.267f)}};
    if (SUCCEEDED(t->CreateGradientStopCollection(colours, 2, &stops))) {
      t->CreateLinearGradientBrush(
          D2D1::LinearGradientBrushProperties(D2D1::Point2F(0, 0), D2D1::Point2F(g.width, 0)),
          stops.Get(), &main->titleGradient);
    }
  }
  if (main->titleGradient != nullptr) {
    // The kept brush still ends at the width it was made for, so the end point is moved each time
    // instead of making a new brush after a resize.
    main->titleGradient->SetEndPoint(D2D1::Point2F(g.width, 0));
    t->FillRectangle(D2D1::RectF(0, 0, g.width, g.height), main->titleGradient.Get());
  }
  // Everything below needs this brush, so when it can't be made the band shows its background
  // only.
  if (main->titleBrush == nullptr &&
      FAILED(t->CreateSolidColorBrush(Rgba(0.976f, 0.98f, 0.984f), &main->titleBrush))) {
    return;
  }
  ID2D1SolidColorBrush* brush = main->titleBrush.Get();
  brush->SetColor(Rgba(0.976f, 0.98f, 0.984f));
  wchar_t title[257] = {};
  // The buffer holds 256 characters and the terminator; a longer window title is cut there.
  const int length = GetWindowTextW(main->window, title, 257);
  // In a narrow window the caption buttons and the mark can leave no room, and the text is then
  // skipped.
  if (main->titleFormat != nullptr && length > 0 && g.text.right > g.text.left) {
    t->DrawText(title, static_cast<UINT32>(length), main->titleFormat.Get(),
                D2D1::RectF(g.text.left, g.text.top, g.text.right, g.text.bottom), brush);
  }
  // The mark's squares stand 2 DIPs apart and its rows are aligned on the right. With a square of
  // 6 the pitch is 8, so the rows start at y 2, 10 and 18.
  const float s = g.markSquare, pitch = s + 2;
  const int rows[] = {3, 5, 7};
  int colour = 0;
  for (int row = 0; row < 3; ++row) {
    const float y = 2 + static_cast<float>(row) * pitch;
    for (int i = 0; i < rows[row]; ++i) {
      // Counts back from the right edge. With a pitch of 8, the row of 3 starts at markRight - 22,
      // - 14 and - 6, and the last square, 6 wide, ends exactly at markRight. The added 2 cancels
      // the gap that would follow the last square.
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
  // The symbol's centre, measured from the button's left edge; the other two buttons use the same
  // offset, so the three symbols line up.
  float c = g.close.left + 15.3f;
  t->DrawLine(D2D1::Point2F(c - 5, 9.5f), D2D1::Point2F(c + 5, 19.5f), brush, 2);
  t->DrawLine(D2D1::Point2F(c - 5, 19.5f), D2D1::Point2F(c + 5, 9.5f), brush, 2);
  DrawCaptionButton(t, brush, g.maximize, main->maximizePressed != 0, main->maximizeHover != 0,
                    Rgba(0.655f, 0.953f, 0.816f));
  c = g.maximize.left + 15.3f;
  // Maximized shows two overlapping squares, each 9 by 9 and shifted by 1.5 against the other;
  // otherwise there is a single square of 10.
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
  // A line of width 1 is centred on its coordinates, so half a DIP up keeps it wholly inside the
  // band's last row.
  t->DrawLine(D2D1::Point2F(0, g.height - 0.5f), D2D1::Point2F(g.width, g.height - 0.5f), brush, 1);
}

// Everything DrawTitle reads, as one text.
std::string TitleKey(MainWindow* main) {
  wchar_t title[257] = {};
  const int length = GetWindowTextW(main->window, title, 257);
  // The DPI stands in for the scale, which is derived from it.
  const int flags[] = {main->clientWidth,     static_cast<int>(main->dpi), main->maximized,
                       main->closeHover,      main->closePressed,          main->maximizeHover,
                       main->maximizePressed, main->minimizeHover,         main->minimizePressed};
  // The raw bytes contain zeros, so both parts are added with explicit lengths. The flags have a
  // fixed size, which keeps them from running into the title text.
  std::string key(reinterpret_cast<const char*>(flags), sizeof flags);
  key.append(reinterpret_cast<const char*>(title), static_cast<size_t>(length) * sizeof(wchar_t));
  return key;
}

// Paints the band to the given device context, for WM_PAINT as well as for direct calls. When the
// kept picture matches the key and the size it is only copied; otherwise the band is drawn into a
// new picture first. Returns without painting when the resources or the frame can't be had.
void RenderTitleBarOn(MainWindow* main, HDC dc) {
  if (main->titleFormat == nullptr && !CreateTitleBarResources(main)) return;
  const double start = TestLog_Now();
  const RECT band{0, 0, main->clientWidth, TitleBandPx(main)};
  const std::string key = TitleKey(main);
  HRESULT hr = S_OK;
  // The size is compared in pixels beside the key, since the picture is a bitmap of just that
  // size.
  if (!main->titlePicture.Shows(key, band.right, band.bottom)) {
    // Without a bitmap the frame goes straight to the window, as drawn.
    HDC picture = main->titlePicture.Start(band.right, band.bottom);
    WindowRenderer::Frame frame(main->titleRenderer, picture != nullptr ? picture : dc, band);
    if (!frame) return;
    DrawTitle(main, frame.Target());
    hr = frame.End();
    // Kept only after a successful frame: a picture from a failed one would match the key and be
    // shown again and again.
    if (SUCCEEDED(hr) && picture != nullptr) main->titlePicture.Keep(key, false);
  }
  main->titlePicture.CopyTo(dc, band);
  ++main->titlePaints;
  TestLog_Write("PAINT title #%d hr=0x%08lX ms=%.1f", main->titlePaints,
                static_cast<unsigned long>(hr), TestLog_Now() - start);
}

// Runs the action on each table, not just the active one. It takes a plain function pointer, so a
// lambda passed here can't capture anything.
void WithTable(MainWindow* main, void (*action)(TableControl*)) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  for (int i = 0; i < TabContainer_GetCount(tabs); ++i) action(TabContainer_GetTable(tabs, i));
}

// Stacks toolbar, content area and status bar below the title band. The client size is stored
// first because the title's drawing and invalidation read it. The null checks let this run while a
// child doesn't exist, before OnCreate has made it or after ReleaseAll has dropped it.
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
    // ContentArea_Resize is given only a width and a height, so the new top has to be in the
    // record before the call.
    main->contentArea->y = l.contentY;
    ContentArea_Resize(main->contentArea, width, l.contentHeight);
  }
  if (main->statusBar != nullptr) {
    SetWindowPos(main->statusBar->window, nullptr, 0, l.statusY, width, l.statusHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    StatusBar_Resize(main->statusBar, width, l.statusHeight);
  }
}

// Shows why creation stopped and returns false, so OnCreate can report and give up in one
// statement. The box has no owner and waits for an answer.
bool CreationFailed(const wchar_t* text) {
  MessageBoxW(nullptr, text, L"Debug", MB_OK | MB_ICONERROR);
  return false;
}

// The children cover the main window up to its edges and would take the mouse there. Near an edge
// this answers HTTRANSPARENT, so Windows asks the window underneath, and OnHitTest can report a
// sizing border. A maximized window has no borders to drag, so its children keep every point.
LRESULT CALLBACK ChildSubclassProc(HWND window, UINT message, WPARAM wp, LPARAM lp, UINT_PTR,
                                   DWORD_PTR) {
  const MainWindow* main = MainWindow_Get();
  if (message == WM_NCHITTEST && main != nullptr && main->maximized == 0) {
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // The message carries screen coordinates, while the edge test needs them relative to this
    // child.
    ScreenToClient(window, &p);
    RECT r{};
    GetClientRect(window, &r);
    if (ChildEdgeIsTransparent(p.x, p.y, r.right, r.bottom)) return HTTRANSPARENT;
  }
  return DefSubclassProc(window, message, wp, lp);
}

// Builds the children and the toolbar's buttons. MainWindow_Create calls this after storing the
// record, not from WM_CREATE, when the record can't be found yet. On false the children made so
// far stay in the record, and MainWindow_Destroy releases them.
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
  // The status bar is as high as the title's DIP height, scaled and cut to whole pixels.
  const int hs = static_cast<int>(main->scale * kTitleHeightDip);
  const int ht = Toolbar_GetHeight(main->toolbar);
  // In a window too short for all the parts the remaining height would be negative, so it stops at
  // 0.
  main->contentArea =
      ContentArea_Create(main->window, 0, y0 + ht, w, std::max(h - hs - y0 - ht, 0));
  if (main->contentArea == nullptr) return CreationFailed(L"Failed to create ContentArea");
  SetWindowSubclass(main->contentArea->window, ChildSubclassProc, 2, 0);
  main->statusBar = StatusBar_Create(main->window, 0, h - hs, w, hs);
  if (main->statusBar == nullptr) return CreationFailed(L"Failed to create StatusBar");
  SetWindowSubclass(main->statusBar->window, ChildSubclassProc, 3, 0);
  // The status bar is looked up at each call instead of being captured, so the callback holds no
  // pointer that could outlive it.
  ProgressSlots_SetRefreshCallback(
      [] { StatusBar_Refresh(MainWindow_GetStatusBar(MainWindow_Get())); });
  // The active table is reached through the content area, so this can't come before
  // ContentArea_Create.
  StatusBar_SetGrid(main->statusBar, TableControl_GetGrid(MainWindow_GetActiveTable(main)));

  Toolbar* t = main->toolbar;
  // The command ids are also the keys by which MainWindow_SyncToolbar and OnCollectionChanged
  // later find a button to mark, enable or check.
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

// Also serves a window whose creation stopped halfway. Pointers are cleared as their objects go,
// since messages can still arrive until the window is destroyed, and handlers test or pass on
// these pointers.
void ReleaseAll(MainWindow* main) {
  StatusBar_Destroy(main->statusBar);
  main->statusBar = nullptr;
  ContentArea_Destroy(main->contentArea);
  main->contentArea = nullptr;
  FuzzyIndexMenu_Destroy(main);
  Toolbar_Destroy(main->toolbar);
  main->toolbar = nullptr;
  main->titleFormat.Reset();
  main->titleRenderer.Drop();
  // Windows destroys a menu together with a window only when it is attached to it; this one isn't,
  // so it is destroyed here.
  if (main->menuBar != nullptr) {
    DestroyMenu(main->menuBar);
    main->menuBar = nullptr;
  }
  if (main->window != nullptr) {
    // The font is held only as a window property. RemovePropW returns the handle, and deleting it
    // is up to this code; both must happen while the window still exists.
    if (HFONT font = static_cast<HFONT>(RemovePropW(main->window, L"MenuFont"))) {
      DeleteObject(font);
    }
    RemovePropW(main->window, L"HmtSubmenu");
  }
}

// A message as the window procedure received it; each route decodes it once.
struct Message {
  HWND window;
  UINT id;
  WPARAM wp;
  LPARAM lp;
  LRESULT Default() const { return DefWindowProcW(window, id, wp, lp); }
  // Only for messages that carry a point in lParam. The macros keep the sign, which matters on a
  // monitor left of or above the primary one, where screen coordinates are negative.
  POINT Point() const { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }
};

// A point relative to the window's top-left corner, and the window's size.
struct FramePoint {
  int x, y, width, height;
};
FramePoint ToFrame(const MainWindow* main, POINT screen) {
  // A window at left 100 turns screen x 130 into 30.
  RECT wr{};
  GetWindowRect(main->window, &wr);
  return FramePoint{screen.x - wr.left, screen.y - wr.top, wr.right - wr.left, wr.bottom - wr.top};
}

// Works out which caption button is under the pointer; at most one of the three flags is 1. The
// band is repainted only when a flag changed, not at each mouse move.
void OnCaptionHover(MainWindow* main, POINT screen) {
  const FramePoint p = ToFrame(main, screen);
  const CaptionButton b = CaptionButtonAt(p.x, p.y, p.width, main->scale);
  const int close = b == CaptionButton::kClose, max = b == CaptionButton::kMaximize,
            min = b == CaptionButton::kMinimize;
  if (close != main->closeHover || max != main->maximizeHover || min != main->minimizeHover) {
    main->closeHover = close;
    main->maximizeHover = max;
    main->minimizeHover = min;
    InvalidateTitle(main);
  }
  // A leave request is used up when it fires, so it is made again at each move. TME_NONCLIENT is
  // needed because the buttons report non-client hit codes, and it brings WM_NCMOUSELEAVE, which
  // clears the flags.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, main->window, 0};
  TrackMouseEvent(&track);
}

void ToggleMaximized(MainWindow* main) {
  // Asks the window itself; the record's maximized flag follows later, when the resulting WM_SIZE
  // reaches OnSize.
  ShowWindow(main->window, IsZoomed(main->window) ? SW_RESTORE : SW_MAXIMIZE);
}

// The answer decides which messages follow. HTCAPTION and the border codes let the default
// procedure move and size the window, while the three button codes bring the non-client mouse
// messages that OnCaptionPress and OnCaptionRelease handle.
LRESULT OnHitTest(MainWindow* main, POINT screen) {
  const FramePoint p = ToFrame(main, screen);
  switch (FrameHitTest(p.x, p.y, p.width, p.height, main->scale, main->maximized != 0)) {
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

// The resize cursors along the frame; false leaves the cursor to the default procedure.
bool OnSetCursor(MainWindow* main, UINT hitArea) {
  if (hitArea == HTCLIENT || main->maximized != 0) return false;
  POINT screen{};
  // WM_SETCURSOR carries a hit code but no position, so the pointer is asked for directly.
  GetCursorPos(&screen);
  const FramePoint p = ToFrame(main, screen);
  const wchar_t* cursor = nullptr;
  switch (FrameCursorAt(p.x, p.y, p.width, p.height)) {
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

void OnGridDataChanged(MainWindow* main, bool edited) {
  TableControl* table = MainWindow_GetActiveTable(main);
  if (table == nullptr) return;
  // Must come before the sync, which reads the table's unsaved state to mark the Save button.
  if (edited) Table_MarkModified(table);
  MainWindow_SyncToolbar(main);
}

// The collection button can be used only while the active grid's collection has rows, and it shows
// as checked while the filter is on. Without a grid the button stays as it was.
void OnCollectionChanged(MainWindow* main) {
  Grid* grid = TableControl_GetGrid(MainWindow_GetActiveTable(main));
  if (grid == nullptr) return;
  Toolbar_SetButtonEnabled(main->toolbar, IDM_VIEW_COLLECTION, SearchBox_CollectionSize(grid) > 0);
  Toolbar_SetButtonChecked(main->toolbar, IDM_VIEW_COLLECTION, SearchBox_CollectionFilterOn(grid));
}

// Takes the new state and size from WM_SIZE. Layout comes before InvalidateTitle, because the
// invalidated band is as wide as the client width that LayoutChildren stores.
void OnSize(MainWindow* main, UINT state, int width, int height) {
  main->maximized = state == SIZE_MAXIMIZED ? 1 : 0;
  main->minimized = state == SIZE_MINIMIZED ? 1 : 0;
  StatusBar_SetMaximized(main->statusBar, main->maximized != 0);
  LayoutChildren(main, width, height);
  POINT p{};
  GetCursorPos(&p);
  SetCursorPos(p.x, p.y);
  CreateTitleBarResources(main);
  ExtendFrame(main->window);
  InvalidateTitle(main);
  ApplyFrameChange(main->window);
}

void OnDpiChanged(MainWindow* main, UINT dpi, const RECT& suggested) {
  main->dpi = dpi;
  // 96 DPI is scale 1, so 144 DPI gives 1.5.
  main->scale = static_cast<float>(main->dpi) / 96.0f;
  main->titleFormat.Reset();
  CreateTitleBarResources(main);
  // Moving to the suggested rectangle can send WM_SIZE at once, and OnSize lays out with the
  // scale; DPI and scale are therefore set above.
  SetWindowPos(main->window, nullptr, suggested.left, suggested.top,
               suggested.right - suggested.left, suggested.bottom - suggested.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Toolbar_OnDpiChanged(main->toolbar, main->dpi);
  ContentArea_OnDpiChanged(main->contentArea, main->dpi);
  InvalidateRect(main->window, nullptr, TRUE);
}

void OnPaint(MainWindow* main) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(main->window, &ps);
  RenderTitleBarOn(main, dc);
  EndPaint(main->window, &ps);
}

void OnClose(MainWindow* main) {
  // Nothing has been torn down at this point, so declining leaves the window as it was.
  if (!MainWindow_ConfirmClose(main)) return;
  // The window stays drawn until its tables are gone: a big one's teardown shows it is busy.
  BusySign busy(nullptr);
  if (TabContainer_TeardownExpectLong(MainWindow_GetTabContainer(main))) busy.Cursor();
  // Sends WM_DESTROY, whose route posts the quit message. The record isn't freed here; that is
  // left to MainWindow_Destroy, which copes with a window that is already gone.
  DestroyWindow(main->window);
}

// The end of the Windows session asks the same question; Cancel keeps the session.
LRESULT OnQueryEndSession(MainWindow* main) {
  // TRUE only agrees to the end of the session; the window isn't destroyed here.
  const bool end = MainWindow_ConfirmClose(main);
  TestLog_Write("ENDSESSION query answered %d", end ? 1 : 0);
  return end ? TRUE : FALSE;
}

void OnTabCloseRequested(MainWindow* main, HWND table) {
  // The request names the table by its window, since an index could have shifted in the meantime.
  // A table that isn't found is ignored.
  const int index = TabContainer_IndexOfWindow(MainWindow_GetTabContainer(main), table);
  if (index >= 0) MainWindow_CloseTab(main, index);
}

void OnSettingChange(MainWindow* main) {
  Logger_Print(LOG_LEVEL_INFO, "[MainWindow] setting changed\n");
  Toolbar_UpdateFonts(main->toolbar);
  // Each table has a grid with fonts of its own, so those in the background are updated too and
  // are right when they are shown.
  WithTable(main, [](TableControl* table) {
    Grid_UpdateFonts(TableControl_GetGrid(table));
    TableControl_Invalidate(table);
  });
  InvalidateRect(main->window, nullptr, TRUE);
}

// Keeps a maximized window inside the monitor's work area. A borderless popup would otherwise
// cover the taskbar.
void OnGetMinMaxInfo(MainWindow* main, MINMAXINFO* info) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(main->window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    const RECT& whole = monitor.rcMonitor;
    // The position is relative to the monitor, not to the desktop. On a 1920 by 1080 monitor
    // starting at x 1920 with a 40 pixel taskbar on top, it becomes 0, 40 and the size 1920 by
    // 1040.
    info->ptMaxPosition = POINT{work.left - whole.left, work.top - whole.top};
    info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  }
  // The smallest size the user can drag to, in pixels and not scaled by the DPI; it is set even
  // when the monitor can't be read.
  info->ptMinTrackSize = POINT{400, 300};
}

// A press on a caption button only marks it; false for any other part of the frame.
bool OnCaptionPress(MainWindow* main, WPARAM hit) {
  // Any other part goes to the default procedure, which starts moving or sizing. A press on a
  // button is kept from it, so that it doesn't run its own button tracking.
  if (hit != HTCLOSE && hit != HTMAXBUTTON && hit != HTMINBUTTON) return false;
  main->closePressed = hit == HTCLOSE;
  main->maximizePressed = hit == HTMAXBUTTON;
  main->minimizePressed = hit == HTMINBUTTON;
  InvalidateTitle(main);
  return true;
}

// A release acts on the caption button it was pressed on; false when no button was pressed.
bool OnCaptionRelease(MainWindow* main, WPARAM hit) {
  // Read before the flags are cleared below. Pressing Close and releasing over Maximize gives
  // false for all three actions, so nothing happens but the repaint.
  const bool close = hit == HTCLOSE && main->closePressed != 0;
  const bool max = hit == HTMAXBUTTON && main->maximizePressed != 0;
  const bool min = hit == HTMINBUTTON && main->minimizePressed != 0;
  const bool any = main->closePressed || main->maximizePressed || main->minimizePressed;
  main->closePressed = main->maximizePressed = main->minimizePressed = 0;
  if (any) InvalidateTitle(main);
  // Posted, so this handler has returned before the close question appears and the window may go.
  if (close) PostMessageW(main->window, WM_CLOSE, 0, 0);
  if (max) {
    ToggleMaximized(main);
    InvalidateTitle(main);
  }
  if (min) ShowWindow(main->window, SW_MINIMIZE);
  return close || max || min || any;
}

// Forgets a press as well as the hover, so a button pressed and then left doesn't act when a later
// release lands on it.
void OnCaptionLeave(MainWindow* main) {
  if (main->closeHover || main->maximizeHover || main->minimizeHover || main->closePressed ||
      main->maximizePressed || main->minimizePressed) {
    main->closeHover = main->maximizeHover = main->minimizeHover = 0;
    main->closePressed = main->maximizePressed = main->minimizePressed = 0;
    InvalidateTitle(main);
  }
}

bool OnCaptionDoubleClick(MainWindow* main, WPARAM hit) {
  if (hit != HTCAPTION) return false;
  ToggleMaximized(main);
  return true;
}

// Activation (a closed message box, a click on the frame) lands here; the keys belong to the
// table and whatever box it shows.
void OnSetFocus(MainWindow* main) {
  if (TableControl* table = MainWindow_GetActiveTable(main)) TableControl_SetFocus(table);
}

// Page Up and Page Down go to the active table; false for other keys.
bool OnKeyDown(MainWindow* main, WPARAM key, LPARAM lp) {
  if (key != VK_PRIOR && key != VK_NEXT) return false;
  if (TableControl* table = MainWindow_GetActiveTable(main)) {
    TableControl_SetFocus(table);
    // Later keys reach the table through the focus; this one was already delivered here, so it is
    // passed on by hand.
    SendMessageW(TableControl_GetHwnd(table), WM_KEYDOWN, key, lp);
  }
  // Counts as handled even with no table to receive it.
  return true;
}

bool OnTimer(MainWindow* main, WPARAM id) {
  // Other timer ids belong to someone else and go to the default procedure.
  if (id != kFuzzyIndexTimerId) return false;
  FuzzyIndexMenu_OnTimer(main);
  return true;
}

using MessageHandler = LRESULT (*)(MainWindow*, const Message&);
// The handlers are lambdas without captures, which convert to plain function pointers and let the
// table be constexpr. The search stops at the first match, so a second route for the same message
// would never run.
struct MessageRoute {
  UINT message;
  MessageHandler handle;
};

// 0 after an action, or the default procedure's answer when the handler left the message.
LRESULT Done(bool handled, const Message& m) {
  return handled ? 0 : m.Default();
}

// In "return Handler(...), 0" the comma runs the handler and then answers 0. WM_NCACTIVATE,
// WM_NCPAINT and WM_ERASEBKGND are answered without the default procedure, which would otherwise
// draw a standard frame or background over the window's own drawing.
constexpr MessageRoute kMessageRoutes[] = {
    {WM_DESTROY, [](MainWindow*, const Message&) -> LRESULT { return PostQuitMessage(0), 0; }},
    {WM_SIZE,
     [](MainWindow* w, const Message& m) -> LRESULT {
       return OnSize(w, static_cast<UINT>(m.wp), LOWORD(m.lp), HIWORD(m.lp)), 0;
     }},
    {WM_PAINT, [](MainWindow* w, const Message&) -> LRESULT { return OnPaint(w), 0; }},
    {WM_CLOSE, [](MainWindow* w, const Message&) -> LRESULT { return OnClose(w), 0; }},
    {WM_QUERYENDSESSION,
     [](MainWindow* w, const Message&) -> LRESULT { return OnQueryEndSession(w); }},
    {WM_TAB_CLOSE_REQUESTED,
     [](MainWindow* w, const Message& m) -> LRESULT {
       return OnTabCloseRequested(w, reinterpret_cast<HWND>(m.lp)), 0;
     }},
    {WM_SETTINGCHANGE,
     [](MainWindow* w, const Message&) -> LRESULT { return OnSettingChange(w), 0; }},
    {WM_SETCURSOR,
     [](MainWindow* w, const Message& m) -> LRESULT {
       // The low word is the hit code. TRUE tells Windows the cursor has been set; without it the
       // default procedure would put the class cursor back.
       return OnSetCursor(w, LOWORD(m.lp)) ? TRUE : m.Default();
     }},
    {WM_GETMINMAXINFO,
     [](MainWindow* w, const Message& m) -> LRESULT {
       // lParam points to the structure Windows reads afterwards, so it is filled in place.
       return OnGetMinMaxInfo(w, reinterpret_cast<MINMAXINFO*>(m.lp)), 0;
     }},
    // The whole window is client area: the frame is drawn by the window itself.
    {WM_NCCALCSIZE,
     [](MainWindow*, const Message& m) -> LRESULT { return m.wp == TRUE ? 0 : m.Default(); }},
    {WM_NCHITTEST, [](MainWindow* w, const Message& m) { return OnHitTest(w, m.Point()); }},
    {WM_NCACTIVATE,
     [](MainWindow* w, const Message&) -> LRESULT { return InvalidateTitle(w), TRUE; }},
    {WM_ERASEBKGND, [](MainWindow*, const Message&) -> LRESULT { return 1; }},
    {WM_NCPAINT, [](MainWindow*, const Message&) -> LRESULT { return 0; }},
    {WM_NCMOUSEMOVE,
     [](MainWindow* w, const Message& m) -> LRESULT { return OnCaptionHover(w, m.Point()), 0; }},
    {WM_NCLBUTTONDOWN,
     [](MainWindow* w, const Message& m) { return Done(OnCaptionPress(w, m.wp), m); }},
    {WM_NCLBUTTONUP,
     [](MainWindow* w, const Message& m) { return Done(OnCaptionRelease(w, m.wp), m); }},
    {WM_NCMOUSELEAVE,
     [](MainWindow* w, const Message&) -> LRESULT { return OnCaptionLeave(w), 0; }},
    {WM_NCLBUTTONDBLCLK,
     [](MainWindow* w, const Message& m) { return Done(OnCaptionDoubleClick(w, m.wp), m); }},
    {WM_SETFOCUS, [](MainWindow* w, const Message&) -> LRESULT { return OnSetFocus(w), 0; }},
    {WM_KEYDOWN, [](MainWindow* w, const Message& m) { return Done(OnKeyDown(w, m.wp, m.lp), m); }},
    {WM_COMMAND,
     [](MainWindow* w, const Message& m) -> LRESULT {
       // Only the id is passed on; the high word, which tells menu, accelerator and control apart,
       // is dropped, so all sources act alike.
       return MainWindow_OnCommand(w, LOWORD(m.wp)), 0;
     }},
    {WM_DPICHANGED,
     [](MainWindow* w, const Message& m) -> LRESULT {
       // wParam holds the DPI twice, for x and y, and the two are equal; lParam points to the
       // rectangle Windows suggests.
       return OnDpiChanged(w, HIWORD(m.wp), *reinterpret_cast<const RECT*>(m.lp)), 0;
     }},
    {WM_COLLECTION_CHANGED,
     [](MainWindow* w, const Message&) -> LRESULT { return OnCollectionChanged(w), 0; }},
    {WM_HMT_COLUMNS_CHANGED,
     [](MainWindow* w, const Message&) -> LRESULT { return FuzzyIndexMenu_Refresh(w), 0; }},
    {WM_TIMER, [](MainWindow* w, const Message& m) { return Done(OnTimer(w, m.wp), m); }},
    {WM_TABLE_LOAD_FAILED,
     [](MainWindow* w, const Message& m) -> LRESULT {
       return MainWindow_TableLoadFailed(w, reinterpret_cast<HWND>(m.lp)), 0;
     }},
    {WM_GRID_DATA_CHANGED,
     [](MainWindow* w, const Message& m) -> LRESULT { return OnGridDataChanged(w, m.wp == 1), 0; }},
};

// WM_CREATE is answered before the record is looked up, because CreateWindowExW sends it before
// MainWindow_Create can store the record. Other messages from that time, and those after
// MainWindow_Destroy has cleared it, find null and get the default handling.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_CREATE) {
    ExtendFrame(window);
    ApplyFrameChange(window);
    return 0;
  }
  MainWindow* main = Window_Record<MainWindow>(window);
  const Message m{window, message, wp, lp};
  if (main == nullptr) return m.Default();
  for (const MessageRoute& route : kMessageRoutes) {
    if (route.message == message) return route.handle(main, m);
  }
  return m.Default();
}

// Writes where the title's parts and the toolbar's buttons ended up, for use with the test log;
// does nothing when that is off.
void LogReady(MainWindow* main) {
  if (!TestLog_Enabled()) return;
  RECT wr{};
  GetWindowRect(main->window, &wr);
  const TitleBarGeometry g = TitleBar_Geometry(main->clientWidth, main->scale);
  // From DIPs to pixels, cut to whole numbers: 14.5 at scale 1.5 is 21.75 and becomes 21.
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
    // The button's centre, first relative to the toolbar, then turned into screen coordinates. The
    // title's figures above stay relative to the window.
    POINT c{px((b.rect.left + b.rect.right) / 2), px((b.rect.top + b.rect.bottom) / 2)};
    ClientToScreen(main->toolbar->window, &c);
    TestLog_Write("BUTTON %d at %ld %ld", b.commandId, c.x, c.y);
  }
}

// The tables' hook: after a panel or a replacement changed the active table.
void SyncActiveTableToolbar() {
  // The hook has no argument, so the window is looked up; a null result is accepted by
  // MainWindow_SyncToolbar.
  MainWindow_SyncToolbar(MainWindow_Get());
}

}  // namespace

// Has to succeed before MainWindow_Create, which needs this class and those of the children.
bool MainWindow_RegisterClasses(HINSTANCE instance) {
  if (!Toolbar_RegisterClass(instance) || !ContentArea_RegisterClasses(instance) ||
      !StatusBar_RegisterClass(instance)) {
    return false;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  // Room for one pointer, the MainWindow record, which MainWindow_Create stores at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"IDI_APPLICATION");
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&wc) != 0;
}

// Returns null on any failure, after releasing what had been made. On success the caller holds the
// record and ends it with MainWindow_Destroy.
MainWindow* MainWindow_Create(HINSTANCE instance, int showCommand) {
  auto* main = new (std::nothrow) MainWindow;
  if (main == nullptr) return nullptr;
  main->instance = instance;
  // WS_POPUP leaves out the standard caption, while the thick frame and the two box styles keep
  // sizing, minimizing and maximizing available.
  main->window = CreateWindowExW(
      WS_EX_COMPOSITED | WS_EX_APPWINDOW, kMainWindowClass, kMainWindowTitle,
      WS_POPUP | WS_CLIPCHILDREN | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, CW_USEDEFAULT,
      CW_USEDEFAULT, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
  if (main->window == nullptr) {
    delete main;
    return nullptr;
  }
  // From here on messages reach the routes. It comes before the children are made, because
  // MainWindow_Get, used by their subclass procedure, reads this slot.
  SetWindowLongPtrW(main->window, 0, reinterpret_cast<LONG_PTR>(main));
  TableWindowHooks hooks;
  hooks.mainWindow = main->window;
  hooks.syncToolbar = SyncActiveTableToolbar;
  hooks.forgetTable = FuzzyIndexMenu_ForgetTable;
  hooks.notice = [](const wchar_t* text) {
    StatusBar_ShowNotice(MainWindow_GetStatusBar(MainWindow_Get()), text);
  };
  TableControl_SetWindowHooks(hooks);
  // Needed before OnCreate, which sizes the title band and the children by the scale.
  main->dpi = Window_Dpi(main->window);
  main->scale = static_cast<float>(main->dpi) / 96.0f;
  RECT client{};
  GetClientRect(main->window, &client);
  main->clientWidth = client.right;
  main->clientHeight = client.bottom;
  // Brushes belong to the target that made them and can't be used with another, so this callback
  // drops them and DrawTitle makes new ones. It captures the record, so the renderer must be
  // dropped before the record is freed, as ReleaseAll does.
  main->titleRenderer.Attach(main->window, [main] {
    main->titleGradient.Reset();
    main->titleBrush.Reset();
  });
  main->writeFactory = DWrite_SharedFactory();
  // The order counts: OnCreate runs only once the factory and the title's resources exist, and
  // MainWindow_Destroy cleans up after any of the three failing.
  if (main->writeFactory == nullptr || !CreateTitleBarResources(main) || !OnCreate(main)) {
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
  // The record is stored by now, so the resulting WM_NCCALCSIZE is answered by the route and not
  // by the default procedure.
  ApplyFrameChange(main->window);
  RedrawWindow(main->window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (TableControl* table = MainWindow_GetActiveTable(main)) TableControl_SetFocus(table);
  LogReady(main);
  return main;
}

void MainWindow_Destroy(MainWindow* main) {
  if (main == nullptr) return;
  // Worked out before anything is released. The hooks may meanwhile name another main window, and
  // then they must be left alone.
  const bool current = main->window != nullptr && TableControl_GetMainWindow() == main->window;
  ReleaseAll(main);
  // After OnClose the window no longer exists, and only the record is left to free.
  if (main->window != nullptr && IsWindow(main->window)) {
    // DestroyWindow sends messages while it runs. With the slot cleared they get the default
    // handling, so none reaches the released record, and the WM_DESTROY route doesn't post a quit
    // message.
    SetWindowLongPtrW(main->window, 0, 0);
    DestroyWindow(main->window);
  }
  if (current) {
    ProgressSlots_SetRefreshCallback(nullptr);
    TableControl_SetWindowHooks(TableWindowHooks{});
  }
  delete main;
}

// Finds the record without a global pointer. Null means there is no main window, it is of another
// class, or its slot is empty, so callers must expect it.
MainWindow* MainWindow_Get() {
  // The tables' message window names the main window; a test host may put another there.
  HWND window = TableControl_GetMainWindow();
  wchar_t name[64] = {};
  // Only this class keeps a MainWindow in its extra bytes; reading them from another class's
  // window would give a meaningless pointer.
  if (window == nullptr || GetClassNameW(window, name, 64) == 0 ||
      std::wcscmp(name, kMainWindowClass) != 0) {
    return nullptr;
  }
  return Window_Record<MainWindow>(window);
}

// Accepts null, so it can be wrapped directly around MainWindow_Get, as the callbacks here do.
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

// Gives the active table's context menu notice of a mouse press outside that table. It only looks
// at the message, which still has to be dispatched as usual.
void MainWindow_BeforeInput(MainWindow* main, const MSG& message) {
  switch (message.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      break;
    default:
      return;
  }
  // The grid's menus are drawn in its own window, which sees no press elsewhere.
  TableControl* table = MainWindow_GetActiveTable(main);
  HWND window = TableControl_GetHwnd(table);
  // Presses in the table's window or in one of its children are left to the table; with no table
  // there is no menu to tell.
  if (window == nullptr || message.hwnd == window || IsChild(window, message.hwnd)) return;
  ContextMenuView_PressElsewhere(table);
}

// Draws the band at once instead of waiting for a WM_PAINT, through the same path and the same
// kept picture.
void RenderTitleBar(MainWindow* main) {
  if (main == nullptr || main->window == nullptr) return;
  HDC dc = GetDC(main->window);
  RenderTitleBarOn(main, dc);
  ReleaseDC(main->window, dc);
}

// Copies the active table's state to the toolbar and refreshes the tab strip. Call it after a
// change of that state; without a grid the toolbar keeps what it shows.
void MainWindow_SyncToolbar(MainWindow* main) {
  if (main == nullptr) return;
  TableControl* table = MainWindow_GetActiveTable(main);
  Grid* grid = TableControl_GetGrid(table);
  if (grid == nullptr) return;
  Toolbar_ShowTable(main->toolbar,
                    {SearchBox_IsOpen(grid), FormulaBox_IsOpen(grid), grid->filtersVisible != 0});
  // The mark on Save covers more than edits: an active collection filter or an active row map is
  // enough, even when the table has no unsaved changes.
  Toolbar_SetButtonMarked(
      main->toolbar, IDM_FILE_SAVE,
      SearchBox_CollectionFilterOn(grid) || RowMap_Active(grid) || Table_HasUnsavedChanges(table));
  if (TabContainer* tabs = MainWindow_GetTabContainer(main)) TabBar_Refresh(tabs->tabBar);
}
