#include "frontend/common/paint_target.h"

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
    if (FAILED(factory_->CreateDCRenderTarget(&properties, &target_))) target_.Reset();
  }
  return target_.Get();
}

void WindowRenderer::Drop() {
  target_.Reset();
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
  target_ = target;
}

WindowRenderer::Frame::~Frame() {
  End();
}

HRESULT WindowRenderer::Frame::End() {
  if (target_ == nullptr) return result_;
  result_ = target_->EndDraw();
  target_.Reset();
  if (result_ == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
    renderer_.Drop();
    if (renderer_.window_ != nullptr) InvalidateRect(renderer_.window_, nullptr, FALSE);
  }
  return result_;
}

D2D1_SIZE_F Window_ClientDip(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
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
