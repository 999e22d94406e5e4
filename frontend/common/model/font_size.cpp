/*
 * Computes the text size in DIP from the menu font height and the text scale, keeping the last
 * result in a single cache entry.
 */
#include "frontend/common/model/font_size.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct BaseSizeCache {
  bool valid = false;
  unsigned dpi = 0;
  float factor = 0;
  float size = 0;
} g_cache;

}  // namespace

float TextScaleFactor_FromValue(bool present, uint32_t percent) {
  if (!present) return 1.0f;
  return std::clamp(static_cast<float>(percent) / 100.0f, 1.0f, 2.25f);
}

float FontSize_GetBaseFrom(unsigned dpi, const FontMetricsSource& source) {
  const float factor = source.textScaleFactor();
  if (dpi < 96 || dpi > 480) dpi = 96;
  // The factor is read anew on each call, so a changed text scale misses the cache; a changed menu
  // font needs FontSize_ResetCache.
  if (g_cache.valid && g_cache.dpi == dpi && g_cache.factor == factor) return g_cache.size;
  int height = 0;
  if (!source.menuFontHeight(dpi, &height)) return 12.0f;
  // The height may be negative, hence abs: at 144 DPI, -18 with factor 1.0 gives 18 x 96 / 144 =
  // 12.
  const float size = std::clamp(
      static_cast<float>(std::abs(height)) * factor * 96.0f / static_cast<float>(dpi), 8.0f, 24.0f);
  g_cache = BaseSizeCache{true, dpi, factor, size};
  return size;
}

float FontSize_GetScaledFrom(unsigned dpi, float multiplier, const FontMetricsSource& source) {
  if (multiplier <= 0) multiplier = 1.0f;
  return FontSize_GetBaseFrom(dpi, source) * std::clamp(multiplier, 0.5f, 2.0f);
}

void FontSize_ResetCache() {
  g_cache = BaseSizeCache{};
}
