#pragma once
// The tab container ("TabContainerClass") holds up to 64 table controls and shows the active
// one over its whole client area; above it the tab strip ("CustomTabBarClass") shows one tab
// per table with its name, modified mark and close button, and an add button. The strip reads
// the container's tables for every frame, so it never holds items of its own that could fall
// out of step. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/table/table_control.h"
#include "frontend/window/model/tab_order.h"

inline constexpr const wchar_t* kTabContainerClass = L"TabContainerClass";
inline constexpr const wchar_t* kTabBarClass = L"CustomTabBarClass";
// Posted by the strip to the main window when a tab's close button is released; lParam is the
// table's window (a window no table has is ignored).
inline constexpr UINT WM_TAB_CLOSE_REQUESTED = 1127;

struct TabBar;

struct TabContainer {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  TabBar* tabBar = nullptr;
  TabOrder<TableControl> tables;
  UINT dpi = 96;
  float scale = 1.0f;
  int width = 0, height = 0, x = 0, y = 0;
};

bool TabContainer_RegisterClass(HINSTANCE instance);
TabContainer* TabContainer_Create(HWND parent, int x, int y, int width, int height);
// Destroys every table (each releases its engine handle), then the window.
void TabContainer_Destroy(TabContainer* container);
// The new table's place, or -1 at 64 tables or when it cannot be created. The first table is
// shown and active; later ones start hidden. The name is the tab's until the table has a file.
int TabContainer_AddTab(TabContainer* container, const wchar_t* name);
bool TabContainer_RemoveTab(TabContainer* container, int index);
void TabContainer_ActivateTab(TabContainer* container, int index);
TableControl* TabContainer_GetActiveTable(const TabContainer* container);
TableControl* TabContainer_GetTable(const TabContainer* container, int index);
int TabContainer_GetCount(const TabContainer* container);
// Whether destroying the tables (their work stopped, their memory given back) is expected to hold
// the interface thread longer than a moment: a table as big as a long column step's.
bool TabContainer_TeardownExpectLong(const TabContainer* container);
int TabContainer_GetActiveIndex(const TabContainer* container);
bool TabContainer_MoveTab(TabContainer* container, int from, int to);
// The place of the table with that window; -1 for none.
int TabContainer_IndexOfWindow(const TabContainer* container, HWND window);
void TabContainer_Resize(TabContainer* container, int width, int height);
void TabContainer_OnDpiChanged(TabContainer* container, UINT dpi);

bool TabBar_RegisterClass(HINSTANCE instance);
TabBar* TabBar_Create(HWND parent, int width);
void TabBar_Destroy(TabBar* bar);
void TabBar_SetContainer(TabBar* bar, TabContainer* container);
HWND TabBar_GetWindow(const TabBar* bar);
int TabBar_GetHeight(const TabBar* bar);  // (int)(32 x scale) pixels
void TabBar_Resize(TabBar* bar, int width);
void TabBar_OnDpiChanged(TabBar* bar, UINT dpi);
void TabBar_SelectTab(TabBar* bar, int index);
// Lays out and repaints after the container's tables changed.
void TabBar_Refresh(TabBar* bar);
