#pragma once
// The range index's decimal scale, shared by its build (values in an array) and its restore
// (values read from a payload's bytes).
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "spreadsheet/services/indexing/columns/compact_records.h"

namespace tablarium {

// The integer a value is once multiplied by `factor`, rounded; exact only when the caller checked
// it (decimalScaleOf).
inline std::int64_t decimalOf(double v, double factor) noexcept {
  const double s = v * factor;
  return static_cast<std::int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

// The smallest power of ten up to 10^4 that makes every value (NaN aside) an integer n with
// n / factor giving the value back exactly, when those integers span less than 2^32. Division by
// a positive factor keeps order, so ordering the integers orders the values, -0 and +0 alike.
template <class ValueAt>
std::optional<RangeIndex::DecimalScale> RangeIndex::decimalScaleOf(std::size_t count,
                                                                   ValueAt valueAt) {
  constexpr double kLimit = 2251799813685248.0;  // 2^51: far inside what a double holds exactly
  for (const double factor : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
    DecimalScale scale{factor, std::numeric_limits<std::int64_t>::max(),
                       std::numeric_limits<std::int64_t>::min(), true, false};
    bool exact = true;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < count; ++i) {
      const double v = valueAt(i);
      if (std::isnan(v)) continue;
      if (!(std::fabs(v * factor) <= kLimit)) {
        exact = false;
        break;
      }
      const std::int64_t n = decimalOf(v, factor);
      if (static_cast<double>(n) / factor != v) {
        exact = false;
        break;
      }
      scale.low = std::min(scale.low, n);
      scale.high = std::max(scale.high, n);
      scale.sorted = scale.sorted && n >= previous;
      scale.negativeZero = scale.negativeZero || (v == 0.0 && std::signbit(v));
      previous = n;
    }
    if (!exact) continue;
    if (scale.low > scale.high) return std::nullopt;  // NaN only
    if (static_cast<std::uint64_t>(scale.high) - static_cast<std::uint64_t>(scale.low) >
        std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return scale;
  }
  return std::nullopt;
}

}  // namespace tablarium
