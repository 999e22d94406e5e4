/*
 * Gives the engine its wall and monotonic time through one process-wide pointer to a Clock, and
 * turns wall times into ISO 8601 text and back. The free functions look the pointer up on each
 * call, so an override takes effect at once for code already running; while the pointer is null
 * they use the system clock. Both directions of the text conversion count fractions in 100 ns
 * ticks, so anything finer is lost. ManualClock guards its two times with a mutex, so one thread
 * can move it while others read.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

namespace tablarium::platform {
namespace {

const Clock& systemClock() {
  static const Clock clock;
  return clock;
}

std::atomic<const Clock*> currentClock{nullptr};  // null: the system clock

const Clock& current() {
  // Acquire pairs with the release half of the stores in ScopedClockOverride: a thread that sees a
  // new pointer also sees the clock behind it fully built.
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
  // This is the virtual member, not the free function, so a subclass that overrides only wallNow
  // gets matching text.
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
  // Rounds down, not towards zero, so the fraction is never negative. For 0.25 s before the epoch,
  // secs is -1 and the fraction 0.75 s, written as .75.
  const auto secs = floor<seconds>(t.time_since_epoch());
  const auto ticks = duration_cast<Ticks>(t.time_since_epoch() - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm local{};
#ifdef _WIN32
  const int failure = localtime_s(&local, &tt);
#else
  const int failure = localtime_r(&tt, &local) != nullptr ? 0 : errno;
#endif
  if (failure != 0)
    throw std::system_error(failure, std::generic_category(),
                            "Cannot convert the time to local time");

  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (ticks != 0) {
    char frac[24];
    std::snprintf(frac, sizeof frac, "%07lld", static_cast<long long>(ticks));
    // Ticks are below 10,000,000, so seven digits hold them: 2,500,000 is cut to "25", and 50
    // gives "0000050", cut to "000005". The loop stops before the view is empty because ticks is
    // not zero.
    std::string_view digits(frac, 7);
    while (digits.back() == '0') digits.remove_suffix(1);
    out.push_back('.');
    out.append(digits);
  }
  return out;
}

namespace {

// Exactly `count` ASCII digits at pos, advancing it.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool readChar(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Reads date and time from left to right with one shared position. If the text ends after the
// optional fraction it is local time; otherwise a Z or an offset such as +02:00 must follow and
// end the text.
std::optional<WallTime> parseIsoTime(std::string_view text) {
  using namespace std::chrono;
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!readDigits(text, pos, 4, y) || !readChar(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
      !readChar(text, pos, '-') || !readDigits(text, pos, 2, d) || !readChar(text, pos, 'T') ||
      !readDigits(text, pos, 2, h) || !readChar(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
      !readChar(text, pos, ':') || !readDigits(text, pos, 2, sec))
    return std::nullopt;
  std::int64_t ticks = 0;
  if (readChar(text, pos, '.')) {
    std::size_t digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
      if (digits == 7) return std::nullopt;
      ticks = ticks * 10 + (text[pos] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to ticks: ".25" gives 25 after two digits, and five more factors of
    // ten make it 2,500,000, a quarter of a second.
    for (; digits < 7; ++digits) ticks *= 10;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  // A second of 60 is let through for leap seconds and carries into the next minute.
  if (!date.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  const auto fraction = duration_cast<WallTime::duration>(Ticks{ticks});
  const auto clock = hours{h} + minutes{mi} + seconds{sec};
  if (pos == text.size()) {
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = sec;
    // Negative lets the C library decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return WallTime{duration_cast<WallTime::duration>(seconds{t}) + fraction};
  }
  seconds offset{0};
  if (!readChar(text, pos, 'Z')) {
    const char sign = pos < text.size() ? text[pos] : '\0';
    int oh = 0, om = 0;
    if ((sign != '+' && sign != '-') || !readDigits(text, ++pos, 2, oh) ||
        !readChar(text, pos, ':') || !readDigits(text, pos, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = hours{oh} + minutes{om};
    if (sign == '-') offset = -offset;
  }
  if (pos != text.size()) return std::nullopt;
  // The offset is what local time is ahead of UTC, so it is subtracted: 14:00+02:00 is 12:00 UTC.
  const auto utc = sys_days{date}.time_since_epoch() + clock - offset;
  return WallTime{duration_cast<WallTime::duration>(utc) + fraction};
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
  // Takes no lock here: wallNow locks the mutex itself, and a std::mutex must not be locked twice
  // by one thread.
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
