/*
 * Runs the table's child window: builds and ends the TableControl record with its grid, engine and
 * drawing objects, and answers the window's messages. The window's extra bytes hold the pointer to
 * the record, and the window procedure offers a message to the context menu, then to the table's
 * input, and only then handles it itself. Changes invalidate areas; TableControl_OnPaint turns the
 * update region into a few parts, draws them and arms a timer that draws further texts ahead while
 * the window is idle. The model reaches the window through the functions given to TableHost_Set.
 * The record's pointer is cleared before Teardown, so late messages do not touch a record being
 * taken apart.
 */
#include "frontend/table/table_control.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/message_box.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/animation_view.h"
#include "frontend/table/context_menu_view.h"
#include "frontend/table/formula_panel_view.h"
#include "frontend/table/grid_render.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/inline_editor_view.h"
#include "frontend/table/model/async_loading.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/paint_damage.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"
#include "frontend/table/panel_views.h"
#include "frontend/table/search_panel_input.h"
#include "frontend/table/search_panel_view.h"
#include "frontend/table/table_input.h"

// The table window's drawing objects, which the native record cannot hold.
struct TableWindow {
  WindowRenderer renderer;  // the grid's brushes are made on its target
  ComPtr<IDWriteFactory> writeFactory;
};

namespace {

// Posted by a loader thread when it handed back its request.
constexpr UINT kLoadFinishedMessage = WM_APP + 38;
// The scroll bar's thickness in DIP. The grid keeps this value, while control->scrollbarWidth
// holds it in pixels: at a scale of 1.5, 20 becomes 30.
constexpr float kScrollbarDip = 20.0f;

// Set by TableControl_RegisterClass and used by TableControl_Create, so registration has to come
// first.
HINSTANCE g_instance = nullptr;
TableWindowHooks g_hooks;
bool g_focusStealingBlocked = false;

// Null until TableControl_Create has stored the pointer and again once it is cleared for teardown;
// the window procedure relies on this to leave such messages to the system.
TableControl* From(HWND window) {
  return reinterpret_cast<TableControl*>(GetWindowLongPtrW(window, 0));
}

HWND Hwnd(const TableControl* control) {
  return static_cast<HWND>(control->hwnd);
}

// The host the asynchronous loading works through.
uint32_t HostTick() {
  return GetTickCount();
}
void HostMessage(TableControl* table, const wchar_t* text, const wchar_t* caption,
                 MessageKind kind) {
  // Any kind other than a warning is shown with the error icon.
  const UINT icon = kind == MessageKind::kWarning ? static_cast<UINT>(MB_ICONWARNING)
                                                  : static_cast<UINT>(MB_ICONERROR);
  LoggedMessageBox(table != nullptr ? Hwnd(table) : nullptr, text, caption, MB_OK | icon);
}
void HostInvalidate(TableControl* table) {
  InvalidateRect(Hwnd(table), nullptr, FALSE);
}
void HostPost(unsigned message, uintptr_t wParam, intptr_t lParam) {
  // Without a main window in the hooks the message is dropped.
  if (g_hooks.mainWindow != nullptr) PostMessageW(g_hooks.mainWindow, message, wParam, lParam);
}
void HostClientSize(TableControl* table, float* width, float* height) {
  const D2D1_SIZE_F size = TableWindow_ClientDip(Hwnd(table));
  *width = size.width;
  *height = size.height;
}
uintptr_t HostSetTimer(TableControl* table, unsigned id, unsigned periodMs) {
  return SetTimer(Hwnd(table), id, periodMs, nullptr);
}
void HostKillTimer(TableControl* table, unsigned id) {
  KillTimer(Hwnd(table), id);
}
void HostPaintNow(TableControl* table) {
  // Paints at once if an area is waiting, without going through the message queue; with nothing
  // invalid it does nothing.
  UpdateWindow(Hwnd(table));
}
// A posted tick runs ahead of the timer's, which waits for an empty queue.
void HostWake(TableControl* table) {
  // It arrives at OnTimer just like a real tick, so it works even when the event queue timer is
  // not running.
  PostMessageW(Hwnd(table), WM_TIMER, TIMER_ID_EVENT_QUEUE, 0);
}

// The main window follows the selection (status bar, formula panel).
void PostSelectionChanged(Grid*) {
  HostPost(WM_COLLECTION_CHANGED, 0, 0);
}

// Runs on a loader thread, so it only posts. The result is taken over in OnLoadFinished on the
// window's own thread.
void PostLoadFinished(Grid* grid) {
  PostMessageW(static_cast<HWND>(grid->hwndForInvalidate), kLoadFinishedMessage, 0, 0);
}

void OnLoadFinished(TableControl* control) {
  Grid* grid = control->grid;
  const LoadOutcome outcome = AsyncLoad_Complete(grid, GetTickCount());
  // Any outcome but an installed result leaves the cells as they were, so there is nothing to log
  // or redraw.
  if (outcome != LoadOutcome::kInstalled) return;
  CellRange cached;
  bool current = false;
  ViewportCache_Range(grid, cached, current);
  TestLog_Write("VIEW cached rows %d-%d of %d", cached.startRow, cached.endRow,
                Grid_LogicalRowCount(grid));
  // Only a frame that drew some cell without its current text needs the rows just read.
  if (grid->drewWithoutText == 0) return;
  // Reset before the repaint is asked for, so that the coming frame can set it again if some text
  // is still missing.
  grid->drewWithoutText = 0;
  InvalidateRect(Hwnd(control), nullptr, FALSE);
}

// While the window waits for input, the texts of the rows a scroll would bring are drawn ahead,
// a slice at a time, from a while after the last paint.
constexpr unsigned kPrefetchTimer = 1007;
// Slices are small and apart, so that Wine's drawing thread keeps up and an input waits little.
constexpr unsigned kPrefetchDelayMs = 50, kPrefetchSliceMs = 30;
constexpr int kPrefetchSliceTexts = 8;

// Stops the timer if its id is nonzero and clears the id through the reference. The zero then
// tells the rest of the code that the timer is off, and makes a second call harmless.
void KillTimerId(HWND window, unsigned id, uintptr_t& stored) {
  if (stored == 0) return;
  KillTimer(window, id);
  stored = 0;
}

// Everything but the window: operations first (their callbacks may still reach the queue),
// then the loader threads, then the engine handle.
void Teardown(TableControl* control) {
  HWND window = Hwnd(control);
  KillTimerId(window, TIMER_ID_DEFERRED_REDRAW, control->deferredRedrawTimerId);
  KillTimerId(window, TIMER_ID_FOCUS, control->focusTimerId);
  KillTimerId(window, TIMER_ID_EVENT_QUEUE, control->eventTimerId);
  KillTimerId(window, TIMER_ID_ASYNC_OPERATIONS, control->asyncTimerId);
  // This timer's id is not stored in the record, so it is killed without a test; KillTimer on a
  // timer that is not set only returns false.
  KillTimer(window, kPrefetchTimer);
  if (g_hooks.forgetTable != nullptr) g_hooks.forgetTable(control);
  TableAsync_Shutdown(control);
  control->filePath.clear();
  if (control->grid != nullptr) {
    AsyncLoad_Shutdown(control->grid);
    // These steps still use the grid, so they must come before Grid_Destroy.
    InlineEditorView_ReleaseFormat(control->grid);  // a table closed while editing
    ContextMenuView_Close(control->grid);
    TableControl_StopAnimations(control);
    PanelViews_ReleaseFormats(control->grid);
    Grid_ReleaseDeviceResources(control->grid);
    Grid_DetachEngine(control->grid);
    Grid_Destroy(control->grid);
    // Cleared at once because many functions here take a null grid as the sign that there is
    // nothing to work on.
    control->grid = nullptr;
  }
  // Only a copy of the grid's spreadsheet pointer, so it is cleared and not freed here.
  control->wrapper = nullptr;
  TableControl_ReleaseDeviceResources(control);
}

// Logged again whenever the window's place or size changes: the main window shifts its client
// area after the table's first frame, and scenarios click by these figures.
void LogReady(TableControl* control) {
  if (!TestLog_Enabled()) return;
  POINT origin{0, 0};
  HWND window = Hwnd(control);
  ClientToScreen(window, &origin);
  const Grid* g = control->grid;
  const D2D1_SIZE_F size = TableWindow_ClientDip(window);
  char line[320];
  std::snprintf(line, sizeof line,
                "READY table_origin %ld %ld dpi_scale %.2f input_bar %.1f head_h %.1f head_w %.1f "
                "row_h %d client_w %.1f client_h %.1f scrollbar %.1f",
                origin.x, origin.y, static_cast<double>(g->dpiScale),
                static_cast<double>(g->inputBarHeight), static_cast<double>(g->headerHeight),
                static_cast<double>(g->rowHeaderWidth), g->rows.empty() ? 0 : g->rows[0].height,
                static_cast<double>(size.width), static_cast<double>(size.height),
                static_cast<double>(g->scrollBarWidth));
  // Most calls come from paints that moved nothing; comparing with the last line keeps the log to
  // real changes.
  if (control->readyLine == line) return;
  control->readyLine = line;
  TestLog_Write("%s", line);
}

// Takes the keyboard focus for the table when nothing else has a claim to it. The table must be
// visible, its root window must be in the foreground, and the focus must not be on a child window
// elsewhere. With no focus at all, or with it on a top-level window such as the main window, the
// table gets it.
void OnFocusTimer(TableControl* control) {
  if (g_focusStealingBlocked) return;
  HWND window = Hwnd(control);
  HWND focus = GetFocus();
  if (focus == window || !IsWindowVisible(window)) return;
  if (GetAncestor(window, GA_ROOT) != GetForegroundWindow()) return;
  // Another child control of the main window keeps the focus it was given.
  if (focus != nullptr && GetParent(focus) != nullptr && GetParent(focus) != window) return;
  SetFocus(window);
}

// The caret blinks only as the editor is drawn: its box is drawn again once a blink time has
// passed. Frames stay still in test mode.
void OnCaretTimer(TableControl* control) {
  if (!InlineEditor_IsOpen(control->grid) || TestLog_Enabled()) return;
  const EditorRect ed = InlineEditor_Box(control->grid);
  const float s = TableWindow_DipScale(Hwnd(control));
  // The 4 extra DIP keep the box's edge inside the redrawn area. At a scale of 1.25 a box with
  // left 80 and width 100 gives pixels 100 to (80 + 100 + 4) * 1.25 = 230.
  const RECT box{static_cast<LONG>(ed.left * s), static_cast<LONG>(ed.top * s),
                 static_cast<LONG>((ed.left + ed.width + 4) * s),
                 static_cast<LONG>((ed.top + ed.height + 4) * s)};
  InvalidateRect(Hwnd(control), &box, FALSE);
}

void OnPrefetchTimer(TableControl* control) {
  HWND window = Hwnd(control);
  // SetTimer repeats until killed, so killing it first makes each tick a single shot. It is set
  // again below only when there is a reason to go on.
  KillTimer(window, kPrefetchTimer);
  if (control->grid == nullptr) return;
  // The high word of GetQueueStatus tells what is in the queue right now. Both input and pending
  // paints count, since either should go before drawing ahead. The same test is handed to the
  // prefetch itself.
  const auto inputWaiting = [] { return HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) != 0; };
  if (inputWaiting()) {
    SetTimer(window, kPrefetchTimer, kPrefetchDelayMs, nullptr);
    return;
  }
  const D2D1_SIZE_F size = TableWindow_ClientDip(window);
  const ULONGLONG start = GetTickCount64();
  const GridPrefetch done = GridRender_PrefetchTexts(control->grid, size.width, size.height,
                                                     kPrefetchSliceTexts, inputWaiting);
  if (done.drawn > 0) {
    TestLog_Write("PREFETCH texts=%d ms=%llu", done.drawn, GetTickCount64() - start);
  }
  // When nothing is left to draw ahead the timer stays off until the next paint arms it again.
  if (done.more) SetTimer(window, kPrefetchTimer, kPrefetchSliceMs, nullptr);
}

