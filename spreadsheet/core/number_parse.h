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

}  // namespace tablarium
