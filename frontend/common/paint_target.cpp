#include "frontend/common/paint_target.h"

#include "frontend/common/dwrite_helpers.h"

UINT Window_Dpi(HWND window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : 96;
}

HRESULT PaintTarget_Create(float dpi, ID2D1DCRenderTarget** target) {
  ID2D1Factory* factory = nullptr;
  HRESULT hr = D2D_GetSharedFactory(&factory);
  if (FAILED(hr)) return hr;
  const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), dpi, dpi);
  hr = factory->CreateDCRenderTarget(&properties, target);
  SafeRelease(factory);
  return hr;
}

bool PaintTarget_Begin(ID2D1DCRenderTarget* target, HDC dc, HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  if (target == nullptr || client.right <= 0 || client.bottom <= 0) return false;
  if (FAILED(target->BindDC(dc, &client))) return false;
  target->BeginDraw();
  target->SetTransform(D2D1::Matrix3x2F::Identity());
  return true;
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

bool PaintTarget_CreateWithBrush(UINT dpi, ID2D1DCRenderTarget** target,
                                 ID2D1SolidColorBrush** brush) {
  if (SUCCEEDED(PaintTarget_Create(static_cast<float>(dpi), target)) &&
      SUCCEEDED((*target)->CreateSolidColorBrush(Rgba(0, 0, 0), brush))) {
    return true;
  }
  SafeRelease(*target);
  return false;
}

HRESULT TextFormat_Create(const wchar_t* family, DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                          float size, const wchar_t* locale, DWRITE_TEXT_ALIGNMENT alignment,
                          DWRITE_PARAGRAPH_ALIGNMENT paragraph, IDWriteTextFormat** format) {
  IDWriteFactory* factory = nullptr;
  HRESULT hr = DWrite_GetSharedFactory(&factory);
  if (SUCCEEDED(hr)) {
    hr = DWrite_CreateTextFormat(factory, family, nullptr, weight, style,
                                 DWRITE_FONT_STRETCH_NORMAL, size, locale, format);
  }
  SafeRelease(factory);
  if (FAILED(hr)) return hr;
  DWrite_SetTextAlignment(*format, alignment);
  DWrite_SetParagraphAlignment(*format, paragraph);
  return S_OK;
}
