#pragma once
// The base UI text size: the system's menu font, grown by the accessibility text-scale setting,
// in DIP (so it does not grow with the display scale, which drawing already applies). The
// system is reached through a source of two calls, so tests can inject metrics. Interface thread
// only: the cache takes no lock.
#include <cstdint>

struct FontMetricsSource {
  float (*textScaleFactor)();                         // already clamped to [1.0, 2.25]
  bool (*menuFontHeight)(unsigned dpi, int* height);  // false when the metrics are unreadable
};

// The registry value (percent) as a factor: missing gives 1.0; clamped to [1.0, 2.25].
float TextScaleFactor_FromValue(bool present, uint32_t percent);

// A DPI outside 96..480 counts as 96. The size is cached per (DPI, factor); 12 (uncached) when
// the metrics cannot be read; else |menu font height| x factor x 96 / dpi, clamped to [8, 24].
float FontSize_GetBaseFrom(unsigned dpi, const FontMetricsSource& source);
// The base size times the multiplier clamped to [0.5, 2.0]; a multiplier <= 0 counts as 1.
float FontSize_GetScaledFrom(unsigned dpi, float multiplier, const FontMetricsSource& source);
void FontSize_ResetCache();
