#include "spreadsheet/core/text_fold.h"

#include <algorithm>

#include "platform/unicode.h"

namespace tablarium {

void foldCaseInto(std::string_view text, std::string& out) {
  out.clear();
  platform::appendLowerEachCodePoint(out, text);
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  platform::appendLowerEachCodePoint(out, text);
  return out;
}

namespace {

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
bool isAscii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// Compares the first `n` bytes of text and folded while both are ASCII. ASCII folds to itself
// byte for byte, so an ASCII mismatch decides; a non-ASCII byte leaves the answer open.
enum class Prefix { Same, Differs, Unknown };
Prefix comparePrefix(std::string_view text, std::string_view folded, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!isAscii(text[i])) return Prefix::Unknown;
    if (asciiLower(text[i]) != folded[i]) return Prefix::Differs;
  }
  return Prefix::Same;
}

bool allAsciiFrom(std::string_view text, std::size_t from) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), isAscii);
}

}  // namespace

bool foldedEquals(std::string_view text, std::string_view folded, std::string& scratch) {
  const std::size_t n = std::min(text.size(), folded.size());
  const Prefix p = comparePrefix(text, folded, n);
  if (p == Prefix::Differs) return false;
  if (p == Prefix::Same && text.size() == folded.size()) return true;
  // Lengths differ: an all-ASCII text cannot match; others may (the Kelvin sign folds to "k").
  if (p == Prefix::Same && allAsciiFrom(text, n)) return false;
  foldCaseInto(text, scratch);
  return scratch == folded;
}

bool foldedStartsWith(std::string_view text, std::string_view folded, std::string& scratch) {
  const std::size_t n = std::min(text.size(), folded.size());
  const Prefix p = comparePrefix(text, folded, n);
  if (p == Prefix::Differs) return false;
  if (p == Prefix::Same && text.size() >= folded.size()) return true;
  if (p == Prefix::Same && allAsciiFrom(text, n)) return false;
  foldCaseInto(text, scratch);
  return scratch.starts_with(folded);
}

}  // namespace tablarium