void OnTimer(TableControl* control, WPARAM id) {
  switch (id) {
    case kPrefetchTimer:
      OnPrefetchTimer(control);
      return;
    // One timer serves four purposes: taking the focus, and the blinking of the cell editor's, the
    // search field's and the formula panel's carets.
    case TIMER_ID_FOCUS:
      OnFocusTimer(control);
      OnCaretTimer(control);
      SearchPanel_OnBlinkTimer(control);
      FormulaPanelView_Blink(control);
      return;
    case TIMER_ID_ASYNC_OPERATIONS:
      OnAsyncOperationsTimer(control);
      return;
    case TIMER_ID_EVENT_QUEUE:
      OnEventQueueTimer(control);
      return;
    case TIMER_ID_DEFERRED_REDRAW:
      TableControl_OnDeferredRedraw(control);
      return;
    case TIMER_ID_ANIMATION:
      TableControl_OnAnimationTimer(control);
      return;
    default:
      return;
  }
}

}  // namespace

// Connects the model to this window and registers the window class. The functions given to
// TableHost are matched by position, so their order must follow its fields. A class that is
// already registered counts as success, so a repeated call is harmless.
bool TableControl_RegisterClass(HINSTANCE instance) {
  g_instance = instance;
  TableHost_Set(TableHost{HostTick, HostMessage, HostInvalidate, HostPost, HostClientSize,
                          TableControl_AutoFitColumns, HostSetTimer, HostKillTimer,
                          SearchPanel_OnAsyncComplete, HostPaintNow, HostWake});
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without this style Windows sends no double-click messages to the window.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = TableControl_WndProc;
  // Room for one pointer, the TableControl record that From reads at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kTableControlClass;
  WNDCLASSEXW existing{};
  if (GetClassInfoExW(instance, kTableControlClass, &existing)) return true;
  return RegisterClassExW(&wc) != 0;
}

