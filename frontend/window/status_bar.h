#pragma once
// The status bar: the "StatusBarClass" child window along the bottom of the main window. It
// shows the attached grid's zoom and size (or "Ready"), a loading note, and the grid's progress
// slots as a label and ten squares each. One exists per process; the progress slots refresh it
// through StatusBar_Refresh. Interface thread only.
#include <string>

#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

inline constexpr const wchar_t* kStatusBarClass = L"StatusBarClass";
inline constexpr UINT_PTR TIMER_ID_STATUS_BAR = 1;
inline constexpr UINT kStatusBarTimerMs = 100;

struct StatusBar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  ID2D1DCRenderTarget* target = nullptr;
  ID2D1SolidColorBrush* backgroundBrush = nullptr;
  ID2D1SolidColorBrush* textBrush = nullptr;
  ID2D1SolidColorBrush* borderBrush = nullptr;
  ID2D1SolidColorBrush* progressBrush = nullptr;
  IDWriteTextFormat* textFormat = nullptr;
  IDWriteTextFormat* labelFormat = nullptr;  // the slot labels, right-aligned
  IDWriteFactory* writeFactory = nullptr;
  UINT dpi = 96;
  float scale = 1.0f;
  int width = 0, height = 0;  // pixels
  int x = 0, y = 0;
  Grid* grid = nullptr;  // the active table's; null until one is attached
  UINT_PTR timerId = 0;
  std::wstring lastLogged;  // the test log's last status line
  std::wstring notice;      // a short message shown before the main text for a while
  DWORD noticeUntil = 0;
};

bool StatusBar_RegisterClass(HINSTANCE instance);
StatusBar* StatusBar_Create(HWND parent, int x, int y, int width, int height);
void StatusBar_Destroy(StatusBar* bar);
void StatusBar_SetGrid(StatusBar* bar, Grid* grid);
// Shows a message before the main text for a few seconds (until another table is attached).
void StatusBar_ShowNotice(StatusBar* bar, const wchar_t* text);
// Repaints at once, synchronously: interface thread only.
void StatusBar_Refresh(StatusBar* bar);
int StatusBar_GetHeight(const StatusBar* bar);  // pixels; 28 for none
void StatusBar_Resize(StatusBar* bar, int width, int height);
// Whether the main window is maximized (no size grip then); set by the main window.
void StatusBar_SetMaximized(bool maximized);

// The process's status bar, set by the main window (null before and after it).
void StatusBar_SetProcessWide(StatusBar* bar);
StatusBar* StatusBar_GetProcessWide();
