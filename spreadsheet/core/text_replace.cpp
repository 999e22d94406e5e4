/*
 * Searches a text for another and splices in replacements, with matches reported as byte spans of
 * the original. A search with case runs directly on the bytes; without case, both texts are folded
 * and each hit in the folded text is mapped back through a per-byte table of origins. The replace
 * functions run the same search first and then rebuild the text in one pass, relying on the spans
 * being ascending and disjoint.
 */
#include "spreadsheet/core/text_replace.h"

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
    // U+FFFD can stand for undecodable bytes or be a real character of the text; the bytes
    // consumed tell the two apart. Undecodable bytes are kept raw, so two different ones do not
    // match each other.
    const bool invalid = cp == platform::kReplacementCharacter && bytes != kReplacementBytes;
    const std::string lower = invalid ? std::string(bytes) : platform::toLower(bytes);
    f.text += lower;
    f.origin.insert(f.origin.end(), lower.size(), index);
  }
  f.sourceStart.push_back(s.size());
  return f;
}

}  // namespace

std::vector<TextSpan> findOccurrences(std::string_view text, std::string_view find,
                                      bool caseSensitive, std::size_t limit) {
  std::vector<TextSpan> spans;
  if (find.empty()) return spans;
  if (caseSensitive) {
    for (std::size_t at = text.find(find); at != std::string_view::npos;
         at = text.find(find, at + find.size())) {
      spans.push_back({at, find.size()});
      if (limit != 0 && spans.size() == limit) break;
    }
    return spans;
  }
  const Folded hay = fold(text);
  const std::string needle = fold(find).text;
  // An empty needle would match everywhere, and origin[end - 1] below needs at least one matched
  // byte.
  if (needle.empty()) return spans;
  std::size_t from = 0;  // in the folded text
  while (from < hay.text.size()) {
    const std::size_t at = hay.text.find(needle, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + needle.size();
    // İ folds to three bytes of one origin, so a search for "i" hits the first of them, but the
    // next byte has the same origin: endsWhole is false and the hit is dropped.
    const bool startsWhole = at == 0 || hay.origin[at - 1] != hay.origin[at];
    const bool endsWhole = end == hay.text.size() || hay.origin[end] != hay.origin[end - 1];
    if (!startsWhole || !endsWhole) {
      // Move on by one byte, not past the hit, since a whole match may begin inside the rejected
      // one.
      from = at + 1;
      continue;
    }
    const std::size_t first = hay.sourceStart[hay.origin[at]];
    // The extra end entry keeps index + 1 valid for the last code point. In "a" followed by K
    // (U+212A), "k" is found at folded byte 1 and maps to bytes 1 to 4, a span of length 3.
    const std::size_t last = hay.sourceStart[hay.origin[end - 1] + 1];
    spans.push_back({first, last - first});
    if (limit != 0 && spans.size() == limit) break;
    from = end;
  }
  return spans;
}

std::optional<TextSpan> findFirstOccurrence(std::string_view text, std::string_view find,
                                            bool caseSensitive) {
  const auto spans = findOccurrences(text, find, caseSensitive, 1);
  if (spans.empty()) return std::nullopt;
  return spans.front();
}

namespace {
std::string replaceSpans(std::string_view text, const std::vector<TextSpan>& spans,
                         std::string_view replacement) {
  std::string out;
  std::size_t copied = 0;
  for (const TextSpan& span : spans) {
    // A span starting before `copied` would make this unsigned subtraction wrap around.
    out.append(text.substr(copied, span.offset - copied));
    out.append(replacement);
    copied = span.offset + span.length;
  }
  out.append(text.substr(copied));
  return out;
}
}  // namespace

std::string replaceAllOccurrences(std::string_view text, std::string_view find,
                                  std::string_view replacement, bool caseSensitive) {
  return replaceSpans(text, findOccurrences(text, find, caseSensitive), replacement);
}

std::string replaceFirstOccurrence(std::string_view text, std::string_view find,
                                   std::string_view replacement, bool caseSensitive) {
  return replaceSpans(text, findOccurrences(text, find, caseSensitive, 1), replacement);
}

}  // namespace tablarium
