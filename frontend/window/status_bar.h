#pragma once
// The status bar: the "StatusBarClass" child window along the bottom of the main window. It
// shows the attached grid's zoom and size (or "Ready"), a loading note, and the grid's progress
// slots as a label and ten squares each. The main window holds it; the progress slots refresh it
// through StatusBar_Refresh. Interface thread only.
#include <string>

#include "frontend/common/paint_target.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

inline constexpr const wchar_t* kStatusBarClass = L"StatusBarClass";
inline constexpr UINT_PTR TIMER_ID_STATUS_BAR = 1;
inline constexpr UINT kStatusBarTimerMs = 100;

struct StatusBar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  WindowRenderer renderer;
  ComPtr<ID2D1SolidColorBrush> backgroundBrush, textBrush, borderBrush, progressBrush;
  ComPtr<IDWriteTextFormat> textFormat;
  ComPtr<IDWriteTextFormat> labelFormat;  // the slot labels, right-aligned
  ComPtr<IDWriteFactory> writeFactory;
  UINT dpi = 96;
  float scale = 1.0f;
  int width = 0, height = 0;  // pixels
  int x = 0, y = 0;
  Grid* grid = nullptr;  // the active table's; null until one is attached
  UINT_PTR timerId = 0;
  std::wstring lastLogged;  // the test log's last status line
  std::wstring painted;     // StatusBar_ShownState of the last paint; empty: none drawn
  std::wstring notice;      // a short message shown before the main text for a while
  DWORD noticeUntil = 0;
  int maximized = 0;  // the main window's state: no size grip then
};

bool StatusBar_RegisterClass(HINSTANCE instance);
StatusBar* StatusBar_Create(HWND parent, int x, int y, int width, int height);
void StatusBar_Destroy(StatusBar* bar);
void StatusBar_SetGrid(StatusBar* bar, Grid* grid);
// Shows a message before the main text for a few seconds (until another table is attached).
void StatusBar_ShowNotice(StatusBar* bar, const wchar_t* text);
// Repaints at once, synchronously, when what the bar shows changed: interface thread only.
void StatusBar_Refresh(StatusBar* bar);
int StatusBar_GetHeight(const StatusBar* bar);  // pixels; 28 for none
void StatusBar_Resize(StatusBar* bar, int width, int height);
// Whether the main window is maximized; set by the main window.
void StatusBar_SetMaximized(StatusBar* bar, bool maximized);
