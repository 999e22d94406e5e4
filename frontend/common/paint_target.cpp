/*
 * Gives component windows their drawing surface and the window helpers around it. A WindowRenderer
 * makes its render target on first use and keeps it between frames; a Frame binds that target to a
 * paint DC, and its End, run by the destructor at the latest, closes the drawing. When End learns
 * that the target is lost, the target goes, the owner's hook runs and the window is invalidated,
 * so the next paint starts on a new one. KeptPicture works beside this in plain GDI: Shows tells
 * whether the bitmap can be reused; if not, Start, the drawing and Keep fill it, and CopyTo puts
 * it on the window.
 */
#include "frontend/common/paint_target.h"

#include <algorithm>
#include <utility>

#include "frontend/common/dwrite_helpers.h"

UINT Window_Dpi(HWND window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : 96;
}

RECT Window_ClientRect(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client;
}

WindowRenderer::WindowRenderer(HWND window, float dpi, std::function<void()> dropped,
                               ID2D1Factory* factory)
    : window_(window), dpi_(dpi), dropped_(std::move(dropped)), factory_(factory) {}

void WindowRenderer::Attach(HWND window, std::function<void()> dropped) {
  window_ = window;
  dropped_ = std::move(dropped);
}

ID2D1DCRenderTarget* WindowRenderer::Target() {
  if (target_ == nullptr && factory_ != nullptr) {
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), dpi_, dpi_);
    // A failed creation leaves target_ null, so the next call tries again.
    if (FAILED(factory_->CreateDCRenderTarget(&properties, &target_))) target_.Reset();
  }
  return target_.Get();
}

void WindowRenderer::Drop() {
  target_.Reset();
  // The target is already released here, so a hook that called Target() would make a new one.
  if (dropped_) dropped_();
}

void WindowRenderer::SetDpi(float dpi) {
  if (dpi == dpi_) return;
  dpi_ = dpi;
  Drop();
}

WindowRenderer::Frame::Frame(WindowRenderer& renderer, HDC dc, const RECT& area)
    : renderer_(renderer) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  ID2D1DCRenderTarget* target = renderer.Target();
  if (target == nullptr || FAILED(target->BindDC(dc, &area))) return;
  target->BeginDraw();
  target->SetTransform(D2D1::Matrix3x2F::Identity());
  // Set last, after the binding and BeginDraw, because a non-null target_ is what tells End that
  // there is a drawing to close.
  target_ = target;
}

WindowRenderer::Frame::~Frame() {
  End();
}

HRESULT WindowRenderer::Frame::End() {
  if (target_ == nullptr) return result_;
  result_ = target_->EndDraw();
  // Cleared so that a second End, such as the destructor's after an explicit call, returns the
  // stored result instead of calling EndDraw again.
  target_.Reset();
  if (result_ == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
    renderer_.Drop();
    if (renderer_.window_ != nullptr) InvalidateRect(renderer_.window_, nullptr, FALSE);
  }
  return result_;
}

KeptPicture::~KeptPicture() {
  Release();
}

void KeptPicture::Release() {
  // The old bitmap goes back into the DC first, since GDI does not delete a bitmap that is still
  // selected.
  if (dc_ != nullptr) SelectObject(dc_, old_);
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  if (dc_ != nullptr) DeleteDC(dc_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  old_ = nullptr;
  width_ = height_ = 0;
  Forget();
}

bool KeptPicture::Shows(const std::string& key, int width, int height) const {
  // A picture kept 800 wide with widerServes_ set serves a width of 600 but not 900; without it,
  // 800 alone. The height has to match exactly either way.
  return kept_ && key == key_ && height == height_ && width > 0 &&
         (width == width_ || (widerServes_ && width < width_));
}

HDC KeptPicture::Start(int width, int height) {
  Forget();
  if (width <= 0 || height <= 0) return nullptr;
  // The reused bitmap still holds the last picture's pixels, so the new drawing has to cover all
  // of it.
  if (dc_ != nullptr && width == width_ && height == height_) return dc_;
  Release();
  dc_ = CreateCompatibleDC(nullptr);
  if (dc_ == nullptr) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap_ == nullptr) {
    Release();
    return nullptr;
  }
  old_ = SelectObject(dc_, bitmap_);
  width_ = width;
  height_ = height;
  return dc_;
}

void KeptPicture::Keep(std::string key, bool widerServes) {
  if (dc_ == nullptr) return;
  key_ = std::move(key);
  widerServes_ = widerServes;
  kept_ = true;
}

bool KeptPicture::CopyTo(HDC dc, const RECT& area) const {
  if (!kept_ || dc == nullptr) return false;
  const LONG right = std::min<LONG>(area.right, width_),
             bottom = std::min<LONG>(area.bottom, height_);
  const LONG left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
  // An area wholly outside the picture leaves nothing to copy and counts as success. An area of 0
  // to 500 over a picture 400 wide copies 400 columns, and the rest of dc stays as it was.
  if (right <= left || bottom <= top) return true;
  return BitBlt(dc, left, top, right - left, bottom - top, dc_, left, top, SRCCOPY) != 0;
}

void KeptPicture::Forget() {
  kept_ = false;
  widerServes_ = false;
  key_.clear();
}

D2D1_SIZE_F Window_ClientDip(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // At 144 DPI the scale is 1.5, so a client 1200 pixels wide gives 800 DIP.
  const float scale = static_cast<float>(Window_Dpi(window)) / 96.0f;
  return D2D1::SizeF(static_cast<float>(client.right) / scale,
                     static_cast<float>(client.bottom) / scale);
}

HINSTANCE Window_Instance(HWND window) {
  return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

bool Window_RegisterClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, UINT style,
                          HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

HRESULT TextFormat_Create(const wchar_t* family, DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                          float size, const wchar_t* locale, DWRITE_TEXT_ALIGNMENT alignment,
                          DWRITE_PARAGRAPH_ALIGNMENT paragraph, IDWriteTextFormat** format) {
  const HRESULT hr = DWrite_CreateTextFormat(DWrite_SharedFactory(), family, nullptr, weight, style,
                                             DWRITE_FONT_STRETCH_NORMAL, size, locale, format);
  if (FAILED(hr)) return hr;
  DWrite_SetTextAlignment(*format, alignment);
  DWrite_SetParagraphAlignment(*format, paragraph);
  return S_OK;
}
