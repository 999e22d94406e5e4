#pragma once
// The switch of the viewport path's trace and timing lines ("[CACHE DEBUG]", "[PERF]", "[D] "):
// off unless someone turns it on, and then still subject to the logging switch. The grid reads
// through this path many times a second; its lines are for chasing a problem, not for every run.
#include <atomic>
#include <cstdio>

#include "platform/log.h"

namespace tablarium {

namespace detail {
inline std::atomic<bool> viewportTraceSwitch{false};
}  // namespace detail

inline bool viewportTraceEnabled() noexcept {
  return detail::viewportTraceSwitch.load(std::memory_order_relaxed) && platform::logEnabled();
}
inline void setViewportTraceEnabled(bool on) noexcept {
  detail::viewportTraceSwitch.store(on, std::memory_order_relaxed);
}

}  // namespace tablarium

// Writes only while the trace switch and the logging switch are both on; flushed after the line
// so that a trace ending in a crash still shows its last step.
#define TBL_TRACEF(tag, ...)                                                                     \
  do {                                                                                           \
    if (::tablarium::viewportTraceEnabled()) [[unlikely]] {                                      \
      ::tablarium::platform::logWriteF(::tablarium::platform::LogStream::Out, tag, __VA_ARGS__); \
      std::fflush(stdout);                                                                       \
    }                                                                                            \
  } while (0)
