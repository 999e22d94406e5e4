// Date, Time, DateTime and GeoPoint.
#include <stdexcept>
#include <string>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/number_format.h"

namespace tablarium {
namespace {

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string Date::toString() const {
  std::string s;
  appendInteger(s, year, 4);
  s += '-';
  appendInteger(s, month, 2);
  s += '-';
  appendInteger(s, day, 2);
  return s;
}

std::int64_t Date::toDayNumber() const {
  if (month < 1 || month > 12) throw std::runtime_error(std::to_string(month) + " is not a valid month of the year.");
  if (day < 1 || day > daysInMonth(year, month))
    throw std::runtime_error(std::to_string(day) + " is not a valid day in " + std::to_string(month) + " in " +
                             std::to_string(year));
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

std::string DateTime::toString() const { return date.toString() + "T" + time.toString(); }

std::string GeoPoint::toString() const {
  std::string s;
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
