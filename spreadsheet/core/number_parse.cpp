#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/core/exceptions.h"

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
  const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                           : static_cast<U>(std::numeric_limits<T>::max());
  U value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      throw InvalidFormatException(std::string("Unexpected '") + c +
                                   "' when converting from type string to type " + typeName);
    const U digit = static_cast<U>(c - '0');
    if (value > (limit - digit) / 10u)
      throw InvalidValueException("Overflow in integral conversion");
    value = value * 10u + digit;
  }
  return negative ? static_cast<T>(U(0) - value) : static_cast<T>(value);
}

}  // namespace

std::int32_t parseInt32(std::string_view text) {
  return parseSigned<std::int32_t>(text, "int");
}
std::int64_t parseInt64(std::string_view text) {
  return parseSigned<std::int64_t>(text, "long");
}

}  // namespace tablarium
