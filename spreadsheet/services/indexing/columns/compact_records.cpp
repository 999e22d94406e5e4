/*
 * Sorts the numbers of a column into places by value, answers equality and range queries by
 * searching for the first and the past-the-last place, then maps those places back to rows. A
 * build picks the cells of the wanted type and hands them to assign, which orders them, chooses a
 * form for the values (a dense span, split decimal keys or plain doubles) and leaves out row and
 * order arrays that can be implied. NaN sits behind the ordered places, where no query reaches.
 * Serializing walks the record back into position order. The boolean record is plainer: one row
 * list for true, one for false.
 */
#include "spreadsheet/services/indexing/columns/compact_records.h"
#include "spreadsheet/services/indexing/columns/range_decimal_scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/memory.h"
#include "spreadsheet/core/calendar.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/columns/index_byte_io.h"
#include "spreadsheet/services/indexing/columns/radix_sort.h"
#include "spreadsheet/services/indexing/columns/spare_arrays.h"

namespace tablarium {

namespace {

using index_bytes::Order;

void sortRows(IndexRows& rows) {
  std::sort(rows.begin(), rows.end());
}

struct Keyed {
  std::uint64_t key;
  std::uint32_t position;
};

// Unsigned keys in the order of the values (not NaN); -0 and +0 get one key, as they compare
// equal.
std::uint64_t orderKey(double v) noexcept {
  // Replaces -0 by +0, whose bits differ although the two compare equal; without it an equal run
  // would be split in two.
  if (v == 0.0) v = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(v);
  // Negative doubles grow in bits as they fall in value, so all their bits are flipped; the others
  // get the top bit and land above them. -1.0 (0xBFF0 followed by zeros) becomes 0x400F followed
  // by F digits, below 1.0 at 0xBFF0 followed by zeros.
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Whether the rows fed to it, in order, run on one by one from the first: such rows need no
// array, only the first.
class RowRun {
 public:
  // False once the rows stopped running on; feeding more changes nothing then.
  bool add(IndexRow row) noexcept {
    if (count_ == 0) first_ = row;
    // Compared in 64 bits so that first_ + count_ cannot wrap at the top of the row range. After
    // rows 7 and 8 only 9 equals 7 + 2 and carries the run on.
    runs_ = runs_ && std::uint64_t{row} == std::uint64_t{first_} + count_;
    ++count_;
    return runs_;
  }
  // No rows at all is not a run, since first_ would then mean nothing.
  bool runs() const noexcept { return count_ > 0 && runs_; }
  IndexRow first() const noexcept { return first_; }

 private:
  IndexRow first_ = 0;
  std::uint64_t count_ = 0;
  bool runs_ = true;
};

struct RowPlace {
  std::uint32_t key;  // the row less the first
  std::uint32_t place;
};

// The places of a by-row order, by row: each row comes once, so the i-th is position i's.
std::vector<RowPlace> sortedByRow(const PackedUints& order, std::size_t count) {
  std::vector<RowPlace> out;
  platform::reserveLargePages(out, count);
  std::uint32_t place = 0;
  // The order is walked by place, so each row is paired with the place it came from before the
  // sort by row loses that sequence.
  order.forEach(0, count, [&](std::uint32_t row) { out.push_back({row, place++}); });
  radixSortByKey(out);
  return out;
}

}  // namespace

std::optional<RangeIndex::DecimalScale> RangeIndex::decimalScale(
    const std::vector<double>& values) {
  return decimalScaleOf(values.size(), [&](std::size_t i) { return values[i]; });
}

// Resets the stored arrays and how they are to be read. count_, nanStart_, firstRow_ and byRow_
// are left to assign, which sets them itself; the scaled bounds and the bucket mask must survive,
// because callers may set them before calling assign.
void RangeIndex::dropKept() noexcept {
  rows_ = {};
  order_.clear();
  nans_ = {};
  doubles_ = {};
  highStarts_ = {};
  lows_ = {};
  lows8_ = {};
  dense_ = false;
  decimal_ = false;
  factor_ = 1.0;
  low_ = 0;
  span_ = 0;
  shift_ = 0;
}

std::int64_t RangeIndex::dayNumber(const Date& d) noexcept {
  return calendar::daysFromCivil(d.year, d.month, d.day);
}

// Seconds since midnight: 01:02:03 gives 3600 + 120 + 3 = 3723.
std::int64_t RangeIndex::secondNumber(const Time& t) noexcept {
  return std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
}

// A time of day adds less than 86400, so date-times order by day first and by second within the
// day.
std::int64_t RangeIndex::dateTimeNumber(const DateTime& dt) noexcept {
  return dayNumber(dt.date) * 86400 + secondNumber(dt.time);
}

// Brings a query onto the number line that placeOf searches: days, seconds or both for the date
// and time types, the plain double otherwise. A query time of 00:01:05 is looked up as 65.
double RangeIndex::queryNumber(const CellValue& v, std::int32_t columnType) {
  switch (columnType) {
    case kIndexTypeDate:
      return static_cast<double>(dayNumber(v.get<Date>()));
    case kIndexTypeTime:
      return static_cast<double>(secondNumber(v.get<Time>()));
    case kIndexTypeDateTime:
      return static_cast<double>(dateTimeNumber(v.get<DateTime>()));
    default:
      return v.get<double>();
  }
}

// The distance from the smallest decimal of the column: with a low of 150, a value whose decimal
// is 175 gets key 25. The subtraction is unsigned so that a negative low cannot overflow it. NaN
// has no key, and callers leave it out.
std::uint32_t RangeIndex::keyOf(double v, const DecimalScale& scale) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(decimalOf(v, scale.factor)) -
                                    static_cast<std::uint64_t>(scale.low));
}