void TableControl_SetWindowHooks(const TableWindowHooks& hooks) {
  g_hooks = hooks;
}

HWND TableControl_GetMainWindow() {
  return g_hooks.mainWindow;
}

void TableControl_SyncToolbar() {
  if (g_hooks.syncToolbar != nullptr) g_hooks.syncToolbar();
}

void TableControl_ShowNotice(const wchar_t* text) {
  if (text == nullptr) return;
  TestLog_Write("NOTICE %s", tablarium::frontend::WideToUtf8(text).c_str());
  if (g_hooks.notice != nullptr) g_hooks.notice(text);
}

// Called at creation and again at each paint, so it makes only what is missing. The TableWindow
// object is made once; the target may be dropped and made anew. True means that both the text
// factory and the target are there.
bool TableControl_CreateDeviceResources(TableControl* control) {
  if (control == nullptr) return false;
  if (control->drawing == nullptr) {
    control->drawing = new (std::nothrow) TableWindow;
    if (control->drawing == nullptr) return false;
    const UINT windowDpi = GetDpiForWindow(Hwnd(control));
    // GetDpiForWindow returns 0 on failure; 96 then stands for a scale of 1.
    control->drawing->renderer.SetDpi(windowDpi != 0 ? static_cast<float>(windowDpi) : 96.0f);
    // The callback reads control->grid when it runs, not now: on the first call from
    // TableControl_Create there is no grid yet.
    control->drawing->renderer.Attach(Hwnd(control),
                                      [control] { Grid_ReleaseDeviceResources(control->grid); });
  }
  TableWindow* drawing = control->drawing;
  if (drawing->writeFactory == nullptr) drawing->writeFactory = DWrite_SharedFactory();
  return drawing->writeFactory != nullptr && drawing->renderer.Target() != nullptr;
}

