#pragma once
// The toolbar: the "CustomToolbarClass" child window along the top of the main window. It lays
// out, draws and hit-tests its buttons (model: frontend/window/model/toolbar_model.h) and sends
// the parent a WM_COMMAND with the button's id, synchronously, when a press is released on the
// same button. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/window/model/toolbar_model.h"

inline constexpr const wchar_t* kToolbarClass = L"CustomToolbarClass";

struct Toolbar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  ID2D1DCRenderTarget* target = nullptr;
  ID2D1SolidColorBrush* brush = nullptr;  // recoloured for each use
  IDWriteTextFormat* labelFormat = nullptr;
  IDWriteTextFormat* glyphFormat = nullptr;
  IDWriteFactory* writeFactory = nullptr;
  UINT dpi = 96;
  int widthPx = 0;
  ToolbarModel model;
};

bool Toolbar_RegisterClass(HINSTANCE instance);
// A visible toolbar at (0, 0) of the parent, width pixels wide; null when its drawing
// resources cannot be made.
Toolbar* Toolbar_Create(HWND parent, int width);
void Toolbar_Destroy(Toolbar* toolbar);
bool Toolbar_AddButton(Toolbar* toolbar, int id, int type, const wchar_t* label,
                       const wchar_t* tooltip, wchar_t glyph);
bool Toolbar_AddSeparator(Toolbar* toolbar);
void Toolbar_SetButtonEnabled(Toolbar* toolbar, int id, bool enabled);
void Toolbar_SetButtonChecked(Toolbar* toolbar, int id, bool checked);
void Toolbar_SetButtonMarked(Toolbar* toolbar, int id, bool marked);
int Toolbar_GetHeight(const Toolbar* toolbar);  // pixels; 0 for none
void Toolbar_Resize(Toolbar* toolbar, int width);
void Toolbar_OnDpiChanged(Toolbar* toolbar, UINT dpi);
// After a system setting change: the label font follows the text size; metrics stay.
void Toolbar_UpdateFonts(Toolbar* toolbar);