// Thousandths cut toward zero, in 32 bits. Negative results wrap, so -1.5 gives -1500, stored as
// 4294965796.
std::uint32_t RangeIndex::scaled(double v) noexcept {
  const double s = std::trunc(v * 1000.0);
  // The negated test also catches NaN, for which both comparisons are false; casting such a value
  // to an integer would be undefined.
  if (!(s >= -2147483648.0 && s <= 4294967295.0)) return 0x80000000u;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(s));
}

void RangeIndex::build(const ColumnValues& values, std::int32_t columnType) {
  buildFrom(CompactColumn(values), columnType);
}

// An empty column leaves the record as it was. A type that is not numeric, or a column without
// cells of the type, changes columnType_ and nothing else.
void RangeIndex::buildFrom(const CompactColumn& values, std::int32_t columnType) {
  if (values.empty()) return;
  columnType_ = columnType;
  const bool numeric = columnType == kIndexTypeNumber || columnType == kIndexTypeDate ||
                       columnType == kIndexTypeTime || columnType == kIndexTypeDateTime;
  if (!numeric) return;
  const std::uint64_t n = values.count(static_cast<CellType>(columnType));
  const auto wanted = static_cast<std::uint8_t>(columnType);
  if (n == 0) return;
  const auto& types = values.types();
  const auto& numbers = values.numbers();
  // Rows running on one by one need no array, not even for a while: most columns have no gaps.
  RowRun rowRun;
  // positionAt gives the cell's row in the column, which differs from i once cells have been left
  // out of the copy. The loop stops at the first gap, as a broken run cannot recover.
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == wanted && !rowRun.add(values.positionAt(i))) break;
  }
  const bool run = rowRun.runs();
  // Every copied value of the column's type (no other types among them): its numbers are the
  // values, read where they are.
  const bool whole = n == types.size();
  std::vector<double> picked;
  std::vector<IndexRow> rows;
  if (!whole) spare_arrays::reserve(picked, static_cast<std::size_t>(n));
  if (!run) platform::reserveLargePages(rows, static_cast<std::size_t>(n));
  // Nothing has to be gathered when the numbers can be read in place and the rows form a run, so
  // the loop is then skipped altogether.
  for (std::size_t i = 0; i < types.size() && !(whole && run); ++i) {
    if (types[i] != wanted) continue;
    if (!whole) picked.push_back(numbers[i]);
    if (!run) rows.push_back(values.positionAt(i));
  }
  const std::vector<double>& vals = whole ? numbers : picked;

  double lo = vals.front(), hi = vals.front();
  for (double v : vals) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  minScaled_ = scaled(lo);
  maxScaled_ = scaled(hi);
  bucketMask_ = 0;
  // Marks which of 16 steps between the lowest and highest value are occupied. Values 0, 5 and 10
  // fall into steps 0, 7 and 15, giving mask 0x8081. A column of one repeated value has no width
  // to divide by and gets step 0 alone.
  if (hi - lo > 0) {
    for (double v : vals) {
      const double b = std::trunc((v - lo) / (hi - lo) * 15.0);
      // Also drops the NaN that comes from a NaN value or from dividing by an infinite width,
      // before it reaches the shift.
      if (b >= 0 && b <= 15)
        bucketMask_ = static_cast<std::uint16_t>(bucketMask_ | (1u << static_cast<int>(b)));
    }
  } else {
    bucketMask_ = 1;
  }
  // The first row counts only when rows is empty; otherwise assign takes the rows from the array.
  assign(vals, std::move(rows), run ? rowRun.first() : 0);
  spare_arrays::give(picked);
}

