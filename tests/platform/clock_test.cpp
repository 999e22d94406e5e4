/*
 * Checks the text form of local time and the replaceable clocks. UtcZone pins the process to UTC,
 * so the expected texts hold on machines in other zones, and at() builds wall times from Unix
 * seconds. The override test puts a ManualClock behind the clock functions, moves it, nests a
 * second one inside, and checks that leaving each scope brings the previous clock back.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tablarium::platform {
namespace {

using namespace std::chrono;

// Formats in UTC for the duration of a test, so expectations do not depend on the machine's zone.
class UtcZone {
 public:
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    set("UTC0");
  }
  // An empty old_ means TZ was not set before, so it is removed rather than set to an empty text.
  ~UtcZone() { old_ ? set(*old_) : unset(); }

 private:
  static void set(const std::string& v) {
#ifdef _WIN32
    _putenv_s("TZ", v.c_str());
    // The C runtime caches the zone, so a new TZ counts only after this call.
    _tzset();
#else
    setenv("TZ", v.c_str(), 1);
    tzset();
#endif
  }
  static void unset() {
#ifdef _WIN32
    _putenv_s("TZ", "");
    _tzset();
#else
    unsetenv("TZ");
    tzset();
#endif
  }
  std::optional<std::string> old_;
};

WallTime at(long long unixSeconds, nanoseconds extra = nanoseconds(0)) {
  return WallTime(duration_cast<WallTime::duration>(seconds(unixSeconds) + extra));
}

TEST(Clock, LocalTimeTextForm) {
  UtcZone utc;
  struct Case {
    WallTime t;
    const char* text;
  };
  // The fraction has up to seven digits, in steps of 100 ns, with trailing zeros left out: 250 ms
  // reads .25.
  const Case cases[] = {
      {at(0), "1970-01-01T00:00:00"},
      {at(951782400), "2000-02-29T00:00:00"},
      {at(1709647629), "2024-03-05T14:07:09"},
      {at(1709647629, milliseconds(250)), "2024-03-05T14:07:09.25"},
      {at(1709647629, nanoseconds(100)), "2024-03-05T14:07:09.0000001"},
      {at(1709647629, nanoseconds(123'456'700)), "2024-03-05T14:07:09.1234567"},
      {at(1709647629, nanoseconds(999)), "2024-03-05T14:07:09.0000009"},  // below 100 ns: cut
      {at(4102444799, nanoseconds(999'999'900)), "2099-12-31T23:59:59.9999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLocalTime(c.t), c.text);
}

TEST(Clock, LocalTimeTextReadsBack) {
  UtcZone utc;
  for (const WallTime t :
       {at(951782400), at(1709647629, milliseconds(250)), at(4102444799, nanoseconds(999'999'900))})
    EXPECT_EQ(parseLocalTime(formatLocalTime(t)), t) << formatLocalTime(t);
  // Seven fraction digits are the most that is read; eight, a bare point, a zone letter or a space
  // for the T are refused.
  for (const char* bad :
       {"", "2024-03-05", "2024-03-05 14:07:09", "2024-13-05T14:07:09", "2024-03-05T14:07:09.",
        "2024-03-05T14:07:09.12345678", "2024-03-05T14:07:09Z", "2024-03-05T1a:07:09"})
    EXPECT_FALSE(parseLocalTime(bad).has_value()) << bad;
}

TEST(Clock, OverrideReplacesAllThreeAndNests) {
  UtcZone utc;
  const auto systemBefore = system_clock::now();
  ManualClock manual(at(1709647629), MonotonicTime(seconds(500)));
  {
    ScopedClockOverride use(manual);
    EXPECT_EQ(wallNow(), at(1709647629));
    EXPECT_EQ(monotonicNow(), MonotonicTime(seconds(500)));
    EXPECT_EQ(localTimeText(), "2024-03-05T14:07:09");

    // Both clocks move by the same 1.5 s: the wall clock from :09 to :10.5, the monotonic one from
    // 500 to 501.5.
    manual.advance(milliseconds(1500));
    EXPECT_EQ(wallNow(), at(1709647630, milliseconds(500)));
    EXPECT_EQ(monotonicNow(), MonotonicTime(milliseconds(501'500)));
    EXPECT_EQ(localTimeText(), "2024-03-05T14:07:10.5");
    {
      ManualClock inner(at(0), MonotonicTime(seconds(1)));
      ScopedClockOverride useInner(inner);
      EXPECT_EQ(localTimeText(), "1970-01-01T00:00:00");
    }
    EXPECT_EQ(wallNow(), at(1709647630, milliseconds(500)));  // outer override back in force
  }
  // The system clocks again.
  EXPECT_GE(wallNow(), systemBefore);
  EXPECT_GE(monotonicNow(), steady_clock::now() - seconds(5));
  EXPECT_EQ(localTimeText().substr(0, 2), "20");
}

}  // namespace
}  // namespace tablarium::platform
