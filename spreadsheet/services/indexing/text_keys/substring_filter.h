#pragma once
// SubstringFilter: a pre-filter for substring queries over one column. For each block of
// kBlockRows rows it keeps a bitmap of the hashed trigrams (runs of three bytes) of the folded
// texts in the block. A text holding a query holds each of the query's trigrams, so a
// block whose bitmap lacks one cannot hold a match; the other blocks are candidates, which the
// caller confirms against the cells. A query shorter than three bytes narrows nothing.
// Values other than texts (numbers, dates, booleans, errors) add no trigrams: a block holding one
// is marked instead, and the caller says whether such values can show the query at all.
//
// Texts are folded with foldCaseInto, as searches fold them: a folded query's trigrams are in the
// bitmap of every block holding a case-insensitive match, and (for a query of valid UTF-8) of
// every block holding a case-sensitive one.
//
// Rows are positions in the values the filter was built from. Immutable once built; safe to read
// from any thread. A block with few trigram bits (repeated categories, short codes) keeps their
// numbers, two bytes each, rather than its 512-byte bitmap; every block costs four bytes and a
// bit besides: a column of numbers under a text header keeps one block's few numbers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

class CompactColumn;

class SubstringFilter {
 public:
  static constexpr std::uint64_t kBlockRows = 256;
  static constexpr std::size_t kBlockBits = 4096;

  // The trigrams a block must hold, as (word, mask) pairs.
  class Probe {
   public:
    bool empty() const noexcept { return words_.empty(); }

   private:
    friend class SubstringFilter;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> words_;
  };

  SubstringFilter() = default;
  explicit SubstringFilter(const std::vector<CellValue>& values);
  explicit SubstringFilter(const CompactColumn& column);

  // The probe of texts that must all occur in a matching (folded) text; pieces shorter than
  // three bytes add nothing.
  static Probe probe(const std::vector<std::string_view>& foldedPieces);

  std::uint64_t rowCount() const noexcept { return rows_; }
  std::uint64_t blockCount() const noexcept { return (rows_ + kBlockRows - 1) / kBlockRows; }
  std::size_t memoryBytes() const noexcept {
    return (bits_.capacity() + otherValues_.capacity()) * sizeof(std::uint64_t) +
           bitmapOf_.capacity() * sizeof(std::uint32_t) +
           numbers_.capacity() * sizeof(std::uint16_t);
  }

  // Whether the block may hold a text with the probe's trigrams or, when `othersMayShow`, holds
  // a value that is not a text.
  bool blockMayHold(std::uint64_t block, const Probe& probe, bool othersMayShow) const noexcept;

  // Calls f(firstRow, lastRow) for each run of candidate blocks, ascending; lastRow is within
  // rowCount(). An empty probe gives every row.
  template <class F>
  void forEachCandidateRun(const Probe& p, bool othersMayShow, F&& f) const {
    std::uint64_t block = 0;
    const std::uint64_t blocks = blockCount();
    while (block < blocks) {
      if (!blockMayHold(block, p, othersMayShow)) {
        ++block;
        continue;
      }
      const std::uint64_t first = block;
      while (block < blocks && blockMayHold(block, p, othersMayShow)) ++block;
      const std::uint64_t end = block * kBlockRows < rows_ ? block * kBlockRows : rows_;
      f(first * kBlockRows, end - 1);
    }
  }

 private:
  static constexpr std::size_t kWords = kBlockBits / 64;

  static constexpr std::uint32_t kNoBitmap = 0xFFFFFFFFu;
  // Set in bitmapOf_ for a block kept as bit numbers; the rest is where they start in numbers_.
  static constexpr std::uint32_t kNumbered = 0x80000000u;
  // Up to this many bits a block's numbers take fewer bytes than its bitmap.
  static constexpr std::size_t kMaxNumbered = 255;
  using Bitmap = std::array<std::uint64_t, kWords>;

  // Blocks hashed by one task of a column's build side by side.
  static constexpr std::uint64_t kBlocksPerPiece = 2048;
  // Where a block's bitmap or bit numbers go; their starts count from these vectors' fronts.
  struct Kept {
    std::vector<std::uint64_t>& bits;
    std::vector<std::uint16_t>& numbers;
  };

  void allocate();
  void shrink();
  // Keeps a block's bitmap when it has a bit set.
  void keep(std::uint64_t block, const Bitmap& words, Kept& kept);
  static void addText(Bitmap& words, std::string_view folded);
  static void addAnyText(Bitmap& words, std::string_view text, std::string& folded);
  void markOther(std::uint64_t block) noexcept {
    otherValues_[block >> 6] |= std::uint64_t{1} << (block & 63U);
  }

  std::uint64_t rows_ = 0;
  std::vector<std::uint64_t> bits_;  // kWords per block that holds a trigram
  // Per block: which of bits_'s bitmaps is its own, kNumbered with where its count starts in
  // numbers_, or kNoBitmap.
  std::vector<std::uint32_t> bitmapOf_;
  std::vector<std::uint16_t> numbers_;  // per numbered block: its count, then its bits ascending
  std::vector<std::uint64_t> otherValues_;  // a bit per block holding a value that is not a text
};

}  // namespace tablarium
