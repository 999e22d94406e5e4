#pragma once
// What the windows share: a component's record in the window's extra bytes and, for drawing,
// one WindowRenderer each, a DC render target bound to the paint DC (window render targets on
// child windows stay black under Wine 8). Interface thread only.
#include <functional>
#include <new>
#include <string>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/win_headers.h"

// The window's DPI; 96 when the system cannot tell.
UINT Window_Dpi(HWND window);
// A text format of the shared DirectWrite factory with its alignments set.
HRESULT TextFormat_Create(const wchar_t* family, DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                          float size, const wchar_t* locale, DWRITE_TEXT_ALIGNMENT alignment,
                          DWRITE_PARAGRAPH_ALIGNMENT paragraph, IDWriteTextFormat** format);
inline D2D1_COLOR_F Rgba(float r, float g, float b, float a = 1.0f) {
  return D2D1::ColorF(r, g, b, a);
}
// The client area in device pixels.
RECT Window_ClientRect(HWND window);

// One window's drawing: a DC render target (B8G8R8A8, premultiplied) at the window's DPI, made
// from the process's Direct2D factory when a frame needs it. Frames begin and end only here.
// Whatever the owner makes on the target (brushes) it drops when told the target went.
class WindowRenderer {
 public:
  // window: repainted after a lost device (may be null). dropped: called whenever the target is
  // dropped. factory: where targets come from (none: no frame ever begins).
  explicit WindowRenderer(HWND window = nullptr, float dpi = 96.0f,
                          std::function<void()> dropped = {},
                          ID2D1Factory* factory = D2D_SharedFactory());
  WindowRenderer(const WindowRenderer&) = delete;
  WindowRenderer& operator=(const WindowRenderer&) = delete;

  // The window and the owner's hook, for a renderer made before its window.
  void Attach(HWND window, std::function<void()> dropped);
  // The target, made when missing; null when it cannot be made.
  ID2D1DCRenderTarget* Target();
  // Drops the target and tells the owner; the next frame makes a new one.
  void Drop();
  // A new DPI drops the target.
  void SetDpi(float dpi);
  float Dpi() const { return dpi_; }

  // One frame over area of the DC (device pixels): the target bound to it, drawing begun with the
  // identity transform and (0, 0) at the area's corner; ended by End or at the end of the scope,
  // which must come before the DC is given back (EndPaint).
  // False, with nothing begun, without a target, for an empty area or when the binding fails.
  // A frame that ends with D2DERR_RECREATE_TARGET drops the target, tells the owner and
  // repaints the window.
  class Frame {
   public:
    Frame(WindowRenderer& renderer, HDC dc, const RECT& area);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    explicit operator bool() const { return target_.Get() != nullptr; }
    ID2D1RenderTarget* Target() const { return target_.Get(); }
    // Ends the frame (once); its result, S_OK for a frame never begun.
    HRESULT End();

   private:
    WindowRenderer& renderer_;
    ComPtr<ID2D1DCRenderTarget> target_;  // while the frame is drawn
    HRESULT result_ = S_OK;
  };

 private:
  HWND window_ = nullptr;
  float dpi_ = 96.0f;
  std::function<void()> dropped_;
  ComPtr<ID2D1Factory> factory_;
  ComPtr<ID2D1DCRenderTarget> target_;
};

// A component's last picture kept in a 32-bit bitmap of its own, so that a paint which would
// draw the same pixels copies them to the window in one BitBlt: under Wine every Direct2D call of
// a frame is a round of its drawing machinery (a strip costs 10-60 ms a frame). The owner names
// what a picture shows by a key (everything the drawing reads, apart from the width). A picture
// kept as "wider serves" has nothing past any width but what a wider frame draws there too (a
// uniform background, lines that run to the edge), so it serves every width up to its own.
// Interface thread only.
class KeptPicture {
 public:
  KeptPicture() = default;
  ~KeptPicture();
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;

  // True when the kept picture shows key, is height pixels high and width pixels wide, or wider
  // when it was kept as serving narrower widths.
  bool Shows(const std::string& key, int width, int height) const;
  // The DC of a width x height bitmap to draw a new picture into; null on failure or for an
  // empty size. Whatever was kept is forgotten until Keep.
  HDC Start(int width, int height);
  // The picture drawn since Start shows key; wider_serves as above.
  void Keep(std::string key, bool widerServes);
  // Copies the kept picture's pixels within area (picture pixels = dc pixels) to dc; false, with
  // nothing copied, when no picture is kept.
  bool CopyTo(HDC dc, const RECT& area) const;
  void Forget();
  int Width() const { return width_; }

 private:
  void Release();

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  int width_ = 0, height_ = 0;
  std::string key_;
  bool kept_ = false;
  bool widerServes_ = false;
};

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