void TableControl_ReleaseDeviceResources(TableControl* control) {
  // Drops the target but keeps the TableWindow object, so TableControl_CreateDeviceResources can
  // make a new target later.
  if (control != nullptr && control->drawing != nullptr) control->drawing->renderer.Drop();
}

// Builds the window first, then the drawing objects, the grid, the engine and the asynchronous
// loading. made carries the result from step to step: the first failure skips the remaining ones
// and leads to a single cleanup, after which null is returned.
TableControl* TableControl_Create(HWND parent, int x, int y, int width, int height) {
  auto* control = new (std::nothrow) TableControl;
  if (control == nullptr) return nullptr;
  control->parent = parent;
  control->x = x;
  control->y = y;
  control->width = width;
  control->height = height;
  control->scrollbarWidth = GetSystemMetrics(SM_CXVSCROLL);
  // Messages sent during this call find no record yet, because the pointer is stored only
  // afterwards, and so they go to the default procedure.
  HWND window = CreateWindowExW(0, kTableControlClass, L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, x, y, width,
                                height, parent, nullptr, g_instance, nullptr);
  if (window == nullptr) {
    delete control;
    return nullptr;
  }
  control->hwnd = window;
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(control));
  Grid* grid = nullptr;
  bool made = TableControl_CreateDeviceResources(control);
  if (made) {
    grid = Grid_Create(26, 100, FontSize_GetScaled(96, 1.0f));
    made = grid != nullptr;
  }
  if (made) {
    // Stored before the steps that may still fail, so that Teardown finds the grid and destroys
    // it.
    control->grid = grid;
    Grid_SetDpiScale(grid, TableWindow_DipScale(window));
    grid->hwndForInvalidate = window;
    AsyncLoad_SetNotify(grid, PostLoadFinished);
    grid->selectionChanged = PostSelectionChanged;
    made = Grid_CreateDeviceResources(grid, control->drawing->renderer.Target(),
                                      control->drawing->writeFactory.Get());
  }
  if (made) {
    Scrollbar_Init(grid);
    const D2D1_SIZE_F size = TableWindow_ClientDip(window);
    UpdateD2DScrollbars(grid, size.width, size.height);
    // The asynchronous part is started only after the engine has been attached.
    made = Grid_AttachEngine(grid) && TableAsync_Init(control);
  }
  if (!made) {
    // Cleared first so that the WM_DESTROY sent by DestroyWindow finds no record; otherwise
    // Teardown would run a second time.
    SetWindowLongPtrW(window, 0, 0);
    Teardown(control);
    DestroyWindow(window);
    delete control;
    return nullptr;
  }
  control->wrapper = grid->spreadsheet;
  // Sets the scale in both the control and the grid and rebuilds the fonts for it, so the first
  // frame uses the window's real DPI.
  TableControl_OnDpiChanged(control);
  TableControl_UpdateScrollbars(control);
  SetFocus(window);
  control->focusTimerId = SetTimer(window, TIMER_ID_FOCUS, kFocusTimerMs, nullptr);
  return control;
}

void TableControl_Destroy(TableControl* control) {
  if (control == nullptr) return;
  HWND window = Hwnd(control);
  // As in the failed creation, the pointer goes first, so WM_DESTROY does not start a second
  // Teardown on the record.
  SetWindowLongPtrW(window, 0, 0);
  Teardown(control);
  DestroyWindow(window);
  delete control;
}

HWND TableControl_GetHwnd(const TableControl* control) {
  return control != nullptr ? Hwnd(control) : nullptr;
}

