/*
 * Cuts the pattern at its stars and places the runs between them left to right. matchRunAt tries
 * one run at one position; matchesWildcard slides the run forward until it fits, then looks for
 * the next run after its end. Text left over after the last run is ignored.
 */
#include "spreadsheet/services/indexing/text_keys/wildcard_match.h"

#include "platform/unicode.h"

namespace tablarium {

namespace {

constexpr std::size_t kNoMatch = std::string_view::npos;

// The end of `run` matched at `pos`, or kNoMatch.
std::size_t matchRunAt(std::string_view text, std::size_t pos, std::string_view run) {
  for (char c : run) {
    if (pos >= text.size()) return kNoMatch;
    if (c == '?') {
      platform::utf8Next(text, pos);
    } else if (text[pos] == c) {
      ++pos;
    } else {
      return kNoMatch;
    }
  }
  return pos;
}

}  // namespace

bool matchesWildcard(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  std::size_t pos = 0;
  while (!pattern.empty()) {
    const std::size_t star = pattern.find('*');
    const std::string_view run = pattern.substr(0, star);
    pattern = star == kNoMatch ? std::string_view{} : pattern.substr(star + 1);
    if (run.empty()) continue;
    std::size_t end = kNoMatch;
    for (std::size_t start = pos;;) {
      end = matchRunAt(text, start, run);
      if (end != kNoMatch || start >= text.size()) break;
      platform::utf8Next(text, start);  // start only on character boundaries
    }
    if (end == kNoMatch) return false;
    // Runs may not overlap: "ab*bc" fails on "abc", because the search for "bc" starts at 2.
    pos = end;
  }
  return true;
}

}  // namespace tablarium
