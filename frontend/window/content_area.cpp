/*
 * Builds and lays out the window's middle as a tree: a content area holding a sidebar and a work
 * area, which holds a tab strip and a tab container. Sizes flow downwards: a resize, a DPI change
 * or a sidebar toggle ends in ContentArea_Layout, which gives the sidebar its width and the rest
 * to WorkArea_Layout. A sidebar drag goes the other way, storing a new width and sending
 * WM_CONTENT_LAYOUT to the parent. Visibility of the sidebar window is the only record of whether
 * it takes space. Teardown frees children before the window that contains them.
 */
#include "frontend/window/content_area.h"

#include <windowsx.h>

#include <algorithm>
#include <new>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/paint_target.h"
#include "frontend/window/model/commands.h"

struct Sidebar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  ID2D1DCRenderTarget* target = nullptr;
  ID2D1SolidColorBrush* brush = nullptr;
  IDWriteTextFormat* titleFormat = nullptr;
  UINT dpi = 96;
  float scale = 1.0f;
  // Kept as a float in client pixels, while painting works in DIPs; the layout truncates it to
  // whole pixels.
  float width = 250;  // pixels
  int height = 0;
  float minWidth = 200, maxWidth = 300;
  int x = 0, y = 0;
  int closeHover = 0;
  int dragging = 0;
  // Pointer x and sidebar width at the press; each move computes from these two, so rounding never
  // adds up during a drag.
  int dragStartX = 0;
  float dragStartWidth = 0;
};

