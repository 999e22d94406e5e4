// Names of the cell value enumerations and their parsing.
#include <array>
#include <stdexcept>
#include <string>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {
namespace {

template <std::size_t N>
std::string nameOf(const std::array<std::string_view, N>& names, std::int32_t v, std::string_view castPrefix) {
  if (v >= 0 && static_cast<std::size_t>(v) < N) return std::string(names[static_cast<std::size_t>(v)]);
  return std::string(castPrefix) + std::to_string(v);
}

// The longest member name that starts the text; text left over is an error of its own.
template <std::size_t N>
std::int32_t parseName(const std::array<std::string_view, N>& names, std::string_view text, std::string_view enumName) {
  std::size_t best = N;
  for (std::size_t i = 0; i < N; ++i) {
    if (text.starts_with(names[i]) && (best == N || names[i].size() > names[best].size())) best = i;
  }
  if (best == N)
    throw std::runtime_error(std::string(enumName) + " does not have a member named '" + std::string(text) + "'");
  if (names[best].size() < text.size()) {
    const char c = text[names[best].size()];
    const std::string shown = c == '\n' ? std::string("\\n") : std::string(1, c);
    throw std::runtime_error("Unexpected '" + shown + "' when converting from type string to type " +
                             std::string(enumName));
  }
  return static_cast<std::int32_t>(best);
}

constexpr std::array<std::string_view, 10> kCellTypeNames = {"Empty", "Text",     "Number", "Boolean", "Date",
                                                             "Time",  "DateTime", "Error",  "Formula", "GeoPoint"};
constexpr std::array<std::string_view, 9> kErrorTypeNames = {"REF", "DIV0", "VALUE", "NAME", "NUM",
                                                             "NA",  "NULL", "TYPE",  "CYCLE"};
constexpr std::array<std::string_view, 5> kPrecisionNames = {"Auto", "Integer", "Decimal2", "Decimal4", "Scientific"};
constexpr std::array<std::string_view, 4> kCoordinateSystemNames = {"WGS84", "GCJ02", "BD09", "UTM"};
constexpr std::array<std::string_view, 3> kCoordinateTypeNames = {"Point", "Latitude", "Longitude"};

}  // namespace

std::string cellTypeName(CellType t) {
  return nameOf(kCellTypeNames, static_cast<std::int32_t>(t), "cast(const(CellType))");
}
std::string errorTypeName(ErrorType t) {
  return nameOf(kErrorTypeNames, static_cast<std::int32_t>(t), "cast(ErrorType)");
}
std::string precisionName(NumberPrecision p) {
  return nameOf(kPrecisionNames, static_cast<std::int32_t>(p), "cast(const(NumberPrecision))");
}
std::string coordinateSystemName(CoordinateSystem c) {
  return nameOf(kCoordinateSystemNames, static_cast<std::int32_t>(c), "cast(const(CoordinateSystem))");
}
std::string coordinateTypeName(GeoCoordinateType c) {
  return nameOf(kCoordinateTypeNames, static_cast<std::int32_t>(c), "cast(const(GeoCoordinateType))");
}
std::string formatCellType(CellType t) {
  return nameOf(kCellTypeNames, static_cast<std::int32_t>(t), "cast(CellType)");
}

CellType parseCellType(std::string_view text) {
  return static_cast<CellType>(parseName(kCellTypeNames, text, "CellType"));
}
ErrorType parseErrorType(std::string_view text) {
  return static_cast<ErrorType>(parseName(kErrorTypeNames, text, "ErrorType"));
}
NumberPrecision parseNumberPrecision(std::string_view text) {
  return static_cast<NumberPrecision>(parseName(kPrecisionNames, text, "NumberPrecision"));
}
CoordinateSystem parseCoordinateSystem(std::string_view text) {
  return static_cast<CoordinateSystem>(parseName(kCoordinateSystemNames, text, "CoordinateSystem"));
}
GeoCoordinateType parseGeoCoordinateType(std::string_view text) {
  return static_cast<GeoCoordinateType>(parseName(kCoordinateTypeNames, text, "GeoCoordinateType"));
}

}  // namespace tablarium
