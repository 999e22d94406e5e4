#pragma once
// The table window: one child window per table that owns its Grid and draws it through a DC
// render target bound to its paint DC. Window render targets on child windows stay black under
// Wine 8 although every call succeeds, so windows draw this way on both systems: one path, the
// tested one. Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/window/win_headers.h"

inline constexpr const wchar_t* kTableWindowClass = L"TablariumTableClass";

bool TableWindow_Register(HINSTANCE instance);
HWND TableWindow_Create(HWND parent, HINSTANCE instance);
Grid* TableWindow_GetGrid(HWND window);
// Loads a CSV file into the table synchronously, grows the grid to it and fills the cells the
// window shows. False (with the engine's message in the test log) when the engine refuses.
bool TableWindow_LoadFile(HWND window, const wchar_t* path);
