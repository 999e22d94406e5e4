#pragma once
// MTreeIndex: a small hash index over one chunk (normally 64 consecutive rows) of a text column.
// Texts and queries are folded (text_fold.h) before they are hashed or compared, so matching is
// case-insensitive. The index keeps only the 32-bit FNV-1a hash of each position (none over
// texts in the distinct form, which know each distinct text's hash and which texts fold to
// something) and, over other texts, a bit for the positions it holds; lookups fold the cell's
// text again and compare it, so two texts with
// one hash are still told apart. A chunk is scanned whole: 64 hashes are read faster than a
// search tree over them is walked, and they cost a third of its memory. The leaves and hash
// ranges such a tree would have are derived on request.
//
// Ownership: the index shares ownership of the column's texts, so it stays valid however long
// it outlives the caller's values. A value record: copy freely; not safe to build while another
// thread reads it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index_types.h"

namespace tablarium {

// The texts of one column laid end to end, shared by every chunk of its list: the bytes plus
// 4 bytes a row, where a copy of the column's values costs 32 bytes a row and pins every text
// block. Cells that hold no text have the empty text. Immutable once made; safe to read from
// any thread.
class ColumnTexts {
 public:
  explicit ColumnTexts(const ColumnValues& values) : ColumnTexts(values, 0, values.size()) {}
  // Values [first, first + count) only, clamped to the column.
  ColumnTexts(const ColumnValues& values, std::size_t first, std::size_t count);
  // Texts already laid out: `ends` (or `wideEnds`, when the bytes pass 4 GiB) holds the end
  // offset of each text, ascending.
  ColumnTexts(std::string bytes, std::vector<std::uint32_t> ends,
              std::vector<std::uint64_t> wideEnds);

  // `texts` itself, or, when that keeps markedly fewer bytes, a copy holding each distinct text
  // once with a text number per row, in as few bytes as the count of texts needs: columns repeat
  // their values (cities, categories, states), and an index that keeps the texts for long
  // should not keep every repeat.
  static std::shared_ptr<const ColumnTexts> distinctOf(std::shared_ptr<const ColumnTexts> texts);

  // Gathers a column's texts row by row straight into the distinct form, so that a column that
  // repeats its texts is never laid out whole first. pays() applies distinctOf's rule to the
  // rows so far; where it fails, the rows go over to the plain form through forEachText.
  class DistinctBuilder {
   public:
    // Room for the rows' text numbers, kept as the distinct form keeps them, in as few bytes as
    // the texts so far need; pages never used cost nothing.
    explicit DistinctBuilder(std::size_t expectedRows);
    // The next row's text; false, with nothing taken, when the distinct form cannot number or
    // address it.
    [[nodiscard]] bool add(std::string_view text) { return add(text, hashOf(text)); }
    // The same, `hash` being hashOf(text).
    [[nodiscard]] bool add(std::string_view text, std::uint32_t hash);
    static std::uint32_t hashOf(std::string_view text) noexcept {
      return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    }
    // Each text's hashOf, the memory asked early for what adding them reads: the lookups of a
    // column of many distinct texts otherwise wait on the memory one after the other.
    void prefetch(const std::string_view* texts, std::size_t count,
                  std::uint32_t* hashes) const noexcept;
    std::size_t rows() const noexcept { return rows_; }
    bool pays() const noexcept;
    // Each row's text so far, in row order.
    template <class Fn>
    void forEachText(Fn&& fn) const {
      for (std::size_t i = 0; i < rows_; ++i) {
        fn(text(static_cast<std::uint32_t>(readId(ids_.data() + i * width_, width_))));
      }
    }
    // The distinct form of the rows; only once pays(). The builder is spent after.
    std::shared_ptr<const ColumnTexts> finish();

   private:
    struct Slot {
      std::uint32_t id = UINT32_MAX;
      std::uint32_t hash = 0;
    };
    std::string_view text(std::uint32_t id) const noexcept {
      const std::uint32_t begin = id == 0 ? 0 : ends_[id - 1];
      return std::string_view(bytes_).substr(begin, ends_[id] - begin);
    }
    void growSlots();
    // The numbers take one byte more each, as the next distinct text needs.
    void widen();
    void push(std::uint32_t id) {
      if (width_ < 4 && id >> (8 * width_) != 0) widen();
      ++rows_;
      if (width_ == 1) return ids_.push_back(static_cast<std::uint8_t>(id));
      std::uint8_t bytes[4];
      writeId(bytes, id, width_);
      ids_.insert(ids_.end(), bytes, bytes + width_);
    }

    std::vector<Slot> slots_;
    std::size_t expectedRows_ = 0;
    std::size_t rows_ = 0;
    std::uint8_t width_ = 1;
    std::vector<std::uint8_t> ids_;
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    std::uint64_t plainBytes_ = 0;
    std::uint32_t emptyId_ = UINT32_MAX;
  };

