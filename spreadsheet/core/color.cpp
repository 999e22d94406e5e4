/*
 * Turns colours into text and back, and hashes conditional styles. The hexadecimal pair is not
 * symmetric: colorToHex writes a leading "#", while colorFromHex takes the six digits alone, so a
 * caller drops the "#" before reading such a text back.
 */
#include "spreadsheet/core/color.h"

#include "spreadsheet/core/hash_util.h"

namespace tablarium {

std::string Color::toString() const {
  return "rgba(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
         std::to_string(a) + ")";
}

std::string colorToHex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const std::uint8_t part : {red, green, blue}) {
    // The high four bits come first: 171 is 10 * 16 + 11 and gives "AB".
    out += kHex[part >> 4];
    out += kHex[part & 0x0F];
  }
  return out;
}

std::optional<Color> colorFromHex(std::string_view digits) {
  if (digits.size() != 6) return std::nullopt;
  const auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // No digit has a negative value, so -1 marks a character that is not hexadecimal.
    return -1;
  };
  std::uint8_t parts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = value(digits[2 * i]);
    const int lo = value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color(parts[0], parts[1], parts[2]);
}

std::size_t ConditionalStyle::hash() const noexcept {
  std::size_t h = 0;
  hashCombine(h, backgroundColor.hash());
  hashCombine(h, fontColor.hash());
  hashCombine(h, extraColor.hash());
  const bool flags[] = {hasBackgroundColor, hasFontColor,         fontBold,      hasFontBold,
                        fontItalic,         hasFontItalic,        fontUnderline, hasFontUnderline,
                        fontStrikethrough,  hasFontStrikethrough, hasExtraColor, hasExtraText};
  std::size_t bits = 0;
  // Packs the flags into one number, the first ending up in the highest of the twelve bits, so the
  // same flags in other places give another number.
  for (bool f : flags) bits = (bits << 1) | (f ? 1u : 0u);
  hashCombine(h, bits);
  hashField(h, extraText);
  return h;
}

}  // namespace tablarium
