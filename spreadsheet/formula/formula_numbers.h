#pragma once
// Number rules shared by the formula operators and the built-in functions: what counts as whole,
// checked truncation to 64 bits, the day serial of dates, and strict number text.
#include <cstdint>
#include <optional>
#include <string_view>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

// x truncated toward zero when the result fits a signed 64-bit integer; nothing for NaN, the
// infinities and values outside [-2^63, 2^63).
std::optional<std::int64_t> truncateToInt64(double x) noexcept;

// x equals itself truncated to 64 bits: finite, in range, no fraction.
bool isWhole(double x) noexcept;

// A Number made from an integer (precision Integer), and a plain real (Auto, no currency, no
// decimal places).
inline CellValue integerValue(std::int64_t n) noexcept {
  return CellValue(n);
}
inline CellValue realValue(double x) noexcept {
  return CellValue(x);
}
// The integer value of x when it truncates into range, else the real value x: results that are
// "integer" by their operands' kind but would not fit 64 bits stay real instead of overflowing.
CellValue integerOrReal(double x) noexcept;

// Days since 1899-12-30 in the proleptic Gregorian calendar (1900-01-01 is 2); nothing for a
// month outside 1..12 or a day outside the month.
std::optional<std::int64_t> daySerial(const Date& date) noexcept;
// The fraction of a day: ((hour + minute / 60) + second / 3600) / 24.
double dayFraction(const Time& time) noexcept;
// The number of a Date (its day serial, an integer), a Time (its day fraction) or a DateTime
// (both added); the error value VALUE for a date that does not exist. Nothing for other types.
std::optional<CellValue> dateNumber(const CellValue& value);

// Strict number text: with a "." a decimal real (optional sign, digits, point, digits, optional
// exponent), otherwise a signed 64-bit integer (optional sign, digits). Nothing is trimmed; any
// other text, and a number out of range, gives nothing.
std::optional<CellValue> numberFromText(std::string_view text);

}  // namespace tablarium
