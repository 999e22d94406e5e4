#include "spreadsheet/services/indexing/columns/compact_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/memory.h"
#include "spreadsheet/core/calendar.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/columns/index_byte_io.h"
#include "spreadsheet/services/indexing/columns/radix_sort.h"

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
  if (v == 0.0) v = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The integer a value is once multiplied by `factor`, rounded; exact only when the caller checked
// it (decimalScale).
std::int64_t decimalOf(double v, double factor) noexcept {
  const double s = v * factor;
  return static_cast<std::int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

// Whether the rows fed to it, in order, run on one by one from the first: such rows need no
// array, only the first (see setRows).
class RowRun {
 public:
  // False once the rows stopped running on; feeding more changes nothing then.
  bool add(IndexRow row) noexcept {
    if (count_ == 0) first_ = row;
    runs_ = runs_ && std::uint64_t{row} == std::uint64_t{first_} + count_;
    ++count_;
    return runs_;
  }
  bool runs() const noexcept { return count_ > 0 && runs_; }
  IndexRow first() const noexcept { return first_; }

 private:
  IndexRow first_ = 0;
  std::uint64_t count_ = 0;
  bool runs_ = true;
};

}  // namespace

// The smallest power of ten up to 10^4 that makes every value (NaN aside) an integer n with
// n / factor giving the value back exactly, when those integers span less than 2^32. Division by
// a positive factor keeps order, so ordering the integers orders the values, -0 and +0 alike.
std::optional<RangeIndex::DecimalScale> RangeIndex::decimalScale(
    const std::vector<double>& values) {
  constexpr double kLimit = 2251799813685248.0;  // 2^51: far inside what a double holds exactly
  for (const double factor : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
    DecimalScale scale{factor, std::numeric_limits<std::int64_t>::max(),
                       std::numeric_limits<std::int64_t>::min(), true};
    bool exact = true;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (const double v : values) {
      if (std::isnan(v)) continue;
      if (!(std::fabs(v * factor) <= kLimit)) {
        exact = false;
        break;
      }
      const std::int64_t n = decimalOf(v, factor);
      if (static_cast<double>(n) / factor != v) {
        exact = false;
        break;
      }
      scale.low = std::min(scale.low, n);
      scale.high = std::max(scale.high, n);
      scale.sorted = scale.sorted && n >= previous;
      previous = n;
    }
    if (!exact) continue;
    if (scale.low > scale.high) return std::nullopt;  // NaN only
    if (static_cast<std::uint64_t>(scale.high) - static_cast<std::uint64_t>(scale.low) >
        std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return scale;
  }
  return std::nullopt;
}

std::int64_t RangeIndex::dayNumber(const Date& d) noexcept {
  return calendar::daysFromCivil(d.year, d.month, d.day);
}

std::int64_t RangeIndex::secondNumber(const Time& t) noexcept {
  return std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
}

std::int64_t RangeIndex::dateTimeNumber(const DateTime& dt) noexcept {
  return dayNumber(dt.date) * 86400 + secondNumber(dt.time);
}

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

std::uint32_t RangeIndex::scaled(double v) noexcept {
  const double s = std::trunc(v * 1000.0);
  if (!(s >= -2147483648.0 && s <= 4294967295.0)) return 0x80000000u;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(s));
}

void RangeIndex::build(const ColumnValues& values, std::int32_t columnType) {
  buildFrom(CompactColumn(values), columnType);
}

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
  const auto& positions = values.positions();
  // Rows running on one by one need no array, not even for a while: most columns have no gaps.
  RowRun rowRun;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == wanted && !rowRun.add(positions[i])) break;
  }
  const bool run = rowRun.runs();
  std::vector<double> vals;
  std::vector<IndexRow> rows;
  platform::reserveLargePages(vals, static_cast<std::size_t>(n));
  if (!run) platform::reserveLargePages(rows, static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] != wanted) continue;
    vals.push_back(numbers[i]);
    if (!run) rows.push_back(positions[i]);
  }
  values_ = std::move(vals);
  rows_ = std::move(rows);
  firstRow_ = run ? rowRun.first() : 0;

  double lo = values_.front(), hi = values_.front();
  for (double v : values_) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  minScaled_ = scaled(lo);
  maxScaled_ = scaled(hi);
  bucketMask_ = 0;
  if (hi - lo > 0) {
    for (double v : values_) {
      const double b = std::trunc((v - lo) / (hi - lo) * 15.0);
      if (b >= 0 && b <= 15)
        bucketMask_ = static_cast<std::uint16_t>(bucketMask_ | (1u << static_cast<int>(b)));
    }
  } else {
    bucketMask_ = 1;
  }
  rebuildOrder();
}

