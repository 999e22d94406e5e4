#pragma once
// Conditional-formatting rules: the rule record, its condition and enumerations (whose member names
// are also the words the workbook metadata stores), the condition's description and the test of
// one cell value against a condition.
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"

namespace tablarium {

struct ColorScaleData {
  Color minColor;
  Color midColor;
  Color maxColor;
  bool hasMidColor = true;
  friend bool operator==(const ColorScaleData&, const ColorScaleData&) = default;
};

struct DataBarData {
  Color barColor;
  double minValue = std::numeric_limits<double>::quiet_NaN();
  double maxValue = std::numeric_limits<double>::quiet_NaN();
  bool showValue = true;
  bool gradientFill = true;
  // Field by field: the NaN defaults make two default records unequal, as any NaN is.
  friend bool operator==(const DataBarData&, const DataBarData&) = default;
};

enum class IconSetType : std::int32_t {
  Arrows3 = 0,
  Arrows5 = 1,
  TrafficLights3 = 2,
  RedToGreen = 3,
  Ratings = 4,
  Flags = 5
};

struct IconSetData {
  IconSetType iconType = IconSetType::Arrows3;
  std::vector<CellValue> thresholds;
  bool reverseOrder = false;
  friend bool operator==(const IconSetData&, const IconSetData&) = default;
};

struct ConditionalCondition {
  enum class Type : std::int32_t {
    CellValue = 0,
    Formula = 1,
    ColorScale = 2,
    DataBar = 3,
    IconSet = 4,
    Text = 5,
    Date = 6,
    Duplicate = 7,
  };
  enum class Operator : std::int32_t {
    Equal = 0,
    NotEqual = 1,
    GreaterThan = 2,
    LessThan = 3,
    GreaterThanOrEqual = 4,
    LessThanOrEqual = 5,
    Between = 6,
    NotBetween = 7,
    Contains = 8,
    NotContains = 9,
    StartsWith = 10,
    EndsWith = 11,
    IsEmpty = 12,
    IsNotEmpty = 13,
  };

  Type type = Type::CellValue;
  Operator op = Operator::Equal;  // the condition's operator
  // Comparing operators use the first value, Between and NotBetween the first two.
  std::vector<CellValue> values;
  // Carried and stored with the rule; no evaluation reads them.
  ColorScaleData colorScale;
  DataBarData dataBar;
  IconSetData iconSet;

  friend bool operator==(const ConditionalCondition&, const ConditionalCondition&) = default;
};

struct ConditionalFormatRule {
  std::string id;   // random version-4 UUID, given by the manager
  CellRange range;  // logical coordinates
  ConditionalCondition condition;
  ConditionalStyle style;
  std::int32_t priority = 0;  // higher first
  bool enabled = true;
  std::string description;
  std::chrono::system_clock::time_point modifiedAt;
  std::vector<std::string> columnKeys;  // columnKeysOf(range)
  bool stopIfTrue = false;
};

// Member names; a value outside the members gives "cast(Type)", "cast(Operator)" or
// "cast(IconSetType)" followed by the number.
std::string conditionTypeToString(ConditionalCondition::Type type);
std::string conditionOperatorToString(ConditionalCondition::Operator op);
std::string iconSetTypeToString(IconSetType type);

// Exactly one member name, case-sensitive. Fails (InvalidFormatException) with "Type does not have
// a member named '<text>'" or, when a member name is followed by more text, "Unexpected '<c>' when
// converting from type string to type Type" (Operator, IconSetType alike).
ConditionalCondition::Type conditionTypeFromString(std::string_view text);
ConditionalCondition::Operator conditionOperatorFromString(std::string_view text);
IconSetType iconSetTypeFromString(std::string_view text);

// "Format cells where value greater than or equal to 10", "Format cells with type: DataBar".
std::string describeCondition(const ConditionalCondition& condition);

// The zero-based column numbers of the range as decimal texts: B1:D9 gives "1", "2", "3".
std::vector<std::string> columnKeysOf(const CellRange& range);

// Whether one cell value satisfies the condition. Only CellValue conditions ever match; an empty
// cell matches IsEmpty alone. Never throws on valid members.
bool evaluateCondition(const ConditionalCondition& condition, const CellValue& value);

}  // namespace tablarium
