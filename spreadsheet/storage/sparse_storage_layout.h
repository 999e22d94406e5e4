#pragma once
// Internal layout of SparseStorage, shared by its source files. Not for other users.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/storage/raw_text_form.h"
#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/text_arena.h"

namespace tablarium {

// The largest row or column index a slot key holds.
inline constexpr std::uint32_t kMaxIdx = static_cast<std::uint32_t>(kMaxIndex);

// Slot tags: the low seven bits say how the payload holds the value, the high bit that the cell
// has ids in the id map.
namespace slot {
inline constexpr std::uint8_t kIdsBit = 0x80;
inline constexpr std::uint8_t kKindMask = 0x7f;
enum Kind : std::uint8_t {
  kEmpty = 1,
  kNumber = 2,     // precision Auto
  kNumberInt = 3,  // precision Integer
  kBool = 4,       // byte 0: value | raw length << 1, bytes 1-7: raw text
  kDate = 5,       // year 32 | month 16 | day 16
  kTime = 6,       // hour 16 | minute 16 | second 16
  kDateTime = 7,   // year 16 | month, day, hour, minute, second 8 each
  kError = 8,
  kArenaText = 9,  // payload: arena reference
  kArenaJson = 10,
  kSide = 11,       // payload: index into the side table of whole values
  kNumberRaw = 12,  // precision Auto with a source text: payload an arena reference to that text,
                    // which reads back as exactly the number
  kDateTimeSpace = 13,  // as kDateTime, with the source text of RawTextForm::DateTimeSpace
  kInlineText = 16,     // + length 0-8, bytes in the payload
  kInlineJson = 32,     // + length 0-8
  kNumberFixed =
      64,  // + k 0-31: precision Auto, source text the number printed with k fraction digits
};
inline constexpr unsigned kInlineMax = 8;
// In the kinds of prepared cells: the store marks the text JSON, the value did not.
inline constexpr std::uint8_t kMarkedJson = 0x80;
inline bool isArena(std::uint8_t kind) noexcept {
  return kind == kArenaText || kind == kArenaJson || kind == kNumberRaw;
}
inline bool isNumberFixed(std::uint8_t kind) noexcept {
  return kind >= kNumberFixed && kind <= kNumberFixed + kMaxRawFixedDigits;
}
// A text that, trimmed of white space, is at least two characters wrapped in {} or []: the store
// keeps such texts apart from JSON values it reads back as JSON.
bool looksLikeJson(std::string_view s);

}  // namespace slot

struct SparseStorage::Block {
  static constexpr unsigned kShift = 8;
  static constexpr unsigned kSize = 1u << kShift;
  static constexpr unsigned kWords = kSize / 64;

  std::uint64_t bits[kWords] = {};
  std::uint32_t count = 0;
  std::uint8_t tags[kSize];
  std::uint64_t payload[kSize];

  // From large-page slabs: a block is 2.3 KB and a 1 GB table makes half a million of them.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block) noexcept;
  // Room for as many blocks as `pieces` holds, taken from the slabs at once; each piece becomes a
  // block through Column::appendBlock or goes back through operator delete.
  static void takeRoom(std::span<void*> pieces);

  bool has(unsigned i) const noexcept { return (bits[i >> 6] >> (i & 63)) & 1u; }
  void set(unsigned i) noexcept {
    bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    ++count;
  }
  void reset(unsigned i) noexcept {
    bits[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
    --count;
  }
  // Highest present index below `limit` (limit <= kSize), or -1.
  int prevBefore(unsigned limit) const noexcept {
    for (int w = static_cast<int>((limit + 63) / 64) - 1; w >= 0; --w) {
      std::uint64_t m = bits[w];
      const unsigned base = static_cast<unsigned>(w) * 64;
      if (limit < base + 64) m &= (std::uint64_t{1} << (limit - base)) - 1;
      if (m) return static_cast<int>(base + 63 - static_cast<unsigned>(std::countl_zero(m)));
    }
    return -1;
  }
  // Lowest present index at or above `from`, or -1.
  int nextFrom(unsigned from) const noexcept {
    for (unsigned w = from / 64; w < kWords; ++w) {
      std::uint64_t m = bits[w];
      if (w == from / 64) m &= ~std::uint64_t{0} << (from & 63);
      if (m) return static_cast<int>(w * 64 + static_cast<unsigned>(std::countr_zero(m)));
    }
    return -1;
  }
  int highest() const noexcept { return prevBefore(kSize); }
};

struct SparseStorage::Column {
  using Entry = std::pair<std::uint32_t, std::unique_ptr<Block>>;

  std::uint32_t number = 0;
  std::vector<Entry> blocks;  // ascending by block index; none is empty
  TextArena texts;
  std::uint64_t count = 0;
  std::uint32_t maxRow = 0;  // meaningful while count > 0
  // Lifts holding slots that name this column's texts: no compaction while any does.
  std::uint32_t lifts = 0;

  // Position of the first block whose index is >= bi.
  std::size_t lowerBound(std::uint32_t bi) const noexcept {
    if (bi < blocks.size() && blocks[bi].first == bi) return bi;  // dense from row 0
    return static_cast<std::size_t>(
        std::lower_bound(blocks.begin(), blocks.end(), bi,
                         [](const Entry& e, std::uint32_t b) { return e.first < b; }) -
        blocks.begin());
  }
  Block* findBlock(std::uint32_t bi) const noexcept {
    if (blocks.empty()) return nullptr;
    if (blocks.back().first == bi) return blocks.back().second.get();  // appending
    const std::size_t i = lowerBound(bi);
    return i < blocks.size() && blocks[i].first == bi ? blocks[i].second.get() : nullptr;
  }
  // A block made (slots unset) in `room` from Block::takeRoom, as the column's new last one at
  // bi, beyond every block it holds. The room is the block's from the call on, handed back if
  // it throws.
  Block& appendBlock(std::uint32_t bi, void* room) {
    std::unique_ptr<Block> nb(::new (room) Block);
    Block& made = *nb;
    blocks.emplace_back(bi, std::move(nb));
    return made;
  }
  // The block of index bi, made (slots unset) when the column has none yet.
  Block& findOrAddBlock(std::uint32_t bi) {
    if (Block* b = findBlock(bi)) return *b;
    auto nb = std::make_unique_for_overwrite<Block>();
    Block& made = *nb;
    if (blocks.empty() || blocks.back().first < bi) {
      blocks.emplace_back(bi, std::move(nb));
    } else {
      blocks.emplace(blocks.begin() + static_cast<std::ptrdiff_t>(lowerBound(bi)), bi,
                     std::move(nb));
    }
    return made;
  }
};

}  // namespace tablarium
