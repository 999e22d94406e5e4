#include "spreadsheet/services/search/range_index_hits.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>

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

// The day a date-time's seconds fall in, rounded down.
std::int64_t dayOfSeconds(std::int64_t seconds) noexcept {
  return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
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
    const std::int64_t day = dayOf(v);
    showDay(day);
    if (!plain_) return 0;
    std::copy(date_, date_ + 10, out);
    if (type_ == kIndexTypeDate) return 10;
    out[10] = 'T';
    clock(v - day * 86400, out);
    return 19;
  }

  // For a query of digits alone, which lies within one run of digits of the text (the year,
  // month, day, hour, minute or second): whether the value's text holds it, the date matched
  // once a day and the clock by its two-digit runs (the match's twoDigits()). Nothing
  // where write() gives no text.
  std::optional<bool> holdsDigits(double value, const ShownTextMatch& match, std::string& scratch) {
    const std::array<bool, 100>& two = match.twoDigits();
    const auto clockHolds = [&](std::int64_t s) {
      return two[static_cast<std::size_t>(s / 3600)] ||
             two[static_cast<std::size_t>(s / 60 % 60)] || two[static_cast<std::size_t>(s % 60)];
    };
    if (type_ == kIndexTypeTime) {
      if (!wholeWithin(value, 0.0, 86399.0)) return std::nullopt;
      return clockHolds(static_cast<std::int64_t>(value));
    }
    if (!wholeWithin(value, -kExact, kExact)) return std::nullopt;
    return holdsDigitsOfDay(static_cast<std::int64_t>(value), clockHolds, match, scratch);
  }

  // As holdsDigits for a value of a whole number of days or seconds, the clock looked up in
  // `clock` (bit s: whether the clock at second s of the day holds the query): a date-time
  // column's values are mostly distinct, so this runs for nearly every place.
  std::optional<bool> holdsDigitsWhole(std::int64_t v, const std::vector<std::uint64_t>& clock,
                                       const ShownTextMatch& match, std::string& scratch) {
    const auto clockHolds = [&clock](std::int64_t s) {
      return (clock[static_cast<std::size_t>(s >> 6)] >> (s & 63) & 1U) != 0;
    };
    if (type_ == kIndexTypeTime) {
      if (v < 0 || v >= 86400) return std::nullopt;
      return clockHolds(v);
    }
    // Within the day last matched (known only for a day of a plain year).
    if (type_ == kIndexTypeDateTime && dayHoldsKnown_ && v >= dayStart_ && v - dayStart_ < 86400)
      return dayHolds_ || clockHolds(v - dayStart_);
    if (v <= -static_cast<std::int64_t>(kExact) || v >= static_cast<std::int64_t>(kExact))
      return std::nullopt;
    return holdsDigitsOfDay(v, clockHolds, match, scratch);
  }

 private:
  std::int64_t dayOf(std::int64_t v) const noexcept {
    return type_ == kIndexTypeDate ? v : dayOfSeconds(v);
  }

  // The rest of holdsDigits and holdsDigitsWhole for a date's or date-time's value `v`: the date
  // matched once a day, the clock by `clockHolds(second of the day)`.
  template <class ClockHolds>
  std::optional<bool> holdsDigitsOfDay(std::int64_t v, const ClockHolds& clockHolds,
                                       const ShownTextMatch& match, std::string& scratch) {
    showDay(dayOf(v));
    if (!plain_) return std::nullopt;
    if (!dayHoldsKnown_) {
      dayHolds_ = match.matches(std::string_view(date_, 10), scratch);
      dayHoldsKnown_ = true;
    }
    if (type_ == kIndexTypeDate || dayHolds_) return dayHolds_;
    return clockHolds(v - dayStart_);
  }

  void showDay(std::int64_t day) {
    if (known_ && day == day_) return;
    const calendar::CivilDate d = calendar::civilFromDays(day);
    known_ = true;
    dayHoldsKnown_ = false;
    day_ = day;
    dayStart_ = type_ == kIndexTypeDateTime ? day * 86400 : day;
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
  bool dayHoldsKnown_ = false;
  bool dayHolds_ = false;
  std::int64_t day_ = 0;
  std::int64_t dayStart_ = 0;  // the day's first value
  char date_[10] = {};
};

