#include "spreadsheet/api/services/sort_keys.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>

#include "spreadsheet/services/data/sort_order.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Levels of a criterion sorted by keys; a run still tied after them is compared value by value.
constexpr unsigned kKeyLevels = 5;
// Reads run this many rows ahead of their use: rows after the first level are scattered.
constexpr std::size_t kAhead = 16;

void insertionSort(std::uint64_t* k, std::uint32_t* r, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t key = k[i];
    const std::uint32_t row = r[i];
    std::size_t j = i;
    for (; j > 0 && k[j - 1] > key; --j) {
      k[j] = k[j - 1];
      r[j] = r[j - 1];
    }
    k[j] = key;
    r[j] = row;
  }
}

// Most significant byte first, in place, the rows moving with their keys; equal keys end up
// together in no particular order.
void radixSort(std::uint64_t* k, std::uint32_t* r, std::size_t n, int shift) {
  for (;;) {
    if (n <= 32) {
      insertionSort(k, r, n);
      return;
    }
    auto digit = [shift](std::uint64_t key) {
      return static_cast<unsigned>(key >> static_cast<unsigned>(shift)) & 0xFFu;
    };
    std::size_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[digit(k[i])];
    if (count[digit(k[0])] == n) {  // one bucket: nothing to move at this byte
      if (shift == 0) return;
      shift -= 8;
      continue;
    }
    std::size_t next[256];
    std::size_t end[256];
    std::size_t sum = 0;
    for (unsigned b = 0; b < 256; ++b) {
      next[b] = sum;
      sum += count[b];
      end[b] = sum;
    }
    for (unsigned b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        std::uint64_t key = k[next[b]];
        std::uint32_t row = r[next[b]];
        for (unsigned d = digit(key); d != b; d = digit(key)) {
          std::swap(key, k[next[d]]);
          std::swap(row, r[next[d]]);
          ++next[d];
        }
        k[next[b]] = key;
        r[next[b]] = row;
        ++next[b];
      }
    }
    if (shift == 0) return;
    for (unsigned b = 0; b < 256; ++b) {
      if (count[b] > 1) {
        const std::size_t at = end[b] - count[b];
        radixSort(k + at, r + at, count[b], shift - 8);
      }
    }
    return;
  }
}

class KeyOrder {
 public:
  KeyOrder(const Sheet& sheet, const CellRange& range, const std::vector<SortCriteria>& criteria)
      : cells_(sheet.storedCells()),
        criteria_(criteria),
        firstRow_(static_cast<std::uint32_t>(range.start.row.asInt())),
        order_(static_cast<std::size_t>(range.rowCount())),
        keys_(order_.size()) {
    std::iota(order_.begin(), order_.end(), 0u);
    for (const SortCriteria& c : criteria) columns_.push_back(cells_.storedColumnOf(c.column));
  }

