#include "spreadsheet/storage/sheet_read_ticks.h"

namespace tablarium::detail {

double ReadTicks::ticksPerMs() noexcept {
#ifdef TABLARIUM_READ_TICKS_TSC
  // Counted against the steady clock over a few milliseconds, once per process. Only a read that
  // already took a millisecond or more gets here.
  static const double rate = [] {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    const std::uint64_t c0 = now();
    Clock::time_point t1 = t0;
    while (t1 - t0 < std::chrono::milliseconds(5)) t1 = Clock::now();
    const std::uint64_t c1 = now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double measured = static_cast<double>(c1 - c0) / ms;
    return measured >= static_cast<double>(kMinTicksPerMs) ? measured
                                                           : static_cast<double>(kMinTicksPerMs);
  }();
  return rate;
#else
  return static_cast<double>(kMinTicksPerMs);
#endif
}

}  // namespace tablarium::detail