// Appends the intervals of the numbers 0..most whose decimal digits hold `q` (digits alone), the
// digits after it running free: every n = a·10^(k+L) + q·10^k + b with b < 10^k. False once
// more than `limit` are held.
bool numbersHolding(std::string_view q, std::uint64_t most, std::size_t limit, WholeSpans& out) {
  __extension__ using Wide = unsigned __int128;
  if (q.size() > 19) return true;  // longer than any number here
  Wide value = 0;
  Wide width = 1;
  for (const char ch : q) {
    value = value * 10 + static_cast<unsigned>(ch - '0');
    width *= 10;
  }
  // A leading zero is never a number's first digit, except in 0 itself.
  const bool leadingZero = q[0] == '0';
  if (leadingZero && q.size() == 1) out.emplace_back(0, 0);
  for (Wide tail = 1; tail <= most; tail *= 10) {
    const Wide step = width * tail;
    for (Wide a = leadingZero ? 1 : 0;; ++a) {
      const Wide start = a * step + value * tail;
      if (start > most) break;
      const Wide end = std::min<Wide>(start + tail - 1, most);
      out.emplace_back(static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
      if (out.size() > limit) return false;
    }
  }
  return true;
}

}  // namespace

bool wholesThatMayShow(const RangeIndex& index, const ShownTextMatch& match, std::size_t most,
                       WholeSpans& out) {
  out.clear();
  const std::string_view q = match.query();
  const int places = index.columnType() == kIndexTypeNumber ? index.decimalPlaces() : -1;
  if (places < 0 || places > 3 || q.empty() || q.size() > 15 ||
      q.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  static constexpr std::int64_t kPow[] = {1, 10, 100, 1000};
  const std::int64_t unit = kPow[places];
  const std::int64_t low = index.lowestWhole();
  const std::int64_t high = index.highestWhole();
  if (match.wholeCell()) {
    // A text of digits alone is the plain form of that number and no other.
    if (q.size() > 1 && q[0] == '0') return true;
    std::int64_t whole = 0;
    for (const char ch : q) whole = whole * 10 + (ch - '0');
    whole *= unit;
    if (whole >= low && whole <= high) out.emplace_back(whole, whole);
    return true;
  }
  // Beyond these the forms are not the plain ones below.
  constexpr std::int64_t kLimit = std::int64_t{1} << 51;
  if (low <= -kLimit || high >= kLimit) return false;
  const auto magnitude =
      static_cast<std::uint64_t>(std::max(low < 0 ? -low : low, high < 0 ? -high : high));
  if (places > 0 && magnitude >= 1000000 * static_cast<std::uint64_t>(unit)) return false;
  if (places == 0) {
    // A whole number of c >= 7 digits may show as d.ddde+XX, XX = c - 1: the query must not fit
    // in those digits.
    std::uint64_t power = 1000000;  // 10^(c-1)
    for (int c = 7; power <= magnitude; ++c, power *= 10) {
      const char exponent[2] = {static_cast<char>('0' + (c - 1) / 10),
                                static_cast<char>('0' + (c - 1) % 10)};
      if (std::string_view(exponent, 2).find(q) != std::string_view::npos) return false;
    }
  }
  WholeSpans magnitudes;
  const std::uint64_t integers = magnitude / static_cast<std::uint64_t>(unit);
  if (!numbersHolding(q, integers, most, magnitudes)) return false;
  for (auto& [a, b] : magnitudes) {
    a *= unit;
    b = b * unit + unit - 1;
  }
  if (places > 0) {
    // The fractions, all their places written, that hold the query, as runs.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int64_t r = 0; r < unit; ++r) {
      char digits[3];
      for (int d = places - 1, v = static_cast<int>(r); d >= 0; --d, v /= 10)
        digits[d] = static_cast<char>('0' + v % 10);
      if (std::string_view(digits, static_cast<std::size_t>(places)).find(q) ==
          std::string_view::npos) {
        continue;
      }
      if (!runs.empty() && runs.back().second + 1 == r) {
        runs.back().second = r;
      } else {
        runs.emplace_back(r, r);
      }
    }
    if ((integers + 1) * runs.size() + magnitudes.size() > most) return false;
    for (std::uint64_t i = 0; i <= integers && !runs.empty(); ++i) {
      const auto at = static_cast<std::int64_t>(i) * unit;
      for (const auto& [first, last] : runs) magnitudes.emplace_back(at + first, at + last);
    }
  }
  // Either sign, within the index's values.
  for (const auto& [a, b] : magnitudes) {
    if (b >= low && a <= high) out.emplace_back(std::max(a, low), std::min(b, high));
    if (b != 0 && -a >= low && -b <= high) out.emplace_back(std::max(-b, low), std::min(-a, high));
  }
  return out.size() <= most;
}

