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
    out += kHex[part >> 4];
    out += kHex[part & 0x0F];
  }
  return out;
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
  for (bool f : flags) bits = (bits << 1) | (f ? 1u : 0u);
  hashCombine(h, bits);
  hashField(h, extraText);
  return h;
}

}  // namespace tablarium
