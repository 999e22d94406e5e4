// Reading a range payload straight into the kept form. A restore reads ten such columns of
// millions of rows at once: arrays by position (values, rows, order, keys) would be gigabytes of
// fresh memory the system first clears, about half of a restore's time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/memory.h"
#include "spreadsheet/services/indexing/columns/compact_records.h"
#include "spreadsheet/services/indexing/columns/index_byte_io.h"
#include "spreadsheet/services/indexing/columns/range_decimal_scale.h"

namespace tablarium {

namespace {

using index_bytes::Order;

double payloadValue(const std::uint8_t* valueBytes, std::size_t i) noexcept {
  return std::bit_cast<double>(index_bytes::load<Order::Big, std::uint64_t>(valueBytes + 8 * i));
}

IndexRow payloadRow(const std::uint8_t* rowBytes, std::size_t i) noexcept {
  return index_bytes::load<Order::Big, IndexRow>(rowBytes + 4 * i);
}

}  // namespace

bool RangeIndex::assignFromPayload(const std::uint8_t* valueBytes, const std::uint8_t* rowBytes,
                                   std::size_t count) {
  if (count == 0) return false;
  // Rows running on keep positions; rows with gaps, in order, stand for them (byRow_).
  const IndexRow firstRow = payloadRow(rowBytes, 0);
  bool runs = true;
  std::size_t numbers = std::isnan(payloadValue(valueBytes, 0)) ? 0U : 1U;
  for (std::size_t i = 1; i < count; ++i) {
    const IndexRow before = payloadRow(rowBytes, i - 1), row = payloadRow(rowBytes, i);
    if (row <= before) return false;
    runs = runs && std::uint64_t{row} == std::uint64_t{before} + 1;
    numbers += std::isnan(payloadValue(valueBytes, i)) ? 0U : 1U;
  }
  const auto scale =
      decimalScaleOf(count, [&](std::size_t i) { return payloadValue(valueBytes, i); });
  if (!scale || scale->negativeZero) return false;
  const std::uint64_t span =
      static_cast<std::uint64_t>(scale->high) - static_cast<std::uint64_t>(scale->low);
  const std::optional<unsigned> best = decimalShift(span, numbers);
  if (!best) return false;
  const auto keyAt = [&](std::size_t i) { return keyOf(payloadValue(valueBytes, i), *scale); };

  // orderByDecimals' three ways to the value order, as places of positions.
  enum class Way { Sorted, Counted, Radix } way = Way::Sorted;
  if (!scale->sorted) {
    way = countsKeys(span, count) ? Way::Counted : Way::Radix;
  }
  std::vector<std::uint32_t> starts;  // Counted: each key's next place
  bool dense = span + 1 == numbers;
  if (way == Way::Counted) {
    platform::reserveLargePages(starts, static_cast<std::size_t>(span) + 2);
    starts.resize(static_cast<std::size_t>(span) + 2, 0);
    for (std::size_t i = 0; i < count; ++i) {
      if (!std::isnan(payloadValue(valueBytes, i))) ++starts[std::size_t{keyAt(i)} + 1];
    }
    for (std::size_t k = 1; k < starts.size(); ++k) {
      dense = dense && starts[k] == 1;
      starts[k] += starts[k - 1];
    }
  } else if (way == Way::Sorted && dense) {
    for (std::size_t i = 0, p = 0; i < count && dense; ++i) {
      if (!std::isnan(payloadValue(valueBytes, i))) dense = keyAt(i) == p++;
    }
  } else {
    dense = false;  // a span past the count has gaps
  }
  // Radix: (key, position) by key, the one array by position left; a span past the count (time
  // stamps) is what sends values this way.
  struct Keyed32 {
    std::uint32_t key;
    std::uint32_t position;
  };
  ScratchVector<Keyed32> keyed;
  if (way == Way::Radix) {
    platform::reserveLargePages(keyed, numbers);
    for (std::size_t i = 0; i < count; ++i) {
      if (!std::isnan(payloadValue(valueBytes, i))) {
        keyed.push_back({keyAt(i), static_cast<std::uint32_t>(i)});
      }
    }
    radixSortByKey(keyed);
  }

  // Nothing can refuse from here on.
  dropKept();
  firstRow_ = firstRow;
  byRow_ = !runs;
  count_ = count;
  nanStart_ = numbers;
  decimal_ = true;
  factor_ = scale->factor;
  low_ = scale->low;
  span_ = span;
  dense_ = dense;
  shift_ = dense ? 0 : *best;
  const auto highs = static_cast<std::size_t>(span >> shift_) + 2;
  if (!dense && !(way == Way::Counted && shift_ == 0)) {
    platform::reserveLargePages(highStarts_, highs);
    highStarts_.resize(highs, 0);
  }
  if (!dense && shift_ == 16) {
    platform::reserveLargePages(lows_, numbers);
    lows_.resize(numbers);
  } else if (!dense && shift_ == 8) {
    platform::reserveLargePages(lows8_, numbers);
    lows8_.resize(numbers);
  }
  const auto orderOf = [&](std::size_t position) {
    return byRow_ ? payloadRow(rowBytes, position) - firstRow
                  : static_cast<std::uint32_t>(position);
  };
  const auto setLow = [this](std::size_t p, std::uint32_t key) {
    if (shift_ == 16) {
      lows_[p] = static_cast<std::uint16_t>(key & 0xFFFFu);
    } else if (shift_ == 8) {
      lows8_[p] = static_cast<std::uint8_t>(key & 0xFFu);
    }
  };
  const auto fill = [&](auto&& putOrder) {
    const auto place = [&](std::size_t p, std::size_t position, std::uint32_t key) {
      putOrder(p, orderOf(position));
      if (dense_) return;
      setLow(p, key);
      // Counted: the starts give the high parts' starts at the end.
      if (way != Way::Counted) ++highStarts_[(key >> shift_) + 1];
    };
    if (way == Way::Radix) {
      for (std::size_t p = 0; p < numbers; ++p) place(p, keyed[p].position, keyed[p].key);
    } else {
      for (std::size_t i = 0, p = 0; i < count; ++i) {
        if (std::isnan(payloadValue(valueBytes, i))) continue;
        const std::uint32_t key = keyAt(i);
        place(way == Way::Counted ? starts[key]++ : p++, i, key);
      }
    }
    // NaN cannot be ordered: NaN positions go last as they come.
    for (std::size_t i = 0, p = numbers; i < count && p < count; ++i) {
      const double v = payloadValue(valueBytes, i);
      if (!std::isnan(v)) continue;
      putOrder(p++, orderOf(i));
      nans_.push_back(v);
    }
  };
  // Positions in their places need no order: values in order already, NaN (if any) after them.
  bool inPlace = way == Way::Sorted && !byRow_;
  for (std::size_t i = numbers; i < count && inPlace; ++i) {
    inPlace = std::isnan(payloadValue(valueBytes, i));
  }
  if (inPlace) {
    fill([](std::size_t, std::uint32_t) {});
  } else {
    const std::uint32_t largest =
        byRow_ ? payloadRow(rowBytes, count - 1) - firstRow : static_cast<std::uint32_t>(count - 1);
    order_.assignPlaced(count, largest, fill);
  }
  if (way != Way::Counted) {
    for (std::size_t h = 1; h < highStarts_.size(); ++h) highStarts_[h] += highStarts_[h - 1];
  } else if (!dense_) {
    // Each key's next place is now where the next key begins: the starts less their first.
    if (shift_ == 0) {
      for (std::size_t k = starts.size() - 1; k > 0; --k) starts[k] = starts[k - 1];
      starts[0] = 0;
      highStarts_ = std::move(starts);
    } else {
      for (std::size_t h = 0; h < highs; ++h) {
        const std::size_t k = std::min(h << shift_, starts.size() - 1);
        highStarts_[h] = k == 0 ? 0 : starts[k - 1];
      }
    }
  }
  return true;
}

}  // namespace tablarium
