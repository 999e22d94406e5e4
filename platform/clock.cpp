#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace tablarium::platform {
namespace {

const Clock& systemClock() {
  static const Clock clock;
  return clock;
}

std::atomic<const Clock*> currentClock{nullptr};  // null: the system clock

const Clock& current() {
  const Clock* c = currentClock.load(std::memory_order_acquire);
  return c != nullptr ? *c : systemClock();
}

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;  // 100 ns

}  // namespace

WallTime Clock::wallNow() const {
  return std::chrono::system_clock::now();
}
MonotonicTime Clock::monotonicNow() const {
  return std::chrono::steady_clock::now();
}
std::string Clock::localTimeText() const {
  return formatLocalTime(wallNow());
}

WallTime wallNow() {
  return current().wallNow();
}
MonotonicTime monotonicNow() {
  return current().monotonicNow();
}
std::string localTimeText() {
  return current().localTimeText();
}

std::string formatLocalTime(WallTime t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t.time_since_epoch());
  const auto ticks = duration_cast<Ticks>(t.time_since_epoch() - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm local{};
#ifdef _WIN32
  const bool ok = localtime_s(&local, &tt) == 0;
#else
  const bool ok = localtime_r(&tt, &local) != nullptr;
#endif
  if (!ok) throw std::runtime_error("Cannot convert the time to local time");

  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (ticks != 0) {
    char frac[24];
    std::snprintf(frac, sizeof frac, "%07lld", static_cast<long long>(ticks));
    std::string_view digits(frac, 7);
    while (digits.back() == '0') digits.remove_suffix(1);
    out.push_back('.');
    out.append(digits);
  }
  return out;
}

std::optional<WallTime> parseLocalTime(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" is 19 characters; then "." and 1 to 7 digits.
  const auto digits = [&](std::size_t at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  std::tm local{};
  int year = 0, month = 0, day = 0;
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || !digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) ||
      !digits(11, 2, local.tm_hour) || !digits(14, 2, local.tm_min) ||
      !digits(17, 2, local.tm_sec) || month < 1 || month > 12 || day < 1 || day > 31 ||
      local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 60)
    return std::nullopt;
  std::int64_t ticks = 0;
  if (text.size() > 19) {
    const std::size_t count = text.size() - 20;
    int fraction = 0;
    if (text[19] != '.' || count < 1 || count > 7 || !digits(20, count, fraction))
      return std::nullopt;
    ticks = fraction;
    for (std::size_t i = count; i < 7; ++i) ticks *= 10;
  }
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return WallTime(
      std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(seconds) + Ticks(ticks)));
}

ScopedClockOverride::ScopedClockOverride(const Clock& clock)
    : previous_(currentClock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClockOverride::~ScopedClockOverride() {
  currentClock.store(previous_, std::memory_order_release);
}

WallTime ManualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

MonotonicTime ManualClock::monotonicNow() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

std::string ManualClock::localTimeText() const {
  return formatLocalTime(wallNow());
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  monotonic_ += std::chrono::duration_cast<MonotonicTime::duration>(d);
}

void ManualClock::setWall(WallTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

}  // namespace tablarium::platform
