/*
 * Keeps a set of tables of which one is shown, and draws the strip of tabs that selects among
 * them. The container owns its tables, while the strip borrows the container and reads count,
 * names and active index from it for every frame and click. A click travels from BarProc through
 * HitAt to Release, which switches the tab directly or posts a request to the main window. Changes
 * to the set end in TabBar_Refresh, and a timer finds changed names and modified marks. The status
 * bar holds a bare pointer to the active grid, so it is detached before that table is destroyed.
 */
#include "frontend/window/tab_container.h"

#include <windowsx.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/model/busy_step.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/table_save.h"
#include "frontend/window/main_window.h"
#include "frontend/window/model/commands.h"
#include "frontend/window/status_bar.h"

// The strip's record, made by TabBar_Create and reached through window slot 0. Width is in pixels,
// but height and the layout's rectangles are in DIP, so code that mixes them has to go through
// scale.
struct TabBar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  TabContainer* container = nullptr;
  WindowRenderer renderer;
  ComPtr<ID2D1SolidColorBrush> brush;  // on the renderer's target
  ComPtr<IDWriteTextFormat> textFormat;
  UINT dpi = 96;
  float scale = 1.0f;
  // Indexes of tabs, -1 for none. Over a close cross both hold the same index, since the cross
  // lies on its tab.
  int hover = -1, closeHover = -1;
  int addHover = 0;
  int dragSource = -1;  // recorded on a press; the strip never drags
  POINT dragStart{};
  int width = 0;  // pixels
  float height = kTabStripHeightDip;
  float offset = 0;
  // Valid only for the tab count it was computed with; painting and hit tests call UpdateLayout
  // first.
  TabStripLayout layout;
  // The labels last drawn: the timer repaints when a table's name or modified mark changed.
  std::vector<std::wstring> drawnLabels;
  int drawnActive = -1;
  KeptPicture picture;  // the strip as last drawn
  std::string lastLogged;
};

