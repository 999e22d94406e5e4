#include "spreadsheet/core/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <system_error>

namespace tablarium {
namespace {

bool appendSpecial(std::string& out, double x) {
  if (std::isnan(x)) {
    out += std::signbit(x) ? "-nan" : "nan";
    return true;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

void appendChars(std::string& out, double x, std::chars_format fmt, int precision,
                 std::size_t maxLen) {
  const std::size_t old = out.size();
  out.resize(old + maxLen);
  const auto r = std::to_chars(out.data() + old, out.data() + out.size(), x, fmt, precision);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
}

// The common numbers of a sheet, integers and decimals of at most six places from 0.001 to below
// a million, written straight from their digits: %.6g shows them so when they have at most six
// significant digits, and their shortest text otherwise is the same plain form (it is shorter
// than an exponent form at these magnitudes). False, having written nothing, for any other x.
bool appendPlainNumber(std::string& out, double x) {
  if (x == 0.0) {
    out += std::signbit(x) ? "-0" : "0";
    return true;
  }
  const double a = std::fabs(x);
  if (!(a >= 1e-3 && a < 1e6)) return false;
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
  static constexpr std::uint64_t kIntScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  for (std::size_t places = 0; places < std::size(kScale); ++places) {
    // Below 1e12 the digits are an exact integer; dividing two exact values rounds once, so the
    // comparison says whether these digits read back as x. The fewest places that do are the
    // shortest text.
    const double digits = std::round(a * kScale[places]);
    if (digits / kScale[places] != a) continue;
    const auto n = static_cast<std::uint64_t>(digits);
    if (x < 0) out += '-';
    appendInteger(out, static_cast<std::int64_t>(n / kIntScale[places]));
    if (places > 0) {
      out += '.';
      appendInteger(out, static_cast<std::int64_t>(n % kIntScale[places]),
                    static_cast<int>(places));
    }
    return true;
  }
  return false;
}

// Whole numbers from a million up to 2^53, written from their digits. With at most six
// significant digits %.6g reads back, in its exponent form; with more it does not, and the
// shortest text has every significant digit, plain unless the exponent form is shorter.
bool appendWholeNumber(std::string& out, double x) {
  const double a = std::fabs(x);
  if (!(a >= 1e6 && a < 9007199254740992.0) || a != std::floor(a)) return false;
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(a));
  const auto count = static_cast<std::size_t>(r.ptr - digits);
  std::size_t significant = count;
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  if (x < 0) out += '-';
  // The exponent form: "d.ddde+XX"; the exponent has two digits below 1e16.
  if (significant <= 6 || significant + 5 < count) {
    out += digits[0];
    if (significant > 1) {
      out += '.';
      out.append(digits + 1, significant - 1);
    }
    out += "e+";
    appendInteger(out, static_cast<std::int64_t>(count - 1), 2);
    return true;
  }
  out.append(digits, count);
  return true;
}

}  // namespace

void appendFixed(std::string& out, double x, int digits) {
  if (appendSpecial(out, x)) return;
  if (digits < 0) digits = 6;
  // Sign, up to 309 integer digits, the point and the fraction.
  appendChars(out, x, std::chars_format::fixed, digits, 320 + static_cast<std::size_t>(digits));
}

void appendGeneral(std::string& out, double x, int significant) {
  if (appendSpecial(out, x)) return;
  if (significant < 0) significant = 6;
  if (significant == 0) significant = 1;
  // %g never prints more than max(P, 1) significant digits plus sign, point and exponent, but a
  // plain form may carry up to P + 4 leading zeros ("0.0001234").
  appendChars(out, x, std::chars_format::general, significant,
              32 + static_cast<std::size_t>(significant));
}

std::size_t autoTextOfDecimal(std::int64_t whole, unsigned places, char (&out)[32]) noexcept {
  static constexpr std::uint64_t kPow[] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};
  constexpr std::int64_t kLimit = std::int64_t{1} << 51;
  if (places > 4 || whole <= -kLimit || whole >= kLimit) return 0;
  if (whole == 0) {  // the exact division of a whole 0 is +0
    out[0] = '0';
    return 1;
  }
  const auto m = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
  // Digits of v, most significant first and at least `width` of them, at `at`; returns the end.
  const auto digitsOf = [](char* at, std::uint64_t v, unsigned width) {
    char tmp[20];
    const auto n = static_cast<unsigned>(std::to_chars(tmp, tmp + sizeof tmp, v).ptr - tmp);
    for (unsigned k = n; k < width; ++k) *at++ = '0';
    for (unsigned k = 0; k < n; ++k) *at++ = tmp[k];
    return at;
  };
  char* o = out;
  if (whole < 0) *o++ = '-';
  // The plain form of appendPlainNumber: 0.001 <= m / 10^places < 10^6. Two decimals of at most
  // six places below a million are never one double, so its fewest places are the decimal's own
  // less its trailing zeros.
  if (m * 1000 >= kPow[places] && m < kPow[6 + places]) {
    std::uint64_t fraction = m % kPow[places];
    unsigned shown = places;
    while (shown > 0 && fraction % 10 == 0) {
      fraction /= 10;
      --shown;
    }
    o = digitsOf(o, m / kPow[places], 0);
    if (shown > 0) {
      *o++ = '.';
      o = digitsOf(o, fraction, shown);
    }
    return static_cast<std::size_t>(o - out);
  }
  if (places != 0 || m < 1000000) return 0;
  // appendWholeNumber's forms.
  char digits[20];
  const std::size_t count = static_cast<std::size_t>(digitsOf(digits, m, 0) - digits);
  std::size_t significant = count;
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  if (significant <= 6 || significant + 5 < count) {
    *o++ = digits[0];
    if (significant > 1) {
      *o++ = '.';
      for (std::size_t i = 1; i < significant; ++i) *o++ = digits[i];
    }
    *o++ = 'e';
    *o++ = '+';
    o = digitsOf(o, count - 1, 2);
    return static_cast<std::size_t>(o - out);
  }
  for (std::size_t i = 0; i < count; ++i) *o++ = digits[i];
  return static_cast<std::size_t>(o - out);
}

void appendAutoNumber(std::string& out, double x) {
  if (appendPlainNumber(out, x) || appendWholeNumber(out, x) || appendSpecial(out, x)) return;
  const std::size_t old = out.size();
  appendChars(out, x, std::chars_format::general, 6, 38);
  double back = 0.0;
  const char* first = out.data() + old;
  const char* last = out.data() + out.size();
  if (const auto r = std::from_chars(first, last, back);
      r.ec == std::errc() && r.ptr == last && back == x)
    return;
  out.resize(old);
  // Shortest round trip; 17 significant digits, sign, point and exponent fit.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void appendScientific(std::string& out, double x, int digits) {
  if (appendSpecial(out, x)) return;
  if (digits < 0) digits = 6;
  appendChars(out, x, std::chars_format::scientific, digits, 32 + static_cast<std::size_t>(digits));
}

void appendInteger(std::string& out, std::int64_t v, int zeroPadWidth) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
  if (zeroPadWidth <= 0 || len >= static_cast<std::size_t>(zeroPadWidth)) {
    out.append(buf, len);
    return;
  }
  // printf puts the zeros between the sign and the digits: %04d of -5 is "-005".
  const std::size_t pad = static_cast<std::size_t>(zeroPadWidth) - len;
  if (v < 0) {
    out += '-';
    out.append(pad, '0');
    out.append(buf + 1, len - 1);
  } else {
    out.append(pad, '0');
    out.append(buf, len);
  }
}

std::string formatFixed(double x, int digits) {
  std::string s;
  appendFixed(s, x, digits);
  return s;
}

std::string formatGeneral(double x, int significant) {
  std::string s;
  appendGeneral(s, x, significant);
  return s;
}

std::string formatAutoNumber(double x) {
  std::string s;
  appendAutoNumber(s, x);
  return s;
}

std::string formatScientific(double x, int digits) {
  std::string s;
  appendScientific(s, x, digits);
  return s;
}

bool truncateToInt64(double x, std::int64_t& out) {
  // [-2^63, 2^63): both bounds are exact doubles; NaN fails both comparisons.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  out = static_cast<std::int64_t>(x);
  return true;
}

}  // namespace tablarium
