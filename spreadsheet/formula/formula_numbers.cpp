/*
 * Converts reals, dates and text into cell numbers, and keeps no state. Input that gives no number
 * yields an empty optional, while a date that does not exist yields an error value. Both integer
 * paths check the range before they compute, so no conversion overflows.
 */
#include "spreadsheet/formula/formula_numbers.h"

#include "spreadsheet/core/calendar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tablarium {
namespace {

// Exact as a double, unlike 2^63 - 1, which would round up to it; hence the strict upper bound in
// truncateToInt64.
constexpr double kTwoTo63 = 9223372036854775808.0;

using calendar::daysFromCivil;
using calendar::daysInMonth;

// This day has serial 0, so earlier dates get negative serials.
constexpr std::int64_t kSerialEpoch = daysFromCivil(1899, 12, 30);

std::optional<std::int64_t> parseInteger(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // A magnitude of 2^63 is allowed only with a minus sign.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value cannot wrap. For positive text, 922337203685477580 may
    // be followed by 7 but not by 8, where the bound drops to 922337203685477579.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negated as unsigned, because 2^63 has no positive signed counterpart.
  return negative ? static_cast<std::int64_t>(std::uint64_t{0} - value)
                  : static_cast<std::int64_t>(value);
}

std::optional<double> parseReal(std::string_view text) noexcept {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes a "-" but no "+"; a second sign after "+" stays an error.
  if (first != last && *first == '+' && first + 1 != last && first[1] != '-') ++first;
  // from_chars would also read "inf" and "nan"; a number must start with a digit or point here.
  const char* body = first != last && *first == '-' ? first + 1 : first;
  if (body == last || !((*body >= '0' && *body <= '9') || *body == '.')) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be used: 1.5x stops early and 1.0e999 is out of range, so both give
  // nothing.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> truncateToInt64(double x) noexcept {
  if (!(x >= -kTwoTo63 && x < kTwoTo63)) return std::nullopt;  // NaN fails both
  return static_cast<std::int64_t>(x);
}

// 3.0 is whole and 2.5 is not; 1e19 is not either, being out of range.
bool isWhole(double x) noexcept {
  const auto n = truncateToInt64(x);
  return n && static_cast<double>(*n) == x;
}

// A fraction is dropped, not kept as a real: 7.9 becomes the integer 7, while 1e19 stays real.
CellValue integerOrReal(double x) noexcept {
  if (const auto n = truncateToInt64(x)) return integerValue(*n);
  return realValue(x);
}

std::optional<std::int64_t> daySerial(const Date& date) noexcept {
  // The month is checked first, so daysInMonth is asked only about months 1 to 12.
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > daysInMonth(date.year, date.month)) return std::nullopt;
  return daysFromCivil(date.year, date.month, date.day) - kSerialEpoch;
}

double dayFraction(const Time& time) noexcept {
  return ((time.hour + time.minute / 60.0) + time.second / 3600.0) / 24.0;
}

std::optional<CellValue> dateNumber(const CellValue& value) {
  switch (value.getType()) {
    case CellType::Date: {
      const auto serial = daySerial(value.asDate());
      return serial ? integerValue(*serial) : CellValue(ErrorType::VALUE);
    }
    case CellType::Time:
      return realValue(dayFraction(value.asTime()));
    case CellType::DateTime: {
      const DateTime dt = value.asDateTime();
      const auto serial = daySerial(dt.date);
      // The optional is filled here, so callers can tell a bad date from a value of another type.
      if (!serial) return CellValue(ErrorType::VALUE);
      // 1900-01-01 18:00 gives 2 + 0.75 = 2.75.
      return realValue(static_cast<double>(*serial) + dayFraction(dt.time));
    }
    default:
      return std::nullopt;
  }
}

std::optional<CellValue> numberFromText(std::string_view text) {
  // The point alone picks the reader: 1.0e5 is a real, but 1e5 goes to parseInteger and gives
  // nothing.
  if (text.find('.') != std::string_view::npos) {
    if (const auto x = parseReal(text)) return realValue(*x);
    return std::nullopt;
  }
  if (const auto n = parseInteger(text)) return integerValue(*n);
  return std::nullopt;
}

}  // namespace tablarium