// Takes values by position. An empty rows array means that position i is row firstRow + i.
// Afterwards places 0 to nanStart_ - 1 hold the ordered values and the places from there to count_
// the NaN ones.
void RangeIndex::assign(const std::vector<double>& values, std::vector<IndexRow> rows,
                        IndexRow firstRow) {
  dropKept();
  firstRow_ = firstRow;
  byRow_ = false;
  count_ = values.size();
  const auto scale = decimalScale(values);
  ScratchVector<std::uint32_t> keys;
  // order[p] is the position of the value at place p. Both ways of ordering leave NaN out, which
  // is why the size of the result is where the NaN places start.
  ScratchVector<std::uint32_t> order =
      scale ? orderByDecimals(values, *scale, keys) : orderByBits(values);
  nanStart_ = order.size();
  // NaN cannot be ordered: NaN positions go last as they come.
  if (nanStart_ < count_) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (!std::isnan(values[i])) continue;
      order.push_back(static_cast<std::uint32_t>(i));
      nans_.push_back(values[i]);
    }
  }
  // A decimal key cannot tell -0 from +0, so a column holding -0 uses the keys for ordering only
  // and keeps its doubles, whose bits then come back unchanged.
  if (scale && !scale->negativeZero) keepDecimals(keys, *scale);
  keys = {};
  // Reached without a decimal scale, with a negative zero, or when keepDecimals found the span too
  // wide for the number of values.
  if (!decimal_) {
    platform::reserveLargePages(doubles_, nanStart_);
    for (std::size_t p = 0; p < nanStart_; ++p) doubles_.push_back(values[order[p]]);
  }
  bool ascending = true;
  for (std::size_t i = 1; i < rows.size() && ascending; ++i) ascending = rows[i - 1] < rows[i];
  if (!rows.empty() && ascending) {
    // Position order is row order: the row of each place stands for both its position and the
    // position's row.
    firstRow_ = rows.front();
    // Turns positions into row distances: rows 5, 7, 12 with order 2, 0, 1 become 7, 0, 2 from
    // first row 5. From here order_ means something else than in the other form, and byRow_ tells
    // readers which one it is.
    for (std::uint32_t& o : order) o = rows[o] - firstRow_;
    byRow_ = true;
    order_.assign(order);
    return;
  }
  rows_ = std::move(rows);
  bool inPlace = true;
  // An order in which each place is its own position is not stored; rowsBetween reads an empty
  // order_ that way.
  for (std::size_t p = 0; p < order.size() && inPlace; ++p) inPlace = order[p] == p;
  if (!inPlace) order_.assign(order);
}

// A count per high part and the low parts by place, the parts split where that takes the fewest
// bytes; values whose span would need more high parts than there are values stay doubles.
void RangeIndex::keepDecimals(const ScratchVector<std::uint32_t>& keys, const DecimalScale& scale) {
  const std::uint64_t span =
      static_cast<std::uint64_t>(scale.high) - static_cast<std::uint64_t>(scale.low);
  const std::size_t n = nanStart_;
  const std::optional<unsigned> best = decimalShift(span, n);
  // Returning with decimal_ still false makes assign fill doubles_ instead.
  if (!best) return;
  decimal_ = true;
  factor_ = scale.factor;
  low_ = scale.low;
  span_ = span;
  // As many keys as the span has whole values, each at its own place, means no gaps and no
  // repeats. Ids 1 to 1000 then need just the low, the span and the factor, with no array.
  bool dense = span + 1 == n;
  for (std::size_t p = 0; p < n && dense; ++p) dense = keys[p] == p;
  if (dense) {
    dense_ = true;
    return;
  }
  const unsigned shift = *best;
  shift_ = shift;
  std::vector<std::uint32_t> starts;
  platform::reserveLargePages(starts, static_cast<std::size_t>(span >> shift) + 2);
  // One slot for each high part and one more at the end, so that highStarts_[high + 1] also exists
  // for the last part.
  starts.resize(static_cast<std::size_t>(span >> shift) + 2, 0);
  if (shift == 16) {
    platform::reserveLargePages(lows_, n);
    lows_.resize(n);
  } else if (shift == 8) {
    platform::reserveLargePages(lows8_, n);
    lows8_.resize(n);
  }
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint32_t key = keys[p];
    // Counted one slot up so that the running total below turns counts into starts. Three keys
    // under high part 0 and one under part 1 give 0, 3, 4: places 0 to 2, then place 3.
    ++starts[static_cast<std::size_t>(key >> shift) + 1];
    if (shift == 16) {
      lows_[p] = static_cast<std::uint16_t>(key & 0xFFFFu);
    } else if (shift == 8) {
      lows8_[p] = static_cast<std::uint8_t>(key & 0xFFu);
    }
  }
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  highStarts_ = std::move(starts);
}