namespace {

// Side of the close box in DIPs. With the 6 DIP margin it gives the 35.9 in OnSidebarClose, so the
// two change together.
constexpr float kSidebarCloseDip = 29.9f;

// ---- work area

void WorkArea_Layout(WorkArea* area) {
  // The strip keeps its own height and the container takes the rest, never below zero: with a
  // height of 600 and a strip of 30, the container gets 570 at y = 30.
  const int h = TabBar_GetHeight(area->tabBar);
  TabBar_Resize(area->tabBar, area->width);
  SetWindowPos(TabBar_GetWindow(area->tabBar), nullptr, 0, 0, area->width, h,
               SWP_NOZORDER | SWP_NOACTIVATE);
  TabContainer_Resize(area->tabContainer, area->width, std::max(area->height - h, 0));
  SetWindowPos(area->tabContainer->window, nullptr, 0, h, area->width,
               std::max(area->height - h, 0), SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(area->window, nullptr, TRUE);
}

// Also cleans up after a failed WorkArea_Create. The strip drops its container first, so it holds
// no pointer to it once the container is destroyed. Both children go before the window, since
// DestroyWindow would take their windows along.
void WorkArea_Destroy(WorkArea* area) {
  if (area == nullptr) return;
  TabBar_SetContainer(area->tabBar, nullptr);
  TabContainer_Destroy(area->tabContainer);
  TabBar_Destroy(area->tabBar);
  SetWindowLongPtrW(area->window, 0, 0);
  DestroyWindow(area->window);
  delete area;
}

WorkArea* WorkArea_Create(HWND parent, int x, int y, int width, int height) {
  auto* area = Component_Create<WorkArea>(
      parent, kWorkAreaClass, WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width, height);
  if (area == nullptr) return nullptr;
  area->tabBar = TabBar_Create(area->window, width);
  const int h = TabBar_GetHeight(area->tabBar);
  if (area->tabBar != nullptr) {
    area->tabContainer = TabContainer_Create(area->window, 0, h, width, std::max(height - h, 0));
  }
  // One check covers both failures: without a strip the container was never created and is still
  // null.
  if (area->tabContainer == nullptr) {
    WorkArea_Destroy(area);
    return nullptr;
  }
  // The strip and the container point at each other before the first tab is added.
  TabBar_SetContainer(area->tabBar, area->tabContainer);
  area->tabContainer->tabBar = area->tabBar;
  TabContainer_AddTab(area->tabContainer, L"Sheet1");
  WorkArea_Layout(area);
  return area;
}

// ---- sidebar

bool Sidebar_CreateResources(Sidebar* bar) {
  // The target alone tells whether the whole set exists, so a failure further down must release
  // the target and brush instead of leaving a partial set behind.
  if (bar->target != nullptr) return true;
  if (!PaintTarget_CreateWithBrush(bar->dpi, &bar->target, &bar->brush)) return false;
  if (FAILED(TextFormat_Create(L"Open Sans", DWRITE_FONT_WEIGHT_SEMI_BOLD, DWRITE_FONT_STYLE_NORMAL,
                               FontSize_GetScaled(bar->dpi, 1.2f), L"",
                               DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_PARAGRAPH_ALIGNMENT_CENTER,
                               &bar->titleFormat))) {
    SafeRelease(bar->brush);
    SafeRelease(bar->target);
    return false;
  }
  return true;
}

void Sidebar_ReleaseResources(Sidebar* bar) {
  SafeRelease(bar->titleFormat);
  SafeRelease(bar->brush);
  SafeRelease(bar->target);
}

// Draws in DIPs on a target bound to the paint DC. BeginPaint and EndPaint run even when no target
// can be had; otherwise the region would stay invalid and WM_PAINT would keep coming.
void Sidebar_Paint(Sidebar* bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar->window, &ps);
  if (Sidebar_CreateResources(bar) && PaintTarget_Begin(bar->target, dc, bar->window)) {
    ID2D1RenderTarget* t = bar->target;
    const float w = Window_ClientDip(bar->window).width;
    t->Clear(Rgba(0.98f, 0.98f, 0.98f));
    // The gradient spans the current width, so it is made anew for each paint. If either object
    // fails, only the header band is skipped.
    ID2D1GradientStopCollection* stops = nullptr;
    const D2D1_GRADIENT_STOP colours[] = {{0, Rgba(0.078f, 0.227f, 0.42f)},
                                          {1, Rgba(0.043f, 0.141f, 0.267f)}};
    ID2D1LinearGradientBrush* gradient = nullptr;
    if (SUCCEEDED(t->CreateGradientStopCollection(colours, 2, &stops)) &&
        SUCCEEDED(t->CreateLinearGradientBrush(
            D2D1::LinearGradientBrushProperties(D2D1::Point2F(0, 0), D2D1::Point2F(w, 0)), stops,
            &gradient))) {
      t->FillRectangle(D2D1::RectF(0, 0, w, 28), gradient);
    }
    SafeRelease(gradient);
    SafeRelease(stops);
    bar->brush->SetColor(Rgba(0.976f, 0.98f, 0.984f));
    // The title's box ends 4 DIPs before the close box: at a width of 250 it runs from 12 to
    // 210.1, and the close box from 214.1 to 244.
    t->DrawText(L"Side Bar", 8, bar->titleFormat, D2D1::RectF(12, 0, w - kSidebarCloseDip - 10, 28),
                bar->brush);
    const float left = w - kSidebarCloseDip - 6;
    bar->brush->SetColor(bar->closeHover != 0 ? Rgba(0.988f, 0.647f, 0.647f)
                                              : Rgba(0.898f, 0.906f, 0.922f));
    t->FillRectangle(D2D1::RectF(left, 1, left + kSidebarCloseDip, 27), bar->brush);
    const float cx = left + kSidebarCloseDip / 2;
    bar->brush->SetColor(Rgba(0, 0, 0));
    t->DrawLine(D2D1::Point2F(cx - 6, 8), D2D1::Point2F(cx + 6, 20), bar->brush, 2);
    t->DrawLine(D2D1::Point2F(cx + 6, 8), D2D1::Point2F(cx - 6, 20), bar->brush, 2);
    // The device is lost: everything made from it is dropped, and the next paint creates it again.
    if (t->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
      Sidebar_ReleaseResources(bar);
    }
  }
  EndPaint(bar->window, &ps);
}

// Tests client pixels against the box that Sidebar_Paint draws in DIPs, hence the scale. At a
// width of 250 and scale 1 it covers x 214.1 to 244 and y 1 to 27; at scale 1.5, x 196.15 to 241
// and y 1.5 to 40.5.
bool OnSidebarClose(const Sidebar* bar, int x, int y) {
  const float w = bar->width;
  return static_cast<float>(x) >= w - 35.9f * bar->scale &&
         static_cast<float>(x) <= w - 6 * bar->scale && static_cast<float>(y) >= bar->scale &&
         static_cast<float>(y) <= 27 * bar->scale;
}

LRESULT CALLBACK SidebarProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  Sidebar* bar = Window_Record<Sidebar>(window);
  // Messages that arrive before the record is attached, or after Sidebar_Destroy has cleared it,
  // get default handling.
  if (bar == nullptr) return DefWindowProcW(window, message, wp, lp);
  // Signed extraction matters: with the mouse captured, x can be negative. For messages without a
  // position the values are unused.
  const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  switch (message) {
    case WM_PAINT:
      Sidebar_Paint(bar);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, because the paint clears the whole client area; erasing
      // first would flicker.
      return 1;
    case WM_SIZE:
      bar->height = HIWORD(lp);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE: {
      if (bar->dragging != 0) {
        // The left edge stays put, so client x remains comparable while the width changes. A press
        // at 247 with width 250, moved to 287, gives 290; moved to 320 it gives 323, clamped to
        // 300.
        const float width =
            std::clamp(bar->dragStartWidth + static_cast<float>(x - bar->dragStartX), bar->minWidth,
                       bar->maxWidth);
        if (width != bar->width) {
          bar->width = width;
          SetWindowPos(window, nullptr, 0, 0, static_cast<int>(width), bar->height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          // Sent, not posted: the work area has moved beside the new width before the next mouse
          // move is handled.
          SendMessageW(bar->parent, WM_CONTENT_LAYOUT, 0, 0);
        }
        return 0;
      }
      if (static_cast<float>(x) >= bar->width - 5) SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      const int hover = OnSidebarClose(bar, x, y) ? 1 : 0;
      if (hover != bar->closeHover) {
        bar->closeHover = hover;
        InvalidateRect(window, nullptr, FALSE);
      }
      // Windows drops the leave request once it has delivered WM_MOUSELEAVE, so every move outside
      // a drag renews it.
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_MOUSELEAVE:
      bar->closeHover = 0;
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      // The last 5 pixels start a drag and are tested before the close box. Capture keeps the
      // moves coming when the pointer leaves the narrow window.
      if (static_cast<float>(x) >= bar->width - 5) {
        bar->dragging = 1;
        bar->dragStartX = x;
        bar->dragStartWidth = bar->width;
        SetCapture(window);
      } else if (OnSidebarClose(bar, x, y)) {
        // The sidebar does not hide itself; the root window gets the same command as from the menu
        // and decides.
        SendMessageW(GetAncestor(window, GA_ROOT), WM_COMMAND, IDM_VIEW_SIDEBAR, 0);
      }
      return 0;
    case WM_LBUTTONUP:
      if (bar->dragging != 0) {
        bar->dragging = 0;
        if (GetCapture() == window) ReleaseCapture();
        SendMessageW(bar->parent, WM_CONTENT_LAYOUT, 0, 0);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

Sidebar* Sidebar_Create(HWND parent, int x, int y, int width, int height) {
  return Component_Create<Sidebar>(
      parent, kSidebarClass, WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width, height);
}

void Sidebar_Destroy(Sidebar* bar) {
  if (bar == nullptr) return;
  Sidebar_ReleaseResources(bar);
  // The record is detached before DestroyWindow, whose messages still reach SidebarProc and must
  // not find a bar about to be deleted.
  SetWindowLongPtrW(bar->window, 0, 0);
  DestroyWindow(bar->window);
  delete bar;
}

// ---- content area

}  // namespace

// Stops at the first class that fails. The sidebar has no background brush since it paints itself;
// the other two use the system window colour, which Win32 expects as the index plus one.
bool ContentArea_RegisterClasses(HINSTANCE instance) {
  const auto background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  return Window_RegisterClass(instance, kContentAreaClass,
                              LayoutOnlyProc<ContentArea, ContentArea_Layout, WM_CONTENT_LAYOUT>, 0,
                              background) &&
         Window_RegisterClass(instance, kSidebarClass, SidebarProc, 0, nullptr) &&
         Window_RegisterClass(instance, kWorkAreaClass, LayoutOnlyProc<WorkArea, WorkArea_Layout>,
                              0, background);
}

ContentArea* ContentArea_Create(HWND parent, int x, int y, int width, int height) {
  auto* area = Component_Create<ContentArea>(parent, kContentAreaClass,
                                             WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height);
  if (area == nullptr) return nullptr;
  area->workArea = WorkArea_Create(area->window, 0, 0, width, height);
  area->sidebar = Sidebar_Create(area->window, 0, 0, 250, height);
  // Either child may be null here; ContentArea_Destroy copes because both destroy functions accept
  // null.
  if (area->workArea == nullptr || area->sidebar == nullptr) {
    ContentArea_Destroy(area);
    return nullptr;
  }
  ShowWindow(area->sidebar->window, SW_HIDE);
  return area;
}

void ContentArea_Destroy(ContentArea* area) {
  if (area == nullptr) return;
  WorkArea_Destroy(area->workArea);
  Sidebar_Destroy(area->sidebar);
  SetWindowLongPtrW(area->window, 0, 0);
  DestroyWindow(area->window);
  delete area;
}

WorkArea* ContentArea_GetWorkArea(const ContentArea* area) {
  return area != nullptr ? area->workArea : nullptr;
}

bool ContentArea_IsSidebarVisible(const ContentArea* area) {
  // IsWindowVisible also requires every ancestor to be visible, so this is false while the main
  // window is hidden, whatever the sidebar's own state.
  return area != nullptr && area->sidebar != nullptr && IsWindowVisible(area->sidebar->window);
}

void ContentArea_Resize(ContentArea* area, int width, int height) {
  if (area == nullptr) return;
  // Stored first, because the layout reads the size from the record and not from the window.
  area->width = width;
  area->height = height;
  MoveWindow(area->window, area->x, area->y, width, height, TRUE);
  ContentArea_Layout(area);
}

// Places the sidebar at the left and the work area beside it: 1000 pixels with a visible sidebar
// of 250 leave 750 at x = 250. A hidden sidebar takes nothing.
void ContentArea_Layout(ContentArea* area) {
  if (area == nullptr || area->workArea == nullptr) return;
  int side = 0;
  if (ContentArea_IsSidebarVisible(area)) {
    side = static_cast<int>(area->sidebar->width);
    SetWindowPos(area->sidebar->window, nullptr, 0, 0, side, area->height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    area->sidebar->height = area->height;
  }
  WorkArea* work = area->workArea;
  work->width = std::max(area->width - side, 0);
  work->height = area->height;
  SetWindowPos(work->window, nullptr, side, 0, work->width, work->height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  WorkArea_Layout(work);
  InvalidateRect(area->window, nullptr, TRUE);
}

void ContentArea_ShowSidebar(ContentArea* area, bool show) {
  if (area == nullptr || area->sidebar == nullptr) return;
  InvalidateRect(area->parent, nullptr, TRUE);
  InvalidateRect(area->window, nullptr, TRUE);
  // Must come before the layout, which looks at the window's visibility to decide whether to
  // reserve space.
  ShowWindow(area->sidebar->window, show ? SW_SHOW : SW_HIDE);
  ContentArea_Layout(area);
  RedrawWindow(area->parent, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RedrawWindow(area->workArea->window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void ContentArea_OnDpiChanged(ContentArea* area, UINT dpi) {
  if (area == nullptr) return;
  area->dpi = dpi;
  // 96 DPI is scale 1, so 144 gives 1.5.
  area->scale = static_cast<float>(dpi) / 96.0f;
  if (area->sidebar != nullptr) {
    area->sidebar->dpi = dpi;
    area->sidebar->scale = area->scale;
    // The target and the title font were made for the old DPI; the next paint rebuilds them with
    // the new one.
    Sidebar_ReleaseResources(area->sidebar);
    InvalidateRect(area->sidebar->window, nullptr, FALSE);
  }
  if (WorkArea* work = area->workArea) {
    work->dpi = dpi;
    work->scale = area->scale;
    TabBar_OnDpiChanged(work->tabBar, dpi);
    TabContainer_OnDpiChanged(work->tabContainer, dpi);
  }
  ContentArea_Layout(area);
}

TabContainer* WorkArea_GetTabContainer(const WorkArea* area) {
  return area != nullptr ? area->tabContainer : nullptr;
}

TableControl* ContentArea_GetActiveTable(const ContentArea* area) {
  // The two inner getters pass null along, so a missing area needs no check here.
  return TabContainer_GetActiveTable(WorkArea_GetTabContainer(ContentArea_GetWorkArea(area)));
}
