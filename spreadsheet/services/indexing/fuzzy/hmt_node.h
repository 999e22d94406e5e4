#pragma once
// The records a fuzzy (HMT) index is made of, and the node-level algorithms that build them.
// The tree is an M-tree of internal nodes and leaves over edit distance; small, tight leaves deep
// in it become BK-trees. Every distance stored here comes from a DistanceCache (cut off at 3), so
// radii and child distances lie in 0..4 where 4 is "four or more": a bound that cannot prune.
//
// Nodes are held by value in one array and named by position; a parent is appended before its
// children. Not thread-safe: the owning index guards the array.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/services/indexing/fuzzy/edit_distance_cache.h"
#include "spreadsheet/services/indexing/fuzzy/string_pool.h"

namespace tablarium::hmt {

// Throws HMTException: rows are kept in 32 bits, as every other index of the store keeps them.
[[noreturn]] void throwRowOutOfRange();

inline std::uint32_t narrowRow(std::uint64_t row) {
  if (row > UINT32_MAX) throwRowOutOfRange();
  return static_cast<std::uint32_t>(row);
}

// Eight bytes: a column holds one per text cell.
struct Entry {
  Entry() = default;
  Entry(std::uint32_t id, std::uint64_t row) : stringId(id), externalId(narrowRow(row)) {}

  std::uint32_t stringId = kNoId;
  std::uint32_t externalId = 0;  // the row
  bool operator==(const Entry&) const = default;
};

// A list-mode leaf's entries in their order. A leaf of a whole column holds one per text row,
// so they are kept compactly: each string identifier in 1 to 4 bytes by the largest one
// held, and the rows not at all while they run on one by one from the first (a column with no
// empty text). Entries are read back by value.
class LeafEntries {
 public:
  class Iterator {
   public:
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using reference = Entry;
    using pointer = void;
    Iterator() = default;
    Iterator(const LeafEntries* owner, std::size_t at) : owner_(owner), at_(at) {}
    Entry operator*() const { return (*owner_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const Iterator& o) const noexcept { return at_ == o.at_; }

   private:
    const LeafEntries* owner_ = nullptr;
    std::size_t at_ = 0;
  };

