#pragma once
// The plain index records of number-like and boolean columns.
//
// RangeIndex: the values of a number, date, time or date-time column as real numbers, with the
// row of each, for equality and range lookups. Dates count true calendar days since 1970-01-01,
// times seconds since midnight, date-times days × 86400 + seconds.
//
// The values are kept in value order only, as narrow as they are exact: values that a power of
// ten up to 10^4 makes whole integers spanning less than 2^32 are kept as those integers less the
// smallest, split into a count per high part and an 8- or 16-bit low part each, whichever is
// smaller (no low part when the span is smaller than the count: a count per integer; nothing at
// all when every integer of the span comes once); other values as doubles. Beside them the row
// of each in value order (less the first row, in the bytes the largest needs), none when that
// order is the rows' own and they run on one by one. Rows that do not come in row order (a payload
// may hold them so) are kept by position instead, with the position of each value in value order.
// Lookups binary-search the values, then hand the rows back in row order. A value record: copy
// freely; not safe to change while another thread reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index_types.h"
#include "spreadsheet/services/indexing/columns/packed_uints.h"
#include "spreadsheet/services/indexing/columns/radix_sort.h"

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
  // The payload's size, and the payload written into `out`, which holds that many bytes: a blob
  // of many indexes is allocated once and each writes its own place.
  std::size_t serializedSize() const noexcept { return 13 + count_ * 12; }
  void serializeInto(std::uint8_t* out) const;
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
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // In position order, NaN included.
  std::vector<double> values() const;
  IndexRows rows() const { return allRows(); }
  // Calls f(value, whole, place) for every place from `from` to `to` (exclusive) in value order,
  // NaN last. Values are exact, -0 and NaN bits included; while decimalPlaces() is not negative,
  // a value other than NaN is also whole / 10^decimalPlaces() exactly. For a walk over the
  // distinct values in pieces.
  template <class F>
  void forEachPlace(std::size_t from, std::size_t to, F&& f) const;
  int decimalPlaces() const noexcept {
    if (!decimal_) return -1;
    int places = 0;
    for (double f = factor_; f > 1.0; f /= 10.0) ++places;
    return places;
  }
  IndexRow rowAt(std::size_t place) const noexcept { return rowAtPlace(place); }
  // While decimalPlaces() is not negative: the smallest and largest whole, and the first place
  // whose whole is >= `whole` (the NaN start when none is), for a walk over chosen values only.
  std::int64_t lowestWhole() const noexcept { return low_; }
  std::int64_t highestWhole() const noexcept { return low_ + static_cast<std::int64_t>(span_); }
  std::size_t firstPlaceOfWhole(std::int64_t whole) const {
    return whole <= low_ ? 0 : placeOfKey(static_cast<std::uint64_t>(whole - low_));
  }
  std::size_t memoryBytes() const noexcept {
    return rows_.capacity() * sizeof(IndexRow) + order_.memoryBytes() +
           doubles_.capacity() * sizeof(double) + highStarts_.capacity() * sizeof(std::uint32_t) +
           lows_.capacity() * sizeof(std::uint16_t) + lows8_.capacity() +
           nans_.capacity() * sizeof(double);
  }

 private:
  struct DecimalScale {
    double factor;
    std::int64_t low, high;  // the smallest and largest scaled value
    bool sorted;             // the values come in order already
    bool negativeZero;       // -0 is among them: whole numbers would lose its sign
  };
  static std::uint32_t keyOf(double v, const DecimalScale& scale) noexcept;
  static std::optional<DecimalScale> decimalScale(const std::vector<double>& values);
  // The same over `count` values given by `valueAt(i)` (range_decimal_scale.h).
  template <class ValueAt>
  static std::optional<DecimalScale> decimalScaleOf(std::size_t count, ValueAt valueAt);

  // Takes the values (by position) and the rows (one per value, or none when they run on from
  // `firstRow`); works out everything else.
  void assign(const std::vector<double>& values, std::vector<IndexRow> rows, IndexRow firstRow);
  // What assign makes of a payload's `count` values and rows (big-endian, by position), read
  // from the bytes into the kept form with no array by position in between. False, with nothing
  // changed, for the shapes left to assign: rows out of order, values not kept whole, -0.
  bool assignFromPayload(const std::uint8_t* valueBytes, const std::uint8_t* rowBytes,
                         std::size_t count);
  // Positions of the values that are not NaN, by value, equal values by position.
  // With their whole numbers less the smallest, by place, in `keys`.
  static ScratchVector<std::uint32_t> orderByDecimals(const std::vector<double>& values,
                                                      const DecimalScale& scale,
                                                      ScratchVector<std::uint32_t>& keys);
  static ScratchVector<std::uint32_t> orderByBits(const std::vector<double>& values);
  // The split of whole numbers spanning `span` into high parts (by their starts) and low parts of
  // 0, 8 or 16 bits that takes the fewest bytes for `numbers` values; none when every split's
  // starts outnumber the values.
  static std::optional<unsigned> decimalShift(std::uint64_t span, std::size_t numbers) noexcept;
  // Whether `count` values of keys spanning `span` are ordered by counting the keys rather than
  // by a radix sort.
  static bool countsKeys(std::uint64_t span, std::size_t count) noexcept {
    return span < std::max<std::uint64_t>(count, 1u << 16);
  }
  // Empties what assign keeps, the whole numbers' form included.
  void dropKept() noexcept;
  void keepDecimals(const ScratchVector<std::uint32_t>& keys, const DecimalScale& scale);
  // Calls `rowAt(position, row)` for every position in row order and `valueAt(position, value)`
  // for every value, without a copy of the rows or values.
  template <class RowAt, class ValueAt>
  void forEachByPosition(RowAt&& rowAt, ValueAt&& valueAt) const;
  IndexRows rowsBetween(double low, double high) const;
  // The first place in value order whose value is >= `v` (> `v` when `after`).
  std::size_t placeOf(double v, bool after) const;
  // The first place whose integer is >= `key` (a key beyond the span gives the NaN start).
  std::size_t placeOfKey(std::uint64_t key) const;
  double decimalValue(std::uint64_t key) const noexcept {
    return static_cast<double>(low_ + static_cast<std::int64_t>(key)) / factor_;
  }
  // Calls `f(place, value)` for every place in value order, NaN last.
  template <class F>
  void forEachValue(F&& f) const;
  // The position at a place, or with byRow_ the row less firstRow_.
  std::uint32_t orderAt(std::size_t place) const noexcept {
    return order_.empty() ? static_cast<std::uint32_t>(place) : order_[place];
  }
  IndexRow rowAtPlace(std::size_t place) const noexcept {
    const std::uint32_t o = orderAt(place);
    return rows_.empty() ? firstRow_ + o : rows_[o];
  }
  std::uint32_t lowAt(std::size_t place) const noexcept {
    return shift_ == 16 ? lows_[place] : shift_ == 8 ? lows8_[place] : 0u;
  }

  std::uint32_t minScaled_ = kFreshMinScaled;
  std::uint32_t maxScaled_ = 0;
  std::uint16_t bucketMask_ = 0;
  std::vector<IndexRow> rows_;  // by position; empty when order_ leads to the rows by itself
  IndexRow firstRow_ = 0;
  // order_ holds rows less firstRow_, not positions: the rows come in row order with gaps.
  bool byRow_ = false;
  std::int32_t columnType_ = kIndexTypeNumber;
  std::size_t count_ = 0;
  // Positions (or rows less firstRow_) by value, NaN last in position order; empty when every
  // position is in its place and the rows run on.
  PackedUints order_;
  std::size_t nanStart_ = 0;
  std::vector<double> nans_;  // their own bits, in their places
  // Whole values: low_ + (high part << shift_ | low part), / factor_.
  bool decimal_ = false;
  double factor_ = 1.0;
  std::int64_t low_ = 0;
  std::uint64_t span_ = 0;
  unsigned shift_ = 0;  // 0, 8 or 16
  // Every integer of the span once: each place's integer is the place, no starts kept.
  bool dense_ = false;
  std::vector<std::uint32_t> highStarts_;  // the first place of each high part, and the end
  std::vector<std::uint16_t> lows_;        // by place when shift_ is 16
  std::vector<std::uint8_t> lows8_;        // by place when shift_ is 8
  std::vector<double> doubles_;            // by place, when the values are not kept whole
};