void TableControl_SetPosition(TableControl* control, int x, int y, int width, int height) {
  if (control == nullptr) return;
  // The new size is not stored here. TableControl_OnSize still needs the old one in the record to
  // work out which part of the picture can stay.
  const bool resized = width != control->width || height != control->height;
  control->x = x;
  control->y = y;
  SetWindowPos(Hwnd(control), nullptr, x, y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
  // Called directly because the window procedure answers WM_WINDOWPOSCHANGED itself, and it is the
  // default handling of that message which would send WM_SIZE.
  if (resized) TableControl_OnSize(control, width, height);
}

void TableControl_Show(TableControl* control, bool show) {
  if (control != nullptr) ShowWindow(Hwnd(control), show ? SW_SHOW : SW_HIDE);
}

void TableControl_SetFocus(TableControl* control) {
  if (control != nullptr) SetFocus(Hwnd(control));
}

void TableControl_Invalidate(TableControl* control) {
  if (control != nullptr) InvalidateRect(Hwnd(control), nullptr, FALSE);
}

Grid* TableControl_GetGrid(TableControl* control) {
  return control != nullptr ? control->grid : nullptr;
}

// Recomputes the scroll bars for the current client size and invalidates the whole window, so
// callers need no repaint of their own.
void TableControl_UpdateScrollbars(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  const D2D1_SIZE_F size = TableWindow_ClientDip(Hwnd(control));
  UpdateD2DScrollbars(control->grid, size.width, size.height);
  InvalidateRect(Hwnd(control), nullptr, FALSE);
}

void TableControl_AutoFitColumns(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  Grid_AutoFitAllColumns(control->grid);
  InvalidateRect(Hwnd(control), nullptr, FALSE);
}

void TableControl_SetFocusStealingBlocked(bool blocked) {
  // Only the focus timer tests this flag. Direct calls, such as TableControl_SetFocus or the one
  // after a wheel turn, still move the focus.
  g_focusStealingBlocked = blocked;
  std::printf("[TableControl] Focus stealing %s\n", blocked ? "BLOCKED" : "UNBLOCKED");
}

namespace {

// The update region's rectangles, joined into few parts (model/paint_damage.h), each widened so
// that no text starts outside it; the whole client while anything lies over the cells.
std::vector<PixelRect> PaintParts(TableControl* control, HRGN update, const RECT& client,
                                  const RECT& painted, D2D1_SIZE_F size, float scale) {
  const PixelRect whole{0, 0, client.right, client.bottom};
  std::vector<PixelRect> rects;
  // This test comes before the region is read, so with something lying over the cells the frame is
  // drawn as one part.
  if (Grid_HasOverlays(control->grid)) return {whole};
  if (update != nullptr) {
    // The first call, without a buffer, returns the size needed and the second fills it. If either
    // fails, rects stays empty and the bounding rectangle from BeginPaint is used.
    const DWORD bytes = GetRegionData(update, 0, nullptr);
    std::vector<unsigned char> data(bytes);
    auto* region = reinterpret_cast<RGNDATA*>(data.data());
    if (bytes != 0 && GetRegionData(update, bytes, region) == bytes) {
      const auto* r = reinterpret_cast<const RECT*>(region->Buffer);
      for (DWORD i = 0; i < region->rdh.nCount; ++i) {
        rects.push_back(PixelRect{r[i].left, r[i].top, r[i].right, r[i].bottom});
      }
    }
  }
  if (rects.empty()) {
    rects.push_back(PixelRect{painted.left, painted.top, painted.right, painted.bottom});
  }
  std::vector<PixelRect> parts = PaintParts_Choose(rects, kMaxPaintParts);
  for (PixelRect& part : parts) {
    // Widening can push an edge outside the window, so the limits are applied after it: a left of
    // -3 becomes 0. A part with nothing left is skipped by the paint loop.
    part = PaintParts_Widen(control->grid, size.width, size.height, scale, part);
    part.left = std::max(part.left, 0);
    part.top = std::max(part.top, 0);
    part.right = std::min<int>(part.right, client.right);
    part.bottom = std::min<int>(part.bottom, client.bottom);
  }
  return parts;
}

// The interface thread's CPU time (user and system) in milliseconds, in the system's ticks: a
// paint's CPU, which a busy machine blurs less than its wall time. Waits for Wine's drawing
// thread spin, so they count.
double ThreadCpuMs() {
  FILETIME created{}, exited{}, kernel{}, user{};
  // On failure the time reads as 0; the figure is used for the log only.
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  // FILETIME counts units of 100 ns, so 10000 of them make a millisecond: 156250 gives 15.625 ms.
  const auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           10000.0;
  };
  return ms(kernel) + ms(user);
}

}  // namespace

