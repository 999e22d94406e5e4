#include "spreadsheet/services/persistence/persistence_text.h"

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "spreadsheet/io/csv_conversions.h"

namespace tablarium {
namespace {

std::vector<std::string_view> splitAll(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool readDate(std::string_view text, Date& d) {
  const auto parts = splitAll(text, '-');
  return parts.size() == 3 && parseStrictInt32(parts[0], d.year) &&
         parseStrictInt32(parts[1], d.month) && parseStrictInt32(parts[2], d.day);
}

// At least hour and minute; seconds 0 when missing; parts after the third ignored.
bool readTime(std::string_view text, Time& t) {
  const auto parts = splitAll(text, ':');
  if (parts.size() < 2 || !parseStrictInt32(parts[0], t.hour) ||
      !parseStrictInt32(parts[1], t.minute))
    return false;
  t.second = 0;
  return parts.size() < 3 || parseStrictInt32(parts[2], t.second);
}

ErrorType metadataErrorType(std::string_view upper) {
  struct Entry {
    std::string_view text;
    ErrorType type;
  };
  static constexpr Entry kTable[] = {
      {"#N/A", ErrorType::NA},     {"#NUM!", ErrorType::NUM},    {"#REF!", ErrorType::REF},
      {"#NAME?", ErrorType::NAME}, {"#NULL!", ErrorType::NULL_}, {"#DIV/0!", ErrorType::DIV0},
  };
  for (const Entry& e : kTable) {
    if (e.text == upper) return e.type;
  }
  return ErrorType::VALUE;
}

}  // namespace

std::string_view cellTypeToString(CellType type) noexcept {
  switch (type) {
    case CellType::Empty:
      return "EMPTY";
    case CellType::Text:
      return "TEXT";
    case CellType::Number:
      return "NUMBER";
    case CellType::Boolean:
      return "BOOLEAN";
    case CellType::Date:
      return "DATE";
    case CellType::Time:
      return "TIME";
    case CellType::DateTime:
      return "DATETIME";
    case CellType::Error:
      return "ERROR";
    case CellType::Formula:
      return "FORMULA";
    case CellType::GeoPoint:
      return "GEOPOINT";
  }
  return "TEXT";
}

std::string_view alignmentToString(Alignment alignment) noexcept {
  switch (alignment) {
    case Alignment::Left:
      return "LEFT";
    case Alignment::Center:
      return "CENTER";
    case Alignment::Right:
      return "RIGHT";
    case Alignment::Justify:
      return "JUSTIFY";
    case Alignment::Top:
      return "TOP";
    case Alignment::Middle:
      return "MIDDLE";
    case Alignment::Bottom:
      return "BOTTOM";
  }
  return "LEFT";
}

Alignment alignmentFromString(std::string_view text) {
  const std::string upper = platform::toUpper(text);
  for (const Alignment a :
       {Alignment::Left, Alignment::Center, Alignment::Right, Alignment::Justify, Alignment::Top,
        Alignment::Middle, Alignment::Bottom}) {
    if (alignmentToString(a) == upper) return a;
  }
  return Alignment::Left;
}

CellValue parseTypedValue(std::string_view value, std::string_view typeWord) {
  const std::string word = platform::toUpper(typeWord);
  if (word == "EMPTY") return CellValue();
  if (word == "NUMBER") {
    double x = 0.0;
    if (value.empty() || !parseStrictDouble(value, x)) x = 0.0;
    return CellValue(x);
  }
  if (word == "BOOLEAN") return CellValue(platform::toLower(value) == "true");
  if (word == "ERROR") return CellValue::makeError(metadataErrorType(platform::toUpper(value)));
  if (word == "DATE") {
    Date d;
    if (readDate(value, d)) return CellValue(d);
  } else if (word == "TIME") {
    Time t;
    if (readTime(value, t)) return CellValue(t);
  } else if (word == "DATETIME") {
    const std::size_t blank = value.find(' ');
    DateTime dt;
    if (blank != std::string_view::npos && blank > 0 && readDate(value.substr(0, blank), dt.date) &&
        readTime(value.substr(blank + 1), dt.time))
      return CellValue(dt);
  }
  return CellValue(value);
}

bool isMergedMarker(std::string_view text) noexcept {
  return text == kMergedMarker;
}

}  // namespace tablarium
