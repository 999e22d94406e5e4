/*
 * Pins the exact text produced for doubles and integers, and the results and error messages of the
 * integer parser. Tables of literals hold the edge cases, while random sweeps with constant seeds
 * compare against independent references such as snprintf, strtod and std::to_chars. The checks
 * build on each other: formatAutoNumber is held to a rule written out in the test, and the decimal
 * shortcut is then held to formatAutoNumber. A change to the number text therefore usually has to
 * satisfy both a table and a sweep.
 */
#include "spreadsheet/core/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "spreadsheet/core/number_parse.h"
#include "test_util.h"

namespace tablarium {
namespace number_format_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The texts glibc's printf gives; they must be the same on every target.
TEST(NumberFormat, PrintfForms) {
  EXPECT_EQ(formatGeneral(1234567.0), "1.23457e+06");
  EXPECT_EQ(formatGeneral(1e100), "1e+100");
  EXPECT_EQ(formatGeneral(1e-5), "1e-05");
  EXPECT_EQ(formatGeneral(0.0001), "0.0001");
  EXPECT_EQ(formatGeneral(100000.0), "100000");
  // A tie at six digits rounds to even, 1000000; the carry raises the exponent to 6, which equals
  // the precision and so switches to exponent form.
  EXPECT_EQ(formatGeneral(999999.5), "1e+06");
  EXPECT_EQ(formatGeneral(0.0), "0");
  EXPECT_EQ(formatGeneral(-0.0), "-0");
  EXPECT_EQ(formatGeneral(5e-324), "4.94066e-324");
  // As in printf's %g, precision 0 counts as 1, leaving one significant digit.
  EXPECT_EQ(formatGeneral(123.456, 0), "1e+02");
  EXPECT_EQ(formatScientific(1234.5), "1.234500e+03");
  EXPECT_EQ(formatScientific(0.0), "0.000000e+00");
  EXPECT_EQ(formatScientific(1.7976931348623157e308), "1.797693e+308");
  // 2.5, 3.5 and 0.125 are exact in binary, so they are true ties and go to the even digit. The
  // double for -1.005 lies slightly closer to zero than the decimal, so it is no tie and gives
  // -1.00.
  EXPECT_EQ(formatFixed(2.5, 0), "2");
  EXPECT_EQ(formatFixed(3.5, 0), "4");
  EXPECT_EQ(formatFixed(0.125, 2), "0.12");
  EXPECT_EQ(formatFixed(-1.005, 2), "-1.00");
  // A negative precision means the default of six places.
  EXPECT_EQ(formatFixed(1.0, -1), "1.000000");
  EXPECT_EQ(formatFixed(1e22, 1), "10000000000000000000000.0");
  EXPECT_EQ(formatFixed(0.1, 20), "0.10000000000000000555");
  // "1." plus 400 decimals makes 402 characters, so long output must not be cut to a small buffer.
  EXPECT_EQ(formatFixed(1.5, 400).size(), 402u);
  for (double special : {kNaN, -kNaN, kInf, -kInf}) {
    // The sign of a NaN has to be read with signbit, since every ordering comparison with NaN is
    // false.
    const char* expected = std::isnan(special) ? (std::signbit(special) ? "-nan" : "nan")
                                               : (special < 0 ? "-inf" : "inf");
    EXPECT_EQ(formatGeneral(special), expected);
    EXPECT_EQ(formatFixed(special, 2), expected);
    EXPECT_EQ(formatScientific(special), expected);
  }
}

// %.6g where it reads back, else the shortest text that does.
TEST(NumberFormat, AutoNumberShowsTheStoredNumber) {
  struct Case {
    double x;
    const char* text;
  };
  // For 1504824, %.6g gives 1.50482e+06, which reads back as 1504820, so the full digits are
  // shown. For 1000000 it gives 1e+06, which reads back exactly and is kept. The literal
  // 9007199254740993 is 2^53 + 1, which no double holds, so the compiler already stores ...992.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {123456.0, "123456"},
      {1e100, "1e+100"},
      {1e-5, "1e-05"},
      {0.00001234, "1.234e-05"},
      {-2.75, "-2.75"},
      {1504824.0, "1504824"},
      {1000000.0, "1e+06"},
      {-1234567.0, "-1234567"},
      {9007199254740993.0, "9007199254740992"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {3.14159265358979, "3.14159265358979"},
      {123456789012.0, "123456789012"},
      {1.2345678901234567e30, "1.2345678901234567e+30"},
      {-1.2345678e-20, "-1.2345678e-20"},
      {5e-324, "4.94066e-324"},  // reads back: the smallest denormal
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kNaN, "nan"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) {
    const std::string text = formatAutoNumber(c.x);
    EXPECT_EQ(text, c.text) << c.text;
    // Infinities and NaN are left out of the read-back check; NaN would fail it even when right,
    // as it never equals itself.
    if (std::isfinite(c.x)) {
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.x) << c.text;
    }
  }
  std::string out = "x=";
  appendAutoNumber(out, 1504824.0);
  EXPECT_EQ(out, "x=1504824");
}