// Draws the invalid areas part by part, each in its own renderer frame, between one
// DrawGrid_BeginFrame and one DrawGrid_EndFrame. BeginPaint and EndPaint run even when the drawing
// objects cannot be made, since an area that is never validated would bring WM_PAINT back without
// end.
void TableControl_OnPaint(TableControl* control) {
  HWND window = Hwnd(control);
  // Scenarios wait for the window to be still: no paint under way.
  TestLog_Write("PAINT begin");
  // Read before BeginPaint validates it.
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  // Both the error value 0 and NULLREGION, which is 1, mean there is no usable region. PaintParts
  // then works from the paint rectangle.
  if (update != nullptr && GetUpdateRgn(window, update, FALSE) <= NULLREGION) {
    DeleteObject(update);
    update = nullptr;
  }
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  // The order matters: the control's target must exist before the grid's brushes are made on it.
  // The grid's resources are rebuilt here if they were released since the last paint.
  if (control->grid != nullptr && TableControl_CreateDeviceResources(control) &&
      (Grid_HasDeviceResources(control->grid) ||
       Grid_CreateDeviceResources(control->grid, control->drawing->renderer.Target(),
                                  control->drawing->writeFactory.Get()))) {
    const D2D1_SIZE_F size = TableWindow_ClientDip(window);
    const float scale = TableWindow_DipScale(window);
    const RECT client = Window_ClientRect(window);
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const double cpuStart = ThreadCpuMs();
    DrawGrid_BeginFrame(control->grid, size.width, size.height);
    const std::vector<PixelRect> parts =
        PaintParts(control, update, client, paint.rcPaint, size, scale);
    HRESULT hr = S_OK;
    long long pixels = 0;
    bool whole = false;
    // Where a paint's time goes, for the test log: binding and beginning, clearing, drawing,
    // ending (which copies the pixels to the window).
    double bindMs = 0, clearMs = 0, drawMs = 0, endMs = 0;
    const auto now = [&frequency] {
      LARGE_INTEGER t{};
      QueryPerformanceCounter(&t);
      return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
    };
    for (const PixelRect& part : parts) {
      if (part.Empty()) continue;
      double t0 = now();
      WindowRenderer::Frame frame(control->drawing->renderer, dc,
                                  RECT{part.left, part.top, part.right, part.bottom});
      if (!frame) continue;
      // True only when a single part covers the client area; several parts that cover it between
      // them do not count.
      whole = whole || (part.left == 0 && part.top == 0 && part.right >= client.right &&
                        part.bottom >= client.bottom);
      ID2D1RenderTarget* target = frame.Target();
      // Lets the drawing code use coordinates of the whole window while the part's corner falls on
      // the target's origin. For a part starting at pixel 300 at a scale of 1.5, everything shifts
      // left by 200 DIP.
      target->SetTransform(D2D1::Matrix3x2F::Translation(-static_cast<float>(part.left) / scale,
                                                         -static_cast<float>(part.top) / scale));
      double t1 = now();
      bindMs += t1 - t0;
      target->Clear(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f));
      t0 = now();
      clearMs += t0 - t1;
      DrawGrid_Part(
          target, control->grid, size.width, size.height,
          D2D1::RectF(static_cast<float>(part.left) / scale, static_cast<float>(part.top) / scale,
                      static_cast<float>(part.right) / scale,
                      static_cast<float>(part.bottom) / scale));
      // Later calls draw on top: the panels cover the cells, the cell editor covers the panels and
      // the menus come last.
      PanelViews_Draw(target, control->grid, !TestLog_Enabled());
      DrawInlineEditor(target, control->grid, !TestLog_Enabled());
      DrawContextMenu(target, control->grid);
      DrawParametersMenu(target, control->grid);
      t1 = now();
      drawMs += t1 - t0;
      // A lost device is handled by the frame: the target is dropped and the window repainted.
      hr = frame.End();
      endMs += now() - t1;
      pixels += part.Area();
      // The remaining parts are given up, since the frame has already asked for a repaint of the
      // window.
      if (FAILED(hr)) break;
    }
    // Runs after a failed part too, so each DrawGrid_BeginFrame gets its matching end.
    DrawGrid_EndFrame(control->grid, whole);
    QueryPerformanceCounter(&end);
    const double cpuMs = ThreadCpuMs() - cpuStart;
    ++control->paints;
    const GridLayout layout = Grid_Layout(control->grid, size.width, size.height);
    const CellRange v =
        CalculateVisibleRangeNoPadding(control->grid, layout.CellsWidth(), layout.CellsHeight());
    const double ms = frequency.QuadPart > 0
                          ? 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                static_cast<double>(frequency.QuadPart)
                          : 0.0;
    TestLog_Write("PAINTED parts=%d pixels=%lld", static_cast<int>(parts.size()), pixels);
    const GridTextStats texts = GridRender_TakeTextStats();
    TestLog_Write(
        "PAINT costs cpu=%.0f bind=%.1f clear=%.1f draw=%.1f end=%.1f layouts=%d/%.1f "
        "atlas=%d/%d/%.1f copies=%d in_place=%d lines=%d/%d",
        cpuMs, bindMs, clearMs, drawMs, endMs, texts.layouts, texts.layoutMs, texts.atlasDraws,
        texts.atlasFrames, texts.atlasMs, texts.copies, texts.inPlace, texts.lines,
        texts.lineBatches);
    TestLog_Write("PAINT table #%d hr=0x%08lX ms=%.1f rows %d-%d of %d", control->paints,
                  static_cast<unsigned long>(hr), ms, v.startRow, v.endRow,
                  Grid_LogicalRowCount(control->grid));
  }
  EndPaint(window, &paint);
  if (update != nullptr) DeleteObject(update);
  // Setting a timer with the same id replaces the old one, so the delay counts from the latest
  // paint and a run of paints keeps putting the prefetch off.
  if (control->grid != nullptr) SetTimer(window, kPrefetchTimer, kPrefetchDelayMs, nullptr);
  LogReady(control);
}

namespace {

void InvalidatePlace(HWND window, const GridRect& place, float scale, int dy) {
  const PixelRect p = PaintParts_ToPixels(place, scale);
  const RECT rect{p.left, p.top + dy, p.right, p.bottom + dy};
  InvalidateRect(window, &rect, FALSE);
}

}  // namespace

