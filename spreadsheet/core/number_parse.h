#pragma once
// Decimal text -> integer with the engine's conversion messages:
// "Overflow in integral conversion" when the number does not fit,
// "Unexpected '<c>' when converting from type string to type int" for a stray character and
// "Unexpected end of input when converting from type string to type int" for no digits.
#include <cstdint>
#include <string_view>

namespace tablarium {

// Optional '+' or '-', then one or more ASCII digits, nothing else.
std::int32_t parseInt32(std::string_view text);
std::int64_t parseInt64(std::string_view text);

// The strict whole-text conversions of file fields, without exceptions and locale-free.
// A double: optional sign, digits with an optional fraction (".5" and "5." included), optional
// exponent; nothing else, no blanks, no inf or nan, no overflow.
bool parseStrictDouble(std::string_view t, double& out) noexcept;
// Optional sign and decimal digits only, within range.
bool parseStrictInt32(std::string_view t, std::int32_t& out) noexcept;
bool parseStrictInt64(std::string_view t, std::int64_t& out) noexcept;
bool parseStrictUInt32(std::string_view t, std::uint32_t& out) noexcept;  // digits only

}  // namespace tablarium