// The common numbers take a shorter road; what they show must stay the rule itself, checked
// here against %.6g read back with strtod and the shortest text of std::to_chars.
TEST(NumberFormat, AutoNumberOfCommonNumbersFollowsTheRule) {
  // std::to_chars without a format picks the shorter of fixed and exponent notation that reads
  // back. It writes no terminating zero, so the string is cut at r.ptr.
  const auto rule = [](double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", x);
    if (std::strtod(buf, nullptr) == x) return std::string(buf);
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
  };
  std::mt19937_64 rng(36);
  // Hand-picked values on both sides of 0.001 and of 1e6, and up to 2^53, where the choice of form
  // or the exactness of whole numbers changes.
  std::vector<double> values = {0.001,
                                0.0009999999999999998,
                                0.0010000000000000002,
                                999999.0,
                                999999.5,
                                999999.9999999999,
                                1e6,
                                0.1 + 0.2,
                                123.456789,
                                0.001234567,
                                65535.99999,
                                -0.5,
                                -999999.25,
                                1234567e9,
                                12345678e8,
                                2e15,
                                9007199254740991.0,
                                9007199254740992.0};
  // Whole numbers up to 2e15, many with trailing zeros: the exponent form wins only when shorter.
  for (int i = 0; i < 40000; ++i) {
    std::uint64_t n = 1 + rng() % (i % 2 == 0 ? 999999999999ULL : 99999ULL);
    // Appends up to 15 zeros but stops before passing 2e15. That is below 2^53, so the cast to
    // double stays exact. With n = 12 and z = 5 the value is 1200000.
    for (int z = static_cast<int>(rng() % 16); z > 0 && n * 10 <= 2000000000000000ULL; --z) n *= 10;
    values.push_back(rng() % 5 == 0 ? -static_cast<double>(n) : static_cast<double>(n));
  }
  for (int i = 0; i < 200000; ++i) {
    const int places = static_cast<int>(rng() % 9);
    const double scale = std::pow(10.0, places);
    const auto digits = static_cast<double>(rng() % 2000000000000ULL);
    double x = 0;
    switch (i % 4) {
      case 0:  // a decimal as a file writes it
        x = digits / scale;
        break;
      case 1:  // an integer
        x = static_cast<double>(rng() % 3000000);
        break;
      case 2:  // a neighbour of a decimal
        // One representable step away from a short decimal; such a neighbour usually needs 16 or
        // 17 digits, so mistaking it for the decimal would show.
        x = std::nextafter(digits / scale, rng() % 2 == 0 ? 0.0 : 1e300);
        break;
      default:  // any double of these magnitudes
        // The shift leaves 53 random bits, and dividing by 2^53 gives a fraction in [0, 1). The
        // exponent runs from -12 to 21, so results stay below 2^21.
        x = std::ldexp(static_cast<double>(rng() >> 11) / 9007199254740992.0,
                       static_cast<int>(rng() % 34) - 12);
    }
    values.push_back(rng() % 5 == 0 ? -x : x);
  }
  int differing = 0;
  for (const double x : values) {
    // Every mismatch is counted, but only the first nine are printed, which keeps a broad failure
    // readable.
    if (formatAutoNumber(x) != rule(x) && ++differing < 10) {
      ADD_FAILURE() << x << ": " << formatAutoNumber(x) << " != " << rule(x);
    }
  }
  EXPECT_EQ(differing, 0);
}

