// Names of the cell value enumerations and their parsing.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/enum_names.h"

namespace tablarium {
namespace {

// Each name sits at the index equal to its enumerator's number, because the code casts between the
// two: index 2 is "Number". Reordering or inserting a name without matching the enum changes what
// existing numbers mean. The size is spelled out, so one initialiser too many fails to compile,
// but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, 10> kCellTypeNames = {
    "Empty", "Text",     "Number", "Boolean", "Date",
    "Time",  "DateTime", "Error",  "Formula", "GeoPoint"};
constexpr std::array<std::string_view, 9> kErrorTypeNames = {"REF", "DIV0", "VALUE", "NAME", "NUM",
                                                             "NA",  "NULL", "TYPE",  "CYCLE"};
constexpr std::array<std::string_view, 5> kPrecisionNames = {"Auto", "Integer", "Decimal2",
                                                             "Decimal4", "Scientific"};
constexpr std::array<std::string_view, 4> kCoordinateSystemNames = {"WGS84", "GCJ02", "BD09",
                                                                    "UTM"};
constexpr std::array<std::string_view, 3> kCoordinateTypeNames = {"Point", "Latitude", "Longitude"};

}  // namespace

std::string cellTypeName(CellType t) {
  return enumNameOf(kCellTypeNames, static_cast<std::int32_t>(t), "cast(const(CellType))");
}
std::string errorTypeName(ErrorType t) {
  return enumNameOf(kErrorTypeNames, static_cast<std::int32_t>(t), "cast(ErrorType)");
}
std::string precisionName(NumberPrecision p) {
  return enumNameOf(kPrecisionNames, static_cast<std::int32_t>(p), "cast(const(NumberPrecision))");
}
std::string coordinateSystemName(CoordinateSystem c) {
  return enumNameOf(kCoordinateSystemNames, static_cast<std::int32_t>(c),
                    "cast(const(CoordinateSystem))");
}
std::string coordinateTypeName(GeoCoordinateType c) {
  return enumNameOf(kCoordinateTypeNames, static_cast<std::int32_t>(c),
                    "cast(const(GeoCoordinateType))");
}
// Uses the same table as cellTypeName; the two differ just in the last argument, "cast(CellType)"
// against "cast(const(CellType))", so they are not interchangeable where that text matters.
std::string formatCellType(CellType t) {
  return enumNameOf(kCellTypeNames, static_cast<std::int32_t>(t), "cast(CellType)");
}

// The parsers cast the result of parseEnumName straight to the enum, so each must pass the table
// that belongs to the type it returns.
CellType parseCellType(std::string_view text) {
  return static_cast<CellType>(parseEnumName(kCellTypeNames, text, "CellType"));
}
// Exact, case-sensitive lookup that reports an unknown name as nullopt: "Date" is found at
// position 4 and becomes CellType 4, while "date" gives nullopt.
std::optional<CellType> cellTypeNamed(std::string_view name) {
  const auto it = std::find(kCellTypeNames.begin(), kCellTypeNames.end(), name);
  if (it == kCellTypeNames.end()) return std::nullopt;
  return static_cast<CellType>(it - kCellTypeNames.begin());
}
ErrorType parseErrorType(std::string_view text) {
  return static_cast<ErrorType>(parseEnumName(kErrorTypeNames, text, "ErrorType"));
}
NumberPrecision parseNumberPrecision(std::string_view text) {
  return static_cast<NumberPrecision>(parseEnumName(kPrecisionNames, text, "NumberPrecision"));
}
CoordinateSystem parseCoordinateSystem(std::string_view text) {
  return static_cast<CoordinateSystem>(
      parseEnumName(kCoordinateSystemNames, text, "CoordinateSystem"));
}
GeoCoordinateType parseGeoCoordinateType(std::string_view text) {
  return static_cast<GeoCoordinateType>(
      parseEnumName(kCoordinateTypeNames, text, "GeoCoordinateType"));
}

}  // namespace tablarium
