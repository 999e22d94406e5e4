#pragma once
// The table control: the "TableControlClass" child window that shows one table, one per tab.
// It owns its Grid, its renderer (a DC render target bound to the paint DC: window render
// targets on child windows stay black under Wine 8 although every call succeeds), the table's
// event queue and the timers that drive background work. The record is
// frontend/table/model/table_control.h. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/paint_damage.h"
#include "frontend/table/model/table_control.h"

inline constexpr const wchar_t* kTableControlClass = L"TableControlClass";

// Registers the class once and records the module instance; also installs the table's host
// (timers, boxes, posting to the main window). True when the class is registered.
bool TableControl_RegisterClass(HINSTANCE instance);
// What a table asks of the window above it. That window (the main window, or a test harness)
// installs them; the table never includes it. Any field may be null.
struct TableWindowHooks {
  HWND mainWindow = nullptr;        // receives the private messages and owns the table's boxes
  void (*syncToolbar)() = nullptr;  // the toolbar follows a change of the active table
  void (*forgetTable)(TableControl* table) = nullptr;  // the table is going away
  void (*notice)(const wchar_t* text) = nullptr;       // a short message on the status line
};
void TableControl_SetWindowHooks(const TableWindowHooks& hooks);
// The main window's handle from the hooks; null drops the private messages.
HWND TableControl_GetMainWindow();
// Calls the installed toolbar hook, if any.
void TableControl_SyncToolbar();
// Says `text` on the status line through the installed hook and writes it to the test log.
void TableControl_ShowNotice(const wchar_t* text);

// A new control as a child of parent, or null (nothing left behind).
TableControl* TableControl_Create(HWND parent, int x, int y, int width, int height);
// Ends the table's operations (waiting for their workers) and its loader threads, then frees
// the grid, the engine handle, the drawing resources, the window and the record. Null is
// ignored.
void TableControl_Destroy(TableControl* control);

HWND TableControl_GetHwnd(const TableControl* control);
void TableControl_SetPosition(TableControl* control, int x, int y, int width, int height);
void TableControl_Show(TableControl* control, bool show);
void TableControl_SetFocus(TableControl* control);
void TableControl_Invalidate(TableControl* control);
// Invalidates what an input changed since `before` (model/paint_damage.h): nothing, the
// selection's old and new places, the bar strips, a vertical scroll drawn by moving the rows on
// screen, or everything; `now` paints at once.
void TableControl_Repaint(TableControl* control, const GridViewState& before, bool now);
Grid* TableControl_GetGrid(TableControl* control);
void TableControl_UpdateScrollbars(TableControl* control);
void TableControl_AutoFitColumns(TableControl* control);
// Pauses every table's focus keeper (around the open-file dialog).
void TableControl_SetFocusStealingBlocked(bool blocked);

void TableControl_OnPaint(TableControl* control);
void TableControl_OnSize(TableControl* control, int width, int height);
void TableControl_OnDpiChanged(TableControl* control);
// The renderer's target and the DirectWrite factory, made when missing.
bool TableControl_CreateDeviceResources(TableControl* control);
// Drops the target, and with it the grid's brushes and formats; the next frame makes them again.
void TableControl_ReleaseDeviceResources(TableControl* control);
void TableControl_OnDeferredRedraw(TableControl* control);
LRESULT CALLBACK TableControl_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window handle a window component record stores as its first field; null for null.
HWND Window_GetHwnd(const void* component);

// LoadFileAsync (frontend/table/model/async_loading.h) starts loading a file into a control.
