#pragma once
// IColumnIndex: one built index over one column, for callers that query an index without the
// sheet's index manager (filters, sorting, the in-memory index cache). IIndexFactory makes the
// right one for a column type.
//
// Rows are positions in the array of values the index was built from; row lists come back
// ascending and without duplicates. An index answers with candidates that are never fewer than
// the true answer; `isDirty` says it must be rebuilt before its answers can be trusted as final.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "spreadsheet/services/indexing/columns/column_index_types.h"

namespace tablarium {

struct ColumnIndexStats {
  std::uint64_t entries = 0;
  std::uint64_t rows = 0;
  double entriesPerRow = 0.0;  // 0 when rows is 0
  std::uint64_t memoryBytes = 0;
  bool dirty = false;
  std::string typeName;
};

class IColumnIndex {
 public:
  virtual ~IColumnIndex() = default;
  virtual void build(const ColumnValues& values) = 0;
  virtual IndexRows find(const CellValue& value) const = 0;
  virtual IndexRows findRange(const CellValue& low, const CellValue& high) const = 0;
  virtual IndexRows findContaining(std::string_view text) const = 0;
  virtual void markDirty() = 0;
  virtual bool isDirty() const = 0;
  virtual void clear() = 0;
  virtual ColumnIndexStats getStats() const = 0;
  virtual std::int32_t getColumnType() const = 0;
  virtual bool supportsRangeQuery() const = 0;
  virtual bool supportsTextSearch() const = 0;
  virtual IndexBytes serialize() const = 0;
  // Throws with a fixed message and leaves the index as it was when the bytes are not a whole,
  // consistent byte form of this class.
  virtual void deserialize(const IndexBytes& bytes) = 0;
};

class IIndexFactory {
 public:
  virtual ~IIndexFactory() = default;
  virtual std::unique_ptr<IColumnIndex> create(std::int32_t columnType) const = 0;
  virtual bool isSupported(std::int32_t columnType) const = 0;
};

}  // namespace tablarium
