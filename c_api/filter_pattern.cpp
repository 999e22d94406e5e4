/*
 * Turns a column filter request into a FilterCriteria, either from a typed pattern, read according
 * to the column's type, or from a C record that names its kind by number. Both routes end in the
 * make overloads, which cast that number straight to FilterType, so the numbers used here must
 * agree with the enum. Number and date patterns first lose an operator prefix; dates are then
 * turned into day numbers, with a bare month or year widened to its first or last day. An
 * unreadable pattern comes back as a parse error with a message, a bad record as false.
 */
#include "c_api/filter_pattern.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tablarium::capi {
namespace {

// The cast is unchecked, so callers must pass a valid kind; criteriaFromRecord tests the range of
// foreign numbers before coming here.
FilterCriteria make(std::int32_t kind) {
  FilterCriteria c;
  c.type = static_cast<FilterType>(kind);
  return c;
}

FilterCriteria make(std::int32_t kind, FilterOperand a) {
  FilterCriteria c = make(kind);
  c.values.push_back(std::move(a));
  return c;
}

FilterCriteria make(std::int32_t kind, double a, double b) {
  FilterCriteria c = make(kind, a);
  c.values.emplace_back(b);
  return c;
}

// The operator prefix and the kind it gives; kind 1 without one.
std::int32_t takeOperator(std::string_view& text) {
  // Two-character operators must stand before their one-character beginnings: if ">" came first,
  // ">=5" would leave "=5", which is not a number. The operator is looked for at the very first
  // character, so a leading space hides it.
  static constexpr struct {
    std::string_view op;
    std::int32_t kind;
  } kOps[] = {{">=", 5}, {"<=", 6}, {">", 3}, {"<", 4}};
  for (const auto& o : kOps) {
    if (text.substr(0, o.op.size()) == o.op) {
      text = trimmed(text.substr(o.op.size()));
      return o.kind;
    }
  }
  return 1;
}

bool readWhole(std::string_view text, std::int32_t& out) {
  if (text.empty()) return false;
  // from_chars stops quietly at the first character it cannot use, so "12a" is refused only by the
  // comparison with the end of the text.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool readNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  // strtod needs a terminating zero, which a view does not promise. It skips leading spaces but
  // not trailing ones, so "5 " is refused unless an operator made takeOperator trim it.
  const std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size();
}

bool isLeap(std::int32_t y) {
  return (y % 400 == 0) || (y % 4 == 0 && y % 100 != 0);
}

// Right only for months 1 to 12, as any other number falls through to 31; parseDate checks the
// month before calling.
std::int32_t lastDay(std::int32_t y, std::int32_t m) {
  if (m == 4 || m == 6 || m == 9 || m == 11) return 30;
  if (m == 2) return isLeap(y) ? 29 : 28;
  return 31;
}

double day(std::int32_t y, std::int32_t m, std::int32_t d) {
  return static_cast<double>(Date{y, m, d}.toDayNumber());
}

PatternParse parseError(std::string message) {
  PatternParse p;
  p.code = SS_ERROR_PARSE_ERROR;
  p.message = std::move(message);
  return p;
}

PatternParse parseDate(std::string_view pattern) {
  std::string_view text = pattern;
  const std::int32_t op = takeOperator(text);
  // Built after the operator is removed, so the message for ">2024-x" shows just "2024-x".
  const std::string invalid = "Invalid date format: " + std::string(text);
  std::vector<std::int32_t> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t dash = text.find('-', from);
    std::int32_t v = 0;
    // At the last part dash is npos, and substr cuts the oversized length to the end of the text.
    // An empty part, as in "2024-", fails here.
    if (!readWhole(trimmed(text.substr(from, dash - from)), v)) return parseError(invalid);
    parts.push_back(v);
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  PatternParse p;
  try {
    if (parts.size() == 3) {
      p.criteria = make(op, day(parts[0], parts[1], parts[2]));
    } else if (parts.size() == 2) {
      if (parts[1] < 1 || parts[1] > 12) return parseError(invalid);
      const double first = day(parts[0], parts[1], 1);
      const double last = day(parts[0], parts[1], lastDay(parts[0], parts[1]));
      // For "2024-02" the plain form spans 1 to 29 February. ">" and "<=" compare with the 29th,
      // "<" and ">=" with the 1st, so the month counts as a whole on either side.
      p.criteria = op == 1 ? make(11, first, last) : make(op, (op == 3 || op == 6) ? last : first);
    } else if (parts.size() == 1) {
      const std::int32_t y = parts[0];
      switch (op) {
        case 1:
          p.criteria = make(11, day(y, 1, 1), day(y, 12, 31));
          break;
        case 3:
          // After a year means from the next 1 January on: ">2023" becomes ">=" 1 January 2024.
          p.criteria = make(5, day(y + 1, 1, 1));
          break;
        case 6:
          p.criteria = make(6, day(y, 12, 31));
          break;
        default:
          p.criteria = make(op, day(y, 1, 1));
          break;
      }
    } else {
      p.criteria = make(0);
    }
  } catch (const std::exception&) {
    return parseError(invalid);  // an impossible month or day
  }
  return p;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  // The cast is needed because isspace is undefined for negative char values, which non-ASCII
  // bytes can be.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

PatternParse parseFilterPattern(std::string_view pattern, CellType columnType) {
  PatternParse p;
  switch (columnType) {
    case CellType::Text: {
      // front and back need at least one character, so callers must not pass an empty pattern for
      // a text column.
      const bool lead = pattern.front() == '%';
      const bool trail = pattern.back() == '%';
      // A lone "%" is both first and last character, so it has to be caught before the two-sided
      // case, where size() - 2 would wrap around.
      if (pattern.size() == 1 && lead) {
        p.criteria = make(0);  // "%" alone: any text at all, so every row
      } else if (lead && trail) {
        p.criteria = make(7, std::string(pattern.substr(1, pattern.size() - 2)));
      } else if (lead) {
        p.criteria = make(10, std::string(pattern.substr(1)));
      } else if (trail) {
        p.criteria = make(9, std::string(pattern.substr(0, pattern.size() - 1)));
      } else {
        p.criteria = make(1, std::string(pattern));
      }
      return p;
    }
    case CellType::Boolean: {
      std::string lower(pattern);
      // Case is ignored but spaces are not: "YES" is accepted, " yes" is an error. Booleans are
      // compared as the numbers 1.0 and 0.0.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char* t : {"true", "yes", "1", "on", "y"})
        if (lower == t) return p.criteria = make(1, 1.0), p;
      for (const char* f : {"false", "no", "0", "off", "n"})
        if (lower == f) return p.criteria = make(1, 0.0), p;
      return parseError("Invalid boolean value: " + std::string(pattern));
    }
    case CellType::Number: {
      std::string_view text = pattern;
      const std::int32_t op = takeOperator(text);
      double v = 0;
      if (!readNumber(text, v)) return parseError("Invalid number format: " + std::string(text));
      p.criteria = make(op, v);
      return p;
    }
    case CellType::Date:
    case CellType::DateTime:
      return parseDate(pattern);
    default:
      p.criteria = make(7, std::string(pattern));
      return p;
  }
}

bool criteriaFromRecord(const SS_FilterCriteria& record, FilterCriteria& out) {
  const std::int32_t kind = record.kind;
  // On false, out is left untouched.
  if (kind < 0 || kind > 13) return false;
  if (kind == 0) {
    out = make(0);
  } else if (kind <= 6) {
    out = make(kind, record.value);
  } else if (kind == 11) {
    out = make(11, record.value, record.value2);
  } else if (kind == 12) {
    out = make(12);
    // The count comes from the caller, so it is held to 0 to 64 before it drives the loop; a
    // negative one gives a list without values.
    const std::int32_t n = record.count < 0 ? 0 : (record.count > 64 ? 64 : record.count);
    for (std::int32_t i = 0; i < n; ++i) out.values.emplace_back(record.values[i]);
  } else if (kind == 13) {
    // Every row passes; the text rides along with the criterion.
    const std::string_view text(record.text, strnlen(record.text, sizeof record.text));
    out = text.empty() ? make(13) : make(13, std::string(text));
  } else {
    // strnlen stops at the size of the field, so text that fills it without a terminating zero is
    // still read within bounds.
    const std::string_view text(record.text, strnlen(record.text, sizeof record.text));
    const bool lead = !text.empty() && text.front() == '%';
    const bool trail = !text.empty() && text.back() == '%';
    if (text.empty() || text == "%") {
      out = make(0);
    } else if (lead && trail) {
      // The percent signs outweigh the kind given: kind 9 with "%ab" becomes kind 10. Kind 8
      // survives with signs at both ends or with none.
      out = make(kind == 8 ? 8 : 7, std::string(text.substr(1, text.size() - 2)));
    } else if (lead) {
      out = make(10, std::string(text.substr(1)));
    } else if (trail) {
      out = make(9, std::string(text.substr(0, text.size() - 1)));
    } else {
      out = make(kind, std::string(text));
    }
  }
  return true;
}

}  // namespace tablarium::capi