// Orders by the bit pattern, for columns without a common decimal scale. Positions are fed in
// ascending order, which rowsBetween relies on for equal values.
ScratchVector<std::uint32_t> RangeIndex::orderByBits(const std::vector<double>& values) {
  ScratchVector<Keyed> keyed;
  platform::reserveLargePages(keyed, values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isnan(values[i])) {
      keyed.push_back({orderKey(values[i]), static_cast<std::uint32_t>(i)});
    }
  }
  // Ids, running totals and dates of appended rows often come in order already.
  if (!std::is_sorted(keyed.begin(), keyed.end(),
                      [](const Keyed& a, const Keyed& b) { return a.key < b.key; })) {
    radixSortByKey(keyed);
  }
  ScratchVector<std::uint32_t> order;
  platform::reserveLargePages(order, values.size());
  for (const Keyed& k : keyed) order.push_back(k.position);
  return order;
}

// Compares the bytes of the start array plus the low parts for each split. For 1000 values over a
// span of 1000, shift 0 needs 1002 starts and is ruled out, shift 8 takes 5 * 4 + 1000 = 1020
// bytes and shift 16 takes 2008, so 8 wins. Over a span of 99, shift 0 wins with 404 bytes.
std::optional<unsigned> RangeIndex::decimalShift(std::uint64_t span, std::size_t numbers) noexcept {
  std::optional<unsigned> best;
  std::uint64_t bestBytes = 0;
  for (const unsigned shift : {0u, 8u, 16u}) {
    const std::uint64_t highs = (span >> shift) + 2;
    // When no split passes, the result is empty: 100 values over a span of 10 million need 154
    // high parts even at shift 16.
    if (highs > std::max<std::size_t>(numbers, 2)) continue;
    const std::uint64_t bytes =
        highs * sizeof(std::uint32_t) + std::uint64_t{numbers} * (shift / 8);
    if (!best || bytes < bestBytes) {
      best = shift;
      bestBytes = bytes;
    }
  }
  return best;
}

