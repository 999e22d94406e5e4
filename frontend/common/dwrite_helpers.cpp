/*
 * Supplies font sizes that follow the system's text settings, shared drawing factories, and caret
 * positions in a line of text. Font sizes are worked out by the font size model, which gets its
 * two system readings through kSystemMetrics. The factories are made on first request and kept in
 * globals without a lock, which is why calls must stay on one thread. The caret functions lay the
 * line out and hit-test it, and fall back to a search over measured prefix widths when either step
 * fails.
 */
#include "frontend/common/dwrite_helpers.h"

#include "frontend/common/model/font_size.h"
#include "frontend/common/model/text_position.h"

namespace {

// Null until the first successful request. The reference stored here is the process's own and is
// not the one given to callers.
IDWriteFactory* g_writeFactory = nullptr;
ID2D1Factory* g_d2dFactory = nullptr;

bool ReadMenuFontHeight(unsigned dpi, int* height) {
  NONCLIENTMETRICSW metrics{};
  // The system call checks this size to know which form of the structure it is filling, so it must
  // be set first.
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return false;
  }
  *height = metrics.lfMenuFont.lfHeight;
  return true;
}

// Passing the readers as functions keeps the size calculation itself free of system calls.
const FontMetricsSource kSystemMetrics{ReadTextScaleFactor, ReadMenuFontHeight};

template <class T>
HRESULT Share(T* shared, T** out) {
  // A null out pointer is accepted: the factory then exists for later callers and no reference is
  // added.
  if (out != nullptr) {
    *out = shared;
    // Balances the caller's SafeRelease; without it that release would use up the global's own
    // reference and leave the pointer dangling.
    shared->AddRef();
  }
  return S_OK;
}

}  // namespace

float ReadTextScaleFactor() {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility",
                                      L"TextScaleFactor", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // The status goes along with the value, so a missing entry or one of another type, which the
  // DWORD restriction turns into an error, is not taken for a stored 0.
  return TextScaleFactor_FromValue(status == ERROR_SUCCESS, value);
}

float FontSize_GetBase(unsigned dpi) {
  return FontSize_GetBaseFrom(dpi, kSystemMetrics);
}

float FontSize_GetScaled(unsigned dpi, float multiplier) {
  return FontSize_GetScaledFrom(dpi, multiplier, kSystemMetrics);
}

HRESULT DWrite_GetSharedFactory(IDWriteFactory** factory) {
  if (g_writeFactory != nullptr) return Share(g_writeFactory, factory);
  const HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                         reinterpret_cast<IUnknown**>(&g_writeFactory));
  // The error is returned without being remembered, so a later call tries again as long as the
  // pointer is still null.
  if (FAILED(hr)) return hr;
  return Share(g_writeFactory, factory);
}

HRESULT D2D_GetSharedFactory(ID2D1Factory** factory) {
  if (g_d2dFactory != nullptr) return Share(g_d2dFactory, factory);
  // A single-threaded factory does no locking of its own, so it and the objects made from it must
  // be used from one thread at a time.
  const HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory),
                                       nullptr, reinterpret_cast<void**>(&g_d2dFactory));
  if (FAILED(hr)) return hr;
  return Share(g_d2dFactory, factory);
}

HRESULT DWrite_CreateTextFormat(IDWriteFactory* factory, const wchar_t* family,
                                IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                                DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch, float size,
                                const wchar_t* locale, IDWriteTextFormat** format) {
  if (factory == nullptr || format == nullptr) return E_POINTER;
  IDWriteTextFormat* created = nullptr;
  const HRESULT hr =
      factory->CreateTextFormat(family, collection, weight, style, stretch, size, locale, &created);
  // The caller's pointer is written only on success and otherwise keeps its earlier value, so
  // callers should start it at null if they test it afterwards.
  if (SUCCEEDED(hr)) *format = created;
  return hr;
}

HRESULT DWrite_CreateTextLayout(IDWriteFactory* factory, const wchar_t* text, UINT32 length,
                                IDWriteTextFormat* format, float maxWidth, float maxHeight,
                                IDWriteTextLayout** layout) {
  if (factory == nullptr || format == nullptr || layout == nullptr) return E_POINTER;
  IDWriteTextLayout* created = nullptr;
  const HRESULT hr = factory->CreateTextLayout(text, length, format, maxWidth, maxHeight, &created);
  if (SUCCEEDED(hr)) *layout = created;
  return hr;
}

HRESULT DWrite_SetTextAlignment(IDWriteTextFormat* format, DWRITE_TEXT_ALIGNMENT alignment) {
  return format != nullptr ? format->SetTextAlignment(alignment) : E_POINTER;
}

HRESULT DWrite_SetParagraphAlignment(IDWriteTextFormat* format,
                                     DWRITE_PARAGRAPH_ALIGNMENT alignment) {
  return format != nullptr ? format->SetParagraphAlignment(alignment) : E_POINTER;
}

HRESULT DWrite_SetWordWrapping(IDWriteTextFormat* format, DWRITE_WORD_WRAPPING wrapping) {
  return format != nullptr ? format->SetWordWrapping(wrapping) : E_POINTER;
}

