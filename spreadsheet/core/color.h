#pragma once
// Colours and the optional style overrides that conditional formatting applies.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tablarium {

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;  // opaque

  constexpr Color() noexcept = default;
  constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                  std::uint8_t alpha = 255) noexcept
      : r(red), g(green), b(blue), a(alpha) {}

  // "rgba(255, 128, 0, 64)".
  std::string toString() const;
  std::size_t hash() const noexcept {
    return (std::size_t{r} << 24) | (std::size_t{g} << 16) | (std::size_t{b} << 8) | a;
  }
  friend constexpr bool operator==(const Color&, const Color&) noexcept = default;
};

// "#RRGGBB" in upper-case hexadecimal; alpha is not written.
std::string colorToHex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
inline std::string colorToHex(const Color& c) {
  return colorToHex(c.r, c.g, c.b);
}
// Exactly six hexadecimal digits (either case), "RRGGBB", as an opaque colour; else nothing.
std::optional<Color> colorFromHex(std::string_view digits);

// Each has* flag marks the field before it as set.
struct ConditionalStyle {
  Color backgroundColor;
  bool hasBackgroundColor = false;
  Color fontColor;
  bool hasFontColor = false;
  bool fontBold = false;
  bool hasFontBold = false;
  bool fontItalic = false;
  bool hasFontItalic = false;
  bool fontUnderline = false;
  bool hasFontUnderline = false;
  bool fontStrikethrough = false;
  bool hasFontStrikethrough = false;
  Color extraColor;
  bool hasExtraColor = false;
  std::string extraText;
  bool hasExtraText = false;

  std::size_t hash() const noexcept;
  friend bool operator==(const ConditionalStyle&, const ConditionalStyle&) = default;
};

}  // namespace tablarium

template <>
struct std::hash<tablarium::Color> {
  std::size_t operator()(const tablarium::Color& c) const noexcept { return c.hash(); }
};
template <>
struct std::hash<tablarium::ConditionalStyle> {
  std::size_t operator()(const tablarium::ConditionalStyle& s) const noexcept { return s.hash(); }
};
