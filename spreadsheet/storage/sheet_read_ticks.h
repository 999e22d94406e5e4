#pragma once
// The tick counter that times cell reads for the slow-read warnings. Reading the system's
// monotonic clock twice costs about as much as the storage look-up it would time, so reads count
// processor ticks instead (a few nanoseconds) and turn them into milliseconds only for the rare
// span long enough to possibly pass a threshold.
#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <x86intrin.h>
#define TABLARIUM_READ_TICKS_TSC 1
#endif

namespace tablarium::detail {

class ReadTicks {
 public:
  static std::uint64_t now() noexcept {
#ifdef TABLARIUM_READ_TICKS_TSC
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
  }

  // Whole milliseconds between two readings; 0 when `to` is not after `from` (a thread moved to
  // a core whose counter lags).
  static std::int64_t wholeMilliseconds(std::uint64_t from, std::uint64_t to) noexcept {
    if (to <= from) return 0;
    const std::uint64_t ticks = to - from;
    if (ticks < kMinTicksPerMs) return 0;
    return static_cast<std::int64_t>(static_cast<double>(ticks) / ticksPerMs());
  }

  // True only when the span may be more than `ms` whole milliseconds; false is always right.
  static bool mayExceed(std::uint64_t from, std::uint64_t to, std::int64_t ms) noexcept {
    return to > from && to - from >= static_cast<std::uint64_t>(ms + 1) * kMinTicksPerMs;
  }

 private:
#ifdef TABLARIUM_READ_TICKS_TSC
  // Far below the counter rate of any 64-bit x86 processor.
  static constexpr std::uint64_t kMinTicksPerMs = 250'000;
#else
  static constexpr std::uint64_t kMinTicksPerMs =
      std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num / 1000;
#endif
  // Measured once, on first need.
  static double ticksPerMs() noexcept;
};

}  // namespace tablarium::detail
