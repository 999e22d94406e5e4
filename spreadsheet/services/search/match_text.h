#pragma once
// Case folding for matching many cells against one query, exactly as foldCaseInto folds.
#include <cstddef>
#include <string>
#include <string_view>

#include "spreadsheet/core/text_fold.h"

namespace tablarium {

// foldCaseInto with a quick path for ASCII texts, which fold byte for byte: about a nanosecond a
// byte instead of five.
inline void foldForMatch(std::string_view text, std::string& out) {
  out.resize(text.size());
  unsigned char high = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    high |= c;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  if ((high & 0x80U) != 0) foldCaseInto(text, out);
}

// Whether a folded query holds ASCII letters or other characters. Without them, folding the
// cells changes nothing a match can see: only ASCII letters and non-ASCII characters fold, and
// none of them folds to an ASCII character that is not a letter.
inline bool matchNeedsFolding(std::string_view foldedQuery) {
  for (const char ch : foldedQuery) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

}  // namespace tablarium