namespace {

constexpr UINT_PTR kTabBarTimerId = 1;
// A changed name or modified mark therefore shows up after about a quarter of a second at the
// latest, as long as the thread handles its messages.
constexpr UINT kTabBarTimerMs = 250;

// Hidden tables are sized as well, so a table that becomes active already fits the container.
void PlaceAll(TabContainer* c) {
  for (int i = 0; i < c->tables.count; ++i) {
    TableControl_SetPosition(c->tables.Get(i), 0, 0, c->width, c->height);
  }
}

// StatusBar_SetGrid ignores a null bar, so this also works while the main window has no status
// bar.
void AttachToStatusBar(TableControl* table) {
  StatusBar_SetGrid(MainWindow_GetStatusBar(MainWindow_Get()), TableControl_GetGrid(table));
}

// ---- tab strip: a view of the container's tables, read afresh for every frame and click

int ItemCount(const TabBar* bar) {
  // Zero while no container is set, which leaves a strip with just the add button.
  return TabContainer_GetCount(bar->container);
}

std::wstring ItemLabel(const TabBar* bar, int index) {
  const TableControl* table = TabContainer_GetTable(bar->container, index);
  if (table == nullptr) return L"";
  std::wstring label = TabDisplayName(table->name, table->filePath);
  if (Table_HasUnsavedChanges(table)) label += L" *";
  return label;
}

// Built anew on each timer tick and compared with drawnLabels; the modified mark is part of the
// text, so one comparison covers both name and mark.
std::vector<std::wstring> Labels(const TabBar* bar) {
  std::vector<std::wstring> labels;
  for (int i = 0; i < ItemCount(bar); ++i) labels.push_back(ItemLabel(bar, i));
  return labels;
}

// The brush on the renderer's target and the text format, each made when missing.
bool CreateBarResources(TabBar* bar) {
  ID2D1DCRenderTarget* target = bar->renderer.Target();
  if (target == nullptr) return false;
  // The brush is missing at first and again after the renderer has dropped its target, whose
  // callback resets it.
  if (bar->brush == nullptr && FAILED(target->CreateSolidColorBrush(Rgba(0, 0, 0), &bar->brush))) {
    return false;
  }
  // The text format does not depend on the target and outlives it; it is made again only after
  // TabBar_OnDpiChanged has reset it.
  return bar->textFormat != nullptr ||
         SUCCEEDED(TextFormat_Create(L"Open Sans", DWRITE_FONT_WEIGHT_NORMAL,
                                     DWRITE_FONT_STYLE_NORMAL, 11 * bar->scale, L"en-us",
                                     DWRITE_TEXT_ALIGNMENT_CENTER,
                                     DWRITE_PARAGRAPH_ALIGNMENT_CENTER, &bar->textFormat));
}

void UpdateLayout(TabBar* bar) {
  bar->layout = TabStrip_Layout(ItemCount(bar), bar->width, bar->scale, bar->height, bar->offset);
}

D2D1_RECT_F ToD2D(const TabStripRect& r) {
  return D2D1::RectF(r.left, r.top, r.right, r.bottom);
}

// Needs the brush and format from CreateBarResources and a layout with at least as many tabs as
// there are labels, because it indexes both without a check. One brush serves everything, so its
// colour is set before each group of shapes.
void DrawTabs(ID2D1RenderTarget* t, TabBar* bar, const std::vector<std::wstring>& labels,
              int active) {
  const float radius = 4 * bar->scale;
  for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
    const D2D1_ROUNDED_RECT tab =
        D2D1::RoundedRect(ToD2D(bar->layout.tabs[static_cast<size_t>(i)]), radius, radius);
    // The active colour wins over the hover colour, so pointing at the active tab changes only its
    // cross.
    bar->brush->SetColor(i == active       ? Rgba(1, 1, 1)
                         : i == bar->hover ? Rgba(0.95f, 0.95f, 0.95f)
                                           : Rgba(0.88f, 0.88f, 0.88f));
    t->FillRoundedRectangle(tab, bar->brush.Get());
    if (i == active) {
      bar->brush->SetColor(Rgba(0.7f, 0.7f, 0.7f));
      t->DrawRoundedRectangle(tab, bar->brush.Get(), 1);
    }
    const TabStripRect& close = bar->layout.closeButtons[static_cast<size_t>(i)];
    const std::wstring& name = labels[static_cast<size_t>(i)];
    bar->brush->SetColor(Rgba(0, 0, 0));
    // The name is clipped between 8 DIP inside the tab and 4 DIP before the close cross, so a long
    // name cannot run under the cross.
    t->DrawText(name.c_str(), static_cast<UINT32>(name.size()), bar->textFormat.Get(),
                D2D1::RectF(tab.rect.left + 8, tab.rect.top, close.left - 4, tab.rect.bottom),
                bar->brush.Get(), D2D1_DRAW_TEXT_OPTIONS_CLIP);
    const float inset = 4 * bar->scale;
    bar->brush->SetColor(bar->closeHover == i ? Rgba(0.9f, 0.2f, 0.2f) : Rgba(0.5f, 0.5f, 0.5f));
    t->DrawLine(D2D1::Point2F(close.left + inset, close.top + inset),
                D2D1::Point2F(close.right - inset, close.bottom - inset), bar->brush.Get(),
                1.5f * bar->scale);
    t->DrawLine(D2D1::Point2F(close.right - inset, close.top + inset),
                D2D1::Point2F(close.left + inset, close.bottom - inset), bar->brush.Get(),
                1.5f * bar->scale);
  }
  const D2D1_ROUNDED_RECT add = D2D1::RoundedRect(ToD2D(bar->layout.addButton), radius, radius);
  bar->brush->SetColor(bar->addHover != 0 ? Rgba(0.95f, 0.95f, 0.95f) : Rgba(0.88f, 0.88f, 0.88f));
  t->FillRoundedRectangle(add, bar->brush.Get());
  const float cx = (add.rect.left + add.rect.right) / 2, cy = (add.rect.top + add.rect.bottom) / 2;
  const float arm = 8 * bar->scale;
  bar->brush->SetColor(Rgba(0, 0, 0));
  t->DrawLine(D2D1::Point2F(cx - arm, cy), D2D1::Point2F(cx + arm, cy), bar->brush.Get(),
              2 * bar->scale);
  t->DrawLine(D2D1::Point2F(cx, cy - arm), D2D1::Point2F(cx, cy + arm), bar->brush.Get(),
              2 * bar->scale);
  bar->brush->SetColor(Rgba(0.7f, 0.7f, 0.7f));
  // The layout is in DIP and the width in pixels: 1200 pixels at scale 1.5 give a line of 800 DIP.
  const float w = static_cast<float>(bar->width) / bar->scale;
  t->DrawLine(D2D1::Point2F(0, 0.5f), D2D1::Point2F(w, 0.5f), bar->brush.Get(), 1);
}