template <class F>
void RangeIndex::forEachPlace(std::size_t from, std::size_t to, F&& f) const {
  to = std::min(to, count_);
  const std::size_t numbersEnd = std::min(to, nanStart_);
  std::size_t p = from;
  if (dense_) {
    for (; p < numbersEnd; ++p) f(decimalValue(p), low_ + static_cast<std::int64_t>(p), p);
  } else if (decimal_) {
    if (p < numbersEnd) {
      std::size_t high = static_cast<std::size_t>(
          std::upper_bound(highStarts_.begin(), highStarts_.end(), static_cast<std::uint32_t>(p)) -
          highStarts_.begin() - 1);
      for (; p < numbersEnd; ++p) {
        while (highStarts_[high + 1] <= p) ++high;
        const std::uint64_t key = (std::uint64_t{high} << shift_) | lowAt(p);
        f(decimalValue(key), low_ + static_cast<std::int64_t>(key), p);
      }
    }
  } else {
    for (; p < numbersEnd; ++p) f(doubles_[p], std::int64_t{0}, p);
  }
  for (p = std::max(p, nanStart_); p < to; ++p) f(nans_[p - nanStart_], std::int64_t{0}, p);
}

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
  std::size_t serializedSize() const noexcept {
    return 12 + (trueRows_.size() + falseRows_.size()) * sizeof(IndexRow);
  }
  void serializeInto(std::uint8_t* out) const;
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
