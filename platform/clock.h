#pragma once
// The engine's clocks. Code reads time only through these functions so that a test can put a
// clock of its own in place of the system's for the whole process (ScopedClockOverride).
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tablarium::platform {

using WallTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime wallNow() const;
  virtual MonotonicTime monotonicNow() const;
  // The current local time as formatLocalTime gives it.
  virtual std::string localTimeText() const;
};

// The clock in force (the system's unless a test overrides it).
WallTime wallNow();
MonotonicTime monotonicNow();
std::string localTimeText();

// A wall-clock time in the local time zone, ISO 8601 extended form without a zone designator:
// "2024-03-05T14:07:09", followed by "." and one to seven digits of the fraction (units of
// 100 ns, trailing zeros removed) when the fraction is not zero: "2024-03-05T14:07:09.25".
std::string formatLocalTime(WallTime t);
// Reads what formatLocalTime writes (the fraction optional, one to seven digits); nullopt for any
// other text or a time the local calendar cannot hold.
std::optional<WallTime> parseLocalTime(std::string_view text);

// Puts `clock` in force for the whole process while alive; overrides nest. The clock must
// outlive the override.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(const Clock& clock);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  const Clock* previous_;
};

// A clock that only moves when told to; its local time text formats its wall time.
class ManualClock : public Clock {
 public:
  ManualClock(WallTime wall, MonotonicTime monotonic) : wall_(wall), monotonic_(monotonic) {}
  WallTime wallNow() const override;
  MonotonicTime monotonicNow() const override;
  std::string localTimeText() const override;
  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds d);
  void setWall(WallTime t);

 private:
  mutable std::mutex mutex_;
  WallTime wall_;
  MonotonicTime monotonic_;
};

}  // namespace tablarium::platform