ShownTextMatch::ShownTextMatch(std::string_view foldedQuery, bool caseSensitive, bool wholeCell)
    : q_(foldedQuery),
      fold_(!caseSensitive && matchNeedsFolding(foldedQuery)),
      wholeCell_(wholeCell),
      pattern_(!wholeCell && foldedQuery.find('%') != std::string_view::npos) {
  if (wholeCell || foldedQuery.empty() || foldedQuery.size() > 6 ||
      foldedQuery.find_first_not_of("0123456789") != std::string_view::npos) {
    return;
  }
  digitWidth_ = 1;
  for (const char ch : foldedQuery) {
    digitValue_ = digitValue_ * 10 + static_cast<std::uint32_t>(ch - '0');
    digitWidth_ *= 10;
  }
  for (std::size_t n = 0; n < twoDigits_.size(); ++n) {
    const char two[2] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    twoDigits_[n] = std::string_view(two, 2).find(q_) != std::string_view::npos;
  }
}

std::optional<bool> ShownTextMatch::matchesCalendar(const CellValue& value) const {
  if (digitWidth_ == 0 || !partsAreCalendarTime(value)) return std::nullopt;
  const auto two = [this](std::int32_t n) { return twoDigits_[static_cast<std::size_t>(n)]; };
  const auto clock = [&](const Time& t) { return two(t.hour) || two(t.minute) || two(t.second); };
  const auto date = [&](const Date& d) -> std::optional<bool> {
    if (d.year < 0 || d.year > 9999) return std::nullopt;
    char year[4];
    for (int k = 3, y = d.year; k >= 0; --k, y /= 10) year[k] = static_cast<char>('0' + y % 10);
    return std::string_view(year, 4).find(q_) != std::string_view::npos || two(d.month) ||
           two(d.day);
  };
  switch (value.getType()) {
    case CellType::Time:
      return clock(value.asTime());
    case CellType::Date:
      return date(value.asDate());
    case CellType::DateTime: {
      const DateTime dt = value.asDateTime();
      const std::optional<bool> held = date(dt.date);
      if (!held) return std::nullopt;
      return *held || clock(dt.time);
    }
    default:
      return std::nullopt;
  }
}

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
  const std::size_t n = q_.size();
  if (n > text.size()) return false;
  // A longer text is searched by the library, which looks for the first byte many at a time.
  if (text.size() >= 16) return text.find(q_) != std::string_view::npos;
  const char* const t = text.data();
  const char* const q = q_.data();
  for (std::size_t at = 0, last = text.size() - n; at <= last; ++at) {
    if (t[at] != q[0]) continue;
    std::size_t k = 1;
    while (k < n && t[at + k] == q[k]) ++k;
    if (k == n) return true;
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
      const std::int64_t day = dayOfSeconds(v);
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

void indexCandidates(std::vector<IndexedColumn>& columns, std::uint64_t base,
                     std::uint64_t firstRow, std::uint64_t lastRow, const ShownTextMatch& match) {
  platform::TaskPool& pool = platform::TaskPool::shared();
  const std::size_t words = static_cast<std::size_t>((lastRow - firstRow) / 64 + 1);
  std::string scratch;
  const bool emptyMatches = match.matches(std::string_view(), scratch);
  // Which distinct texts match, a bit each, for every text column at once; pieces own whole
  // words of the bits.
  constexpr std::size_t kTexts = 4096;
  std::vector<std::vector<std::uint64_t>> matching(columns.size());
  std::vector<WholeSpans> wholes(columns.size());
  std::vector<char> byWholes(columns.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (column, piece)
  for (std::size_t c = 0; c < columns.size(); ++c) {
    IndexedColumn& column = columns[c];
    column.answered = false;
    column.bits.assign(words, 0);
    if (column.range != nullptr) {
      column.answered = true;
      // A query of digits over numbers reads only the values that can show it, when they are
      // far fewer than the values.
      byWholes[c] =
          wholesThatMayShow(*column.range, match, column.range->size() / 4 + 64, wholes[c]) ? 1 : 0;
      continue;
    }
    if (column.texts == nullptr) continue;
    const std::size_t distinct = column.texts->distinctCount();
    // The empty text stands for a cell without one: a query it matches is left to the scan.
    if (distinct == 0 || emptyMatches) continue;
    column.answered = true;
    matching[c].assign((distinct + 63) / 64, 0);
    for (std::size_t piece = 0; piece * kTexts < distinct; ++piece) tasks.emplace_back(c, piece);
  }
  pool.parallelFor(0, tasks.size(), 1, [&](std::size_t lo, std::size_t hi) {
    std::string folded;
    for (std::size_t t = lo; t < hi; ++t) {
      const std::size_t c = tasks[t].first;
      const std::size_t piece = tasks[t].second;
      const ColumnTexts& texts = *columns[c].texts;
      const std::size_t end = std::min(texts.distinctCount(), (piece + 1) * kTexts);
      for (std::size_t k = piece * kTexts; k < end; ++k) {
        if (match.matches(texts.distinctText(k), folded)) {
          matching[c][k / 64] |= std::uint64_t{1} << (k % 64);
        }
      }
    }
  });
  // Then the rows of every column at once: a range index's places in pieces, in value order,
  // and the rows of the texts in pieces, read only where a distinct text matched.
  constexpr std::size_t kPlaces = std::size_t{1} << 16;
  constexpr std::uint64_t kRows = std::uint64_t{1} << 16;
  constexpr std::size_t kSpans = 1024;
  tasks.clear();
  std::vector<std::atomic<bool>> unknown(columns.size());
  const std::string_view query = match.query();
  const bool digitsOnly = !match.wholeCell() && !query.empty() &&
                          query.find_first_not_of("0123456789") == std::string_view::npos;
  // For dates and times kept whole and a query of digits: whether the clock at each second of a
  // day holds the query, worked out once.
  std::vector<std::uint64_t> clock;
  for (std::size_t c = 0; c < columns.size() && digitsOnly && clock.empty(); ++c) {
    const RangeIndex* index = columns[c].answered ? columns[c].range : nullptr;
    if (index == nullptr || index->columnType() == kIndexTypeNumber ||
        index->decimalPlaces() != 0) {
      continue;
    }
    const std::array<bool, 100>& two = match.twoDigits();
    clock.assign(86400 / 64 + 1, 0);
    for (std::size_t s = 0; s < 86400; ++s) {
      if (two[s / 3600] || two[s / 60 % 60] || two[s % 60])
        clock[s / 64] |= std::uint64_t{1} << (s % 64);
    }
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const IndexedColumn& column = columns[c];
    if (!column.answered) continue;
    if (byWholes[c] != 0) {
      for (std::size_t piece = 0; piece * kSpans < wholes[c].size(); ++piece)
        tasks.emplace_back(c, piece);
      continue;
    }
    if (column.range != nullptr) {
      for (std::size_t piece = 0; piece * kPlaces < column.range->size(); ++piece)
        tasks.emplace_back(c, piece);
      continue;
    }
    const std::vector<std::uint64_t>& m = matching[c];
    const bool any = std::any_of(m.begin(), m.end(), [](std::uint64_t w) { return w != 0; });
    const std::uint64_t size = column.texts->size();
    if (!any || size == 0 || lastRow < base || firstRow - std::min(firstRow, base) >= size) {
      continue;
    }
    for (std::uint64_t piece = 0; piece * kRows < size; ++piece) tasks.emplace_back(c, piece);
  }
  pool.parallelFor(0, tasks.size(), 1, [&](std::size_t lo, std::size_t hi) {
    std::string shown;
    std::string folded;
    char digits[32];
    for (std::size_t t = lo; t < hi; ++t) {
      const std::size_t c = tasks[t].first;
      const std::size_t piece = tasks[t].second;
      std::vector<std::uint64_t>& bits = columns[c].bits;
      const auto mark = [&](std::uint64_t row) {
        if (row < firstRow || row > lastRow) return;
        const std::uint64_t i = row - firstRow;
        std::atomic_ref<std::uint64_t>(bits[static_cast<std::size_t>(i / 64)])
            .fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_relaxed);
      };
      if (columns[c].range == nullptr) {
        const ColumnTexts& texts = *columns[c].texts;
        const std::vector<std::uint64_t>& m = matching[c];
        const std::uint64_t end = std::min<std::uint64_t>(texts.size(), (piece + 1) * kRows);
        for (std::uint64_t i = piece * kRows; i < end; ++i) {
          const std::size_t k = texts.distinctId(static_cast<std::size_t>(i));
          if ((m[k / 64] >> (k % 64) & 1U) != 0) mark(base + i);
        }
        continue;
      }
      const RangeIndex& index = *columns[c].range;
      if (byWholes[c] != 0) {
        const WholeSpans& spans = wholes[c];
        const std::size_t end = std::min(spans.size(), (piece + 1) * kSpans);
        for (std::size_t k = piece * kSpans; k < end; ++k) {
          const std::size_t last = index.firstPlaceOfWhole(spans[k].second + 1);
          for (std::size_t p = index.firstPlaceOfWhole(spans[k].first); p < last; ++p)
            mark(base + index.rowAt(p));
        }
        continue;
      }
      const std::int32_t type = index.columnType();
      // Numbers kept as whole decimals, and dates and times, are written straight into a buffer.
      const int places = type == kIndexTypeNumber ? index.decimalPlaces() : -1;
      CalendarText calendarText(type);
      // Dates and times asked for digits alone are matched run by run, not shown.
      const bool digitRuns = type != kIndexTypeNumber && digitsOnly;
      const bool wholeRuns = digitRuns && places < 0 && index.decimalPlaces() == 0;
      // Whether the value shows a text that matches.
      const auto shows = [&](double v, std::int64_t whole) {
        std::optional<bool> holds;
        if (digitRuns) holds = calendarText.holdsDigits(v, match, folded);
        if (holds) return *holds;
        std::size_t length = 0;
        if (places >= 0 && !std::isnan(v)) {
          length = autoTextOfDecimal(whole, static_cast<unsigned>(places), digits);
        } else if (type != kIndexTypeNumber) {
          length = calendarText.write(v, digits);
        }
        if (length != 0) return match.matches(std::string_view(digits, length), folded);
        shown.clear();
        if (shownTextOfIndexValue(type, v, shown)) return match.matches(shown, folded);
        unknown[c].store(true, std::memory_order_relaxed);
        return false;
      };
      const std::size_t from = piece * kPlaces;
      const std::size_t to = std::min(index.size(), from + kPlaces);
      // Few values, each held by many places (four on average or more): a value is matched once
      // and its places are skipped or marked without reading the others' values.
      if (index.decimalPlaces() >= 0 &&
          static_cast<std::uint64_t>(index.highestWhole() - index.lowestWhole()) <
              index.size() / 4) {
        for (std::size_t p = from; p < to;) {
          double v = 0.0;
          std::int64_t whole = 0;
          index.forEachPlace(p, p + 1, [&](double value, std::int64_t w, std::size_t) {
            v = value;
            whole = w;
          });
          // NaN is last, with no whole of its own: one place at a time.
          const std::size_t next =
              std::isnan(v) ? p + 1
                            : std::min(to, std::max(p + 1, index.firstPlaceOfWhole(whole + 1)));
          if (shows(v, whole)) {
            for (std::size_t q = p; q < next; ++q) mark(base + index.rowAt(q));
          }
          p = next;
        }
        continue;
      }
      // Mostly distinct dates and times: each place is matched by arithmetic, with no call.
      if (wholeRuns) {
        index.forEachPlace(from, to, [&](double v, std::int64_t whole, std::size_t p) {
          std::optional<bool> holds;
          if (!std::isnan(v)) holds = calendarText.holdsDigitsWhole(whole, clock, match, folded);
          if (holds ? *holds : shows(v, whole)) mark(base + index.rowAt(p));
        });
        continue;
      }
      // Places in value order: equal values come together, and each is shown once.
      bool known = false;
      std::uint64_t knownBits = 0;
      bool hit = false;
      index.forEachPlace(from, to, [&](double v, std::int64_t whole, std::size_t p) {
        const auto valueBits = std::bit_cast<std::uint64_t>(v);
        if (!known || valueBits != knownBits) {
          hit = shows(v, whole);
          known = true;
          knownBits = valueBits;
        }
        if (hit) mark(base + index.rowAt(p));
      });
    }
  });
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (unknown[c].load()) columns[c].answered = false;
  }
}

}  // namespace tablarium
