#include "frontend/common/model/text_position.h"

#include <algorithm>
#include <cmath>
#include <utility>

bool IsLowSurrogate(wchar_t unit) {
  const auto u = static_cast<unsigned>(unit) & 0xFFFFu;
  return u >= 0xDC00 && u <= 0xDFFF;
}

namespace {

// Moves a position that splits a surrogate pair to the pair's start.
std::size_t WholeCharacter(std::wstring_view text, std::size_t position) {
  if (position > 0 && position < text.size() && IsLowSurrogate(text[position])) return position - 1;
  return position;
}

}  // namespace

std::size_t TextPositionFromX(std::wstring_view text, float x, const PrefixWidth& width) {
  if (text.empty() || x <= 0) return 0;
  // The smallest n whose prefix reaches x.
  std::size_t low = 0, high = text.size();
  if (width(high) < x) return text.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (width(mid) >= x) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  std::size_t n = low;
  if (n > 0 && x - width(n - 1) < width(n) - x) --n;  // the nearer edge of that character
  if (n > 0 && n < text.size() && IsLowSurrogate(text[n])) {
    // Inside a pair: take the nearer of its two ends.
    n = x - width(n - 1) < width(n + 1) - x ? n - 1 : n + 1;
  }
  return n;
}

float XFromTextPosition(std::wstring_view text, std::size_t position, const PrefixWidth& width) {
  if (position > text.size()) position = text.size();
  return width(WholeCharacter(text, position));
}

std::size_t TextShownUnits(std::wstring_view text, float width) {
  const double room = width > 0 ? std::ceil(static_cast<double>(width)) + 1 : 1;
  if (room >= static_cast<double>(text.size())) return text.size();
  auto n = static_cast<std::size_t>(room);
  if (IsLowSurrogate(text[n])) ++n;  // the pair's second unit comes along
  return n;
}

PrefixWidth PrefixWidthUpTo(PrefixWidth width, std::size_t limit) {
  if (!width) return width;
  return [width = std::move(width), limit](std::size_t n) { return width(std::min(n, limit)); };
}