// The shortcut for a decimal held as whole / 10^places writes what appendAutoNumber writes for
// the double, or leaves it to appendAutoNumber.
TEST(NumberFormat, DecimalShortcutShowsWhatAutoNumberShows) {
  struct Case {
    std::int64_t whole;
    unsigned places;
  };
  std::vector<Case> cases = {{0, 0},       {0, 3},         {1, 3},          {-1, 3},
                             {1, 4},       {9, 4},         {10, 4},         {123456, 0},
                             {999999, 0},  {1000000, 0},   {-2000000, 0},   {1000001, 0},
                             {1234567, 0}, {120000000, 0}, {1234560000, 0}, {99999999999, 0},
                             {9999999, 1}, {99999995, 2},  {5, 1},          {-50, 2},
                             {1230, 4},    {4200, 2},      {-420000, 4},    {2251799813685247, 0},
                             {1000000, 1}, {10000000, 1},  {-9999999, 1},   {10000000000, 4}};
  std::mt19937_64 rng(59);
  for (int i = 0; i < 200000; ++i) {
    const auto places = static_cast<unsigned>(rng() % 5);
    std::int64_t whole =
        static_cast<std::int64_t>(rng() % (i % 3 == 0 ? 100000ULL : 99999999999ULL));
    // Adds up to seven trailing zeros and stops once 1e14 is reached, so whole stays below 1e15
    // and is exact as a double.
    for (int z = static_cast<int>(rng() % 8); z > 0 && whole < 100000000000000LL; --z) whole *= 10;
    cases.push_back({rng() % 4 == 0 ? -whole : whole, places});
  }
  int shortcut = 0;
  int differing = 0;
  for (const Case& c : cases) {
    char out[32];
    const std::size_t length = autoTextOfDecimal(c.whole, c.places, out);
    // Length 0 means the shortcut declined and the caller must use appendAutoNumber, so there is
    // no text to compare.
    if (length == 0) continue;
    ++shortcut;
    // The reference value: {1230, 4} stands for 0.123. Each whole here is below 2^53 and converts
    // without rounding.
    const double x = static_cast<double>(c.whole) / std::pow(10.0, c.places);
    if (std::string(out, length) != formatAutoNumber(x) && ++differing < 10) {
      ADD_FAILURE() << c.whole << " / 10^" << c.places << ": " << std::string(out, length)
                    << " != " << formatAutoNumber(x);
    }
  }
  EXPECT_EQ(differing, 0);
  // Without this floor, a shortcut that declined everything would skip each comparison and still
  // pass.
  EXPECT_GT(shortcut, 50000);  // many of them take the shortcut
  char out[32];
  EXPECT_EQ(autoTextOfDecimal(1, 4, out), 0U);  // 0.0001: below the plain form
  EXPECT_EQ(autoTextOfDecimal(std::int64_t{1} << 52, 0, out), 0U);
}

TEST(NumberFormat, Integers) {
  struct Case {
    std::int64_t v;
    int width;
    const char* text;
  };
  // The width includes the minus sign: -5 at width 4 is "-005", and -3 at width 2 needs no
  // padding. Longer numbers are not cut. INT64_MIN is listed because its magnitude does not fit in
  // int64_t, so simply negating it would overflow.
  const Case cases[] = {{0, 0, "0"},
                        {-5, 4, "-005"},
                        {5, 4, "0005"},
                        {12345, 4, "12345"},
                        {-3, 2, "-3"},
                        {7, 2, "07"},
                        {INT64_MIN, 0, "-9223372036854775808"}};
  for (const auto& c : cases) {
    std::string s;
    appendInteger(s, c.v, c.width);
    EXPECT_EQ(s, c.text);
  }
}

