#pragma once
// What the main window's components share: their record in the window's extra bytes and,
// for drawing, each draws through a DC render target
// bound to its paint DC (window render targets on child windows stay black under Wine 8), made
// from the process's Direct2D factory at the window's DPI. Interface thread only.
#include <new>

#include "frontend/common/win_headers.h"

// The window's DPI; 96 when the system cannot tell.
UINT Window_Dpi(HWND window);
// A DC render target (B8G8R8A8, premultiplied) at the given DPI on both axes.
HRESULT PaintTarget_Create(float dpi, ID2D1DCRenderTarget** target);
// The same with a black solid brush on it; on failure neither is kept.
bool PaintTarget_CreateWithBrush(UINT dpi, ID2D1DCRenderTarget** target,
                                 ID2D1SolidColorBrush** brush);
// A text format of the shared DirectWrite factory with its alignments set.
HRESULT TextFormat_Create(const wchar_t* family, DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                          float size, const wchar_t* locale, DWRITE_TEXT_ALIGNMENT alignment,
                          DWRITE_PARAGRAPH_ALIGNMENT paragraph, IDWriteTextFormat** format);
// Binds the target to the DC for the window's client area and begins a frame with the identity
// transform. False (no frame begun) when the binding fails.
bool PaintTarget_Begin(ID2D1DCRenderTarget* target, HDC dc, HWND window);
inline D2D1_COLOR_F Rgba(float r, float g, float b, float a = 1.0f) {
  return D2D1::ColorF(r, g, b, a);
}
// The client size in DIP.
D2D1_SIZE_F Window_ClientDip(HWND window);

// The record a component window keeps in its extra bytes at 0.
template <class T>
T* Window_Record(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, 0));
}
HINSTANCE Window_Instance(HWND window);

// A new component record with its child window of the class at (x, y) in the parent, sized
// width x height, at the parent's DPI, the record in the window's extra bytes; null on failure.
template <class T>
T* Component_Create(HWND parent, const wchar_t* windowClass, DWORD style, int x, int y, int width,
                    int height) {
  T* record = new (std::nothrow) T;
  if (record == nullptr) return nullptr;
  record->parent = parent;
  record->dpi = Window_Dpi(parent);
  record->scale = static_cast<float>(record->dpi) / 96.0f;
  record->x = x;
  record->y = y;
  record->width = static_cast<decltype(record->width)>(width);
  record->height = height;
  record->window = CreateWindowExW(0, windowClass, L"", WS_CHILD | style, x, y, width, height,
                                   parent, nullptr, Window_Instance(parent), nullptr);
  if (record->window == nullptr) {
    delete record;
    return nullptr;
  }
  SetWindowLongPtrW(record->window, 0, reinterpret_cast<LONG_PTR>(record));
  return record;
}

// The window procedure of a component that only holds other windows: a size is stored and laid
// out (also on the extra message, when given), the background is never erased.
template <class T, void (*Layout)(T*), UINT kRelayout = 0>
LRESULT CALLBACK LayoutOnlyProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  T* record = Window_Record<T>(window);
  if (record == nullptr) return DefWindowProcW(window, message, wp, lp);
  if (message == WM_SIZE) {
    record->width = LOWORD(lp);
    record->height = HIWORD(lp);
    Layout(record);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  if (kRelayout != 0 && message == kRelayout) {
    Layout(record);
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}
// Registers a component class: horizontal and vertical redraw, one pointer of extra bytes, the
// arrow cursor.
bool Window_RegisterClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, UINT style,
                          HBRUSH background);
