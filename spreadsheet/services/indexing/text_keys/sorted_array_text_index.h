#pragma once
// ARTIndex: the text index of a text column. A sorted array of 64-bit keys, each made of the
// first, second and middle UTF-16 units of the folded text (text_fold.h), with the row of each.
// No text: every answer is a set of candidates that the caller confirms against the cells (keys
// are shared by texts with the same three units). Columns repeat their keys, so each distinct
// key is kept once with where its run of rows starts: about four bytes per text cell.
//
// A value record: copy it freely; not safe to change while another thread reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index_types.h"
#include "spreadsheet/services/indexing/columns/packed_uints.h"

namespace tablarium {

class ColumnTexts;

class ARTIndex {
 public:
  static constexpr std::uint64_t kEmptyTextKey = 0xFFFFFFFFFFFF0000ULL;
  static constexpr std::uint32_t kMagic = 0x41525400;

  // Folds the text first.
  static std::uint64_t makeKey(std::string_view text);
  // The key of a text that is already folded.
  static std::uint64_t keyOfFolded(std::string_view folded);

  // Non-empty Text cells only. No values, or none of them a text: the index stays as it was.
  void build(const ColumnValues& values);
  // The same over a column's texts (the empty text stands for a cell without one).
  void build(const ColumnTexts& texts);

  IndexRows findKey(std::uint64_t key) const;
  IndexRows findKeyRange(std::uint64_t low, std::uint64_t high) const;
  // One ASCII character: every key starting with it; otherwise the text's own key.
  IndexRows findCandidates(std::string_view text) const;
  IndexRows findExact(std::string_view text) const;
  // Every row, for a non-empty text on a non-empty index: keys cannot narrow a substring.
  IndexRows findContaining(std::string_view text) const;
  // A superset of the rows whose folded text starts with the folded prefix: the key range over
  // the prefix's first unit (one-unit prefix) or its first two units (longer prefixes).
  IndexRows findPrefixCandidates(std::string_view prefix) const;

  // The payload: magic, version 1, count, keys, rows (little-endian, 64 bits each).
  IndexBytes serialize() const;
  // The payload's size, and the payload written into `out`, which holds that many bytes.
  std::size_t serializedSize() const noexcept { return 16 + rows_.size() * 16; }
  void serializeInto(std::uint8_t* out) const;
  // All or nothing: throws with a fixed message and leaves the index unchanged when the payload
  // is short, has another magic or version, disagrees with its count, holds unsorted keys or a
  // row the store cannot have (2^32 or more).
  void deserialize(const IndexBytes& bytes) { deserialize(bytes.data(), bytes.size()); }
  void deserialize(const std::uint8_t* data, std::size_t size);

  bool empty() const noexcept { return rows_.empty(); }
  // Text cells indexed.
  std::size_t size() const noexcept { return rows_.size(); }
  // Distinct keys.
  std::size_t keyCount() const noexcept { return keys_.size(); }
  IndexRows rows() const {
    IndexRows out;
    out.reserve(rows_.size());
    rows_.forEach(0, rows_.size(), [&out](std::uint32_t row) { out.push_back(row); });
    return out;
  }
  const PackedUints& rowNumbers() const noexcept { return rows_; }
  std::size_t memoryBytes() const noexcept {
    return keys_.capacity() * sizeof(std::uint64_t) + starts_.capacity() * sizeof(std::uint32_t) +
           rows_.memoryBytes();
  }
  void clear() noexcept {
    keys_.clear();
    starts_.clear();
    rows_.clear();
  }

  friend bool operator==(const ARTIndex&, const ARTIndex&) = default;

 private:
  // Takes (key, row) records sorted by key, rows ascending within a key.
  template <class Records>
  void assignSorted(const Records& records);
  // The same from the keys of a distinct form's texts (`noKey` for a text without one).
  void assignByDistinctKeys(const ColumnTexts& texts, const std::vector<std::uint64_t>& keys,
                            std::uint64_t noKey);

  std::vector<std::uint64_t> keys_;    // distinct, ascending
  std::vector<std::uint32_t> starts_;  // where each key's rows start in rows_, then rows_.size()
  PackedUints rows_;                   // by key, ascending within one
};

}  // namespace tablarium