// Returns the positions by place and fills keys with the key at each place, so that keepDecimals
// need not work them out again. It copies sorted input, counts when countsKeys allows it, and
// otherwise runs a radix sort.
ScratchVector<std::uint32_t> RangeIndex::orderByDecimals(const std::vector<double>& values,
                                                         const DecimalScale& scale,
                                                         ScratchVector<std::uint32_t>& keys) {
  const std::uint64_t span =
      static_cast<std::uint64_t>(scale.high) - static_cast<std::uint64_t>(scale.low);
  const std::size_t n = values.size();
  ScratchVector<std::uint32_t> order;
  platform::reserveLargePages(order, n);
  platform::reserveLargePages(keys, n);
  if (scale.sorted) {
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isnan(values[i])) continue;
      order.push_back(static_cast<std::uint32_t>(i));
      keys.push_back(keyOf(values[i], scale));
    }
    return order;
  }
  if (countsKeys(span, n)) {
    // Few distinct keys (counts, ratings, days, cents): a counting sort, rows of a key in order.
    // Spans of millions of cents are tens of megabytes: large pages fault in far fewer times.
    std::vector<std::uint32_t> starts;
    platform::reserveLargePages(starts, static_cast<std::size_t>(span) + 2);
    starts.resize(static_cast<std::size_t>(span) + 2, 0);
    for (double v : values) {
      if (!std::isnan(v)) ++starts[std::size_t{keyOf(v, scale)} + 1];
    }
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    order.resize(starts.back());
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isnan(values[i])) {
        // The start of a key doubles as its next free place and moves up with each value, so equal
        // values stay in position order.
        order[starts[keyOf(values[i], scale)]++] = static_cast<std::uint32_t>(i);
      }
    }
    // Each key's places now end where the next key's begin.
    keys.resize(order.size());
    // p is not reset between keys: each key fills the places from the end of the one before, and a
    // key without values fills none.
    for (std::size_t k = 0, p = 0; k + 1 < starts.size(); ++k) {
      for (; p < starts[k]; ++p) keys[p] = static_cast<std::uint32_t>(k);
    }
    return order;
  }
  // Decimal keys fit 32 bits, so an entry is half the size of Keyed and there is less to move
  // while sorting.
  struct Keyed32 {
    std::uint32_t key;
    std::uint32_t position;
  };
  ScratchVector<Keyed32> keyed;
  platform::reserveLargePages(keyed, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isnan(values[i])) {
      keyed.push_back({keyOf(values[i], scale), static_cast<std::uint32_t>(i)});
    }
  }
  radixSortByKey(keyed);
  keys.resize(keyed.size());
  for (std::size_t p = 0; p < keyed.size(); ++p) {
    order.push_back(keyed[p].position);
    keys[p] = keyed[p].key;
  }
  return order;
}

// The first place whose key is at least the given one, or nanStart_ when there is none.
std::size_t RangeIndex::placeOfKey(std::uint64_t key) const {
  if (key > span_) return nanStart_;
  if (dense_) return static_cast<std::size_t>(key);
  const auto high = static_cast<std::size_t>(key >> shift_);
  const std::size_t begin = highStarts_[high];
  // With shift 0 the high part is the whole key. An absent key has an empty range, whose start is
  // already the place of the next larger key.
  if (shift_ == 0) return begin;
  const auto lowerBound = [&](const auto& lows) {
    // Places under one high part are sorted by their low part, so the search stays inside that
    // range. If nothing there is large enough, it ends at the start of the next part, which is the
    // right answer.
    const auto first = lows.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = lows.begin() + static_cast<std::ptrdiff_t>(highStarts_[high + 1]);
    const auto low = static_cast<typename std::decay_t<decltype(lows)>::value_type>(
        key & ((std::uint64_t{1} << shift_) - 1));
    return static_cast<std::size_t>(std::lower_bound(first, last, low) - lows.begin());
  };
  return shift_ == 16 ? lowerBound(lows_) : lowerBound(lows8_);
}

// Gives the first place with a value at or above v, or strictly above v when after is set. The
// pair bounds a closed range as a half-open run of places. NaN must be kept out by the caller.
std::size_t RangeIndex::placeOf(double v, bool after) const {
  const auto past = [v, after](double x) { return after ? x > v : x >= v; };
  if (!decimal_) {
    const auto end = doubles_.begin() + static_cast<std::ptrdiff_t>(nanStart_);
    const auto it = after ? std::upper_bound(doubles_.begin(), end, v)
                          : std::lower_bound(doubles_.begin(), end, v);
    return static_cast<std::size_t>(it - doubles_.begin());
  }
  // The smallest whole value past `v`; span_ + 1 stands for none.
  std::uint64_t lo = 0, hi = span_ + 1;
  // Searches by decoding candidates rather than scaling v, so a query between two decimals is not
  // rounded onto one of them. If offsets 50 and 51 decode to 1.50 and 1.51, a query of 1.505 ends
  // at 51 with either setting of after.
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (past(decimalValue(mid))) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return placeOfKey(lo);
}

template <class F>
void RangeIndex::forEachValue(F&& f) const {
  if (dense_) {
    for (std::size_t p = 0; p < nanStart_; ++p) f(p, decimalValue(p));
  } else if (decimal_) {
    // The high part is not stored per place, so it is recovered by walking the ranges. The low
    // part lies below 1 << shift_, so the two can be joined with an or.
    for (std::size_t high = 0; high + 1 < highStarts_.size(); ++high) {
      for (std::size_t p = highStarts_[high]; p < highStarts_[high + 1]; ++p) {
        f(p, decimalValue((std::uint64_t{high} << shift_) | lowAt(p)));
      }
    }
  } else {
    for (std::size_t p = 0; p < nanStart_; ++p) f(p, doubles_[p]);
  }
  for (std::size_t p = nanStart_; p < count_; ++p) f(p, nans_[p - nanStart_]);
}