void RangeIndex::rebuildOrder() {
  order_.clear();
  nanStart_ = 0;
  if (values_.size() >= std::numeric_limits<std::uint32_t>::max()) return;
  // NaN cannot be ordered: NaN positions go last as they come.
  std::vector<std::uint32_t> nans;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (std::isnan(values_[i])) nans.push_back(static_cast<std::uint32_t>(i));
  }
  platform::reserveLargePages(order_, values_.size());
  if (nans.size() < values_.size()) {
    if (const auto decimals = decimalScale(values_)) {
      orderByDecimals(*decimals);
    } else {
      orderByBits();
    }
  }
  nanStart_ = order_.size();
  order_.insert(order_.end(), nans.begin(), nans.end());
}

void RangeIndex::orderByBits() {
  std::vector<Keyed> keyed;
  platform::reserveLargePages(keyed, values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (!std::isnan(values_[i])) {
      keyed.push_back({orderKey(values_[i]), static_cast<std::uint32_t>(i)});
    }
  }
  // Ids, running totals and dates of appended rows often come in order already.
  if (!std::is_sorted(keyed.begin(), keyed.end(),
                      [](const Keyed& a, const Keyed& b) { return a.key < b.key; })) {
    radixSortByKey(keyed);
  }
  for (const Keyed& k : keyed) order_.push_back(k.position);
}

void RangeIndex::orderByDecimals(const DecimalScale& scale) {
  const std::uint64_t span =
      static_cast<std::uint64_t>(scale.high) - static_cast<std::uint64_t>(scale.low);
  const auto keyOf = [&scale](double v) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(decimalOf(v, scale.factor)) -
                                      static_cast<std::uint64_t>(scale.low));
  };
  if (scale.sorted) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (!std::isnan(values_[i])) order_.push_back(static_cast<std::uint32_t>(i));
    }
    return;
  }
  const std::size_t n = values_.size();
  if (span < std::max<std::uint64_t>(n, 1u << 16)) {
    // Few distinct keys (counts, ratings, days, cents): a counting sort, rows of a key in order.
    // Spans of millions of cents are tens of megabytes: large pages fault in far fewer times.
    std::vector<std::uint32_t> starts;
    platform::reserveLargePages(starts, static_cast<std::size_t>(span) + 2);
    starts.resize(static_cast<std::size_t>(span) + 2, 0);
    for (double v : values_) {
      if (!std::isnan(v)) ++starts[std::size_t{keyOf(v)} + 1];
    }
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    order_.resize(starts.back());
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isnan(values_[i])) {
        order_[starts[keyOf(values_[i])]++] = static_cast<std::uint32_t>(i);
      }
    }
    return;
  }
  struct Keyed32 {
    std::uint32_t key;
    std::uint32_t position;
  };
  std::vector<Keyed32> keyed;
  platform::reserveLargePages(keyed, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isnan(values_[i])) {
      keyed.push_back({keyOf(values_[i]), static_cast<std::uint32_t>(i)});
    }
  }
  radixSortByKey(keyed);
  for (const Keyed32& k : keyed) order_.push_back(k.position);
}

void RangeIndex::setRows(std::vector<IndexRow> rows) {
  RowRun rowRun;
  for (const IndexRow row : rows) {
    if (!rowRun.add(row)) break;
  }
  if (rowRun.runs()) {
    firstRow_ = rowRun.first();
    rows_ = {};
  } else {
    firstRow_ = 0;
    rows_ = std::move(rows);
  }
}

IndexRows RangeIndex::allRows() const {
  IndexRows out(values_.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = rowAt(i);
  return out;
}

IndexRows RangeIndex::rowsBetween(double low, double high) const {
  IndexRows out;
  if (!(low <= high)) return out;  // NaN bounds included
  if (order_.size() != values_.size()) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (low <= values_[i] && values_[i] <= high) out.push_back(rowAt(i));
    }
    return out;
  }
  const auto begin = order_.begin();
  const auto end = order_.begin() + static_cast<std::ptrdiff_t>(nanStart_);
  const auto from = std::lower_bound(begin, end, low,
                                     [this](std::uint32_t p, double v) { return values_[p] < v; });
  const auto to = std::upper_bound(from, end, high,
                                   [this](double v, std::uint32_t p) { return v < values_[p]; });
  out.reserve(static_cast<std::size_t>(to - from));
  for (auto it = from; it != to; ++it) out.push_back(rowAt(*it));
  // Equal values are ordered by position, so an exact lookup comes out sorted already.
  if (!std::is_sorted(out.begin(), out.end())) sortRows(out);
  return out;
}

IndexRows RangeIndex::find(const CellValue& value) const {
  if (values_.empty()) return {};
  const double q = queryNumber(value, columnType_);
  return rowsBetween(q, q);
}

