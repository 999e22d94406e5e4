#include "spreadsheet/services/indexing/text_keys/substring_filter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/task_pool.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/build_stop.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"

namespace tablarium {
namespace {

static_assert((SubstringFilter::kBlockBits & (SubstringFilter::kBlockBits - 1)) == 0);
constexpr unsigned kBitShift = 32 - 12;  // log2 of kBlockBits is 12
static_assert(SubstringFilter::kBlockBits == std::size_t{1} << (32 - kBitShift));

// Multiplicative hash of a trigram to a bit of a block's bitmap.
inline std::uint32_t bitOf(unsigned char a, unsigned char b, unsigned char c) noexcept {
  const std::uint32_t key = static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
                            static_cast<std::uint32_t>(c) << 16;
  return (key * 0x9E3779B1U) >> kBitShift;
}

inline bool allAscii(std::string_view text) noexcept {
  unsigned char high = 0;
  for (const char ch : text) high |= static_cast<unsigned char>(ch);
  return (high & 0x80U) == 0;
}

inline unsigned char asciiLower(char ch) noexcept {
  const auto c = static_cast<unsigned char>(ch);
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The distinct texts a block has hashed already. Each task keeps its own, so no task writes
// where another reads, and it stays in the first-level cache whatever the column's number of
// distinct texts (one mark per distinct text, shared by the tasks, was rewritten across cores at
// nearly every row of a column of few texts).
class SeenInBlock {
 public:
  // True the first time `id` is offered within `block`.
  bool firstIn(std::uint64_t block, std::size_t id) noexcept {
    std::size_t at = (static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits);
    for (;; at = (at + 1) & (kSlots - 1)) {
      Slot& slot = slots_[at];
      if (slot.block != block) {
        slot = Slot{block, id};
        return true;
      }
      if (slot.id == id) return false;
    }
  }

 private:
  // Twice a block's rows: a block's table is never more than half full.
  static constexpr unsigned kSlotBits = 9;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  static_assert(kSlots >= 2 * SubstringFilter::kBlockRows);
  struct Slot {
    std::uint64_t block = ~0ULL;
    std::size_t id = 0;
  };
  std::array<Slot, kSlots> slots_{};
};

}  // namespace

void SubstringFilter::allocate() {
  bitmapOf_.assign(blockCount(), kNoBitmap);
  otherValues_.assign((blockCount() + 63) / 64, 0);
}

void SubstringFilter::keep(std::uint64_t block, const Bitmap& words, Kept& kept) {
  std::size_t set = 0;
  for (const std::uint64_t w : words) set += static_cast<std::size_t>(std::popcount(w));
  if (set == 0) return;
  if (set <= kMaxNumbered && kept.numbers.size() + set + 1 < kNumbered) {
    bitmapOf_[block] = kNumbered | static_cast<std::uint32_t>(kept.numbers.size());
    kept.numbers.push_back(static_cast<std::uint16_t>(set));
    for (std::size_t w = 0; w < kWords; ++w) {
      for (std::uint64_t b = words[w]; b != 0; b &= b - 1) {
        kept.numbers.push_back(
            static_cast<std::uint16_t>(w * 64 + static_cast<unsigned>(std::countr_zero(b))));
      }
    }
    return;
  }
  bitmapOf_[block] = static_cast<std::uint32_t>(kept.bits.size() / kWords);
  kept.bits.insert(kept.bits.end(), words.begin(), words.end());
}

void SubstringFilter::shrink() {
  bits_.shrink_to_fit();
  numbers_.shrink_to_fit();
}

SubstringFilter::SubstringFilter(const std::vector<CellValue>& values) : rows_(values.size()) {
  allocate();
  std::string folded;
  Bitmap words;
  for (std::uint64_t block = 0; block < blockCount(); ++block) {
    words.fill(0);
    const std::uint64_t end = std::min(rows_, (block + 1) * kBlockRows);
    for (std::uint64_t row = block * kBlockRows; row < end; ++row) {
      const CellValue& value = values[row];
      if (value.isEmpty()) continue;
      if (value.isText()) {
        addAnyText(words, value.textView(), folded);
      } else {
        markOther(block);
      }
    }
    Kept kept{bits_, numbers_};
    keep(block, words, kept);
  }
  shrink();
}

SubstringFilter::SubstringFilter(const CompactColumn& column) : rows_(column.size()) {
  allocate();
  const ColumnTexts* texts = column.texts().get();
  // In the distinct form a text repeated within a block is hashed at its first row only: the
  // block's bits are the same.
  const bool distinctForm = texts != nullptr && texts->distinctCount() > 0;
  const auto addBlocks = [&](std::uint64_t from, std::uint64_t to, Kept& kept) {
    std::string folded;
    Bitmap words;
    SeenInBlock seen;
    for (std::uint64_t block = from; block < to; ++block) {
      if (block % 64 == 0) BuildStop::check();
      words.fill(0);
      const std::uint64_t end = std::min(rows_, (block + 1) * kBlockRows);
      for (std::uint64_t row = block * kBlockRows; row < end; ++row) {
        if (distinctForm && row < texts->size()) {
          const std::size_t k = texts->distinctId(static_cast<std::size_t>(row));
          if (seen.firstIn(block, k)) addAnyText(words, texts->distinctText(k), folded);
          continue;
        }
        addAnyText(words, column.textAt(row), folded);
      }
      keep(block, words, kept);
    }
  };
  // A big column's blocks are hashed in pieces side by side: on a column of millions of texts
  // this is the longest part of its build. The pieces' bitmaps are then laid end to end in block
  // order, as one pass would have laid them.
  const std::uint64_t blocks = blockCount();
  const std::size_t pieces =
      static_cast<std::size_t>((blocks + kBlocksPerPiece - 1) / kBlocksPerPiece);
  if (pieces <= 1) {
    Kept kept{bits_, numbers_};
    addBlocks(0, blocks, kept);
  } else {
    std::vector<std::vector<std::uint64_t>> bits(pieces);
    std::vector<std::vector<std::uint16_t>> numbers(pieces);
    std::atomic<std::size_t> next{0};
    const std::function<bool()>* stop = BuildStop::current();
    const auto work = [&, stop] {
      const BuildStop::Scope scope(stop);
      for (std::size_t k = next++; k < pieces; k = next++) {
        Kept kept{bits[k], numbers[k]};
        addBlocks(k * kBlocksPerPiece, std::min(blocks, (k + 1) * kBlocksPerPiece), kept);
      }
    };
    // The waits run no other pool work: the caller may hold the index manager's lock.
    std::vector<platform::TaskHandle<void>> helpers;
    std::exception_ptr error;
    try {
      const std::size_t helping = std::min(pieces - 1, platform::TaskPool::shared().threadCount());
      for (std::size_t h = 0; h < helping; ++h)
        helpers.push_back(platform::TaskPool::shared().submit(work));
      work();
    } catch (...) {
      error = std::current_exception();
      next = pieces;
    }
    for (const auto& h : helpers) {
      try {
        h.waitAlone();
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    std::size_t bitCount = 0;
    std::size_t numberCount = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
      bitCount += bits[k].size();
      numberCount += numbers[k].size();
    }
    if (numberCount >= kNumbered) {
      // Beyond what a block's start can say: one pass decides block by block, as it always did.
      bitmapOf_.assign(blocks, kNoBitmap);
      Kept kept{bits_, numbers_};
      addBlocks(0, blocks, kept);
    } else {
      bits_.reserve(bitCount);
      numbers_.reserve(numberCount);
      for (std::size_t k = 0; k < pieces; ++k) {
        const auto bitmapBase = static_cast<std::uint32_t>(bits_.size() / kWords);
        const auto numberBase = static_cast<std::uint32_t>(numbers_.size());
        const std::uint64_t last = std::min(blocks, (k + 1) * kBlocksPerPiece);
        for (std::uint64_t block = k * kBlocksPerPiece; block < last; ++block) {
          std::uint32_t& at = bitmapOf_[block];
          if (at == kNoBitmap) continue;
          at = (at & kNumbered) != 0 ? at + numberBase : at + bitmapBase;
        }
        bits_.insert(bits_.end(), bits[k].begin(), bits[k].end());
        numbers_.insert(numbers_.end(), numbers[k].begin(), numbers[k].end());
        std::vector<std::uint64_t>().swap(bits[k]);
        std::vector<std::uint16_t>().swap(numbers[k]);
      }
    }
  }
  for (std::size_t i = 0; i < column.types().size(); ++i) {
    markOther(column.positionAt(i) / kBlockRows);
  }
  shrink();
}

void SubstringFilter::addAnyText(Bitmap& words, std::string_view text, std::string& folded) {
  if (text.size() < 3) return;
  if (allAscii(text)) {
    // ASCII folds byte for byte: hash in place.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
      const std::uint32_t bit =
          bitOf(asciiLower(text[i]), asciiLower(text[i + 1]), asciiLower(text[i + 2]));
      words[bit >> 6] |= std::uint64_t{1} << (bit & 63U);
    }
  } else {
    foldCaseInto(text, folded);
    addText(words, folded);
  }
}

void SubstringFilter::addText(Bitmap& words, std::string_view folded) {
  for (std::size_t i = 0; i + 2 < folded.size(); ++i) {
    const std::uint32_t bit =
        bitOf(static_cast<unsigned char>(folded[i]), static_cast<unsigned char>(folded[i + 1]),
              static_cast<unsigned char>(folded[i + 2]));
    words[bit >> 6] |= std::uint64_t{1} << (bit & 63U);
  }
}

SubstringFilter::Probe SubstringFilter::probe(const std::vector<std::string_view>& foldedPieces) {
  Probe p;
  for (const std::string_view piece : foldedPieces) {
    for (std::size_t i = 0; i + 2 < piece.size(); ++i) {
      const std::uint32_t bit =
          bitOf(static_cast<unsigned char>(piece[i]), static_cast<unsigned char>(piece[i + 1]),
                static_cast<unsigned char>(piece[i + 2]));
      const std::uint32_t word = bit >> 6;
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63U);
      const auto it = std::find_if(p.words_.begin(), p.words_.end(),
                                   [word](const auto& w) { return w.first == word; });
      if (it != p.words_.end()) {
        it->second |= mask;
      } else {
        p.words_.emplace_back(word, mask);
      }
    }
  }
  return p;
}

bool SubstringFilter::blockMayHold(std::uint64_t block, const Probe& p,
                                   bool othersMayShow) const noexcept {
  if (othersMayShow && (otherValues_[block >> 6] >> (block & 63U) & 1U) != 0) return true;
  if (p.words_.empty()) return true;
  // A block without a bitmap has no bit set.
  if (bitmapOf_[block] == kNoBitmap) return false;
  const std::uint32_t at = bitmapOf_[block];
  if ((at & kNumbered) != 0) {
    const std::uint16_t* first = numbers_.data() + (at & ~kNumbered);
    const std::uint16_t* last = first + 1 + *first;
    ++first;
    for (const auto& [word, mask] : p.words_) {
      for (std::uint64_t b = mask; b != 0; b &= b - 1) {
        const auto bit =
            static_cast<std::uint16_t>(word * 64 + static_cast<unsigned>(std::countr_zero(b)));
        if (!std::binary_search(first, last, bit)) return false;
      }
    }
    return true;
  }
  const std::uint64_t* words = bits_.data() + std::size_t{at} * kWords;
  for (const auto& [word, mask] : p.words_) {
    if ((words[word] & mask) != mask) return false;
  }
  return true;
}

}  // namespace tablarium
