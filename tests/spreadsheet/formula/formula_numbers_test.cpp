/*
 * Checks the number helpers behind formulas at their edges: doubles to 64-bit integers, dates and
 * times to day counts, and text to numbers. Failure is reported as an empty optional, and
 * testing::describe shows whether a result is an integer or a real.
 */
#include "spreadsheet/formula/formula_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "tests/spreadsheet/formula/value_description.h"

namespace tablarium {
namespace {

TEST(FormulaNumbers, TruncationIsCheckedForRangeAndFiniteness) {
  const double two63 = 9223372036854775808.0;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(truncateToInt64(1.9), 1);
  EXPECT_EQ(truncateToInt64(-1.9), -1);
  EXPECT_EQ(truncateToInt64(-two63), std::numeric_limits<std::int64_t>::min());
  // Doubles just below 2^63 lie 1024 apart, so the largest that fits is 2^63 - 1024.
  EXPECT_EQ(truncateToInt64(std::nextafter(two63, 0.0)), 9223372036854774784);
  // The range is lopsided: -2^63 fits but 2^63 does not. isWhole also demands that the value fits,
  // so 1e300 fails although it has no fraction.
  for (double bad :
       {two63, -std::nextafter(two63, inf) * 1.0000001, inf, -inf, std::nan(""), 1e300}) {
    EXPECT_FALSE(truncateToInt64(bad).has_value()) << bad;
    EXPECT_FALSE(isWhole(bad)) << bad;
  }
  EXPECT_TRUE(isWhole(-two63));
  EXPECT_TRUE(isWhole(-0.0));
  EXPECT_FALSE(isWhole(0.5));
  EXPECT_EQ(testing::describe(integerOrReal(1e19)), "real:1e+19");
  EXPECT_EQ(testing::describe(integerOrReal(-7.0)), "int:-7");
}

TEST(FormulaNumbers, DaySerialCountsFromTheEndOf1899) {
  // Day 0 is 1899-12-30, which makes 1900-01-01 day 2; earlier dates go negative. Impossible dates
  // give nullopt instead of rolling over, and 1900 is no leap year.
  const struct {
    Date date;
    std::optional<std::int64_t> serial;
  } cases[] = {
      {{1899, 12, 30}, 0},           {{1899, 12, 31}, 1},           {{1900, 1, 1}, 2},
      {{2000, 2, 29}, 36585},        {{2024, 1, 1}, 45292},         {{2024, 1, 31}, 45322},
      {{2024, 2, 1}, 45323},         {{2024, 2, 29}, 45351},        {{1, 1, 1}, -693593},
      {{1900, 2, 29}, std::nullopt}, {{2023, 2, 29}, std::nullopt}, {{2024, 4, 31}, std::nullopt},
      {{2024, 13, 1}, std::nullopt}, {{2024, 0, 1}, std::nullopt},  {{2024, 1, 0}, std::nullopt},
      {{2024, 1, -1}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(daySerial(c.date), c.serial) << c.date.toString();
  EXPECT_DOUBLE_EQ(dayFraction(Time{18, 0, 0}), 0.75);
  // 30 minutes 36 seconds are 1836 of 86400 seconds, or 0.02125.
  EXPECT_DOUBLE_EQ(dayFraction(Time{0, 30, 36}), 0.021250000000000002);
}

TEST(FormulaNumbers, StrictNumberText) {
  // An exponent is accepted only along with a decimal point, so "1.5e3" is a number and "1e3" is
  // not. Integers beyond 64 bits are refused rather than turned into reals.
  const std::pair<const char*, const char*> cases[] = {
      {"5", "int:5"},
      {"-5", "int:-5"},
      {"+5", "int:5"},
      {"007", "int:7"},
      {"9223372036854775807", "int:9.2233720368547758e+18"},
      {"-9223372036854775808", "int:-9.2233720368547758e+18"},
      {"1.5", "real:1.5"},
      {"1.", "real:1"},
      {".5", "real:0.5"},
      {"-.5", "real:-0.5"},
      {"+1.5", "real:1.5"},
      {"1.5e3", "real:1500"},
      {"9223372036854775808", "none"},
      {"1e3", "none"},
      {" 5", "none"},
      {"5 ", "none"},
      {"", "none"},
      {"-", "none"},
      {"+-1.5", "none"},
      {"abc", "none"},
      {"1.2.3", "none"},
      {".", "none"},
      {"inf.", "none"},
      {"nan", "none"},
      {"0x1.5", "none"},
      {"1.0e400", "none"},
  };
  for (const auto& [text, expected] : cases) {
    const auto v = numberFromText(text);
    EXPECT_EQ(v ? testing::describe(*v) : "none", expected) << text;
  }
}

}  // namespace
}  // namespace tablarium