HRESULT DWrite_GetMetrics(IDWriteTextLayout* layout, DWRITE_TEXT_METRICS* metrics) {
  if (layout == nullptr || metrics == nullptr) return E_POINTER;
  return layout->GetMetrics(metrics);
}

HRESULT DWrite_HitTestPoint(IDWriteTextLayout* layout, float x, float y, BOOL* isTrailing,
                            BOOL* isInside, DWRITE_HIT_TEST_METRICS* metrics) {
  if (layout == nullptr || metrics == nullptr) return E_POINTER;
  // DirectWrite needs somewhere to write both flags, while callers may pass null for those they do
  // not want; the locals cover that.
  BOOL trailing = FALSE, inside = FALSE;
  const HRESULT hr = layout->HitTestPoint(x, y, &trailing, &inside, metrics);
  if (isTrailing != nullptr) *isTrailing = trailing ? 1 : 0;
  if (isInside != nullptr) *isInside = inside ? 1 : 0;
  return hr;
}

HRESULT DWrite_HitTestTextPosition(IDWriteTextLayout* layout, UINT32 position, BOOL isTrailing,
                                   float* x, float* y, DWRITE_HIT_TEST_METRICS* metrics) {
  if (layout == nullptr || x == nullptr || y == nullptr || metrics == nullptr) return E_POINTER;
  return layout->HitTestTextPosition(position, isTrailing, x, y, metrics);
}

namespace {

// Wide enough that ordinary single-line text does not wrap, which would put later characters back
// at the left edge and spoil both widths and hit tests.
constexpr float kUnbounded = 1.0e6f;

}  // namespace

PrefixWidth DWrite_PrefixWidth(IDWriteFactory* factory, IDWriteTextFormat* format,
                               const wchar_t* text) {
  // Captures the pointers by value and adds no references, so the factory and format must outlive
  // the function just as the text must. Each call builds and releases a layout, which makes a
  // search with many probes costly on long text.
  return [=](std::size_t n) {
    IDWriteTextLayout* layout = nullptr;
    DWRITE_TEXT_METRICS metrics{};
    const bool measured =
        SUCCEEDED(DWrite_CreateTextLayout(factory, text, static_cast<UINT32>(n), format, kUnbounded,
                                          kUnbounded, &layout)) &&
        SUCCEEDED(DWrite_GetMetrics(layout, &metrics));
    // Also right when creation failed, since the layout is then still null. The metrics were
    // copied out and do not depend on it.
    SafeRelease(layout);
    return measured ? metrics.widthIncludingTrailingWhitespace : 0.0f;
  };
}

namespace {

// The text as one unbounded line; null when it cannot be laid out.
IDWriteTextLayout* LineLayout(IDWriteFactory* factory, IDWriteTextFormat* format,
                              const wchar_t* text, UINT32 length) {
  IDWriteTextLayout* layout = nullptr;
  // The result code can be dropped because the helper leaves the pointer null on failure, and
  // callers test that.
  DWrite_CreateTextLayout(factory, text, length, format, kUnbounded, kUnbounded, &layout);
  return layout;
}

}  // namespace

UINT32 DWrite_TextPositionAtX(IDWriteFactory* factory, IDWriteTextFormat* format,
                              const wchar_t* text, UINT32 length, float x) {
  if (text == nullptr || length == 0) return 0;
  if (IDWriteTextLayout* layout = LineLayout(factory, format, text, length)) {
    BOOL trailing = 0, inside = 0;
    DWRITE_HIT_TEST_METRICS hit{};
    const HRESULT hr = DWrite_HitTestPoint(layout, x, 0, &trailing, &inside, &hit);
    SafeRelease(layout);
    // A hit on the right half of a character puts the caret after it: position 4 with length 1
    // gives 5, the left half gives 4. Adding the hit's length rather than 1 steps over a whole
    // surrogate pair.
    if (SUCCEEDED(hr)) return hit.textPosition + (trailing ? hit.length : 0);
  }
  // Reached when there is no layout or when the hit test failed; both cases measure prefixes
  // instead.
  return static_cast<UINT32>(TextPositionFromX(std::wstring_view(text, length), x,
                                               DWrite_PrefixWidth(factory, format, text)));
}

float DWrite_TextPositionToX(IDWriteFactory* factory, IDWriteTextFormat* format,
                             const wchar_t* text, UINT32 length, UINT32 position) {
  if (text == nullptr || length == 0) return 0;
  if (IDWriteTextLayout* layout = LineLayout(factory, format, text, length)) {
    float x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS hit{};
    // FALSE asks for the leading edge of the character at the position, which is where a caret
    // before it stands. The y value is required by the call but not used.
    const HRESULT hr = DWrite_HitTestTextPosition(layout, position, FALSE, &x, &y, &hit);
    SafeRelease(layout);
    if (SUCCEEDED(hr)) return x;
  }
  // Mirrors the fallback of DWrite_TextPositionAtX with the same measure, so clicking and drawing
  // the caret agree when hit tests are unavailable.
  return XFromTextPosition(std::wstring_view(text, length), position,
                           DWrite_PrefixWidth(factory, format, text));
}
