#pragma once
// Finding and replacing a text inside another, left to right and without overlaps; the scan goes
// on after each inserted replacement, so a replacement containing the text is not replaced again.
// An empty find text finds and replaces nothing.
//
// Without case, both texts are folded one code point at a time (its Unicode lower case, several
// code points for İ) and matches are taken only on whole code points; each match then covers the
// original bytes of the code points it spans. Lower-casing changes byte lengths (K U+212A is
// three bytes, k one), so an offset found in a lower-cased copy never lands on the original.
// Bytes that are not UTF-8 fold to themselves.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablarium {

// A match as a span of the original text's bytes.
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Every non-overlapping match, left to right; at most `limit` of them (0: no limit).
std::vector<TextSpan> findOccurrences(std::string_view text, std::string_view find,
                                      bool caseSensitive, std::size_t limit = 0);
std::optional<TextSpan> findFirstOccurrence(std::string_view text, std::string_view find,
                                            bool caseSensitive);

std::string replaceAllOccurrences(std::string_view text, std::string_view find,
                                  std::string_view replacement, bool caseSensitive);
std::string replaceFirstOccurrence(std::string_view text, std::string_view find,
                                   std::string_view replacement, bool caseSensitive);

}  // namespace tablarium
