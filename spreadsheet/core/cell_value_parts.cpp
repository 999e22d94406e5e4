// Date, Time, DateTime and GeoPoint.
#include <stdexcept>
#include <string>

#include "spreadsheet/core/calendar.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/number_format.h"

namespace tablarium {
using calendar::daysFromCivil;
using calendar::daysInMonth;

std::string Date::toString() const {
  std::string s;
  appendInteger(s, year, 4);
  s += '-';
  appendInteger(s, month, 2);
  s += '-';
  appendInteger(s, day, 2);
  return s;
}

// Throws InvalidValueException for a month outside 1 to 12 or a day the month lacks. The month is
// checked first, so daysInMonth is asked only about real months. Both ends count: 0001-02-01 lies
// 31 days after the first day and gives 32.
std::int64_t Date::toDayNumber() const {
  if (month < 1 || month > 12)
    throw InvalidValueException(std::to_string(month) + " is not a valid month of the year.");
  if (day < 1 || day > daysInMonth(year, month))
    throw InvalidValueException(std::to_string(day) + " is not a valid day in " +
                                std::to_string(month) + " in " + std::to_string(year));
  // 0001-01-01 is day 1.
  return daysFromCivil(year, month, day) - daysFromCivil(1, 1, 1) + 1;
}

std::string Time::toString() const {
  std::string s;
  appendInteger(s, hour, 2);
  s += ':';
  appendInteger(s, minute, 2);
  s += ':';
  appendInteger(s, second, 2);
  return s;
}

// The "T" between the parts is one of the separators that readDateTimeText splits at under
// DateTimeJoin::TOrBlank.
std::string DateTime::toString() const {
  return date.toString() + "T" + time.toString();
}

std::string GeoPoint::toString() const {
  std::string s;
  // The blank belongs to the label, so a point without one starts directly with the bracket.
  if (!label.empty()) {
    s += label;
    s += ' ';
  }
  s += '(';
  appendFixed(s, lat, 6);
  s += ", ";
  appendFixed(s, lon, 6);
  s += ')';
  return s;
}

}  // namespace tablarium
