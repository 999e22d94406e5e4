/*
 * Reads dates and times by cutting the text at its separators and then parsing each part as an
 * integer. The date and time readers share splitParts, and readDateTimeText first separates the
 * two halves and hands each to its own reader. The output is filled part by part, so after a false
 * result it may hold some new numbers and must not be used.
 */
#include "spreadsheet/core/date_time_text.h"

#include "spreadsheet/core/number_parse.h"

namespace tablarium {
namespace {

// Splits `text` at every `sep` into at most `N` parts; the number of parts there are, or N + 1
// when there are more.
template <std::size_t N>
std::size_t splitParts(std::string_view text, char sep, std::string_view (&parts)[N]) noexcept {
  std::size_t count = 0;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is closed as well. An empty text therefore
  // counts as one empty part.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      // The first N parts stay filled here, which readTimeText relies on when it ignores further
      // parts.
      if (count == N) return N + 1;
      parts[count++] = text.substr(start, i - start);
      start = i + 1;
    }
  }
  return count;
}

bool allDigits(std::string_view t) noexcept {
  if (t.empty()) return false;
  for (const char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool readDateText(std::string_view text, Date& out, DateTextRules rules) noexcept {
  std::string_view parts[3];
  if (splitParts(text, '-', parts) != 3) return false;
  // In "05-01-2024" the first part has two characters, so the text is refused. The digit check
  // also refuses signs, as in "+2024-01-05".
  if (rules.yearFirst) {
    if (parts[0].size() < 4) return false;
    for (const std::string_view& p : parts) {
      if (!allDigits(p)) return false;
    }
  }
  return parseStrictInt32(parts[0], out.year) && parseStrictInt32(parts[1], out.month) &&
         parseStrictInt32(parts[2], out.day);
}

bool readTimeText(std::string_view text, Time& out, TimeTextRules rules) noexcept {
  if (rules.secondsOptional) {
    std::string_view parts[3];
    const std::size_t n = splitParts(text, ':', parts);
    if (n < 2) return false;  // with more than three, the first three are filled
    if (!parseStrictInt32(parts[0], out.hour) || !parseStrictInt32(parts[1], out.minute))
      return false;
    // Set before the return so that "12:30" does not keep a second left in the caller's object.
    out.second = 0;
    return n == 2 || parseStrictInt32(parts[2], out.second);
  }
  std::string_view parts[3];
  return splitParts(text, ':', parts) == 3 && parseStrictInt32(parts[0], out.hour) &&
         parseStrictInt32(parts[1], out.minute) && parseStrictInt32(parts[2], out.second);
}

bool readDateTimeText(std::string_view text, DateTime& out, DateTimeJoin join,
                      DateTextRules dateRules, TimeTextRules timeRules) noexcept {
  std::string_view parts[2];
  if (join == DateTimeJoin::FirstBlank) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    parts[0] = text.substr(0, blank);
    // Later blanks stay in the time part; only the first one separates.
    parts[1] = text.substr(blank + 1);
  } else if (splitParts(text, 'T', parts) != 2 && splitParts(text, ' ', parts) != 2) {
    return false;
  }
  return readDateText(parts[0], out.date, dateRules) && readTimeText(parts[1], out.time, timeRules);
}

}  // namespace tablarium