// Calls rowAt with ascending positions first, then valueAt in order of value, not of position.
// Callbacks therefore have to write through the index they get instead of appending.
template <class RowAt, class ValueAt>
void RangeIndex::forEachByPosition(RowAt&& rowAt, ValueAt&& valueAt) const {
  if (!byRow_) {
    for (std::size_t i = 0; i < count_; ++i) {
      rowAt(i, rows_.empty() ? static_cast<IndexRow>(firstRow_ + i) : rows_[i]);
    }
    forEachValue([&](std::size_t p, double v) { valueAt(orderAt(p), v); });
    return;
  }
  // order_ holds each place's row less firstRow_; a value's position is the count of rows before
  // its own. Rows read from a payload may lie billions apart: a bit per row of the span only
  // while the span is not far larger than the count, else the rows are sorted.
  std::uint64_t span = 0;
  order_.forEach(0, count_, [&span](std::uint32_t o) { span = std::max<std::uint64_t>(span, o); });
  ++span;
  // With 1000 rows the bit map is used up to a span of 81536. Beyond that the cost follows the
  // number of rows instead of the span.
  if (span > std::uint64_t{count_} * 16 + 65536) {
    const std::vector<RowPlace> byRow = sortedByRow(order_, count_);
    std::vector<std::uint32_t> positions(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      rowAt(i, static_cast<IndexRow>(firstRow_ + byRow[i].key));
      // Inverts the sorted list: from the place of a value to its position, as forEachValue
      // delivers places.
      positions[byRow[i].place] = static_cast<std::uint32_t>(i);
    }
    forEachValue([&](std::size_t p, double v) { valueAt(positions[p], v); });
    return;
  }
  const auto words = static_cast<std::size_t>((span + 63) / 64);
  std::vector<std::uint64_t> bits(words, 0);
  order_.forEach(0, count_,
                 [&bits](std::uint32_t o) { bits[o >> 6] |= std::uint64_t{1} << (o & 63U); });
  std::vector<std::uint32_t> before(words);
  std::uint32_t total = 0;
  std::size_t i = 0;
  for (std::size_t w = 0; w < words; ++w) {
    // Holds the number of rows in earlier words. For distances 0, 7 and 70 it is 0, 2, so 70, the
    // first bit set in word 1, gets position 2 without a search.
    before[w] = total;
    total += static_cast<std::uint32_t>(std::popcount(bits[w]));
    // Each step clears the lowest set bit, so the rows of a word come out ascending and i matches
    // their position.
    for (std::uint64_t b = bits[w]; b != 0; b &= b - 1) {
      rowAt(i++,
            static_cast<IndexRow>(firstRow_ + w * 64 + static_cast<unsigned>(std::countr_zero(b))));
    }
  }
  forEachValue([&](std::size_t p, double v) {
    const std::uint32_t o = orderAt(p);
    // Keeps only the bits under the row's own; their count plus the earlier words gives its
    // position.
    const std::uint64_t below = bits[o >> 6] & ((std::uint64_t{1} << (o & 63U)) - 1);
    valueAt(before[o >> 6] + static_cast<std::uint32_t>(std::popcount(below)), v);
  });
}

std::vector<double> RangeIndex::values() const {
  std::vector<double> out(count_);
  forEachByPosition([](std::size_t, IndexRow) {}, [&out](std::size_t i, double v) { out[i] = v; });
  return out;
}

IndexRows RangeIndex::allRows() const {
  IndexRows out(count_);
  if (!byRow_) {
    // Rows are known by position here, so the values need not be walked.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = rows_.empty() ? firstRow_ + i : rows_[i];
    return out;
  }
  forEachByPosition([&out](std::size_t i, IndexRow row) { out[i] = row; },
                    [](std::size_t, double) {});
  return out;
}

