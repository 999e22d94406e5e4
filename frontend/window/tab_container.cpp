#include "frontend/window/tab_container.h"

#include <windowsx.h>

#include <cwchar>
#include <new>
#include <string>

#include "frontend/window/dwrite_helpers.h"
#include "frontend/window/model/test_log.h"
#include "frontend/window/paint_target.h"
#include "frontend/window/status_bar.h"

struct TabBarItem {
  std::wstring name;  // 64 characters at most
  int active = 0;
  int hover = 0;
  int modified = 0;  // drawn as " *"; nothing sets it
};

struct TabBar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  TabContainer* container = nullptr;
  ID2D1DCRenderTarget* target = nullptr;
  ID2D1SolidColorBrush* brush = nullptr;
  IDWriteTextFormat* textFormat = nullptr;
  UINT dpi = 96;
  float scale = 1.0f;
  TabOrder<TabBarItem> items;
  std::array<TabBarItem, kMaxTabs> storage{};
  int hover = -1, closeHover = -1;
  int addHover = 0;
  int dragSource = -1;
  POINT dragStart{};
  int width = 0;     // pixels
  float height = 2;  // DIP: a thin line; tabs are drawn only above 10 DIP
  float offset = 0;
  TabStripLayout layout;
};

namespace {

void PlaceAll(TabContainer* c) {
  for (int i = 0; i < c->tables.count; ++i) {
    TableControl_SetPosition(c->tables.Get(i), 0, 0, c->width, c->height);
  }
}

void AttachToStatusBar(TableControl* table) {
  StatusBar_SetGrid(StatusBar_GetProcessWide(), TableControl_GetGrid(table));
}

// ---- tab strip

bool CreateBarResources(TabBar* bar) {
  if (bar->target != nullptr) return true;
  if (!PaintTarget_CreateWithBrush(bar->dpi, &bar->target, &bar->brush)) return false;
  if (FAILED(TextFormat_Create(L"Open Sans", DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                               11 * bar->scale, L"en-us", DWRITE_TEXT_ALIGNMENT_CENTER,
                               DWRITE_PARAGRAPH_ALIGNMENT_CENTER, &bar->textFormat))) {
    SafeRelease(bar->brush);
    SafeRelease(bar->target);
    return false;
  }
  return true;
}

void ReleaseBarResources(TabBar* bar) {
  SafeRelease(bar->textFormat);
  SafeRelease(bar->brush);
  SafeRelease(bar->target);
}

void UpdateLayout(TabBar* bar) {
  bar->layout = TabStrip_Layout(bar->items.count, bar->width, bar->scale, bar->height, bar->offset);
}

D2D1_RECT_F ToD2D(const TabStripRect& r) {
  return D2D1::RectF(r.left, r.top, r.right, r.bottom);
}

void DrawTabs(TabBar* bar) {
  ID2D1RenderTarget* t = bar->target;
  const float radius = 4 * bar->scale;
  for (int i = 0; i < bar->items.count; ++i) {
    const TabBarItem& item = *bar->items.Get(i);
    const D2D1_ROUNDED_RECT tab =
        D2D1::RoundedRect(ToD2D(bar->layout.tabs[static_cast<size_t>(i)]), radius, radius);
    bar->brush->SetColor(item.active != 0  ? Rgba(1, 1, 1)
                         : item.hover != 0 ? Rgba(0.95f, 0.95f, 0.95f)
                                           : Rgba(0.88f, 0.88f, 0.88f));
    t->FillRoundedRectangle(tab, bar->brush);
    if (item.active != 0) {
      bar->brush->SetColor(Rgba(0.7f, 0.7f, 0.7f));
      t->DrawRoundedRectangle(tab, bar->brush, 1);
    }
    const TabStripRect& close = bar->layout.closeButtons[static_cast<size_t>(i)];
    const std::wstring name = item.modified != 0 ? item.name + L" *" : item.name;
    bar->brush->SetColor(Rgba(0, 0, 0));
    t->DrawText(name.c_str(), static_cast<UINT32>(name.size()), bar->textFormat,
                D2D1::RectF(tab.rect.left + 8, tab.rect.top, close.left - 4, tab.rect.bottom),
                bar->brush, D2D1_DRAW_TEXT_OPTIONS_CLIP);
    const float inset = 4 * bar->scale;
    bar->brush->SetColor(bar->closeHover == i ? Rgba(0.9f, 0.2f, 0.2f) : Rgba(0.5f, 0.5f, 0.5f));
    t->DrawLine(D2D1::Point2F(close.left + inset, close.top + inset),
                D2D1::Point2F(close.right - inset, close.bottom - inset), bar->brush,
                1.5f * bar->scale);
    t->DrawLine(D2D1::Point2F(close.right - inset, close.top + inset),
                D2D1::Point2F(close.left + inset, close.bottom - inset), bar->brush,
                1.5f * bar->scale);
  }
  const D2D1_ROUNDED_RECT add = D2D1::RoundedRect(ToD2D(bar->layout.addButton), radius, radius);
  bar->brush->SetColor(bar->addHover != 0 ? Rgba(0.95f, 0.95f, 0.95f) : Rgba(0.88f, 0.88f, 0.88f));
  t->FillRoundedRectangle(add, bar->brush);
  const float cx = (add.rect.left + add.rect.right) / 2, cy = (add.rect.top + add.rect.bottom) / 2;
  const float arm = 8 * bar->scale;
  bar->brush->SetColor(Rgba(0, 0, 0));
  t->DrawLine(D2D1::Point2F(cx - arm, cy), D2D1::Point2F(cx + arm, cy), bar->brush, 2 * bar->scale);
  t->DrawLine(D2D1::Point2F(cx, cy - arm), D2D1::Point2F(cx, cy + arm), bar->brush, 2 * bar->scale);
  bar->brush->SetColor(Rgba(0.7f, 0.7f, 0.7f));
  const float w = static_cast<float>(bar->width) / bar->scale;
  t->DrawLine(D2D1::Point2F(0, 0.5f), D2D1::Point2F(w, 0.5f), bar->brush, 1);
}

void PaintBar(TabBar* bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar->window, &ps);
  if (CreateBarResources(bar) && PaintTarget_Begin(bar->target, dc, bar->window)) {
    bar->target->Clear(Rgba(0.85f, 0.85f, 0.85f));
    if (bar->height > 10) DrawTabs(bar);
    if (bar->target->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
      ReleaseBarResources(bar);
    }
  }
  EndPaint(bar->window, &ps);
}

