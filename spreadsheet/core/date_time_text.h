#pragma once
// Dates, times and date-times read from texts of integers: "y-m-d", "h:m:s" and the two joined.
// The readers of typed CSV columns, cell lists and workbook metadata differ only in the rules
// below, which each passes. The numbers are not checked against the calendar.
#include <string_view>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

struct DateTextRules {
  // The year comes first with at least four digits and every part is digits only, so that a
  // day-first "05-01-2024" is not read as year 5, day 2024.
  bool yearFirst = false;
};

struct TimeTextRules {
  // "h:m" reads with second 0, and parts after the third are ignored; else exactly three parts.
  bool secondsOptional = false;
};

enum class DateTimeJoin {
  TOrBlank,    // exactly one "T" between date and time, or else exactly one blank
  FirstBlank,  // the first blank, after at least one character
};

// Three parts joined by "-", each a signed 32-bit integer.
bool readDateText(std::string_view text, Date& out, DateTextRules rules) noexcept;
// Parts joined by ":", each a signed 32-bit integer.
bool readTimeText(std::string_view text, Time& out, TimeTextRules rules) noexcept;
bool readDateTimeText(std::string_view text, DateTime& out, DateTimeJoin join,
                      DateTextRules dateRules, TimeTextRules timeRules) noexcept;

}  // namespace tablarium
