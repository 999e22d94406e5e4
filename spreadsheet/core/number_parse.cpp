/*
 * Converts decimal text to numbers in two families: parseInt32 and parseInt64 throw with a
 * message, while the parseStrict functions return false. The signed integer parsers gather the
 * magnitude in an unsigned type and apply the sign last, so the lowest value of each type needs no
 * special case.
 */
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/core/exceptions.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace tablarium {
namespace {

template <class T>
T parseSigned(std::string_view text, const char* typeName) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size())
    throw InvalidFormatException(
        std::string("Unexpected end of input when converting from type string to type ") +
        typeName);
  using U = std::make_unsigned_t<T>;
  // The negative side reaches one further: 2147483648 against 2147483647 for 32 bits.
  const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                           : static_cast<U>(std::numeric_limits<T>::max());
  U value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      throw InvalidFormatException(std::string("Unexpected '") + c +
                                   "' when converting from type string to type " + typeName);
    const U digit = static_cast<U>(c - '0');
    // Tested before multiplying, so value never wraps. For a positive int at 214748364, digit 7
    // gives a bound of 214748364 and passes, while digit 8 gives 214748363 and throws.
    if (value > (limit - digit) / 10u)
      throw InvalidValueException("Overflow in integral conversion");
    value = value * 10u + digit;
  }
  // Subtracting in the unsigned type yields the right bit pattern even for the minimum, whose
  // magnitude has no positive signed counterpart.
  return negative ? static_cast<T>(U(0) - value) : static_cast<T>(value);
}

}  // namespace

std::int32_t parseInt32(std::string_view text) {
  return parseSigned<std::int32_t>(text, "int");
}
std::int64_t parseInt64(std::string_view text) {
  return parseSigned<std::int64_t>(text, "long");
}

namespace {

inline bool isDigitChar(char c) noexcept {
  return c >= '0' && c <= '9';
}

std::size_t skipAsciiDigits(std::string_view t, std::size_t i) noexcept {
  while (i < t.size() && isDigitChar(t[i])) ++i;
  return i;
}

}  // namespace

// The shape is checked by hand first because from_chars alone would accept "inf" and "nan" and
// would stop quietly after the number in "12abc".
bool parseStrictDouble(std::string_view t, double& out) noexcept {
  std::size_t i = 0;
  bool plus = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    plus = t[i] == '+';
    ++i;
  }
  const std::size_t intEnd = skipAsciiDigits(t, i);
  std::size_t j = intEnd;
  std::size_t mantissaDigits = intEnd - i;
  if (j < t.size() && t[j] == '.') {
    const std::size_t fracEnd = skipAsciiDigits(t, j + 1);
    mantissaDigits += fracEnd - j - 1;
    j = fracEnd;
  }
  // Turns away empty text, a lone sign and a lone point, while "5." and ".5" each count one digit.
  if (mantissaDigits == 0) return false;
  if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t m = skipAsciiDigits(t, k);
    // An exponent mark needs digits after it, so "1e" and "1e+" fail.
    if (m == k) return false;
    j = m;
  }
  if (j != t.size()) return false;
  // from_chars takes no '+' but otherwise reads exactly this form, locale-free.
  const char* first = t.data() + (plus ? 1 : 0);
  const auto res = std::from_chars(first, t.data() + t.size(), out);
  // The shape is already known to be good, so what fails here is a magnitude a double cannot hold,
  // such as "1e999".
  return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

bool parseStrictInt64(std::string_view t, std::int64_t& out) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    negative = t[i] == '-';
    ++i;
  }
  // Without this, empty text or a bare sign would skip the loop and be read as 0.
  if (i == t.size()) return false;
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!isDigitChar(t[i])) return false;
    const auto d = static_cast<std::uint64_t>(t[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = negative ? static_cast<std::int64_t>(std::uint64_t{0} - v) : static_cast<std::int64_t>(v);
  return true;
}

bool parseStrictInt32(std::string_view t, std::int32_t& out) noexcept {
  std::int64_t v = 0;
  if (t.size() > 12 || !parseStrictInt64(t, v)) return false;
  // The value is held in 64 bits, so it can be compared with both bounds before it is narrowed.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool parseStrictUInt32(std::string_view t, std::uint32_t& out) noexcept {
  if (t.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : t) {
    if (!isDigitChar(c)) return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after the step is enough: v was at most 4294967295 before it, and ten times that
    // plus 9 fits easily in 64 bits.
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace tablarium