  std::size_t size() const noexcept {
    if (idWidth_ != 0) return ids_.size() / idWidth_;
    return wideEnds_.empty() ? ends_.size() : wideEnds_.size();
  }
  std::string_view at(std::size_t i) const noexcept;
  // In the distinct form: how many distinct texts there are (0 otherwise), each of them, and the
  // number of row i's text, so that a build can work once per distinct text.
  std::size_t distinctCount() const noexcept { return idWidth_ != 0 ? ends_.size() : 0; }
  std::string_view distinctText(std::size_t k) const noexcept { return text(k); }
  std::size_t distinctId(std::size_t i) const noexcept { return idAt(i); }
  // The distinct form also knows each distinct text's chunk hash (MTreeIndex::hashText of the
  // folded text), folded once for the column rather than once a row: a chunk over it keeps no
  // hash a row.
  bool hasFoldedHashes() const noexcept { return !foldedHashes_.empty(); }
  // Row i's text folds to something (only with folded hashes).
  bool foldsToText(std::size_t i) const noexcept {
    const std::size_t k = idAt(i);
    return (foldsToText_[k / 64] >> (k % 64) & 1U) != 0;
  }
  // Its hash (only with folded hashes, for a row that folds to something).
  std::uint32_t foldedHash(std::size_t i) const noexcept { return foldedHashes_[idAt(i)]; }
  std::size_t memoryBytes() const noexcept {
    return bytes_.capacity() + ends_.capacity() * sizeof(std::uint32_t) + ids_.capacity() +
           (wideEnds_.capacity() + foldsToText_.capacity()) * sizeof(std::uint64_t) +
           foldedHashes_.capacity() * sizeof(std::uint32_t);
  }

 private:
  ColumnTexts() = default;
  // distinctOf's rule: the distinct form keeps markedly fewer bytes.
  static bool distinctPays(std::uint64_t plainBytes, std::uint64_t distinctBytes,
                           std::uint64_t rows, std::uint64_t distinct) noexcept;
  // The distinct form of distinct texts laid out in `bytes` and `ends` and the rows' numbers
  // `ids`, `width` bytes each as idAt reads them.
  static std::shared_ptr<ColumnTexts> packDistinct(std::string bytes,
                                                   std::vector<std::uint32_t> ends,
                                                   std::vector<std::uint8_t> ids,
                                                   std::uint8_t width);
  static std::size_t readId(const std::uint8_t* p, std::uint8_t width) noexcept;
  static void writeId(std::uint8_t* p, std::uint32_t id, std::uint8_t width) noexcept;
  std::string_view text(std::size_t k) const noexcept;
  std::size_t idAt(std::size_t i) const noexcept;

  std::string bytes_;
  // End offset of each text; the wide form only for columns of 4 GiB of text or more.
  std::vector<std::uint32_t> ends_;
  std::vector<std::uint64_t> wideEnds_;
  // When idWidth_ is set, row i holds the text numbered by the idWidth_ bytes at
  // ids_[i * idWidth_] (never with the wide form).
  std::vector<std::uint8_t> ids_;
  std::uint8_t idWidth_ = 0;
  // With ids_: per distinct text, its folded text's hash (0 where it folds to nothing), and a bit
  // for each that folds to something.
  std::vector<std::uint32_t> foldedHashes_;
  std::vector<std::uint64_t> foldsToText_;
};

struct MTreeSlot {
  std::uint32_t position = 0;  // in the chunk
  std::uint32_t hash = 0;
};

struct MTreeLeafNode {
  static constexpr std::size_t kCapacity = 64;
  std::vector<MTreeSlot> slots;  // sorted by hash, at most kCapacity
};

struct LeafHashRange {
  std::uint32_t minHash = 0;
  std::uint32_t maxHash = 0;
  std::uint32_t leafId = 0;
};

class MTreeIndex {
 public:
  // 32-bit FNV-1a over the bytes.
  static std::uint32_t hashText(std::string_view bytes) noexcept;

  // Indexes values [first, first + count) of `column` (clamped to its size); a lookup answers
  // startRow + position. Empty cells, non-text cells and texts that fold to nothing are skipped.
  void build(std::shared_ptr<const ColumnTexts> texts, std::size_t first, std::size_t count,
             std::uint64_t startRow);
  // The same over values: only the chunk's own texts are copied (a list shares one copy of the
  // column instead).
  void build(const std::shared_ptr<const ColumnValues>& column, std::size_t first,
             std::size_t count, std::uint64_t startRow);

  // Rows whose folded text equals the folded query, ascending.
  IndexRows searchExact(std::string_view query) const;
  // Rows whose folded text starts with the folded prefix, ascending; nothing for "".
  IndexRows searchPrefix(std::string_view prefix) const;

  std::uint32_t entryCount() const noexcept { return entryCount_; }
  std::uint64_t startRow() const noexcept { return startRow_; }
  std::size_t valueCount() const noexcept { return count_; }
  const std::shared_ptr<const ColumnTexts>& texts() const noexcept { return texts_; }
  // The entries by hash, then position, in leaves of at most kCapacity.
  std::vector<MTreeLeafNode> leaves() const;
  // One per leaf, sorted by minHash.
  std::vector<LeafHashRange> hashRanges() const;
  // Bytes the index holds itself (not the shared texts).
  std::size_t memoryBytes() const noexcept {
    return sizeof(*this) + words_.capacity() * sizeof(std::uint32_t);
  }

 private:
  std::string_view textAt(std::uint32_t position) const noexcept;
  std::size_t hashBase() const noexcept { return (count_ + 31) / 32; }
  bool holds(std::size_t position) const noexcept {
    if (hashesInTexts_) return texts_->foldsToText(first_ + position);
    return (words_[position / 32] >> (position % 32) & 1U) != 0;
  }
  std::uint32_t hashAt(std::size_t position) const noexcept {
    return hashesInTexts_ ? texts_->foldedHash(first_ + position) : words_[hashBase() + position];
  }

  // Positions and counts are 32-bit, as rows are: a chunk of a long list takes 64 bytes.
  std::shared_ptr<const ColumnTexts> texts_;
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t startRow_ = 0;
  std::uint32_t entryCount_ = 0;
  // The hashes, and which positions hold an entry, come from texts_ rather than words_.
  bool hashesInTexts_ = false;
  // Unless hashesInTexts_: a bit per position holding an entry, then the hash of each position
  // (0 where none).
  std::vector<std::uint32_t> words_;
};

}  // namespace tablarium
