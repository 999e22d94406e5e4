/*
 * Cleans UTF-8 cell text and picks out its first number. White space is judged by whole code
 * points, while control characters and digits are judged byte by byte; normalizeWhiteSpace and
 * cleanText only chain the simpler steps.
 */
#include "spreadsheet/api/services/text_transforms.h"

#include <cstddef>

#include "platform/unicode.h"

namespace tablarium::text_rules {
namespace {

bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string_view strip(std::string_view s) {
  return platform::trimWhiteSpace(s);
}

std::string collapseWhiteSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  bool inRun = false;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t cp = platform::utf8Next(s, pos);
    if (platform::isWhiteSpace(cp)) {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.append(s.substr(start, pos - start));  // the original bytes, invalid ones included
      inRun = false;
    }
  }
  return out;
}

std::string removeControl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // Where char is signed, bytes from 0x80 up would be negative and dropped; unsigned, they pass,
    // so multi-byte characters survive.
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x1F && b != 0x7F) out.push_back(c);
  }
  return out;
}

std::string normalizeWhiteSpace(std::string_view s) {
  return collapseWhiteSpace(strip(s));
}

std::string cleanText(std::string_view s) {
  // Collapsing leaves at most one blank at each end for strip to take off. The view it returns is
  // copied before the temporary string dies.
  return std::string(strip(collapseWhiteSpace(removeControl(s))));
}

std::optional<std::string_view> firstNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !isDigit(s[i])) ++i;
  if (i == s.size()) return std::nullopt;
  std::size_t end = i;
  while (end < s.size() && isDigit(s[end])) ++end;
  // "v12.5.3" gives "12.5", and "7." gives "7".
  if (end + 1 < s.size() && s[end] == '.' && isDigit(s[end + 1])) {
    end += 2;
    while (end < s.size() && isDigit(s[end])) ++end;
  }
  return s.substr(i, end - i);
}

}  // namespace tablarium::text_rules
