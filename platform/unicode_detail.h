#pragma once
// Helpers shared by the Unicode sources; not part of the platform interface.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tablarium::platform::unicode_detail {

struct Decoded {
  char32_t cp;
  unsigned length;  // 0: the first byte starts no well-formed sequence
};

// Well-formed sequences as in the Unicode Standard's table of UTF-8 byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF.
inline Decoded decodeAt(const unsigned char* p, std::size_t available) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  constexpr Decoded kBad{0xFFFD, 0};
  if (b0 < 0xC2) return kBad;
  if (b0 < 0xE0) {
    if (available < 2 || (p[1] & 0xC0) != 0x80) return kBad;
    return {((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2};
  }
  if (b0 < 0xF0) {
    if (available < 3) return kBad;
    const unsigned b1 = p[1];
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || (p[2] & 0xC0) != 0x80) return kBad;
    return {((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
  }
  if (b0 < 0xF5) {
    if (available < 4) return kBad;
    const unsigned b1 = p[1];
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return kBad;
    return {((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu),
            4};
  }
  return kBad;
}

inline Decoded decodeAt(std::string_view s, std::size_t pos) {
  return decodeAt(reinterpret_cast<const unsigned char*>(s.data()) + pos, s.size() - pos);
}

// Length of the leading run of ASCII bytes, eight at a time.
inline std::size_t asciiPrefixLength(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

}  // namespace tablarium::platform::unicode_detail
