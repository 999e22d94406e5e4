#pragma once
// A memo of distances between texts of one string pool, always cut off at 3 (values 0..4, where
// 4 means four or more), keyed by the unordered pair of identifiers. When full, the entry used
// least recently goes: every use moves an entry to the back of a list, so the front always
// holds the smallest last-use count and eviction costs O(1).
//
// Not thread-safe: one cache per thread or per writer.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "spreadsheet/services/indexing/fuzzy/string_pool.h"

namespace tablarium::hmt {

inline constexpr std::uint8_t kTreeCutoff = 3;
inline constexpr std::uint8_t kTreeFar = kTreeCutoff + 1;  // a stored distance of 4: unbounded

class DistanceCache {
 public:
  explicit DistanceCache(std::uint64_t capacity);

  std::uint8_t distance(const StringPool& pool, std::uint32_t a, std::uint32_t b);
  // The same distance without keeping it: for pairs measured once (every entry against its
  // leaf's pivot), which would otherwise fill the memo with a whole column's pairs.
  static std::uint8_t measure(const StringPool& pool, std::uint32_t a, std::uint32_t b);
  void put(std::uint64_t key, std::uint8_t distance);
  void clear();

  static std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) noexcept {
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  }
  bool contains(std::uint64_t key) const { return index_.count(key) != 0; }
  std::size_t size() const noexcept { return index_.size(); }
  std::uint64_t useCounter() const noexcept { return uses_; }

 private:
  static constexpr std::uint32_t kNil = 0xFFFFFFFFu;
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t lastUse = 0;
    std::uint32_t prev = kNil, next = kNil;
    std::uint8_t distance = 0;
  };
  void unlink(std::uint32_t s);
  void pushBack(std::uint32_t s);

  std::uint64_t capacity_;
  std::uint64_t uses_ = 0;
  std::unordered_map<std::uint64_t, std::uint32_t> index_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  std::uint32_t head_ = kNil, tail_ = kNil;
};

}  // namespace tablarium::hmt
