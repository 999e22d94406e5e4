#include "spreadsheet/services/search/range_index_hits.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "platform/task_pool.h"
#include "spreadsheet/core/calendar.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/services/indexing/columns/compact_records.h"
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"
#include "spreadsheet/services/search/match_text.h"
#include "spreadsheet/services/search/search_engine.h"

namespace tablarium {
namespace {

// Beyond this a day or second count is no longer exact in a double.
constexpr double kExact = 9007199254740992.0;  // 2^53

bool wholeWithin(double v, double lowest, double highest) noexcept {
  return v >= lowest && v <= highest && std::trunc(v) == v;
}

void appendDateParts(std::string& out, std::int64_t days) {
  const calendar::CivilDate d = calendar::civilFromDays(days);
  appendInteger(out, d.year, 4);
  out += '-';
  appendInteger(out, d.month, 2);
  out += '-';
  appendInteger(out, d.day, 2);
}

void appendClock(std::string& out, std::int64_t seconds) {
  appendInteger(out, seconds / 3600, 2);
  out += ':';
  appendInteger(out, seconds / 60 % 60, 2);
  out += ':';
  appendInteger(out, seconds % 60, 2);
}

bool clockIsValid(const Time& t) noexcept {
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
         t.second < 60;
}

bool dateIsValid(const Date& d) noexcept {
  return calendar::isValidDate(d.year, d.month, d.day);
}

void putTwo(char* out, std::int64_t v) noexcept {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

// The shown texts of the values of a date, time or date-time range index walked in value order,
// written straight into a buffer: a day's date is written once for all its times. Years 0 to
// 9999 only; other values are left to shownTextOfIndexValue.
class CalendarText {
 public:
  explicit CalendarText(std::int32_t type) : type_(type) {}
  // The text's length in `out`, or 0.
  std::size_t write(double value, char (&out)[32]) {
    if (type_ == kIndexTypeTime) {
      if (!wholeWithin(value, 0.0, 86399.0)) return 0;
      clock(static_cast<std::int64_t>(value), out);
      return 8;
    }
    if (!wholeWithin(value, -kExact, kExact)) return 0;
    const auto v = static_cast<std::int64_t>(value);
    const std::int64_t day = type_ == kIndexTypeDate ? v
                             : v >= 0                ? v / 86400
                                                     : -((-v + 86399) / 86400);
    if (!known_ || day != day_) {
      const calendar::CivilDate d = calendar::civilFromDays(day);
      known_ = true;
      day_ = day;
      plain_ = d.year >= 0 && d.year <= 9999;
      if (plain_) {
        putTwo(date_, d.year / 100);
        putTwo(date_ + 2, d.year % 100);
        date_[4] = '-';
        putTwo(date_ + 5, d.month);
        date_[7] = '-';
        putTwo(date_ + 8, d.day);
      }
    }
    if (!plain_) return 0;
    std::copy(date_, date_ + 10, out);
    if (type_ == kIndexTypeDate) return 10;
    out[10] = 'T';
    clock(v - day * 86400, out);
    return 19;
  }

 private:
  void clock(std::int64_t seconds, char (&out)[32]) const {
    char* at = type_ == kIndexTypeTime ? out : out + 11;
    putTwo(at, seconds / 3600);
    at[2] = ':';
    putTwo(at + 3, seconds / 60 % 60);
    at[5] = ':';
    putTwo(at + 6, seconds % 60);
  }

  std::int32_t type_;
  bool known_ = false;
  bool plain_ = false;
  std::int64_t day_ = 0;
  char date_[10] = {};
};

}  // namespace

ShownTextMatch::ShownTextMatch(std::string_view foldedQuery, bool caseSensitive, bool wholeCell)
    : q_(foldedQuery),
      fold_(!caseSensitive && matchNeedsFolding(foldedQuery)),
      wholeCell_(wholeCell),
      pattern_(!wholeCell && foldedQuery.find('%') != std::string_view::npos) {}

bool ShownTextMatch::matches(std::string_view text, std::string& scratch) const {
  if (fold_) {
    foldForMatch(text, scratch);
    text = scratch;
  }
  if (wholeCell_) return text == q_;
  if (pattern_) return matchesPattern(text, q_);
  if (text.empty()) return false;
  // Shown values are short: a plain loop beats a library search's set-up.
  if (q_.empty()) return true;
  const char first = q_[0];
  for (std::size_t at = 0; at + q_.size() <= text.size(); ++at) {
    if (text[at] == first && text.compare(at, q_.size(), q_) == 0) return true;
  }
  return false;
}

bool shownTextOfIndexValue(std::int32_t columnType, double value, std::string& out) {
  switch (columnType) {
    case kIndexTypeNumber:
      appendAutoNumber(out, value);
      return true;
    case kIndexTypeDate:
      // Years of 32 bits and more are no date a cell holds.
      if (!wholeWithin(value, -7.8e11, 7.8e11)) return false;
      appendDateParts(out, static_cast<std::int64_t>(value));
      return true;
    case kIndexTypeTime:
      if (!wholeWithin(value, 0.0, 86399.0)) return false;
      appendClock(out, static_cast<std::int64_t>(value));
      return true;
    case kIndexTypeDateTime: {
      if (!wholeWithin(value, -kExact, kExact)) return false;
      const auto v = static_cast<std::int64_t>(value);
      const std::int64_t day = v >= 0 ? v / 86400 : -((-v + 86399) / 86400);
      if (day < -780000000000 / 86400 || day > 780000000000 / 86400) return false;
      appendDateParts(out, day);
      out += 'T';
      appendClock(out, v - day * 86400);
      return true;
    }
    default:
      return false;
  }
}

bool partsAreCalendarTime(const CellValue& value) noexcept {
  switch (value.getType()) {
    case CellType::Date:
      return dateIsValid(value.asDate());
    case CellType::Time:
      return clockIsValid(value.asTime());
    case CellType::DateTime: {
      const DateTime dt = value.asDateTime();
      return dateIsValid(dt.date) && clockIsValid(dt.time);
    }
    default:
      return true;
  }
}

bool rangeIndexCandidates(const RangeIndex& index, std::uint64_t base, std::uint64_t firstRow,
                          std::uint64_t lastRow, const ShownTextMatch& match,
                          std::vector<std::uint64_t>& bits) {
  const std::int32_t type = index.columnType();
  if (type != kIndexTypeNumber && type != kIndexTypeDate && type != kIndexTypeTime &&
      type != kIndexTypeDateTime) {
    return false;
  }
  constexpr std::size_t kPlaces = std::size_t{1} << 16;
  const std::size_t pieces = (index.size() + kPlaces - 1) / kPlaces;
  // Numbers kept as whole decimals, and dates and times, are written straight into a buffer.
  const int places = type == kIndexTypeNumber ? index.decimalPlaces() : -1;
  std::atomic<bool> unknown{false};
  platform::TaskPool::shared().parallelFor(0, pieces, 1, [&](std::size_t lo, std::size_t hi) {
    std::string shown;
    std::string scratch;
    char digits[32];
    CalendarText calendarText(type);
    for (std::size_t piece = lo; piece < hi && !unknown.load(std::memory_order_relaxed); ++piece) {
      // Places in value order: equal values come together, and each is shown once.
      bool known = false;
      std::uint64_t knownBits = 0;
      bool hit = false;
      index.forEachPlace(
          piece * kPlaces, (piece + 1) * kPlaces, [&](double v, std::int64_t whole, std::size_t p) {
            const auto valueBits = std::bit_cast<std::uint64_t>(v);
            if (!known || valueBits != knownBits) {
              std::size_t length = 0;
              if (places >= 0 && !std::isnan(v)) {
                length = autoTextOfDecimal(whole, static_cast<unsigned>(places), digits);
              } else if (type != kIndexTypeNumber) {
                length = calendarText.write(v, digits);
              }
              if (length != 0) {
                hit = match.matches(std::string_view(digits, length), scratch);
              } else {
                shown.clear();
                if (shownTextOfIndexValue(type, v, shown)) {
                  hit = match.matches(shown, scratch);
                } else {
                  unknown.store(true, std::memory_order_relaxed);
                  hit = false;
                }
              }
              known = true;
              knownBits = valueBits;
            }
            if (!hit) return;
            const std::uint64_t row = base + index.rowAt(p);
            if (row < firstRow || row > lastRow) return;
            const std::uint64_t i = row - firstRow;
            std::atomic_ref<std::uint64_t>(bits[static_cast<std::size_t>(i / 64)])
                .fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_relaxed);
          });
    }
  });
  return !unknown.load();
}

bool distinctTextCandidates(const ColumnTexts& texts, std::uint64_t base, std::uint64_t firstRow,
                            std::uint64_t lastRow, const ShownTextMatch& match,
                            std::vector<std::uint64_t>& bits) {
  const std::size_t distinct = texts.distinctCount();
  std::string scratch;
  if (distinct == 0 || match.matches(std::string_view(), scratch)) return false;
  // Which distinct texts match, a bit each.
  std::vector<std::uint64_t> matching((distinct + 63) / 64, 0);
  std::atomic<bool> any{false};
  constexpr std::size_t kTexts = 4096;  // a multiple of 64: pieces own whole words
  platform::TaskPool::shared().parallelFor(
      0, (distinct + kTexts - 1) / kTexts, 1, [&](std::size_t lo, std::size_t hi) {
        std::string folded;
        for (std::size_t k = lo * kTexts; k < std::min(distinct, hi * kTexts); ++k) {
          if (!match.matches(texts.distinctText(k), folded)) continue;
          matching[k / 64] |= std::uint64_t{1} << (k % 64);
          any.store(true, std::memory_order_relaxed);
        }
      });
  if (!any.load()) return true;
  // Rows of the texts within the sheet rows asked for.
  if (lastRow < base) return true;
  const std::uint64_t from = std::max(firstRow, base) - base;
  const std::uint64_t to = std::min<std::uint64_t>(lastRow - base, texts.size() - 1);
  if (texts.size() == 0 || from > to) return true;
  constexpr std::uint64_t kRows = std::uint64_t{1} << 16;
  platform::TaskPool::shared().parallelFor(
      0, static_cast<std::size_t>((to - from) / kRows + 1), 1, [&](std::size_t lo, std::size_t hi) {
        for (std::uint64_t i = from + lo * kRows; i <= std::min(to, from + hi * kRows - 1); ++i) {
          const std::size_t k = texts.distinctId(static_cast<std::size_t>(i));
          if ((matching[k / 64] >> (k % 64) & 1U) == 0) continue;
          const std::uint64_t bit = base + i - firstRow;
          std::atomic_ref<std::uint64_t>(bits[static_cast<std::size_t>(bit / 64)])
              .fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
        }
      });
  return true;
}

}  // namespace tablarium