// The screen point of a DIP point of the strip.
POINT ScreenPoint(const TabBar* bar, float x, float y) {
  // The cast cuts fractions off: 10.5 DIP at scale 1.5 is 15.75 and becomes pixel 15.
  POINT p{static_cast<LONG>(x * bar->scale), static_cast<LONG>(y * bar->scale)};
  ClientToScreen(bar->window, &p);
  return p;
}

// The strip as drawn, in screen pixels, for the scenarios: one line per change.
void LogStrip(TabBar* bar, const std::vector<std::wstring>& labels, int active) {
  if (!TestLog_Enabled()) return;
  const auto centre = [&](const TabStripRect& r) {
    return ScreenPoint(bar, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  const POINT add = centre(bar->layout.addButton);
  std::string line = "TABSTRIP count " + std::to_string(labels.size()) + " active " +
                     std::to_string(active) + " add " + std::to_string(add.x) + " " +
                     std::to_string(add.y);
  for (size_t i = 0; i < labels.size(); ++i) {
    const POINT tab = centre(bar->layout.tabs[i]);
    const POINT close = centre(bar->layout.closeButtons[i]);
    line += " | tab " + std::to_string(i) + " " + std::to_string(tab.x) + " " +
            std::to_string(tab.y) + " close " + std::to_string(close.x) + " " +
            std::to_string(close.y) + " " + tablarium::frontend::WideToUtf8(labels[i]);
  }
  // The line holds screen positions too, so a strip painted again after the window has moved is
  // logged anew even though its labels are unchanged.
  if (line == bar->lastLogged) return;
  bar->lastLogged = line;
  TestLog_Write("%s", line.c_str());
}

// Everything DrawTabs reads, as one text.
std::string PictureKey(const TabBar* bar, const std::vector<std::wstring>& labels, int active) {
  // A value that DrawTabs comes to read must be added here as well, or a stale picture would be
  // taken for the present one.
  std::string key;
  const auto put = [&key](const auto& value) {
    // Raw bytes compare floats exactly and need no formatting. The key lives only in this process,
    // so byte order and type sizes do not matter.
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  put(bar->width);
  put(bar->height);
  put(bar->scale);
  put(bar->dpi);
  put(active);
  put(bar->hover);
  put(bar->closeHover);
  put(bar->addHover);
  const size_t n = labels.size();
  put(n);
  // The smaller of both counts keeps the copy inside the layout's array should it hold fewer
  // entries than there are labels.
  key.append(reinterpret_cast<const char*>(bar->layout.tabs.data()),
             std::min(n, bar->layout.tabs.size()) * sizeof(TabStripRect));
  key.append(reinterpret_cast<const char*>(bar->layout.closeButtons.data()),
             std::min(n, bar->layout.closeButtons.size()) * sizeof(TabStripRect));
  put(bar->layout.addButton);
  for (const std::wstring& label : labels) {
    // The length goes before the characters, so the labels "ab", "c" and "a", "bc" give different
    // keys although their characters run together alike.
    put(label.size());
    key.append(reinterpret_cast<const char*>(label.data()), label.size() * sizeof(wchar_t));
  }
  return key;
}

// Layout, labels and active index are read once at the start and used for key, drawing and log
// alike, so all of them describe the same moment.
void PaintBar(TabBar* bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar->window, &ps);
  const double start = TestLog_Now();
  UpdateLayout(bar);
  const std::vector<std::wstring> labels = Labels(bar);
  const int active = TabContainer_GetActiveIndex(bar->container);
  const RECT client = Window_ClientRect(bar->window);
  const std::string key = PictureKey(bar, labels, active);
  // With an equal key and size the drawing is skipped altogether and the kept bitmap is copied,
  // for instance when another window has uncovered the strip.
  const bool kept = bar->picture.Shows(key, client.right, client.bottom);
  bool shown = kept;
  if (!kept && CreateBarResources(bar)) {
    // Without a bitmap the frame goes straight to the window, as drawn.
    HDC picture = bar->picture.Start(client.right, client.bottom);
    WindowRenderer::Frame frame(bar->renderer, picture != nullptr ? picture : dc, client);
    if (frame) {
      frame.Target()->Clear(Rgba(0.85f, 0.85f, 0.85f));
      // A strip of 10 DIP or less gets only its background.
      if (bar->height > 10) DrawTabs(frame.Target(), bar, labels, active);
      // Ending the frame can fail, for example when the target is lost. Then nothing is kept, and
      // the drawn labels and index stay as they were.
      shown = SUCCEEDED(frame.End());
      // The key is stored only after the pixels are complete, and only if they went into the
      // bitmap.
      if (shown && picture != nullptr) bar->picture.Keep(key, false);
    }
  }
  if (shown) {
    bar->picture.CopyTo(dc, client);
    // From now on the timer compares against these, and asks for no repaint until the container
    // differs from them.
    bar->drawnLabels = labels;
    bar->drawnActive = active;
    LogStrip(bar, labels, active);
    TestLog_Write("PAINT tabs ms=%.1f kept=%d", TestLog_Now() - start, kept ? 1 : 0);
  }
  EndPaint(bar->window, &ps);
}

// Computes the layout afresh, so a click that follows an added or removed tab is not matched
// against the old rectangles.
TabStripTarget HitAt(TabBar* bar, float x, float y) {
  UpdateLayout(bar);
  return TabStrip_HitTest(bar->layout, ItemCount(bar), x, y);
}

// The main window acts on a close (it asks about unsaved changes) and on the add button (it
// opens a file); a selected tab only needs its toolbar states shown.
void Release(TabBar* bar, float x, float y) {
  // The point of the release decides, not that of the press: pressing on one tab and letting go
  // over another selects the second.
  const TabStripTarget target = HitAt(bar, x, y);
  HWND main = GetAncestor(bar->window, GA_ROOT);
  switch (target.hit) {
    case TabStripHit::kClose:
      if (TableControl* table = TabContainer_GetTable(bar->container, target.index)) {
        // Carries the table's window, not its index, because tabs may move or go before the posted
        // message is handled. Posting also lets this mouse message finish before a close destroys
        // anything.
        PostMessageW(main, WM_TAB_CLOSE_REQUESTED, 0,
                     reinterpret_cast<LPARAM>(TableControl_GetHwnd(table)));
      }
      break;
    case TabStripHit::kAdd:
      PostMessageW(main, WM_COMMAND, IDM_FILE_OPEN, 0);
      break;
    case TabStripHit::kTab:
      // Letting go over the tab already shown switches nothing and posts nothing.
      if (target.index != TabContainer_GetActiveIndex(bar->container)) {
        TabBar_SelectTab(bar, target.index);
        // These run after the switch, when the main window asking for the active table gets the
        // new one.
        PostMessageW(main, WM_GRID_DATA_CHANGED, 0, 0);
        PostMessageW(main, WM_COLLECTION_CHANGED, 0, 0);
        PostMessageW(main, WM_HMT_COLUMNS_CHANGED, 0, 0);
      }
      break;
    case TabStripHit::kNone:
      break;
  }
  InvalidateRect(bar->window, nullptr, FALSE);
}

void OnMouseMove(TabBar* bar, float x, float y) {
  const TabStripTarget target = HitAt(bar, x, y);
  const int hover =
      target.hit == TabStripHit::kTab || target.hit == TabStripHit::kClose ? target.index : -1;
  const int close = target.hit == TabStripHit::kClose ? target.index : -1;
  const int add = target.hit == TabStripHit::kAdd ? 1 : 0;
  // Mouse moves arrive in quick succession; only a change of the hovered part is worth a repaint.
  if (hover != bar->hover || close != bar->closeHover || add != bar->addHover) {
    bar->hover = hover;
    bar->closeHover = close;
    bar->addHover = add;
    InvalidateRect(bar->window, nullptr, FALSE);
  }
  // Windows sends one WM_MOUSELEAVE per request, so the request is renewed on every move. Without
  // it the last hover colour would stay after the pointer has left.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, bar->window, 0};
  TrackMouseEvent(&track);
}

LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  TabBar* bar = Window_Record<TabBar>(window);
  // No record exists while the window is being created or after TabBar_Destroy has cleared the
  // slot.
  if (bar == nullptr) return DefWindowProcW(window, message, wp, lp);
  // Computed for every message but meaningful only for those that carry a client point. The macros
  // read signed values, so a captured pointer left of the strip gives a negative x; pixel 150 at
  // scale 1.5 gives 100 DIP.
  const float x = static_cast<float>(GET_X_LPARAM(lp)) / bar->scale;
  const float y = static_cast<float>(GET_Y_LPARAM(lp)) / bar->scale;
  switch (message) {
    case WM_PAINT:
      PaintBar(bar);
      return 0;
    case WM_ERASEBKGND:
      // PaintBar covers the whole strip, so erasing it first would only flicker.
      return 1;
    case WM_TIMER:
      // Edits reach the modified mark by many roads; the strip looks for changes itself.
      if (wp == kTabBarTimerId &&
          (Labels(bar) != bar->drawnLabels ||
           TabContainer_GetActiveIndex(bar->container) != bar->drawnActive)) {
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(bar, x, y);
      return 0;
    case WM_MOUSELEAVE:
      bar->hover = bar->closeHover = -1;
      bar->addHover = 0;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: {
      const TabStripTarget target = HitAt(bar, x, y);
      if (target.hit == TabStripHit::kTab) {
        // A click on a tab, the shown one too, ends the filter input as Escape does.
        TableControl* shown = TabContainer_GetActiveTable(bar->container);
        Grid* grid = TableControl_GetGrid(shown);
        if (grid != nullptr && grid->activeFilterColumn >= 0) {
          Grid_CancelFilterInput(grid);
          TableControl_Invalidate(shown);
        }
        bar->dragSource = target.index;
        bar->dragStart = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      }
      // Capture brings the release here even when the pointer has left the strip, and it also
      // marks the press as begun here. It is taken for any press, since close and add act on
      // release too.
      SetCapture(window);
      return 0;
    }
    case WM_LBUTTONUP: {
      // Only a press that began on the strip acts (not a release carried over from a dialog).
      const bool pressed = GetCapture() == window;
      // Capture is given up before Release acts, so the window does not hold the mouse while
      // tables are switched.
      if (pressed) ReleaseCapture();
      bar->dragSource = -1;
      if (pressed) Release(bar, x, y);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // The default handler would pass the wheel on to the parent window; over the strip it does
      // nothing.
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

}  // namespace

bool TabContainer_RegisterClass(HINSTANCE instance) {
  // Windows takes a system colour index plus one in place of a class brush. PlaceAll is the layout
  // step that the shared window procedure is built with.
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
  // The status bar's grid belongs to one of the tables destroyed next, so it lets go of it first.
  if (StatusBar* bar = MainWindow_GetStatusBar(MainWindow_Get())) StatusBar_SetGrid(bar, nullptr);
  for (int i = 0; i < c->tables.count; ++i) TableControl_Destroy(c->tables.Get(i));
  // Emptied before the window goes, so nothing reached during its destruction finds the deleted
  // tables in the list.
  c->tables = TabOrder<TableControl>{};
  SetWindowLongPtrW(c->window, 0, 0);
  DestroyWindow(c->window);
  delete c;
}

// Returns the new tab's index, or -1 without a container, with kMaxTabs tables present or when the
// table cannot be made. The list is unchanged on failure.
int TabContainer_AddTab(TabContainer* c, const wchar_t* name) {
  if (c == nullptr || c->tables.count >= kMaxTabs) return -1;
  TableControl* table = TableControl_Create(c->window, 0, 0, c->width, c->height);
  if (table == nullptr) return -1;
  table->name = name != nullptr ? name : L"";
  const int index = c->tables.Append(table);
  // Append settles which entry is active. The new table is shown only if that is itself; otherwise
  // it waits hidden and the current one stays in view.
  if (index == c->tables.active) {
    TableControl_Show(table, true);
    AttachToStatusBar(table);
  } else {
    // Only the active table's grid is shown in the status bar; a new one waits to be activated.
    TableControl_Show(table, false);
  }
  PlaceAll(c);
  TabBar_Refresh(c->tabBar);
  TestLog_Write("TABS added %d count %d active %d", index, c->tables.count, c->tables.active);
  return index;
}

// Looks only at row and column counts, so it is cheap to ask before a teardown. One large table is
// enough for true; a missing container or none with a grid gives false.
bool TabContainer_TeardownExpectLong(const TabContainer* c) {
  if (c == nullptr) return false;
  for (int i = 0; i < c->tables.count; ++i) {
    const Grid* grid = TableControl_GetGrid(c->tables.Get(i));
    if (grid != nullptr && BusyStep_ExpectLong(grid->rowCount, grid->colCount)) return true;
  }
  return false;
}

bool TabContainer_RemoveTab(TabContainer* c, int index) {
  if (c == nullptr) return false;
  // Read before Remove, which takes the entry out of the list and may change the active index.
  const bool wasActive = index == c->tables.active;
  TableControl* removed = c->tables.Remove(index);
  // An index without a table ends here, before anything has been shown, hidden or destroyed.
  if (removed == nullptr) return false;
  if (StatusBar* bar = MainWindow_GetStatusBar(MainWindow_Get())) {
    // The comparison leaves the bar alone when a background tab is removed; only a grid about to
    // disappear is detached, and that must come before the destroy below.
    if (bar->grid == TableControl_GetGrid(removed)) StatusBar_SetGrid(bar, nullptr);
  }
  TableControl_Destroy(removed);
  // Removing a background tab leaves view, focus and status bar as they are; only the loss of the
  // shown table calls for a successor.
  if (wasActive) {
    TableControl* now = c->tables.Active();
    TableControl_Show(now, true);
    TableControl_SetFocus(now);
    AttachToStatusBar(now);
  }
  PlaceAll(c);
  TabBar_Refresh(c->tabBar);
  TestLog_Write("TABS removed %d count %d active %d", index, c->tables.count, c->tables.active);
  return true;
}

void TabContainer_ActivateTab(TabContainer* c, int index) {
  // The active tab, or an index without a table, changes nothing, so the focus does not move
  // either.
  if (c == nullptr || index == c->tables.active || c->tables.Get(index) == nullptr) return;
  // The table left behind keeps no filter input that would still take keys when it comes back.
  Grid_CancelFilterInput(TableControl_GetGrid(c->tables.Active()));
  // The old table has to be hidden before the index changes, because Active() looks it up through
  // that index.
  TableControl_Show(c->tables.Active(), false);
  c->tables.active = index;
  TableControl* table = c->tables.Active();
  TableControl_Show(table, true);
  // Focus comes after showing, since a hidden window is no place for the keyboard.
  TableControl_SetFocus(table);
  AttachToStatusBar(table);
  InvalidateRect(c->window, nullptr, FALSE);
  TabBar_Refresh(c->tabBar);
  TestLog_Write("TABS active %d count %d", index, c->tables.count);
}

TableControl* TabContainer_GetActiveTable(const TabContainer* c) {
  return c != nullptr ? c->tables.Active() : nullptr;
}

TableControl* TabContainer_GetTable(const TabContainer* c, int index) {
  return c != nullptr ? c->tables.Get(index) : nullptr;
}

// Like the other getters, treats a missing container as empty, so the strip can paint and answer
// clicks before TabBar_SetContainer.
int TabContainer_GetCount(const TabContainer* c) {
  return c != nullptr ? c->tables.count : 0;
}

int TabContainer_GetActiveIndex(const TabContainer* c) {
  return c != nullptr ? c->tables.active : -1;
}

// Only the order changes: no table is moved, shown or hidden, so redrawing the strip is enough.
// False when the list refuses the move.
bool TabContainer_MoveTab(TabContainer* c, int from, int to) {
  if (c == nullptr || !c->tables.Move(from, to)) return false;
  TabBar_Refresh(c->tabBar);
  return true;
}

// Finds the tab for a handle, which stays valid as a key when tabs are reordered. A null handle
// matches no tab, and -1 is the answer for no match or no container.
int TabContainer_IndexOfWindow(const TabContainer* c, HWND window) {
  for (int i = 0; i < TabContainer_GetCount(c); ++i) {
    if (window != nullptr && TableControl_GetHwnd(c->tables.Get(i)) == window) return i;
  }
  return -1;
}

void TabContainer_Resize(TabContainer* c, int width, int height) {
  if (c == nullptr) return;
  c->width = width;
  c->height = height;
  PlaceAll(c);
}

// The tables are told first and then placed again at the container's present pixel size; a new
// size arrives separately through TabContainer_Resize.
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
  // Must be set before the window is created, because TabBar_GetHeight uses it for the window's
  // height.
  bar->scale = static_cast<float>(bar->dpi) / 96.0f;
  bar->width = width;
  bar->window =
      CreateWindowExW(0, kTabBarClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                      TabBar_GetHeight(bar), parent, nullptr, Window_Instance(parent), nullptr);
  if (bar->window == nullptr) {
    delete bar;
    return nullptr;
  }
  // Messages sent during creation came before this and went to the default handler. The renderer
  // and the timer follow, once the record can be reached.
  SetWindowLongPtrW(bar->window, 0, reinterpret_cast<LONG_PTR>(bar));
  bar->renderer.Attach(bar->window, [bar] { bar->brush.Reset(); });
  bar->renderer.SetDpi(static_cast<float>(bar->dpi));
  SetTimer(bar->window, kTabBarTimerId, kTabBarTimerMs, nullptr);
  UpdateLayout(bar);
  return bar;
}

void TabBar_Destroy(TabBar* bar) {
  if (bar == nullptr) return;
  KillTimer(bar->window, kTabBarTimerId);
  // Cleared before DestroyWindow, so messages sent during the destruction no longer reach the
  // record that is deleted next.
  SetWindowLongPtrW(bar->window, 0, 0);
  DestroyWindow(bar->window);
  delete bar;
}

void TabBar_SetContainer(TabBar* bar, TabContainer* container) {
  if (bar == nullptr) return;
  // The pointer is borrowed: the strip does not destroy the container. Null is accepted and shows
  // no tabs.
  bar->container = container;
  TabBar_Refresh(bar);
}

HWND TabBar_GetWindow(const TabBar* bar) {
  return bar != nullptr ? bar->window : nullptr;
}

// Pixels, with the fraction cut off: 33 DIP at scale 1.25 would be 41.25 and give 41.
int TabBar_GetHeight(const TabBar* bar) {
  return bar != nullptr ? static_cast<int>(bar->height * bar->scale) : 0;
}

void TabBar_Resize(TabBar* bar, int width) {
  if (bar == nullptr) return;
  bar->width = width;
  // The flags keep position, stacking order and focus, so the two zeros are ignored. The height is
  // set again too, which makes this the step that applies a changed scale to the window.
  SetWindowPos(bar->window, nullptr, 0, 0, width, TabBar_GetHeight(bar),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  TabBar_Refresh(bar);
}

void TabBar_OnDpiChanged(TabBar* bar, UINT dpi) {
  if (bar == nullptr) return;
  bar->dpi = dpi;
  bar->scale = static_cast<float>(dpi) / 96.0f;
  bar->textFormat.Reset();  // sized by the scale
  // The window keeps its pixel size here, so a TabBar_Resize has to follow for the new height. The
  // kept picture needs no reset, because dpi and scale are part of its key.
  bar->renderer.SetDpi(static_cast<float>(dpi));
  TabBar_Refresh(bar);
}

// Only asks for a paint. If nothing in the picture key has changed, that paint copies the kept
// bitmap, so calling this too often costs little.
void TabBar_Refresh(TabBar* bar) {
  if (bar == nullptr) return;
  UpdateLayout(bar);
  InvalidateRect(bar->window, nullptr, FALSE);
}

// An index without a table, or the active one, is ignored. The container does the switch and also
// refreshes the strip it knows.
void TabBar_SelectTab(TabBar* bar, int index) {
  if (bar == nullptr || index == TabContainer_GetActiveIndex(bar->container) ||
      TabContainer_GetTable(bar->container, index) == nullptr) {
    return;
  }
  TabContainer_ActivateTab(bar->container, index);
  InvalidateRect(bar->window, nullptr, FALSE);
}
