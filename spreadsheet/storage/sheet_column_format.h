#pragma once
// The format options of one sheet column.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tablarium {

// Format options of one column, created with these defaults on first use.
struct SheetColumnFormat {
  std::int32_t precision = 2;
  std::string numberFormat = "decimal";
  bool thousandsSeparator = false;
  std::string dateFormat = "yyyy-MM-dd";
  std::string timezone = "UTC";
  std::string currencySymbol = "$";
  std::string currencyPosition = "prefix";
  double percentMultiplier = 100.0;
  std::string projection = "WGS84";
  std::string geoFormat = "decimal-degrees";
  // Every key without a field of its own. "currencyPosition", "percentMultiplier" and
  // "geoFormat" land here too: no key sets those fields.
  std::map<std::string, std::string> options;

  // Keys are matched exactly. "precision" must be a decimal integer: otherwise the conversion
  // error is thrown and the old precision kept. "thousandsSeparator" is set exactly by "true".
  void setOption(std::string_view key, std::string_view value);

  friend bool operator==(const SheetColumnFormat&, const SheetColumnFormat&) = default;
};

}  // namespace tablarium