// Invalidates as little as the change allows. The caller takes Grid_ViewState before changing the
// grid and passes it as before; the state after the change is read here. With now set, the result
// is painted before the call returns.
void TableControl_Repaint(TableControl* control, const GridViewState& before, bool now) {
  if (control == nullptr || control->grid == nullptr) return;
  HWND window = Hwnd(control);
  Grid* grid = control->grid;
  const D2D1_SIZE_F size = TableWindow_ClientDip(window);
  const float scale = TableWindow_DipScale(window);
  const GridViewState after = Grid_ViewState(grid);
  const auto places = [&](const GridViewState& state, int dy) {
    for (const GridRect& r : Grid_SelectionPlaces(grid, state, size.width, size.height)) {
      InvalidatePlace(window, r, scale, dy);
    }
  };
  const auto bars = [&] {
    for (const GridRect& r : Grid_BarStrips(grid, size.width, size.height)) {
      InvalidatePlace(window, r, scale, 0);
    }
  };
  const GridDamage damage = Grid_Damage(before, after);
  // Indexed by the value of GridDamage, so the names must stay in the order of the enum.
  static const char* const kDamageNames[] = {"none", "selection", "bars", "scroll", "all"};
  TestLog_Write("DAMAGE %s", kDamageNames[static_cast<int>(damage)]);
  switch (damage) {
    case GridDamage::kNone:
      break;
    case GridDamage::kSelection:
      // Both states are needed: the old places must lose their highlight and the new ones gain it.
      places(before, 0);
      places(after, 0);
      if (Grid_PanelFieldsChanged(before, after)) {
        for (const GridRect& r : Grid_PanelFieldPlaces(grid, PanelView_Base())) {
          InvalidatePlace(window, r, scale, 0);
        }
      }
      break;
    case GridDamage::kBars:
      bars();
      break;
    case GridDamage::kScroll: {
      const ScrollMove plan =
          Grid_PlanScrollMove(grid, before, after, size.width, size.height, scale);
      // A paint still pending would be moved half drawn: everything is drawn instead.
      if (!plan.move || GetUpdateRect(window, nullptr, FALSE)) {
        TestLog_Write("DAMAGE scroll drawn whole: %s",
                      plan.move ? "a paint pending" : "not movable");
        InvalidateRect(window, nullptr, FALSE);
        break;
      }
      TestLog_Write("DAMAGE scroll moved dy=%d", plan.dy);
      // Wine's ScrollWindowEx invalidated the whole window here: the rows are moved by a copy
      // within the window's own DC instead.
      HDC dc = GetDC(window);
      // Example with a band from 40 to 640. For dy = -60 the height is 540 and the rows at 100 are
      // copied to 40, which leaves 580 to 640 to be drawn. For dy = 60 the rows at 40 go to 100,
      // and the strip at the top is left.
      const int h = plan.band.bottom - plan.band.top - std::abs(plan.dy);
      const int from = plan.dy < 0 ? plan.band.top - plan.dy : plan.band.top;
      const int to = plan.dy < 0 ? plan.band.top : plan.band.top + plan.dy;
      const bool copied =
          dc != nullptr && BitBlt(dc, plan.band.left, to, plan.band.right - plan.band.left, h, dc,
                                  plan.band.left, from, SRCCOPY) != FALSE;
      if (dc != nullptr) ReleaseDC(window, dc);
      // Without a successful copy the strips alone would leave old rows on screen, so the whole
      // window is drawn.
      if (!copied) {
        InvalidateRect(window, nullptr, FALSE);
        break;
      }
      // Draws the places that the copied rows cannot supply; they are worked out from both view
      // states.
      for (const PixelRect& r :
           Grid_ScrollMoveRedraws(grid, plan, before, after, size.width, size.height, scale)) {
        const RECT rect{r.left, r.top, r.right, r.bottom};
        InvalidateRect(window, &rect, FALSE);
      }
      break;
    }
    case GridDamage::kAll:
      InvalidateRect(window, nullptr, FALSE);
      break;
  }
  if (now) UpdateWindow(window);
}

// Takes the new client size in pixels, lays out the panels and scroll bars for it and invalidates
// only what the old picture cannot supply. The steps before the repaint run even when the size is
// unchanged.
void TableControl_OnSize(TableControl* control, int width, int height) {
  if (control == nullptr) return;
  if (width != control->width || height != control->height) TableInput_LogInput("resize", false);
  // Kept before the record is overwritten, because Grid_ResizeKept compares the old size with the
  // new one.
  const int oldWidth = control->width, oldHeight = control->height;
  control->width = width;
  control->height = height;
  if (control->drawing == nullptr || control->grid == nullptr) return;
  HWND window = Hwnd(control);
  const float scale = TableWindow_DipScale(window);
  // Taken before the panels and scroll bars are laid out again, so that changes these steps make
  // to the view show up in the comparison.
  const GridViewState before = Grid_ViewState(control->grid);
  control->scrollbarWidth = static_cast<int>(kScrollbarDip * scale);
  control->grid->scrollBarWidth = kScrollbarDip;
  PanelViews_OnSize(control->grid, static_cast<float>(width) / scale,
                    static_cast<float>(height) / scale);
  // The DC render target takes its size from the paint DC at each frame.
  UpdateD2DScrollbars(control->grid, static_cast<float>(width) / scale,
                      static_cast<float>(height) / scale);
  SearchBox_UpdateLayout(control->grid, static_cast<float>(width) / scale,
                         static_cast<float>(height) / scale, PanelView_Base());
  // What the old size drew and the new one draws alike stays on screen; the rest is drawn.
  const GridRect kept =
      Grid_ResizeKept(control->grid, before, static_cast<float>(oldWidth) / scale,
                      static_cast<float>(oldHeight) / scale, static_cast<float>(width) / scale,
                      static_cast<float>(height) / scale);
  // Rounded down so that a pixel column only partly kept is drawn again: 533.5 DIP at a scale of
  // 1.5 is 800.25, which keeps 800 pixels.
  const int keptRight = static_cast<int>(std::floor(kept.right * scale));
  const int keptBottom = static_cast<int>(std::floor(kept.bottom * scale));
  if (oldWidth <= 0 || oldHeight <= 0 || keptRight <= 0 || keptBottom <= 0) {
    InvalidateRect(window, nullptr, FALSE);
    return;
  }
  // Together the two rectangles form an L around the kept area without overlapping. Growing to
  // 1000 x 700 with 780 x 580 kept gives 780 to 1000 over the full height, and 0 to 780 from 580
  // down to 700. The max calls keep the rectangles from turning inside out when the window
  // shrinks.
  const RECT right{keptRight, 0, std::max(width, keptRight), std::max(height, keptBottom)};
  const RECT below{0, keptBottom, keptRight, std::max(height, keptBottom)};
  InvalidateRect(window, &right, FALSE);
  InvalidateRect(window, &below, FALSE);
}

