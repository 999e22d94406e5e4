/*
 * Translates between cell values, alignments and the words and texts stored in workbook metadata.
 * Type and alignment words are compared in upper case, so reading accepts any letter case. Reading
 * is forgiving for values, where unknown words or unparsable texts fall back to a default or to
 * plain text, but strict for Base64, where malformed input throws.
 */
#include "spreadsheet/services/persistence/persistence_text.h"

#include <stdexcept>
#include <string>

#include "platform/unicode.h"
#include "spreadsheet/core/date_time_text.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/io/csv_conversions.h"

namespace tablarium {
namespace {

// Dates of three integer parts; times of at least hour and minute (seconds 0 when missing, parts
// after the third ignored); a date-time joined by its first blank.
constexpr DateTextRules kMetadataDate{false};
constexpr TimeTextRules kMetadataTime{true};

// Expects text already in upper case, as parseTypedValue passes it. Whatever the table lacks
// becomes VALUE, and "#VALUE!" itself takes that way too.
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
  // Reached only by a number outside the enumeration; the switch has no default, so compilers can
  // warn when a new type is left out.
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

// Searches by comparing with alignmentToString, so the two directions cannot drift apart, but a
// new alignment must also be added to this list or it reads back as Left.
Alignment alignmentFromString(std::string_view text) {
  const std::string upper = platform::toUpper(text);
  for (const Alignment a :
       {Alignment::Left, Alignment::Center, Alignment::Right, Alignment::Justify, Alignment::Top,
        Alignment::Middle, Alignment::Bottom}) {
    if (alignmentToString(a) == upper) return a;
  }
  return Alignment::Left;
}

// Each type has its own answer to bad text: NUMBER with "abc" gives 0, BOOLEAN gives false for
// anything but "true" in any case, and DATE with "soon" keeps the text "soon". Words without a
// branch here, such as FORMULA and GEOPOINT, also yield the plain text.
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
    if (readDateText(value, d, kMetadataDate)) return CellValue(d);
  } else if (word == "TIME") {
    Time t;
    if (readTimeText(value, t, kMetadataTime)) return CellValue(t);
  } else if (word == "DATETIME") {
    DateTime dt;
    if (readDateTimeText(value, dt, DateTimeJoin::FirstBlank, kMetadataDate, kMetadataTime))
      return CellValue(dt);
  }
  return CellValue(value);
}

bool isMergedMarker(std::string_view text) noexcept {
  return text == kMergedMarker;
}

// Takes four characters of 6 bits at a time and writes up to three bytes. For "TWE=" the values
// 19, 22, 4 and a padding 0 form 0x4D6100, of which the first two bytes, "Ma", are written. Empty
// text gives an empty result; blanks and line breaks are invalid.
std::string decodeBase64(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  const auto invalid = [] { throw InvalidFormatException("Invalid Base64 data"); };
  if (text.size() % 4 != 0) invalid();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is recognised only in the final group, and "=" counts as one only at its end.
    // Anywhere else it reaches value, yields -1 and throws, as in "TQ=A". The length check above
    // keeps these accesses in range.
    const std::size_t pad = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) invalid();
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    // Each padding character drops one byte: "TQ==" writes one, "TWE=" two and a full group three.
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace tablarium
