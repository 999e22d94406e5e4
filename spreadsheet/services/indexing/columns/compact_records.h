#pragma once
// The plain index records of number-like and boolean columns.
//
// RangeIndex: the values of a number, date, time or date-time column as real numbers, with the
// row of each, for equality and range lookups. Dates count true calendar days since 1970-01-01,
// times seconds since midnight, date-times days × 86400 + seconds.
//
// Lookups binary-search a by-value order of the entries that is derived from `values` (never
// stored), then hand the rows back in row order. A value record: copy freely; not safe to change
// while another thread reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index_types.h"

namespace tablarium {

class CompactColumn;

// Row numbers as an index keeps them: the store numbers rows in 32 bits.
using IndexRow = std::uint32_t;

class RangeIndex {
 public:
  static constexpr std::uint32_t kFreshMinScaled = 0xFFFFFFFFu;

  // Days since 1970-01-01 (proleptic Gregorian; the parts are not checked).
  static std::int64_t dayNumber(const Date& d) noexcept;
  static std::int64_t secondNumber(const Time& t) noexcept;
  static std::int64_t dateTimeNumber(const DateTime& dt) noexcept;
  // The number a query value stands for in a column of `columnType`: the day, second or
  // date-time number for types 4, 5 and 6, the real-number payload otherwise. A payload of
  // another kind fails with "Type mismatch in CellValue.get".
  static double queryNumber(const CellValue& v, std::int32_t columnType);
  // × 1000, truncated toward zero to 32 bits; outside -2^31 .. 2^32-1 gives 0x80000000.
  static std::uint32_t scaled(double v) noexcept;

  // Cells whose type equals `columnType` contribute; no values leaves the index unchanged, as
  // does a column where nothing contributes (apart from recording the type).
  void build(const ColumnValues& values, std::int32_t columnType);
  void buildFrom(const CompactColumn& values, std::int32_t columnType);

  // Rows whose value equals the query (converted by the column type), in row order.
  IndexRows find(const CellValue& value) const;
  // Rows with low <= value <= high (bounds converted by the column type), in row order.
  IndexRows findRange(const CellValue& low, const CellValue& high) const;
  IndexRows allRows() const;

  // The range payload (big-endian): min, max's low 28 bits with the mask's top four, type, count,
  // values, rows as their low 32 bits.
  IndexBytes serialize() const;
  // All or nothing: false, with the index unchanged, unless the payload is the 8-byte header of
  // an empty index or a full header whose count matches the bytes exactly.
  [[nodiscard]] bool deserialize(const std::uint8_t* data, std::size_t size);
  [[nodiscard]] bool deserialize(const IndexBytes& bytes) {
    return deserialize(bytes.data(), bytes.size());
  }

  std::uint32_t minScaled() const noexcept { return minScaled_; }
  std::uint32_t maxScaled() const noexcept { return maxScaled_; }
  std::uint16_t bucketMask() const noexcept { return bucketMask_; }
  std::int32_t columnType() const noexcept { return columnType_; }
  const std::vector<double>& values() const noexcept { return values_; }
  IndexRows rows() const { return allRows(); }
  std::size_t memoryBytes() const noexcept {
    return values_.capacity() * sizeof(double) + rows_.capacity() * sizeof(IndexRow) +
           order_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct DecimalScale {
    double factor;
    std::int64_t low, high;  // the smallest and largest scaled value
    bool sorted;             // the values come in order already
  };
  static std::optional<DecimalScale> decimalScale(const std::vector<double>& values);

  void rebuildOrder();
  // Appends the positions of the values that are not NaN, by value, equal values by position.
  void orderByDecimals(const DecimalScale& scale);
  void orderByBits();
  IndexRows rowsBetween(double low, double high) const;
  // Keeps `rows` (one per value), or only the first when they run on one by one, as they do in
  // a column without gaps.
  void setRows(std::vector<IndexRow> rows);
  IndexRow rowAt(std::size_t i) const noexcept {
    return rows_.empty() ? firstRow_ + static_cast<IndexRow>(i) : rows_[i];
  }

  std::uint32_t minScaled_ = kFreshMinScaled;
  std::uint32_t maxScaled_ = 0;
  std::uint16_t bucketMask_ = 0;
  std::vector<IndexRow> rows_;  // empty when the rows run on from firstRow_
  IndexRow firstRow_ = 0;
  std::vector<double> values_;
  std::int32_t columnType_ = kIndexTypeNumber;
  // Positions into values_ ordered by value, NaN last; empty when the index holds 2^32 values or
  // more (lookups then scan).
  std::vector<std::uint32_t> order_;
  std::size_t nanStart_ = 0;
};

// BoolIndex: the rows holding true and those holding false. A value record like RangeIndex.
class BoolIndex {
 public:
  // Non-empty Boolean cells add their row; no values leaves the index unchanged.
  void build(const ColumnValues& values);
  void buildFrom(const CompactColumn& values);
  // The true or the false rows; nothing for an empty or non-boolean query.
  IndexRows find(const CellValue& value) const;
  IndexRows trueRowsCopy() const { return IndexRows(trueRows_.begin(), trueRows_.end()); }

  // Little-endian 32-bit fields: row count, true count, true rows, false count, false rows.
  IndexBytes serialize() const;
  // All or nothing; throws with a fixed "Invalid BoolIndex data: ..." message.
  void deserialize(const std::uint8_t* data, std::size_t size);
  void deserialize(const IndexBytes& bytes) { deserialize(bytes.data(), bytes.size()); }

  IndexRows trueRows() const { return trueRowsCopy(); }
  IndexRows falseRows() const { return IndexRows(falseRows_.begin(), falseRows_.end()); }
  std::size_t trueCount() const noexcept { return trueRows_.size(); }
  std::size_t falseCount() const noexcept { return falseRows_.size(); }
  std::uint64_t rowCount() const noexcept { return rowCount_; }
  void clear() noexcept {
    trueRows_.clear();
    falseRows_.clear();
    rowCount_ = 0;
  }

 private:
  std::vector<IndexRow> trueRows_;
  std::vector<IndexRow> falseRows_;
  std::uint64_t rowCount_ = 0;
};

}  // namespace tablarium