void TableControl_OnDpiChanged(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  HWND window = Hwnd(control);
  const float scale = TableWindow_DipScale(window);
  control->dpiScaleX = control->dpiScaleY = scale;
  control->scrollbarWidth = static_cast<int>(kScrollbarDip * scale);
  // The scale goes in before the fonts are rebuilt, and the scroll bars are computed last, from
  // the client size in DIP at the new scale.
  Grid_SetDpiScale(control->grid, scale);
  Grid_UpdateFonts(control->grid);
  const D2D1_SIZE_F size = TableWindow_ClientDip(window);
  UpdateD2DScrollbars(control->grid, size.width, size.height);
  InvalidateRect(window, nullptr, TRUE);
}

void TableControl_OnDeferredRedraw(TableControl* control) {
  if (control == nullptr) return;
  HWND window = Hwnd(control);
  // The timer is stopped on its first tick and the pending flag cleared, so the redraw happens
  // once per request.
  KillTimerId(window, TIMER_ID_DEFERRED_REDRAW, control->deferredRedrawTimerId);
  control->deferredRedrawPending = 0;
  RECT client{};
  GetClientRect(window, &client);
  // Leaves the scroll bar's strip at the right out of the redraw. scrollbarWidth is in pixels,
  // like the client rectangle.
  client.right -= control->scrollbarWidth;
  RedrawWindow(window, &client, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Handles a message in three stages, and the first one that takes it ends it: the context menu,
// the table's input, then the switch below. An input message listed in the switch is seen there
// only if both earlier stages declined it.
LRESULT CALLBACK TableControl_WndProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  TableControl* control = From(window);
  if (control == nullptr) {
    if (message == WM_ERASEBKGND) return 1;
    // Creation messages go on to the default procedure (a 0 from WM_NCCREATE would abort it).
    return DefWindowProcW(window, message, wp, lp);
  }
  if (ContextMenuView_OnMessage(control, message, wp, lp)) return 0;
  if (TableInput_OnMessage(control, message, wp, lp)) return 0;
  switch (message) {
    case WM_SIZE:
      TableControl_OnSize(control, LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_PAINT:
      TableControl_OnPaint(control);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased without filling it. The paint clears each part itself, so
      // a separate fill would only show as flicker.
      return 1;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
      // Windows sets SWP_NOMOVE when the position has not changed, so only a real move draws the
      // whole window again, and does so at once.
      if ((pos->flags & SWP_NOMOVE) == 0) {
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // While a cell is being edited, dialog-style keyboard handling must leave keys such as Tab,
      // Enter and the arrows to the editor.
      return InlineEditor_IsOpen(control->grid) ? DLGC_WANTALLKEYS : 0;
    case WM_TIMER:
      OnTimer(control, wp);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
    case WM_HSCROLL:
    case WM_VSCROLL:
      return 0;
    case WM_MOUSEWHEEL:
      if ((GET_KEYSTATE_WPARAM(wp) & MK_CONTROL) != 0) {
        TableInput_LogInput("zoom", true);
        // A turn towards the user has a negative delta and zooms out; a delta of 0 falls on the
        // same side.
        if (GET_WHEEL_DELTA_WPARAM(wp) <= 0) {
          Grid_ZoomOut(control->grid);
        } else {
          Grid_ZoomIn(control->grid);
        }
        TableControl_UpdateScrollbars(control);
        InvalidateRect(window, nullptr, TRUE);
      }
      SetFocus(window);
      return 0;
    case WM_ENTERSIZEMOVE:
      // The event queue timer is paused during a move or resize only if asynchronous work is also
      // running. eventTimerPaused records this, so WM_EXITSIZEMOVE restarts the timer only when it
      // was stopped here.
      if (control->asyncTimerId != 0 && control->eventTimerId != 0) {
        KillTimerId(window, TIMER_ID_EVENT_QUEUE, control->eventTimerId);
        control->eventTimerPaused = 1;
      }
      return 0;
    case WM_EXITSIZEMOVE:
      if (control->eventTimerPaused != 0) {
        // Started again with the catch-up period rather than a normal one, as events may have
        // gathered during the drag.
        control->eventTimerId =
            SetTimer(window, TIMER_ID_EVENT_QUEUE, kEventTimerCatchUpMs, nullptr);
        control->eventTimerPaused = 0;
      }
      return 0;
    case WM_DPICHANGED:
      TableControl_OnDpiChanged(control);
      return 0;
    case kLoadFinishedMessage:
      OnLoadFinished(control);
      return 0;
    case WM_DESTROY:
      // Destroyed with its parent rather than by TableControl_Destroy: end what it runs, and
      // keep the record for its owner to free.
      SetWindowLongPtrW(window, 0, 0);
      Teardown(control);
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

HWND Window_GetHwnd(const void* component) {
  // Reads the start of the record as a window handle, so it suits only types whose first member is
  // an HWND. A null component gives null.
  return component != nullptr ? *static_cast<const HWND*>(component) : nullptr;
}