IndexRows RangeIndex::findRange(const CellValue& low, const CellValue& high) const {
  if (values_.empty()) return {};
  return rowsBetween(queryNumber(low, columnType_), queryNumber(high, columnType_));
}

IndexBytes RangeIndex::serialize() const {
  IndexBytes out;
  out.reserve(13 + values_.size() * 12);
  index_bytes::Writer w(out);
  w.put<Order::Big>(minScaled_);
  w.put<Order::Big>(
      static_cast<std::uint32_t>(((maxScaled_ & 0x0FFFFFFFu) << 4) | ((bucketMask_ >> 12) & 0xFu)));
  w.putByte(static_cast<std::uint8_t>(columnType_));
  w.put<Order::Big>(static_cast<std::uint32_t>(values_.size()));
  for (double v : values_) w.putDouble(v);
  for (std::size_t i = 0; i < values_.size(); ++i) w.put<Order::Big>(rowAt(i));
  return out;
}

bool RangeIndex::deserialize(const std::uint8_t* data, std::size_t size) {
  index_bytes::Reader r(data, size);
  std::uint32_t minScaled = 0, packed = 0;
  if (!r.get<Order::Big>(minScaled) || !r.get<Order::Big>(packed)) return false;
  std::int32_t columnType = kIndexTypeNumber;
  std::vector<double> values;
  std::vector<IndexRow> rows;
  IndexRow firstRow = 0;
  if (!r.atEnd()) {
    std::uint8_t type = 0;
    std::uint32_t n = 0;
    if (!r.get<Order::Big>(type) || !r.get<Order::Big>(n)) return false;
    if (type != kIndexTypeNumber && type != kIndexTypeDate && type != kIndexTypeTime &&
        type != kIndexTypeDateTime) {
      return false;
    }
    if (!r.fits(n, 12) || r.remaining() != std::size_t{n} * 12) return false;
    columnType = type;
    const std::uint8_t* valueBytes = nullptr;
    const std::uint8_t* rowBytes = nullptr;
    r.take(std::size_t{n} * 8, valueBytes);
    r.take(std::size_t{n} * 4, rowBytes);
    platform::reserveLargePages(values, n);
    values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      values[i] =
          std::bit_cast<double>(index_bytes::load<Order::Big, std::uint64_t>(valueBytes + 8 * i));
    }
    // Rows running on one by one need no array at all (see setRows).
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
      rows.resize(n);
      for (std::size_t i = 0; i < n; ++i) rows[i] = rowAtByte(i);
    }
  }
  minScaled_ = minScaled;
  maxScaled_ = packed >> 4;
  bucketMask_ = static_cast<std::uint16_t>((packed & 0xFu) << 12);
  columnType_ = columnType;
  values_ = std::move(values);
  rows_ = std::move(rows);
  firstRow_ = firstRow;
  rebuildOrder();
  return true;
}

void BoolIndex::build(const ColumnValues& values) {
  buildFrom(CompactColumn(values));
}

void BoolIndex::buildFrom(const CompactColumn& values) {
  if (values.empty()) return;
  trueRows_.clear();
  falseRows_.clear();
  const auto& types = values.types();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] != static_cast<std::uint8_t>(CellType::Boolean)) continue;
    (values.numbers()[i] != 0.0 ? trueRows_ : falseRows_).push_back(values.positions()[i]);
  }
  rowCount_ = values.size();
}

IndexRows BoolIndex::find(const CellValue& value) const {
  if (!value.isBoolean()) return {};
  return value.asBoolean() ? trueRows() : falseRows();
}

IndexBytes BoolIndex::serialize() const {
  IndexBytes out;
  out.reserve(12 + (trueRows_.size() + falseRows_.size()) * 4);
  index_bytes::Writer w(out);
  w.put<Order::Little>(static_cast<std::uint32_t>(rowCount_));
  w.put<Order::Little>(static_cast<std::uint32_t>(trueRows_.size()));
  for (IndexRow r : trueRows_) w.put<Order::Little>(r);
  w.put<Order::Little>(static_cast<std::uint32_t>(falseRows_.size()));
  for (IndexRow r : falseRows_) w.put<Order::Little>(r);
  return out;
}

void BoolIndex::deserialize(const std::uint8_t* data, std::size_t size) {
  if (size < 12) throw SpreadsheetException("Invalid BoolIndex data: too short");
  index_bytes::Reader r(data, size);
  std::uint32_t rowCount = 0, count = 0;
  r.get<Order::Little>(rowCount);
  r.get<Order::Little>(count);
  const auto readRows = [&r](std::uint32_t n, std::vector<IndexRow>& rows, const char* message) {
    if (!r.fits(n, 4)) throw SpreadsheetException(message);
    platform::reserveLargePages(rows, n);
    rows.resize(n);
    for (IndexRow& row : rows) r.get<Order::Little>(row);
  };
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
