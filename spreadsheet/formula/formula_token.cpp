/*
 * Gives the name of a token type, as used in the parser's messages about expected tokens.
 */
#include "spreadsheet/formula/formula_token.h"

#include <array>
#include <string_view>

namespace tablarium {

std::string tokenTypeToString(TokenType type) {
  // Indexed by the enum's numeric value, so the names must stay in the enum's order.
  static constexpr std::array<std::string_view, 20> kNames = {
      "EOF",       "Number",       "String",    "Identifier", "CellRef",  "Range",    "Plus",
      "Minus",     "Multiply",     "Divide",    "Equal",      "NotEqual", "LessThan", "GreaterThan",
      "LessEqual", "GreaterEqual", "LeftParen", "RightParen", "Comma",    "Colon"};
  const auto v = static_cast<std::int32_t>(type);
  if (v >= 0 && v < static_cast<std::int32_t>(kNames.size()))
    return std::string(kNames[static_cast<std::size_t>(v)]);
  // Numbers outside 0 to 19 end here: 20 gives cast(TokenType)20.
  return "cast(TokenType)" + std::to_string(v);
}

}  // namespace tablarium
