#pragma once
// IndexManager: one sheet's plain column indexes, kept in six maps keyed by column number: range
// indexes, sorted-array text indexes, boolean indexes, text chunk lists, dirty flags and the
// recorded column types. It builds a column's index by its type, answers lookups, follows moved
// and swapped columns, and writes and reads the whole set as the compact index blob.
//
// Text answers are exact: candidates from the keys are confirmed against the column's cells,
// which text lookups take from the caller (an index read back from a blob holds no text).
// Rows are positions in the array of values an index was built from.
//
// A value record (the background manager keeps a live one and a snapshot); not thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "spreadsheet/core/column_shift.h"
#include "spreadsheet/services/indexing/columns/column_index_types.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/columns/compact_records.h"
#include "spreadsheet/services/indexing/text_keys/sorted_array_text_index.h"
#include "spreadsheet/services/indexing/text_keys/substring_filter.h"
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"

namespace tablarium {

class IndexManager {
 public:
  static constexpr std::size_t kChunkRows = 64;
  // Version 1 counted every February as 28 days; its date and date-time entries are stale.
  static constexpr std::uint8_t kBlobVersion = 2;

  enum BlobKind : std::uint8_t {
    kKindRange = 0,
    kKindChunks = 1,
    kKindText = 2,
    kKindBoolean = 3,
    kKindNone = 255,
  };

  void buildColumnIndex(std::uint64_t column, const ColumnValues& values, std::int32_t type) {
    buildColumnIndexEx(column, values, type, true);
  }
  // Chunk lists keep a compact copy of the column's texts; nothing keeps `values`.
  void buildColumnIndexEx(std::uint64_t column, const ColumnValues& values, std::int32_t type,
                          bool withChunks);
  void buildColumnIndexEx(std::uint64_t column, std::shared_ptr<const ColumnValues> values,
                          std::int32_t type, bool withChunks);
  // The same from a compact column; chunk lists share its texts.
  void buildColumnIndexEx(std::uint64_t column, const CompactColumn& values, std::int32_t type,
                          bool withChunks);

  // Rows, ascending and unique, whose folded text starts with / contains / equals the folded
  // query; `values` are the column's current cells. Nothing for an empty query or without a
  // text index.
  IndexRows searchPrefix(std::uint64_t column, std::string_view prefix,
                         const ColumnValues& values) const;
  IndexRows searchContains(std::uint64_t column, std::string_view text,
                           const ColumnValues& values) const;
  // Boolean index, else chunk list, else text index, else range index; a query payload that
  // does not suit the index fails with "Type mismatch in CellValue.get".
  IndexRows searchExact(std::uint64_t column, const CellValue& value,
                        const ColumnValues& values) const;
  IndexRows searchRange(std::uint64_t column, const CellValue& low, const CellValue& high) const;

  void markDirty(std::uint64_t column) { dirty_[column] = true; }
  bool isDirty(std::uint64_t column) const;
  bool hasIndex(std::uint64_t column) const { return types_.count(column) != 0; }
  std::optional<std::int32_t> columnType(std::uint64_t column) const;
  bool removeTextIndex(std::uint64_t column) {
    substring_.erase(column);
    return text_.erase(column) != 0;
  }
  void clear();
  // Per-column moves between two sets, for a manager that keeps a live set and a snapshot.
  // `copyColumnFrom` copies the range, chunk-list and text entries (with the recorded type);
  // `installColumnFrom` moves the index of `type`'s kind in and records the type.
  void copyColumnFrom(const IndexManager& other, std::uint64_t column);
  void installColumnFrom(IndexManager& other, std::uint64_t column, std::int32_t type);
  // Drops the column's indexes; `withType` also forgets its recorded type.
  void removeColumnIndexes(std::uint64_t column, bool withType);
  // Drops one kind of the column's indexes (kKindRange, kKindText with its chunk lists,
  // kKindBoolean); the recorded type stays.
  void removeColumnIndexOfKind(std::uint64_t column, BlobKind kind);

  // The compact index blob (big-endian): version, entry count, then one entry per column with a
  // recorded type, ascending: column, type, kind and the kind's payload.
  IndexBytes serialize() const;
  // All or nothing: on any inconsistency (short header, unknown version or kind, a kind that does
  // not suit its type, a count or length beyond the bytes, a bad payload, a repeated column,
  // trailing bytes) returns false and changes nothing; the caller rebuilds from the data.
  // Chunk lists are never stored: such columns, and stale or empty range entries, come back
  // with their type recorded and marked dirty.
  [[nodiscard]] bool deserialize(const IndexBytes& bytes) {
    return deserialize(bytes.data(), bytes.size());
  }
  [[nodiscard]] bool deserialize(const std::uint8_t* data, std::size_t size);

  // One column's entry of the blob, copied out of the set so that it can be written while the
  // set changes: the copy of a compact index costs a fraction of its payload (a text index
  // keeps about 4 bytes a row and writes 16).
  struct BlobColumn {
    std::uint32_t column = 0;
    std::uint8_t type = 0;
    std::uint8_t kind = kKindNone;
    std::uint16_t chunks = 0;
    std::variant<std::monostate, RangeIndex, ARTIndex, BoolIndex> index;
    // The entry's bytes in the blob: its head and payload.
    std::size_t blobSize() const noexcept;
  };
  // The column's entry as serialize() writes it; none without a recorded type.
  std::optional<BlobColumn> blobColumn(std::uint64_t column) const;
  // What the entry of each column with a recorded type takes in the blob, cheaply.
  std::size_t blobColumnSize(std::uint64_t column) const;
  // A blob built entry by entry: `at` bytes are written; entries go in ascending column order.
  static void beginBlob(IndexBytes& blob, std::size_t& at);
  static void appendBlobColumn(IndexBytes& blob, std::size_t& at, const BlobColumn& entry);
  // Ends it with `count` entries, cutting it to the bytes written.
  static void endBlob(IndexBytes& blob, std::size_t at, std::uint32_t count);

  // The index layout after moving column `from` to position `to`, and after swapping two.
  void moveColumn(std::uint64_t from, std::uint64_t to);
  void swapColumns(std::uint64_t a, std::uint64_t b);
  // The index layout after columns were inserted, deleted or moved.
  void shiftColumns(const ColumnShift& shift);

  const std::map<std::uint64_t, RangeIndex>& rangeIndexes() const noexcept { return range_; }
  const std::map<std::uint64_t, ARTIndex>& textIndexes() const noexcept { return text_; }
  const std::map<std::uint64_t, BoolIndex>& boolIndexes() const noexcept { return bool_; }
  const std::map<std::uint64_t, std::vector<MTreeIndex>>& chunkLists() const noexcept {
    return chunks_;
  }
  const std::map<std::uint64_t, std::int32_t>& columnTypes() const noexcept { return types_; }
  // Built with the index of each column holding texts, from the same values; never stored in
  // the blob.
  const std::map<std::uint64_t, std::shared_ptr<const SubstringFilter>>& substringFilters()
      const noexcept {
    return substring_;
  }

 private:
  template <class F>
  void forEachMap(F&& f);

  std::map<std::uint64_t, RangeIndex> range_;
  std::map<std::uint64_t, ARTIndex> text_;
  std::map<std::uint64_t, BoolIndex> bool_;
  std::map<std::uint64_t, std::vector<MTreeIndex>> chunks_;
  std::map<std::uint64_t, bool> dirty_;
  std::map<std::uint64_t, std::int32_t> types_;
  std::map<std::uint64_t, std::shared_ptr<const SubstringFilter>> substring_;
};

}  // namespace tablarium