int TabAt(const TabBar* bar, float x, float y) {
  for (int i = 0; i < bar->items.count; ++i) {
    const TabStripRect& r = bar->layout.tabs[static_cast<size_t>(i)];
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return i;
  }
  return -1;
}

int CloseAt(const TabBar* bar, float x, float y) {
  for (int i = 0; i < bar->items.count; ++i) {
    const TabStripRect& r = bar->layout.closeButtons[static_cast<size_t>(i)];
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return i;
  }
  return -1;
}

bool OnAdd(const TabBar* bar, float x, float y) {
  const TabStripRect& r = bar->layout.addButton;
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void Release(TabBar* bar, float x, float y) {
  const int close = CloseAt(bar, x, y);
  if (close >= 0) {
    TabContainer_RemoveTab(bar->container, close);
    if (bar->items.count >= 2) {
      TabBarItem* removed = bar->items.Remove(close);
      if (removed != nullptr) *removed = TabBarItem{};
      for (int i = 0; i < bar->items.count; ++i) {
        bar->items.Get(i)->active = i == bar->items.active ? 1 : 0;
      }
    }
  } else if (OnAdd(bar, x, y)) {
    wchar_t name[16];
    std::swprintf(name, 16, L"Sheet%d", bar->items.count + 1);
    TabContainer_AddTab(bar->container, name);
    if (bar->items.count < kMaxTabs) {
      // Items live in storage; a free place is one not referenced by the order.
      for (TabBarItem& slot : bar->storage) {
        bool used = false;
        for (int i = 0; i < bar->items.count; ++i) used = used || bar->items.Get(i) == &slot;
        if (used) continue;
        slot = TabBarItem{name, bar->items.count == 0 ? 1 : 0, 0, 0};
        bar->items.Append(&slot);
        break;
      }
    }
  } else {
    const int tab = TabAt(bar, x, y);
    if (tab >= 0 && tab != bar->items.active) TabBar_SelectTab(bar, tab);
  }
  UpdateLayout(bar);
  InvalidateRect(bar->window, nullptr, FALSE);
}

LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  TabBar* bar = Window_Record<TabBar>(window);
  if (bar == nullptr) return DefWindowProcW(window, message, wp, lp);
  const float x = static_cast<float>(GET_X_LPARAM(lp)) / bar->scale;
  const float y = static_cast<float>(GET_Y_LPARAM(lp)) / bar->scale;
  switch (message) {
    case WM_PAINT:
      PaintBar(bar);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE: {
      const int hover = TabAt(bar, x, y), close = CloseAt(bar, x, y);
      const int add = OnAdd(bar, x, y) ? 1 : 0;
      if (hover != bar->hover || close != bar->closeHover || add != bar->addHover) {
        bar->hover = hover;
        bar->closeHover = close;
        bar->addHover = add;
        for (int i = 0; i < bar->items.count; ++i) bar->items.Get(i)->hover = i == hover ? 1 : 0;
        InvalidateRect(window, nullptr, FALSE);
      }
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_MOUSELEAVE:
      bar->hover = bar->closeHover = -1;
      bar->addHover = 0;
      for (int i = 0; i < bar->items.count; ++i) bar->items.Get(i)->hover = 0;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      if (CloseAt(bar, x, y) < 0 && !OnAdd(bar, x, y)) {
        const int tab = TabAt(bar, x, y);
        if (tab >= 0) {
          bar->dragSource = tab;
          bar->dragStart = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
          SetCapture(window);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      bar->dragSource = -1;
      Release(bar, x, y);
      return 0;
    case WM_MOUSEWHEEL:
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

}  // namespace

bool TabContainer_RegisterClass(HINSTANCE instance) {
  return Window_RegisterClass(instance, kTabContainerClass, LayoutOnlyProc<TabContainer, PlaceAll>,
                              0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
}

bool TabBar_RegisterClass(HINSTANCE instance) {
  return Window_RegisterClass(instance, kTabBarClass, BarProc, 0, nullptr);
}

TabContainer* TabContainer_Create(HWND parent, int x, int y, int width, int height) {
  return Component_Create<TabContainer>(parent, kTabContainerClass,
                                        WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width,
                                        height);
}

void TabContainer_Destroy(TabContainer* c) {
  if (c == nullptr) return;
  if (StatusBar* bar = StatusBar_GetProcessWide()) StatusBar_SetGrid(bar, nullptr);
  for (int i = 0; i < c->tables.count; ++i) TableControl_Destroy(c->tables.Get(i));
  c->tables = TabOrder<TableControl>{};
  SetWindowLongPtrW(c->window, 0, 0);
  DestroyWindow(c->window);
  delete c;
}

int TabContainer_AddTab(TabContainer* c, const wchar_t* name) {
  (void)name;  // tabs carry no names: the strip keeps its own items
  if (c == nullptr || c->tables.count >= kMaxTabs) return -1;
  TableControl* table = TableControl_Create(c->window, 0, 0, c->width, c->height);
  if (table == nullptr) return -1;
  const int index = c->tables.Append(table);
  if (index == c->tables.active) {
    TableControl_Show(table, true);
    AttachToStatusBar(table);
  } else {
    // Only the active table's grid is shown in the status bar; a new one waits to be activated.
    TableControl_Show(table, false);
  }
  PlaceAll(c);
  TestLog_Write("TABS added %d count %d active %d", index, c->tables.count, c->tables.active);
  return index;
}

bool TabContainer_RemoveTab(TabContainer* c, int index) {
  if (c == nullptr) return false;
  const bool wasActive = index == c->tables.active;
  TableControl* removed = c->tables.Remove(index);
  if (removed == nullptr) return false;
  if (StatusBar* bar = StatusBar_GetProcessWide()) {
    if (bar->grid == TableControl_GetGrid(removed)) StatusBar_SetGrid(bar, nullptr);
  }
  TableControl_Destroy(removed);
  if (wasActive) {
    TableControl* now = c->tables.Active();
    TableControl_Show(now, true);
    TableControl_SetFocus(now);
    AttachToStatusBar(now);
  }
  PlaceAll(c);
  return true;
}

void TabContainer_ActivateTab(TabContainer* c, int index) {
  if (c == nullptr || index == c->tables.active || c->tables.Get(index) == nullptr) return;
  TableControl_Show(c->tables.Active(), false);
  c->tables.active = index;
  TableControl* table = c->tables.Active();
  TableControl_Show(table, true);
  TableControl_SetFocus(table);
  AttachToStatusBar(table);
  InvalidateRect(c->window, nullptr, FALSE);
  TestLog_Write("TABS active %d count %d", index, c->tables.count);
}

TableControl* TabContainer_GetActiveTable(const TabContainer* c) {
  return c != nullptr ? c->tables.Active() : nullptr;
}

TableControl* TabContainer_GetTable(const TabContainer* c, int index) {
  return c != nullptr ? c->tables.Get(index) : nullptr;
}

int TabContainer_GetCount(const TabContainer* c) {
  return c != nullptr ? c->tables.count : 0;
}

int TabContainer_GetActiveIndex(const TabContainer* c) {
  return c != nullptr ? c->tables.active : -1;
}

bool TabContainer_MoveTab(TabContainer* c, int from, int to) {
  return c != nullptr && c->tables.Move(from, to);
}

void TabContainer_Resize(TabContainer* c, int width, int height) {
  if (c == nullptr) return;
  c->width = width;
  c->height = height;
  PlaceAll(c);
}

void TabContainer_OnDpiChanged(TabContainer* c, UINT dpi) {
  if (c == nullptr) return;
  c->dpi = dpi;
  c->scale = static_cast<float>(dpi) / 96.0f;
  for (int i = 0; i < c->tables.count; ++i) TableControl_OnDpiChanged(c->tables.Get(i));
  PlaceAll(c);
}

TabBar* TabBar_Create(HWND parent, int width) {
  auto* bar = new (std::nothrow) TabBar;
  if (bar == nullptr) return nullptr;
  bar->parent = parent;
  bar->dpi = Window_Dpi(parent);
  bar->scale = static_cast<float>(bar->dpi) / 96.0f;
  bar->width = width;
  bar->window =
      CreateWindowExW(0, kTabBarClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                      TabBar_GetHeight(bar), parent, nullptr, Window_Instance(parent), nullptr);
  if (bar->window == nullptr) {
    delete bar;
    return nullptr;
  }
  SetWindowLongPtrW(bar->window, 0, reinterpret_cast<LONG_PTR>(bar));
  UpdateLayout(bar);
  return bar;
}

void TabBar_Destroy(TabBar* bar) {
  if (bar == nullptr) return;
  ReleaseBarResources(bar);
  SetWindowLongPtrW(bar->window, 0, 0);
  DestroyWindow(bar->window);
  delete bar;
}

void TabBar_SetContainer(TabBar* bar, TabContainer* container) {
  if (bar != nullptr) bar->container = container;
}

HWND TabBar_GetWindow(const TabBar* bar) {
  return bar != nullptr ? bar->window : nullptr;
}

int TabBar_GetHeight(const TabBar* bar) {
  return bar != nullptr ? static_cast<int>(bar->height * bar->scale) : 0;
}

void TabBar_Resize(TabBar* bar, int width) {
  if (bar == nullptr) return;
  bar->width = width;
  SetWindowPos(bar->window, nullptr, 0, 0, width, TabBar_GetHeight(bar),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateLayout(bar);
  InvalidateRect(bar->window, nullptr, FALSE);
}

void TabBar_OnDpiChanged(TabBar* bar, UINT dpi) {
  if (bar == nullptr) return;
  bar->dpi = dpi;
  bar->scale = static_cast<float>(dpi) / 96.0f;
  UpdateLayout(bar);
  ReleaseBarResources(bar);
  InvalidateRect(bar->window, nullptr, FALSE);
}

void TabBar_SelectTab(TabBar* bar, int index) {
  if (bar == nullptr || index == bar->items.active || bar->items.Get(index) == nullptr) return;
  if (TabBarItem* old = bar->items.Active()) old->active = 0;
  bar->items.Get(index)->active = 1;
  bar->items.active = index;
  TabContainer_ActivateTab(bar->container, index);
  InvalidateRect(bar->window, nullptr, FALSE);
}
