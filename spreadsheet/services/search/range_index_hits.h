#pragma once
// A find over a column answered from the column's index, each distinct value shown and matched
// once: a range index (numbers, dates, times, date-times) holds equal values side by side, and
// the texts a column's chunk lists share keep each distinct text once with its number a row.
// Only the rows of the values that match are handed on, as candidates the caller confirms on
// the cells.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

class ColumnTexts;
class RangeIndex;

// The match rule of a find on a cell's shown text; the query is folded unless case-sensitive.
class ShownTextMatch {
 public:
  ShownTextMatch(std::string_view foldedQuery, bool caseSensitive, bool wholeCell);
  // `scratch` holds the folded text, for a caller on its own thread.
  bool matches(std::string_view text, std::string& scratch) const;
  std::string_view query() const noexcept { return q_; }
  bool wholeCell() const noexcept { return wholeCell_; }
  // For a query of digits alone, in part of the text, and a whole number below a million, which
  // shows its digits alone after any sign: whether the number's text matches, without showing
  // it. Nothing for another query or number.
  std::optional<bool> matchesNumber(double x) const noexcept {
    if (digitWidth_ == 0 || !(std::abs(x) < 1e6)) return std::nullopt;
    // A round trip through an integer: fewer steps than std::trunc without a rounding instruction.
    const auto whole = static_cast<std::int32_t>(x);
    if (static_cast<double>(whole) != x) return std::nullopt;
    const auto m = static_cast<std::uint32_t>(whole < 0 ? -whole : whole);
    if (m == 0) return q_ == "0";
    // Divisions by a constant are multiplications; by a variable, tens of cycles each.
    switch (digitWidth_) {
      case 10:
        return numberHolds<10>(m);
      case 100:
        return numberHolds<100>(m);
      case 1000:
        return numberHolds<1000>(m);
      case 10000:
        return numberHolds<10000>(m);
      case 100000:
        return numberHolds<100000>(m);
      default:
        return numberHolds<1000000>(m);
    }
  }
  // The same for a date, time or date-time whose parts are a calendar date (year 0 to 9999) and
  // a clock time, matched on its runs of digits: the year, then two digits each.
  std::optional<bool> matchesCalendar(const CellValue& value) const;
  // For a query of one to six digits: whether "nn" matches, for each n below 100.
  const std::array<bool, 100>& twoDigits() const noexcept { return twoDigits_; }

 private:
  // Whether the digits of 0 < m < 10^6 hold the query's `width` digits (leading zeros not
  // shown): each window of digits is worked out from m alone, so they do not wait on each other.
  template <std::uint32_t width>
  bool numberHolds(std::uint32_t m) const noexcept {
    const auto window = [m, this](std::uint32_t below) {
      const std::uint32_t rest = m / below;
      return rest >= width / 10 && rest % width == digitValue_;
    };
    return window(1) | window(10) | window(100) | window(1000) | window(10000) | window(100000);
  }

  std::array<bool, 100> twoDigits_{};  // whether "nn" holds a query of digits
  std::string q_;
  bool fold_;
  bool wholeCell_;
  bool pattern_;
  std::uint32_t digitValue_ = 0;
  std::uint32_t digitWidth_ = 0;  // 10^digits; 0 unless the query is of one to six digits
};

// The text a cell of the range index's column type (kIndexTypeNumber, Date, Time or DateTime)
// shows for a value of the index: a number as a plain number shows; a date, time or date-time as
// one whose parts are a calendar date and a clock time. False, `out` unchanged, for a value no
// such cell holds (or another type).
bool shownTextOfIndexValue(std::int32_t columnType, double value, std::string& out);

// Whether a date, time or date-time's parts are a calendar date and a clock time, the only ones
// shownTextOfIndexValue shows (true for any other value).
bool partsAreCalendarTime(const CellValue& value) noexcept;

// Intervals of whole values (value × 10^places), both ends included.
using WholeSpans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// For a query of digits alone over a number range index kept as whole decimals: intervals of the
// index's wholes that hold every value whose shown text can match, at most `most` of them
// (false past that, or when the values may show a form where that cannot be told). A number
// shows its digits, split by a sign, a point or an exponent, so a substring of digits lies in
// the integer part, the fraction or the exponent: candidates are the values whose integer part
// or fraction (all its places) holds the query, and an exponent that could hold it is refused.
// Some candidates may not match: each is confirmed by the caller.
bool wholesThatMayShow(const RangeIndex& index, const ShownTextMatch& match, std::size_t most,
                       WholeSpans& out);

// One column a find asks its index: a range index of numbers, dates, times or date-times, or the
// texts of a column of texts in the distinct form (row i of them is index row i).
struct IndexedColumn {
  const RangeIndex* range = nullptr;
  std::shared_ptr<const ColumnTexts> texts;
  // Out: bit (row - firstRow) for each sheet row within firstRow..lastRow whose value shows a
  // text that matches (or, for a number index asked with a query of digits, may: see
  // wholesThatMayShow); whether the column was answered (not when a range value has no shown text
  // or the query matches the empty text, which stands for a cell without one).
  std::vector<std::uint64_t> bits;
  bool answered = false;
};

// Answers the columns side by side on the shared pool, each distinct value or text matched once;
// index row 0 is sheet row `base`. The indexes must not change meanwhile.
void indexCandidates(std::vector<IndexedColumn>& columns, std::uint64_t base,
                     std::uint64_t firstRow, std::uint64_t lastRow, const ShownTextMatch& match);

}  // namespace tablarium