  std::vector<std::uint32_t> run() {
    if (order_.size() < 2) return std::move(order_);
    // Depth first, one frame per level under way, so the frames stay few whatever the data.
    begin(Frame{0, order_.size(), 0, 0, 0, false, 0});
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next >= f.hi) {
        frames_.pop_back();
        continue;
      }
      const std::size_t a = f.next;
      const std::size_t b = runEnd(f, a);
      f.next = b;
      if (b - a < 2) continue;
      std::size_t c = f.criterion;
      unsigned level = f.level + 1;
      if (f.byValue || lastLevel(f, a)) {
        ++c;
        level = 0;
      }
      if (c == criteria_.size()) {
        std::sort(order_.begin() + static_cast<std::ptrdiff_t>(a),
                  order_.begin() + static_cast<std::ptrdiff_t>(b));
        continue;
      }
      begin(Frame{a, b, a, c, level, level >= kKeyLevels, f.kind});
    }
    keys_ = {};
    return std::move(order_);
  }

 private:
  struct Frame {
    std::size_t lo;
    std::size_t hi;
    std::size_t next;  // where the next run of equal rows starts
    std::size_t criterion;
    unsigned level;
    bool byValue;   // sorted by comparing values, not keys
    unsigned kind;  // of the values of a run, as the top bits of their key of level 0
  };

  std::uint64_t keyOf(std::uint32_t offset, std::size_t c, unsigned level, bool& last) {
    cells_.peekValue(firstRow_ + offset, columns_[c], view_);
    return sortKey(view_, criteria_[c].ignoreCase, level, scratch_, last);
  }

  CellValue valueOf(std::uint32_t offset, std::size_t c) const {
    return cells_.value(CellAddress(RowIndex(static_cast<std::int32_t>(firstRow_ + offset)),
                                    ColumnIndex(static_cast<std::int32_t>(criteria_[c].column))));
  }

  int compareValues(std::uint32_t a, std::uint32_t b, std::size_t c) {
    const int r = compareSortValues(valueOf(a, c), valueOf(b, c), criteria_[c].ignoreCase,
                                    scratchA_, scratchB_);
    return criteria_[c].order == 0 ? r : -r;
  }

  // Sorts the frame's rows and puts it on the stack.
  void begin(const Frame& f) {
    std::uint32_t* rows = order_.data() + f.lo;
    const std::size_t n = f.hi - f.lo;
    if (f.byValue) {
      std::sort(rows, rows + n, [&](std::uint32_t a, std::uint32_t b) {
        const int r = compareValues(a, b, f.criterion);
        return r != 0 ? r < 0 : a < b;
      });
    } else {
      std::uint64_t* keys = keys_.data() + f.lo;
      const std::uint32_t column = columns_[f.criterion];
      const bool descending = criteria_[f.criterion].order != 0;
      bool last = false;
      for (std::size_t i = 0; i < std::min(n, 2 * kAhead); ++i) {
        cells_.prefetch(firstRow_ + rows[i], column, false);
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 * kAhead < n) cells_.prefetch(firstRow_ + rows[i + 2 * kAhead], column, false);
        if (i + kAhead < n) cells_.prefetch(firstRow_ + rows[i + kAhead], column, true);
        const std::uint64_t key = keyOf(rows[i], f.criterion, f.level, last);
        keys[i] = descending ? ~key : key;
      }
      radixSort(keys, rows, n, 56);
    }
    frames_.push_back(f);
  }

  std::size_t runEnd(const Frame& f, std::size_t a) {
    std::size_t b = a + 1;
    if (f.byValue) {
      while (b < f.hi && compareValues(order_[a], order_[b], f.criterion) == 0) ++b;
    } else {
      while (b < f.hi && keys_[b] == keys_[a]) ++b;
    }
    return b;
  }

  // Whether equal keys at the frame's level mean equal values for the rows from position a on;
  // a frame of level 0 learns its rows' kind here.
  bool lastLevel(Frame& f, std::size_t a) const {
    const std::uint64_t key = criteria_[f.criterion].order != 0 ? ~keys_[a] : keys_[a];
    if (f.level == 0) f.kind = static_cast<unsigned>(key >> 60);
    return sortKeyIsLast(key, f.level, f.kind);
  }

  StoredCellReader cells_;
  const std::vector<SortCriteria>& criteria_;
  std::vector<std::uint32_t> columns_;  // the store's column of each criterion
  std::uint32_t firstRow_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint64_t> keys_;  // keys_[i] belongs to order_[i] within the frame on top
  std::vector<Frame> frames_;
  StoredValueView view_;
  std::string scratch_;
  std::string scratchA_;
  std::string scratchB_;
};

}  // namespace

std::vector<std::uint32_t> orderRowsByKeys(const Sheet& sheet, const CellRange& range,
                                           const std::vector<SortCriteria>& criteria) {
  return KeyOrder(sheet, range, criteria).run();
}

}  // namespace tablarium
