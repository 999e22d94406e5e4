#pragma once
// Replacing every occurrence of a text inside another, left to right and without overlaps; the
// scan goes on after each inserted replacement, so a replacement containing the text is not
// replaced again. An empty find text replaces nothing.
//
// Without case, both texts are folded one code point at a time (its Unicode lower case, several
// code points for İ) and matches are taken only on whole code points; each match then replaces
// the original bytes of the code points it covers. Lower-casing changes byte lengths (K U+212A
// is three bytes, k one), so an offset found in a lower-cased copy never lands on the original.
// Bytes that are not UTF-8 fold to themselves.
#include <string>
#include <string_view>

namespace tablarium {

std::string replaceAllOccurrences(std::string_view text, std::string_view find,
                                  std::string_view replacement, bool caseSensitive);

}  // namespace tablarium
