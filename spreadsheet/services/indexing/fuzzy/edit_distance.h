#pragma once
// Optimal-string-alignment distance over Unicode code points (insert, delete, substitute, swap
// two adjacent characters; no substring edited twice), bounded by a cut-off k: the exact distance
// when it is at most k, else k + 1. Texts are UTF-8; invalid bytes decode as U+FFFD.
//
// Two entry points:
// - boundedEditDistance: one pair, cut-off 0..254, as the tree's own structure is measured.
// - OsaQuery: one query prepared once and compared with many texts. Queries of up to 64 code
//   points use the bit-parallel kernel (Hyyrö 2003, the OSA extension of Myers 1999: one 64-bit
//   word per text character, O(n)); longer ones a band of width 2k + 1 (O(k·n)). Nothing is
//   allocated per text except for the long-query band, which reuses a per-thread buffer.
// Both are pure and safe from any thread.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablarium::hmt {

std::uint8_t boundedEditDistance(std::string_view a, std::string_view b, std::uint8_t k);

// Code points of a text as the distance counts them.
std::size_t codePointCount(std::string_view text);

// Which of 64 classes (code point mod 64) occur in a text. Each class one text has and the other
// lacks costs at least one edit of its own (a swap only moves letters both texts have), so
// max(|A \ B|, |B \ A|) over the classes is a lower bound of the distance: a cheap test that
// turns away most texts before the kernel runs.
std::uint64_t letterClasses(std::string_view text);
inline std::uint32_t classBound(std::uint64_t a, std::uint64_t b) {
  const auto onlyA = static_cast<std::uint32_t>(std::popcount(a & ~b));
  const auto onlyB = static_cast<std::uint32_t>(std::popcount(b & ~a));
  return onlyA > onlyB ? onlyA : onlyB;
}

class OsaQuery {
 public:
  explicit OsaQuery(std::string_view query);

  std::string_view text() const noexcept { return text_; }
  std::uint64_t classes() const noexcept { return classes_; }
  std::size_t length() const noexcept { return cps_.size(); }

  // Distance to `text`, or cutoff + 1 when larger. `textLength` is the text's code-point count.
  std::uint32_t distance(std::string_view text, std::size_t textLength, std::uint32_t cutoff) const;
  std::uint32_t distance(std::string_view text, std::uint32_t cutoff) const {
    return distance(text, codePointCount(text), cutoff);
  }

 private:
  std::uint64_t matchMask(char32_t c) const noexcept {
    if (c < 128) return byteMask_[c];
    for (const auto& [cp, mask] : other_)
      if (cp == c) return mask;
    return 0;
  }
  std::uint32_t bitParallel(std::string_view text, std::size_t textLength, bool ascii,
                            std::uint32_t cutoff) const;
  std::uint32_t banded(std::string_view text, std::size_t textLength, std::uint32_t cutoff) const;

  std::string text_;
  std::u32string cps_;
  std::uint64_t classes_ = 0;
  // By byte for texts with one byte per code point: ASCII, and bytes 128..255, which can then
  // only decode as U+FFFD.
  std::array<std::uint64_t, 256> byteMask_{};
  std::vector<std::pair<char32_t, std::uint64_t>> other_;  // the query's non-ASCII letters
};

}  // namespace tablarium::hmt