TEST(NumberFormat, TruncationGuard) {
  std::int64_t out = 0;
  EXPECT_TRUE(truncateToInt64(-2.9, out));
  EXPECT_EQ(out, -2);
  // The range is lopsided: -2^63 is a valid int64_t, while 2^63 is one above the maximum. The next
  // double below -2^63 is 2048 lower and must be refused. Converting an out-of-range double is
  // undefined behaviour, so the check has to come before the cast.
  EXPECT_TRUE(truncateToInt64(-9223372036854775808.0, out));
  EXPECT_EQ(out, INT64_MIN);
  EXPECT_FALSE(truncateToInt64(9223372036854775808.0, out));
  EXPECT_FALSE(truncateToInt64(-9223372036854777856.0, out));
  EXPECT_FALSE(truncateToInt64(kNaN, out));
  EXPECT_FALSE(truncateToInt64(kInf, out));
}

#ifndef _WIN32
// On Linux glibc's printf is the reference for every finite value.
TEST(NumberFormat, MatchesGlibcPrintf) {
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<std::uint64_t> bits;
  char buf[512];
  for (int i = 0; i < 20000; ++i) {
    double x;
    const std::uint64_t b = bits(rng);
    // Random bits copied into a double reach all exponents, denormals included; the NaNs and
    // infinities among them are skipped next.
    std::memcpy(&x, &b, sizeof x);
    if (!std::isfinite(x)) continue;
    // Odd rounds swap in a whole number from -1000000 to 999999 scaled by 2^-40 to 2^19. Raw bit
    // patterns rarely land at such everyday sizes, where exact ties also occur.
    if (i % 2)
      x = std::ldexp(static_cast<double>(b % 2000000) - 1000000.0, static_cast<int>(b % 60) - 40);
    std::snprintf(buf, sizeof buf, "%.6g", x);
    ASSERT_EQ(formatGeneral(x), buf) << x;
    std::snprintf(buf, sizeof buf, "%.6e", x);
    ASSERT_EQ(formatScientific(x), buf) << x;
    // Fixed notation writes out every integer digit, up to 309 of them, so it is compared only for
    // moderate sizes, with 0 to 11 places.
    if (std::fabs(x) < 1e30) {
      const int digits = static_cast<int>(b % 12);
      std::snprintf(buf, sizeof buf, "%.*f", digits, x);
      ASSERT_EQ(formatFixed(x, digits), buf) << x;
    }
  }
}
#endif

TEST(NumberParse, MessagesAndLimits) {
  // Leading zeros do not select octal, which would give 34.
  EXPECT_EQ(parseInt32("0042"), 42);
  EXPECT_EQ(parseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseInt32("+7"), 7);
  EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
  // Well-formed digits that exceed the type give the overflow message, one step past either limit;
  // malformed text gets a message naming the first offending character.
  EXPECT_THROW_MSG(parseInt32("2147483648"), "Overflow in integral conversion");
  EXPECT_THROW_MSG(parseInt32("-2147483649"), "Overflow in integral conversion");
  EXPECT_THROW_MSG(parseInt32("xx"), "Unexpected 'x' when converting from type string to type int");
  EXPECT_THROW_MSG(parseInt32("12a"),
                   "Unexpected 'a' when converting from type string to type int");
  EXPECT_THROW_MSG(parseInt32(""),
                   "Unexpected end of input when converting from type string to type int");
  // A sign with no digits after it is reported like empty text, as input that ended too early.
  EXPECT_THROW_MSG(parseInt32("-"),
                   "Unexpected end of input when converting from type string to type int");
}

}  // namespace number_format_test
}  // namespace tablarium
