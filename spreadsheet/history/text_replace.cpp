/*
 * With case, a plain substring loop works on the original bytes. Without case, both texts are
 * folded, the search runs on the folded bytes, and each hit is mapped back from byte to code point
 * to source offset. Either way the output is made of slices of the original and the replacement.
 */
#include "spreadsheet/history/text_replace.h"

#include <cstdint>
#include <vector>

#include "platform/unicode.h"

namespace tablarium {
namespace {

// The folded text with, for every folded byte, the code point it came from, and where each
// code point starts in the original (one entry past the last for the end).
struct Folded {
  std::string text;
  std::vector<std::uint32_t> origin;
  std::vector<std::size_t> sourceStart;
};

Folded fold(std::string_view s) {
  constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";
  Folded f;
  f.text.reserve(s.size());
  f.origin.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t cp = platform::utf8Next(s, pos);
    const std::string_view bytes = s.substr(start, pos - start);
    const auto index = static_cast<std::uint32_t>(f.sourceStart.size());
    f.sourceStart.push_back(start);
    // Malformed bytes also decode to the replacement character; kept raw, they do not match a real
    // U+FFFD.
    const bool invalid = cp == platform::kReplacementCharacter && bytes != kReplacementBytes;
    const std::string lower = invalid ? std::string(bytes) : platform::toLower(bytes);
    f.text += lower;
    f.origin.insert(f.origin.end(), lower.size(), index);
  }
  f.sourceStart.push_back(s.size());
  return f;
}

// Needs a non-empty find: an empty one would match at `copied` without moving it, and the loop
// would not end.
std::string replaceExact(std::string_view text, std::string_view find,
                         std::string_view replacement) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(find); at != std::string_view::npos;
       at = text.find(find, copied)) {
    out.append(text.substr(copied, at - copied));
    out.append(replacement);
    copied = at + find.size();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string replaceAllOccurrences(std::string_view text, std::string_view find,
                                  std::string_view replacement, bool caseSensitive) {
  if (find.empty()) return std::string(text);
  if (caseSensitive) return replaceExact(text, find, replacement);
  const Folded hay = fold(text);
  const std::string needle = fold(find).text;
  if (needle.empty()) return std::string(text);
  std::string out;
  std::size_t copied = 0;  // in the original
  std::size_t from = 0;    // in the folded text
  while (from < hay.text.size()) {
    const std::size_t at = hay.text.find(needle, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + needle.size();
    // A hit may cover part of a folding: i matches the first byte of folded İ, but the next byte
    // has the same origin, so it is refused.
    const bool startsWhole = at == 0 || hay.origin[at - 1] != hay.origin[at];
    const bool endsWhole = end == hay.text.size() || hay.origin[end] != hay.origin[end - 1];
    if (!startsWhole || !endsWhole) {
      from = at + 1;
      continue;
    }
    const std::size_t first = hay.sourceStart[hay.origin[at]];
    // With U+212A between a and b, sourceStart is 0, 1, 4, 5; a hit on k has origin 1, so bytes 1
    // up to 4 are replaced.
    const std::size_t last = hay.sourceStart[hay.origin[end - 1] + 1];
    out.append(text.substr(copied, first - copied));
    out.append(replacement);
    copied = last;
    from = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tablarium