// Both bounds are included. Rows come back ascending whatever form the record has, and NaN values
// never appear, because placeOf ends at nanStart_.
IndexRows RangeIndex::rowsBetween(double low, double high) const {
  IndexRows out;
  if (!(low <= high)) return out;  // NaN bounds included
  const std::size_t from = placeOf(low, false);
  const std::size_t to = std::max(from, placeOf(high, true));
  out.resize(to - from);
  auto* next = out.data();
  // Three forms: an order of positions looked up in the row array, places that are positions in a
  // run of rows, and distances from firstRow_. The last serves both byRow_ and a run of rows whose
  // values were out of order.
  if (!rows_.empty()) {
    for (std::size_t p = from; p < to; ++p) *next++ = rows_[orderAt(p)];
  } else if (order_.empty()) {
    for (std::size_t p = from; p < to; ++p) *next++ = firstRow_ + p;
  } else {
    order_.forEach(from, to, [&](std::uint32_t o) { *next++ = firstRow_ + o; });
  }
  // Equal values are ordered by position, so an exact lookup comes out sorted already.
  if (!std::is_sorted(out.begin(), out.end())) sortRows(out);
  return out;
}

IndexRows RangeIndex::find(const CellValue& value) const {
  if (count_ == 0) return {};
  const double q = queryNumber(value, columnType_);
  // Equality is a range with both ends alike, so a NaN query finds nothing and 0 also finds -0.
  return rowsBetween(q, q);
}

IndexRows RangeIndex::findRange(const CellValue& low, const CellValue& high) const {
  if (count_ == 0) return {};
  return rowsBetween(queryNumber(low, columnType_), queryNumber(high, columnType_));
}

IndexBytes RangeIndex::serialize() const {
  IndexBytes out(serializedSize());
  serializeInto(out.data());
  return out;
}

// Writes 13 bytes of header, then 8 bytes per value and 4 per row, both in position order and
// big-endian. The buffer must hold 13 + 12 * count_ bytes.
void RangeIndex::serializeInto(std::uint8_t* out) const {
  using index_bytes::store;
  store<Order::Big>(out, minScaled_);
  // Packs the low 28 bits of the upper bound with the top four bits of the mask; the other twelve
  // mask bits are not written. A bound of 1500 (0x5DC) with mask 0x8081 gives 0x5DC8.
  store<Order::Big>(out + 4, static_cast<std::uint32_t>(((maxScaled_ & 0x0FFFFFFFu) << 4) |
                                                        ((bucketMask_ >> 12) & 0xFu)));
  out[8] = static_cast<std::uint8_t>(columnType_);
  store<Order::Big>(out + 9, static_cast<std::uint32_t>(count_));
  std::uint8_t* values = out + 13;
  std::uint8_t* rows = values + count_ * 8;
  forEachByPosition([rows](std::size_t i, IndexRow row) { store<Order::Big>(rows + 4 * i, row); },
                    [values](std::size_t i, double v) {
                      store<Order::Big>(values + 8 * i, std::bit_cast<std::uint64_t>(v));
                    });
}

// Each false return comes before a member is assigned, so refused bytes leave the index as it was.
bool RangeIndex::deserialize(const std::uint8_t* data, std::size_t size) {
  index_bytes::Reader r(data, size);
  std::uint32_t minScaled = 0, packed = 0;
  if (!r.get<Order::Big>(minScaled) || !r.get<Order::Big>(packed)) return false;
  std::int32_t columnType = kIndexTypeNumber;
  std::vector<double> values;
  std::vector<IndexRow> rows;
  IndexRow firstRow = 0;
  // The two leading words alone are a valid payload and read back as an empty number index.
  if (!r.atEnd()) {
    std::uint8_t type = 0;
    std::uint32_t n = 0;
    if (!r.get<Order::Big>(type) || !r.get<Order::Big>(n)) return false;
    if (type != kIndexTypeNumber && type != kIndexTypeDate && type != kIndexTypeTime &&
        type != kIndexTypeDateTime) {
      return false;
    }
    // The count must account for exactly the bytes left, so a wrong one is refused before memory
    // is reserved for it.
    if (!r.fits(n, 12) || r.remaining() != std::size_t{n} * 12) return false;
    columnType = type;
    const std::uint8_t* valueBytes = nullptr;
    const std::uint8_t* rowBytes = nullptr;
    r.take(std::size_t{n} * 8, valueBytes);
    r.take(std::size_t{n} * 4, rowBytes);
    if (assignFromPayload(valueBytes, rowBytes, n)) {
      minScaled_ = minScaled;
      maxScaled_ = packed >> 4;
      // Only the top four mask bits come back: 0x5DC8 yields bound 0x5DC and mask 0x8000.
      bucketMask_ = static_cast<std::uint16_t>((packed & 0xFu) << 12);
      columnType_ = columnType;
      return true;
    }
    platform::reserveLargePages(values, n);
    for (std::size_t i = 0; i < n; ++i) {
      values.push_back(
          std::bit_cast<double>(index_bytes::load<Order::Big, std::uint64_t>(valueBytes + 8 * i)));
    }
    // Rows running on one by one need no array at all.
    const auto rowAtByte = [rowBytes](std::size_t i) {
      return index_bytes::load<Order::Big, IndexRow>(rowBytes + 4 * i);
    };
    RowRun rowRun;
    for (std::size_t i = 0; i < n; ++i) {
      if (!rowRun.add(rowAtByte(i))) break;
    }
    if (rowRun.runs()) {
      firstRow = rowRun.first();
    } else {
      platform::reserveLargePages(rows, n);
      for (std::size_t i = 0; i < n; ++i) rows.push_back(rowAtByte(i));
    }
  }
  minScaled_ = minScaled;
  maxScaled_ = packed >> 4;
  bucketMask_ = static_cast<std::uint16_t>((packed & 0xFu) << 12);
  columnType_ = columnType;
  assign(values, std::move(rows), firstRow);
  return true;
}

