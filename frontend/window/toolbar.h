#pragma once
// The toolbar: the "CustomToolbarClass" child window along the top of the main window. It lays
// out, draws and hit-tests its buttons (model: frontend/window/model/toolbar_model.h) and sends
// the parent a WM_COMMAND with the button's id, synchronously, when a press is released on the
// same button. Interface thread only.
#include "frontend/common/paint_target.h"
#include "frontend/common/win_headers.h"
#include "frontend/window/model/toolbar_model.h"

inline constexpr const wchar_t* kToolbarClass = L"CustomToolbarClass";

struct Toolbar {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HWND parent = nullptr;
  WindowRenderer renderer;
  ComPtr<ID2D1SolidColorBrush> brush;  // on the renderer's target, recoloured for each use
  ComPtr<IDWriteTextFormat> labelFormat, glyphFormat;
  ComPtr<IDWriteFactory> writeFactory;
  UINT dpi = 96;
  int widthPx = 0;
  ToolbarModel model;
  KeptPicture picture;  // the last frame; nothing in it depends on the width but the bottom line
  int formats = 0;      // counts the text formats made, so that new ones draw afresh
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
void Toolbar_ShowTable(Toolbar* toolbar, const TableToggles& table);
int Toolbar_GetHeight(const Toolbar* toolbar);  // pixels; 0 for none
void Toolbar_Resize(Toolbar* toolbar, int width);
void Toolbar_OnDpiChanged(Toolbar* toolbar, UINT dpi);
// After a system setting change: the label font follows the text size; metrics stay.
void Toolbar_UpdateFonts(Toolbar* toolbar);