  LeafEntries() = default;
  explicit LeafEntries(const std::vector<Entry>& entries) { assign(entries); }
  LeafEntries(const LeafEntries&) = default;
  LeafEntries& operator=(const LeafEntries&) = default;
  // A moved-from list is empty.
  LeafEntries(LeafEntries&& o) noexcept { *this = std::move(o); }
  LeafEntries& operator=(LeafEntries&& o) noexcept {
    if (this == &o) return *this;
    ids_ = std::move(o.ids_);
    rows_ = std::move(o.rows_);
    size_ = o.size_;
    firstRow_ = o.firstRow_;
    width_ = o.width_;
    o.clear();
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Entry operator[](std::size_t i) const noexcept { return {stringIdAt(i), rowAt(i)}; }
  std::uint32_t stringIdAt(std::size_t i) const noexcept {
    const std::uint8_t* p = ids_.data() + i * width_;
    if (width_ == 1) return *p;
    if (width_ == 2) return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    if (width_ == 3) return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  std::uint32_t rowAt(std::size_t i) const noexcept {
    return rows_.empty() ? static_cast<std::uint32_t>(firstRow_ + i) : rows_[i];
  }
  Iterator begin() const noexcept { return {this, 0}; }
  Iterator end() const noexcept { return {this, size_}; }

  // Room for `count` more entries whose identifiers stay below `idLimit`.
  void reserve(std::size_t count, std::uint32_t idLimit);
  void push_back(const Entry& e);
  template <class It>
  void insert(Iterator at, It first, It last) {
    (void)at;  // appends only: the leaf's order is the order entries came in
    for (; first != last; ++first) push_back(*first);
  }
  void assign(const std::vector<Entry>& entries);
  std::vector<Entry> toVector() const;
  void clear() noexcept;
  void shrink_to_fit();
  std::uint64_t memoryBytes() const noexcept {
    return ids_.capacity() + rows_.capacity() * sizeof(std::uint32_t);
  }

 private:
  void widen(std::uint8_t width);

  std::vector<std::uint8_t> ids_;    // size_ * width_ bytes, little-endian
  std::vector<std::uint32_t> rows_;  // empty while the rows run on from firstRow_
  std::size_t size_ = 0;
  std::uint64_t firstRow_ = 0;
  std::uint8_t width_ = 1;
};

struct SearchResult {
  std::uint32_t stringId = kNoId;
  std::uint64_t externalId = 0;
  std::uint8_t distance = 0;

  // Nearest first, then by row.
  friend bool operator<(const SearchResult& a, const SearchResult& b) noexcept {
    return a.distance != b.distance ? a.distance < b.distance : a.externalId < b.externalId;
  }
  friend bool operator==(const SearchResult& a, const SearchResult& b) noexcept {
    return a.distance == b.distance && a.externalId == b.externalId;
  }
};

// A list-mode leaf's texts copied contiguously and grouped by code-point length, so a search
// reads only the groups within k of the query's length, front to back, without touching the
// pool. Entries naming one pool text share one copy of it (columns repeat their values), so a
// search measures each distinct text once. Each group keeps its texts in the order of their
// first entry, and each text's entries in entry order.
struct LeafTexts {
  struct Group {
    std::string bytes;
    std::vector<std::uint64_t> ends;     // end offset of each text in `bytes`
    std::vector<std::uint64_t> classes;  // letterClasses of each text
    // The entries of text i are entries[entryEnds[i - 1] .. entryEnds[i]) (0 for i = 0):
    // positions in the leaf's entry list.
    std::vector<std::uint32_t> entryEnds;
    std::vector<std::uint32_t> entries;
    // A packed group keeps each text's positions in `packed` instead, as differences from the
    // one before (the first from 0) in 7-bit groups; entryEnds are then ends in these bytes.
    bool isPacked = false;
    std::vector<std::uint8_t> packed;

    std::size_t textCount() const noexcept { return ends.size(); }
    // fn(position) for each entry of text i, in entry order.
    template <class Fn>
    void forEachEntry(std::size_t i, Fn&& fn) const {
      const std::uint32_t begin = i == 0 ? 0 : entryEnds[i - 1], end = entryEnds[i];
      if (!isPacked) {
        for (std::uint32_t j = begin; j < end; ++j) fn(entries[j]);
        return;
      }
      std::uint32_t position = 0;
      for (std::uint32_t j = begin; j < end;) {
        std::uint32_t delta = 0;
        for (unsigned shift = 0;; shift += 7) {
          const std::uint8_t b = packed[j++];
          delta |= std::uint32_t{b & 0x7Fu} << shift;
          if ((b & 0x80u) == 0) break;
        }
        position += delta;
        fn(position);
      }
    }
    // The first entry's position; text i has at least one.
    std::uint32_t firstEntry(std::size_t i) const {
      const std::uint32_t begin = i == 0 ? 0 : entryEnds[i - 1];
      if (!isPacked) return entries[begin];
      std::uint32_t position = 0;
      for (unsigned shift = 0, j = begin;; shift += 7) {
        const std::uint8_t b = packed[j++];
        position |= std::uint32_t{b & 0x7Fu} << shift;
        if ((b & 0x80u) == 0) return position;
      }
    }
  };
  std::map<std::uint32_t, Group> byLength;
  // Groups of a leaf this long are packed: a column's leaf holds one position per row, and most
  // differences fit in one or two bytes.
  static constexpr std::size_t kPackedEntries = 50'000;
  bool packed = false;

  // Appends a text of its own with one entry.
  void add(std::string_view text, std::uint32_t entryIndex);
  std::uint64_t memoryBytes() const noexcept;
};

enum NodeKind : std::uint8_t { kInternalNode = 0, kLeafNode = 1, kBKNode = 2 };
enum LeafMode : std::uint8_t { kListMode = 0, kBKMode = 1 };

struct Node {
  std::uint8_t kind = kLeafNode;
  std::uint32_t pivot = kNoId;  // routing object; a BK node's own text
  std::uint8_t radius = 0;      // covers every entry below (internal nodes and leaves)
  std::uint8_t parentDistance = 0;
  std::uint8_t leafMode = kListMode;

  std::vector<std::uint32_t> children;  // internal
  std::vector<std::uint8_t> childDistances;

  LeafEntries entries;  // list-mode leaf
  std::shared_ptr<LeafTexts> texts;
  std::uint32_t bkRoot = kNoId;  // BK-mode leaf

  std::uint32_t externalId = 0;  // BK node
  // Children at distance 0..3; slot 0 chains rows holding the same text.
  std::array<std::uint32_t, 4> slots{kNoId, kNoId, kNoId, kNoId};
  std::vector<std::pair<std::uint8_t, std::uint32_t>> farChildren;  // distance 4 and more

  std::uint8_t nodeRadius() const noexcept { return kind == kBKNode ? 0 : radius; }
};

using NodeArray = std::vector<Node>;

std::uint64_t nodeCapacityForLevel(std::uint32_t level) noexcept;

// The most central of at most 50 shuffled candidates (first wins a tie); kNoId for none.
std::uint32_t chooseRoutingObject(const StringPool& pool, const std::vector<std::uint32_t>& ids,
                                  DistanceCache& cache);

struct PivotPair {
  std::uint32_t first = kNoId;
  std::uint32_t second = kNoId;
  std::uint8_t distance = 0;
};
// The farthest pair among at most 20 shuffled candidates.
PivotPair chooseSplitPivots(const StringPool& pool, const std::vector<std::uint32_t>& ids,
                            DistanceCache& cache);

// Inserts into the BK-tree at `root` (kNoId: a new tree) and returns its root. A text equal to
// one already stored chains under that node's slot 0, so every row is kept.
std::uint32_t bkInsert(NodeArray& nodes, std::uint32_t root, std::uint32_t stringId,
                       std::uint64_t externalId, const StringPool& pool, DistanceCache& cache);
// The BK-tree of a list-mode leaf's entries, in list order; kNoId for an empty leaf.
std::uint32_t buildBKTreeFromLeaf(std::uint32_t leaf, NodeArray& nodes, const StringPool& pool,
                                  DistanceCache& cache);
bool shouldUseBKTree(const Node& node, std::uint32_t depth, std::uint64_t entryCount) noexcept;

std::uint64_t countSubtreeEntries(std::uint32_t node, const NodeArray& nodes);
std::uint64_t countBKNodes(std::uint32_t node, const NodeArray& nodes);

// Entries under `node`, depth-first in stored order (a BK node before its slots 0..3 and far
// children). Identifiers out of range are skipped.
void collectEntries(std::uint32_t node, const NodeArray& nodes, std::vector<Entry>& out);

// Re-derives a list-mode leaf's contiguous texts from its entries; entries with one string
// identifier share one text.
void rebuildLeafTexts(Node& leaf, const StringPool& pool);

// The per-thread generator that shuffles candidates: unpredictable, not reproducible.
std::mt19937_64& shuffleGenerator();

}  // namespace tablarium::hmt
