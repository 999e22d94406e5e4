#pragma once
// Text scaling and thin null-checked DirectWrite helpers. One DirectWrite factory and one
// Direct2D factory per process, each keeping a reference of its own for the life of the
// process; every caller that takes one gets a reference to release with SafeRelease.
// Interface thread only.
#include "frontend/common/model/text_position.h"
#include "frontend/common/win_headers.h"

// TextScaleFactor under HKCU "Software\Microsoft\Accessibility", as a factor in [1.0, 2.25].
float ReadTextScaleFactor();
float FontSize_GetBase(unsigned dpi);
float FontSize_GetScaled(unsigned dpi, float multiplier);

HRESULT DWrite_GetSharedFactory(IDWriteFactory** factory);
HRESULT D2D_GetSharedFactory(ID2D1Factory** factory);

HRESULT DWrite_CreateTextFormat(IDWriteFactory* factory, const wchar_t* family,
                                IDWriteFontCollection* collection, DWRITE_FONT_WEIGHT weight,
                                DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch, float size,
                                const wchar_t* locale, IDWriteTextFormat** format);
HRESULT DWrite_CreateTextLayout(IDWriteFactory* factory, const wchar_t* text, UINT32 length,
                                IDWriteTextFormat* format, float maxWidth, float maxHeight,
                                IDWriteTextLayout** layout);
HRESULT DWrite_SetTextAlignment(IDWriteTextFormat* format, DWRITE_TEXT_ALIGNMENT alignment);
HRESULT DWrite_SetParagraphAlignment(IDWriteTextFormat* format,
                                     DWRITE_PARAGRAPH_ALIGNMENT alignment);
HRESULT DWrite_SetWordWrapping(IDWriteTextFormat* format, DWRITE_WORD_WRAPPING wrapping);
HRESULT DWrite_GetMetrics(IDWriteTextLayout* layout, DWRITE_TEXT_METRICS* metrics);
// Both hit tests return E_NOTIMPL under Wine 8: callers keep a fallback that measures prefix
// widths.
HRESULT DWrite_HitTestPoint(IDWriteTextLayout* layout, float x, float y, BOOL* isTrailing,
                            BOOL* isInside, DWRITE_HIT_TEST_METRICS* metrics);
HRESULT DWrite_HitTestTextPosition(IDWriteTextLayout* layout, UINT32 position, BOOL isTrailing,
                                   float* x, float* y, DWRITE_HIT_TEST_METRICS* metrics);

// The width of the text's first n units on one line, trailing blanks included (0 when it cannot
// be measured): the measure the caret fallbacks search. The text must outlive the function.
PrefixWidth DWrite_PrefixWidth(IDWriteFactory* factory, IDWriteTextFormat* format,
                               const wchar_t* text);

// Caret positions in a single-line text laid out in format: DirectWrite's hit tests first, and
// when they fail (always under Wine 8) prefix widths measured with text layouts.
UINT32 DWrite_TextPositionAtX(IDWriteFactory* factory, IDWriteTextFormat* format,
                              const wchar_t* text, UINT32 length, float x);
float DWrite_TextPositionToX(IDWriteFactory* factory, IDWriteTextFormat* format,
                             const wchar_t* text, UINT32 length, UINT32 position);

// Releases a non-null object and clears the pointer; the new reference count, 0 for null.
template <class T>
ULONG SafeRelease(T*& object) {
  if (object == nullptr) return 0;
  const ULONG count = object->Release();
  object = nullptr;
  return count;
}