void BoolIndex::build(const ColumnValues& values) {
  buildFrom(CompactColumn(values));
}

void BoolIndex::buildFrom(const CompactColumn& values) {
  if (values.empty()) return;
  // The lists are appended to below, so the rows of an earlier build have to go first.
  trueRows_.clear();
  falseRows_.clear();
  const auto& types = values.types();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] != static_cast<std::uint8_t>(CellType::Boolean)) continue;
    (values.numbers()[i] != 0.0 ? trueRows_ : falseRows_).push_back(values.positionAt(i));
  }
  rowCount_ = values.size();
}

IndexRows BoolIndex::find(const CellValue& value) const {
  // A cell of another type matches neither list; a blank is not taken for false.
  if (!value.isBoolean()) return {};
  return value.asBoolean() ? trueRows() : falseRows();
}

IndexBytes BoolIndex::serialize() const {
  IndexBytes out(serializedSize());
  serializeInto(out.data());
  return out;
}

// Little-endian, unlike the range payload: row count, then each list as its length and its rows,
// true before false. Two true rows and one false row take 12 + 3 * 4 = 24 bytes.
void BoolIndex::serializeInto(std::uint8_t* out) const {
  using index_bytes::store;
  store<Order::Little>(out, static_cast<std::uint32_t>(rowCount_));
  out += 4;
  for (const std::vector<IndexRow>* rows : {&trueRows_, &falseRows_}) {
    store<Order::Little>(out, static_cast<std::uint32_t>(rows->size()));
    out += 4;
    for (const IndexRow r : *rows) {
      store<Order::Little>(out, r);
      out += 4;
    }
  }
}

void BoolIndex::deserialize(const std::uint8_t* data, std::size_t size) {
  // Twelve bytes are the three counts, the size of a payload with both lists empty.
  if (size < 12) throw SpreadsheetException("Invalid BoolIndex data: too short");
  index_bytes::Reader r(data, size);
  std::uint32_t rowCount = 0, count = 0;
  r.get<Order::Little>(rowCount);
  r.get<Order::Little>(count);
  const auto readRows = [&r](std::uint32_t n, std::vector<IndexRow>& rows, const char* message) {
    // Checked before the list is sized, so a count larger than the bytes left throws instead of
    // reserving memory for it.
    if (!r.fits(n, 4)) throw SpreadsheetException(message);
    platform::reserveLargePages(rows, n);
    rows.resize(n);
    for (IndexRow& row : rows) r.get<Order::Little>(row);
  };
  // Read into locals and moved in at the end, so that an exception on the way leaves the index
  // unchanged.
  std::vector<IndexRow> trueRows, falseRows;
  readRows(count, trueRows, "Invalid BoolIndex data: unexpected end while reading true rows");
  if (!r.get<Order::Little>(count)) {
    throw SpreadsheetException("Invalid BoolIndex data: unexpected end while reading false count");
  }
  readRows(count, falseRows, "Invalid BoolIndex data: unexpected end while reading false rows");
  if (!r.atEnd()) throw SpreadsheetException("Invalid BoolIndex data: trailing bytes");
  rowCount_ = rowCount;
  trueRows_ = std::move(trueRows);
  falseRows_ = std::move(falseRows);
}

}  // namespace tablarium
