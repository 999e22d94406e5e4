#pragma once
// Caret arithmetic that needs no hit-test call: DirectWrite's HitTestPoint, HitTestTextPosition
// and HitTestTextRange return E_NOTIMPL under Wine 8, so every caret and selection computation
// falls back to measuring prefix widths. Pure functions over a width callback; a position never
// falls between the two units of a surrogate pair.
#include <cstddef>
#include <functional>
#include <string_view>

// Whether the unit is the second half of a surrogate pair.
bool IsLowSurrogate(wchar_t unit);

// Width in DIP of the first n UTF-16 units of the text; must not decrease as n grows.
using PrefixWidth = std::function<float(std::size_t n)>;

// The caret position nearest to x (binary search, about log2(length) measurements).
std::size_t TextPositionFromX(std::wstring_view text, float x, const PrefixWidth& width);
// The x of the caret before position (clamped to the text).
float XFromTextPosition(std::wstring_view text, std::size_t position, const PrefixWidth& width);

// How many leading units of a one-line text a box `width` DIP wide can show, counting every
// character at least one DIP wide (a surrogate pair is kept whole). A field that shows its text
// from the start lays out and measures only these: a long text costs what shows.
std::size_t TextShownUnits(std::wstring_view text, float width);
// Measures at most the first `limit` units; wider positions get that prefix's width.
PrefixWidth PrefixWidthUpTo(PrefixWidth width, std::size_t limit);
