/*
 * Converts a cell value to a JSON object and back, with the "type" name as the tag that decides
 * which other keys are written and read. Writing switches on the value's type and stores the
 * payload under "value", plus the display options belonging to that type. Reading parses the tag
 * first, then rebuilds the value through the matching CellValue constructor. Dates and times
 * travel as text, which the small split helpers take apart again.
 */
#include "spreadsheet/core/cell_value_json.h"

#include <vector>

#include "spreadsheet/core/number_parse.h"

namespace tablarium {
namespace {

// Keeps empty parts, so the count is one more than the number of separators: "2024--05" gives
// "2024", "" and "05", and an empty text gives one empty part. The parts are views into s, whose
// characters must outlive them.
std::vector<std::string_view> splitAll(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(from));
      return parts;
    }
    parts.push_back(s.substr(from, at - from));
    // May equal s.size() after a trailing separator; substr then yields an empty last part instead
    // of throwing.
    from = at + 1;
  }
}

// Only the number of parts decides the result: "2024-01-05" has three, while "-5-01-02" has four
// and is refused, leaving out untouched. Month and day ranges are not checked here.
bool readDate(std::string_view text, Date& out) {
  const auto p = splitAll(text, '-');
  if (p.size() != 3) return false;
  out = Date{parseInt32(p[0]), parseInt32(p[1]), parseInt32(p[2])};
  return true;
}

bool readTime(std::string_view text, Time& out) {
  const auto p = splitAll(text, ':');
  if (p.size() != 3) return false;
  out = Time{parseInt32(p[0]), parseInt32(p[1]), parseInt32(p[2])};
  return true;
}

}  // namespace

// Formula text is written only for type Formula; other types write just their payload and options.
Json cellValueToJSON(const CellValue& v) {
  Json j = Json::object();
  j["type"] = cellTypeName(v.getType());
  switch (v.getType()) {
    case CellType::Empty:
      j["value"] = nullptr;
      break;
    case CellType::Text:
      j["value"] = std::string(v.textView());
      j["isJson"] = v.isJson();
      break;
    case CellType::Number:
      j["value"] = v.asNumber();
      j["precision"] = precisionName(v.precision());
      j["isCurrency"] = v.isCurrency();
      // -1 means no fixed count, so the key is left out and the reader falls back to -1.
      if (v.decimalPlaces() >= 0) j["decimalPlaces"] = v.decimalPlaces();
      break;
    case CellType::Boolean:
      j["value"] = v.asBoolean();
      break;
    case CellType::Date:
      j["value"] = v.asDate().toString();
      break;
    case CellType::Time:
      j["value"] = v.asTime().toString();
      break;
    case CellType::DateTime:
      j["value"] = v.asDateTime().toString();
      break;
    case CellType::Error:
      j["value"] = errorTypeName(v.get<ErrorType>());
      break;
    // A Formula value has no payload; its text comes from formula().
    case CellType::Formula:
      j["value"] = std::string(v.formula());
      break;
    case CellType::GeoPoint: {
      const GeoPoint p = v.get<GeoPoint>();
      j["value"] = Json{{"lat", p.lat}, {"lon", p.lon}};
      j["coordSystem"] = coordinateSystemName(v.coordSystem());
      j["coordType"] = coordinateTypeName(v.coordType());
      break;
    }
    // Reached when the stored type is outside the members; the tag is then a "cast(...)" text that
    // parseCellType refuses.
    default:
      j["value"] = nullptr;
      break;
  }
  return j;
}

// A non-object or an object without "type" gives the empty value, whereas an unknown type name
// makes parseCellType fail.
CellValue cellValueFromJSON(const Json& o) {
  if (!o.is_object() || !o.contains("type")) return CellValue();
  const CellType type = parseCellType(jsonString(o.at("type")));
  switch (type) {
    case CellType::Empty:
      return CellValue();
    case CellType::Text: {
      const std::string& text = jsonString(jsonRequire(o, "value"));
      const bool isJson = o.contains("isJson") ? jsonBool(o.at("isJson")) : false;
      return CellValue(std::string_view(text), isJson);
    }
    case CellType::Number: {
      const double x = jsonFloat(jsonRequire(o, "value"));
      const NumberPrecision precision = o.contains("precision")
                                            ? parseNumberPrecision(jsonString(o.at("precision")))
                                            : NumberPrecision::Auto;
      const bool currency = o.contains("isCurrency") ? jsonBool(o.at("isCurrency")) : false;
      // Clamped from the wide integer before narrowing: 2147483647 becomes 30 and -5 becomes -1.
      const std::int32_t places =
          o.contains("decimalPlaces") ? clampDecimalPlaces(jsonInteger(o.at("decimalPlaces"))) : -1;
      return CellValue(x, precision, currency, places);
    }
    case CellType::Boolean:
      return CellValue(jsonBool(jsonRequire(o, "value")));
    case CellType::Date: {
      Date d;
      return readDate(jsonString(jsonRequire(o, "value")), d) ? CellValue(d) : CellValue();
    }
    case CellType::Time: {
      Time t;
      return readTime(jsonString(jsonRequire(o, "value")), t) ? CellValue(t) : CellValue();
    }
    case CellType::DateTime: {
      const auto parts = splitAll(jsonString(jsonRequire(o, "value")), 'T');
      if (parts.size() != 2) return CellValue();
      // Both counts are checked before anything is filled in, which is why the results of readDate
      // and readTime can be ignored below. "2024-01T10:20:30" stops here instead of yielding a
      // zero date with a real time.
      if (splitAll(parts[0], '-').size() != 3 || splitAll(parts[1], ':').size() != 3)
        return CellValue();
      DateTime dt;
      readDate(parts[0], dt.date);
      readTime(parts[1], dt.time);
      return CellValue(dt);
    }
    case CellType::Error:
      return CellValue(parseErrorType(jsonString(jsonRequire(o, "value"))));
    case CellType::Formula:
      return CellValue::makeFormula(jsonString(jsonRequire(o, "value")));
    case CellType::GeoPoint: {
      const Json& p = jsonObject(jsonRequire(o, "value"));
      GeoPoint point;
      point.lat = jsonFloat(jsonRequire(p, "lat"));
      point.lon = jsonFloat(jsonRequire(p, "lon"));
      // Missing keys take the same defaults as the CellValue constructor, WGS84 and Point.
      const CoordinateSystem system = o.contains("coordSystem")
                                          ? parseCoordinateSystem(jsonString(o.at("coordSystem")))
                                          : CoordinateSystem::WGS84;
      const GeoCoordinateType coordType =
          o.contains("coordType") ? parseGeoCoordinateType(jsonString(o.at("coordType")))
                                  : GeoCoordinateType::Point;
      return CellValue(point, system, coordType);
    }
    default:
      return CellValue();
  }
}

}  // namespace tablarium
