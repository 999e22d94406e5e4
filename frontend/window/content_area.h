#pragma once
// The main window's middle: the content area ("ContentAreaClass") splits its space between the
// sidebar ("SidebarClass", created hidden; its own close button is the only thing that toggles
// it, so it is never shown) and the work area ("WorkAreaClass"), which stacks the tab strip
// above the tab container. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/window/tab_container.h"

inline constexpr const wchar_t* kContentAreaClass = L"ContentAreaClass";
inline constexpr const wchar_t* kWorkAreaClass = L"WorkAreaClass";
inline constexpr const wchar_t* kSidebarClass = L"SidebarClass";
inline constexpr UINT WM_CONTENT_LAYOUT = 1224;  // the sidebar asks for a layout while resized

struct Sidebar;

struct WorkArea {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  TabBar* tabBar = nullptr;
  TabContainer* tabContainer = nullptr;
  UINT dpi = 96;
  float scale = 1.0f;
  int width = 0, height = 0, x = 0, y = 0;
};

struct ContentArea {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  Sidebar* sidebar = nullptr;
  WorkArea* workArea = nullptr;
  UINT dpi = 96;
  float scale = 1.0f;
  int width = 0, height = 0, x = 0, y = 0;
};

bool ContentArea_RegisterClasses(HINSTANCE instance);  // content area, sidebar, work area
ContentArea* ContentArea_Create(HWND parent, int x, int y, int width, int height);
void ContentArea_Destroy(ContentArea* area);
WorkArea* ContentArea_GetWorkArea(const ContentArea* area);
bool ContentArea_IsSidebarVisible(const ContentArea* area);
void ContentArea_Resize(ContentArea* area, int width, int height);
void ContentArea_Layout(ContentArea* area);
void ContentArea_ShowSidebar(ContentArea* area, bool show);
void ContentArea_OnDpiChanged(ContentArea* area, UINT dpi);

TabContainer* WorkArea_GetTabContainer(const WorkArea* area);
// The active table along content area -> work area -> tab container; null when a link is
// missing.
TableControl* ContentArea_GetActiveTable(const ContentArea* area);
