#pragma once
// A set of rows as bits in 4096-row blocks, created on first use: half a million hidden rows of a
// million cost about 70 KB instead of a node per row.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tablarium {

class RowBitmap {
 public:
  bool contains(std::uint64_t row) const {
    const auto it = blocks_.find(row >> kShift);
    return it != blocks_.end() && ((it->second[wordOf(row)] >> (row & 63U)) & 1U) != 0;
  }
  void insert(std::uint64_t row) {
    std::uint64_t& word = blocks_[row >> kShift][wordOf(row)];
    const std::uint64_t bit = std::uint64_t{1} << (row & 63U);
    if ((word & bit) == 0) ++count_;
    word |= bit;
  }
  // Sets row first + i for each set bit i < count of `bits`, 64 rows a word, ascending: one
  // block look-up per block rather than per row.
  void insertBits(std::uint64_t first, const std::vector<std::uint64_t>& bits,
                  std::uint64_t count) {
    std::uint64_t current = ~std::uint64_t{0};
    Block* block = nullptr;
    for (std::size_t w = 0; w < bits.size(); ++w) {
      for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
        const std::uint64_t i = w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
        if (i >= count) return;
        const std::uint64_t row = first + i;
        if (block == nullptr || (row >> kShift) != current) {
          current = row >> kShift;
          block = &blocks_[current];
        }
        std::uint64_t& target = (*block)[wordOf(row)];
        const std::uint64_t bit = std::uint64_t{1} << (row & 63U);
        if ((target & bit) == 0) ++count_;
        target |= bit;
      }
    }
  }
  void erase(std::uint64_t row) {
    const auto it = blocks_.find(row >> kShift);
    if (it == blocks_.end()) return;
    std::uint64_t& word = it->second[wordOf(row)];
    const std::uint64_t bit = std::uint64_t{1} << (row & 63U);
    if ((word & bit) != 0) --count_;
    word &= ~bit;
  }
  void clear() {
    blocks_.clear();
    count_ = 0;
  }
  // Follows rows deleted or inserted at `at`: the `removed` rows from `at` on are dropped, then
  // every row from `at` on moves down by `inserted`; the inserted rows are not set. Works a word
  // of 64 rows at a time: a shift of five million marks costs milliseconds, not a row each.
  void shift(std::uint64_t at, std::uint64_t inserted, std::uint64_t removed) {
    if (inserted == removed) return;
    // Lift every mark from `at` on, as (first row of its word, bits), before any is put back.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> lifted;
    for (auto it = blocks_.lower_bound(at >> kShift); it != blocks_.end(); ++it) {
      for (std::size_t w = 0; w < kWords; ++w) {
        std::uint64_t& word = it->second[w];
        const std::uint64_t base = (it->first << kShift) + w * 64;
        std::uint64_t bits = base < at ? word & ~span(0, at - base) : word;
        if (bits == 0) continue;
        word &= ~bits;
        count_ -= static_cast<std::uint64_t>(std::popcount(bits));
        // Rows in [at, at + removed) go.
        if (removed != 0 && base < at + removed) {
          const std::uint64_t low = base < at ? at - base : 0;
          const std::uint64_t high = std::min<std::uint64_t>(at + removed - base, 64);
          bits &= ~span(low, high);
        }
        if (bits != 0) lifted.emplace_back(base, bits);
      }
    }
    for (auto [base, bits] : lifted) {
      // A kept row lies at or past at + removed, so it never moves below `at`.
      if (base + inserted < removed) {
        bits >>= removed - inserted - base;
        base = 0;
      } else {
        base = base + inserted - removed;
      }
      const std::uint64_t offset = base & 63U;
      orWord(base - offset, bits << offset);
      if (offset != 0) orWord(base - offset + 64, bits >> (64 - offset));
    }
  }
  std::uint64_t size() const noexcept { return count_; }
  // Rows in [first, last] that are set.
  std::uint64_t countIn(std::uint64_t first, std::uint64_t last) const {
    std::uint64_t n = 0;
    forEach([&](std::uint64_t row) {
      if (row >= first && row <= last) ++n;
    });
    return n;
  }
  template <class F>
  void forEach(F&& visit) const {
    for (const auto& [block, words] : blocks_) {
      for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
          visit((block << kShift) + w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits)));
        }
      }
    }
  }
  std::vector<std::uint64_t> toVector() const {
    std::vector<std::uint64_t> rows;
    rows.reserve(count_);
    forEach([&](std::uint64_t row) { rows.push_back(row); });
    return rows;
  }
  std::uint64_t memoryBytes() const noexcept {
    return sizeof(*this) + blocks_.size() * (sizeof(Block) + 48);  // 48: map node overhead
  }

 private:
  static constexpr unsigned kShift = 12;
  static constexpr std::size_t kWords = (std::size_t{1} << kShift) / 64;
  using Block = std::array<std::uint64_t, kWords>;
  static std::size_t wordOf(std::uint64_t row) { return (row >> 6) & (kWords - 1); }
  // Bits [low, high) of a word, 0 <= low <= high <= 64.
  static std::uint64_t span(std::uint64_t low, std::uint64_t high) {
    const std::uint64_t below = high >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1;
    return below & ~((std::uint64_t{1} << low) - 1);
  }
  // Sets the bits of the word that starts at row (a multiple of 64).
  void orWord(std::uint64_t row, std::uint64_t bits) {
    if (bits == 0) return;
    std::uint64_t& word = blocks_[row >> kShift][wordOf(row)];
    count_ += static_cast<std::uint64_t>(std::popcount(bits & ~word));
    word |= bits;
  }

  std::map<std::uint64_t, Block> blocks_;
  std::uint64_t count_ = 0;
};

}  // namespace tablarium
