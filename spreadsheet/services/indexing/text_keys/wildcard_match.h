#pragma once
// The wildcard test of text index searches: "*" stands for any run of characters, "?" for one
// character (code point); every other character is literal, "[" and "]" included. The pattern
// may match anywhere in the text and is case-sensitive. No regular expression and no recursion:
// each run between stars is placed at its earliest position (which never loses a match, as
// every run may float), so the cost is at most text length × pattern length.
#include <string_view>

namespace tablarium {

// "*" matches every text; the empty pattern only the empty text.
bool matchesWildcard(std::string_view text, std::string_view pattern);

}  // namespace tablarium
