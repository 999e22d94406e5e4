#pragma once
// Member names of the engine's enumerations: a value's name and a name's value, over a table of
// names in declaration order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include "spreadsheet/core/exceptions.h"

namespace tablarium {

// A value outside the table shows as castPrefix followed by its number.
template <std::size_t N>
std::string enumNameOf(const std::array<std::string_view, N>& names, std::int32_t v,
                       std::string_view castPrefix) {
  if (v >= 0 && static_cast<std::size_t>(v) < N)
    return std::string(names[static_cast<std::size_t>(v)]);
  return std::string(castPrefix) + std::to_string(v);
}

// The longest member name that starts the text decides; text left over is an error of its own.
template <std::size_t N>
std::int32_t parseEnumName(const std::array<std::string_view, N>& names, std::string_view text,
                           std::string_view enumName) {
  std::size_t best = N;
  for (std::size_t i = 0; i < N; ++i) {
    if (text.starts_with(names[i]) && (best == N || names[i].size() > names[best].size())) best = i;
  }
  if (best == N)
    throw InvalidFormatException(std::string(enumName) + " does not have a member named '" +
                                 std::string(text) + "'");
  if (names[best].size() < text.size()) {
    const char c = text[names[best].size()];
    const std::string shown = c == '\n' ? std::string("\\n") : std::string(1, c);
    throw InvalidFormatException("Unexpected '" + shown +
                                 "' when converting from type string to type " +
                                 std::string(enumName));
  }
  return static_cast<std::int32_t>(best);
}

}  // namespace tablarium
