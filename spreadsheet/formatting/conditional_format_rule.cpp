// Conditional-formatting rule names, descriptions and the per-value condition test.
#include "spreadsheet/formatting/conditional_format_rule.h"

#include <array>

#include "spreadsheet/core/enum_names.h"

namespace tablarium {
namespace {

using Op = ConditionalCondition::Operator;

// Position is the member's number, so the order here must follow the enum in the header: Text is 5
// and stands sixth. The same table serves writing and parsing, and since these words are stored in
// workbook metadata, renaming an entry would make saved rules unreadable.
constexpr std::array<std::string_view, 8> kTypeNames = {
    "CellValue", "Formula", "ColorScale", "DataBar", "IconSet", "Text", "Date", "Duplicate"};
constexpr std::array<std::string_view, 14> kOperatorNames = {
    "Equal",           "NotEqual", "GreaterThan", "LessThan",  "GreaterThanOrEqual",
    "LessThanOrEqual", "Between",  "NotBetween",  "Contains",  "NotContains",
    "StartsWith",      "EndsWith", "IsEmpty",     "IsNotEmpty"};
// Parallel to kOperatorNames and indexed by the operator's number. Phrases that take an operand
// end with a space, because describeCondition appends the operand text directly; the last two take
// none.
constexpr std::array<std::string_view, 14> kOperatorPhrases = {"equals ",
                                                               "not equals ",
                                                               "greater than ",
                                                               "less than ",
                                                               "greater than or equal to ",
                                                               "less than or equal to ",
                                                               "between ",
                                                               "not between ",
                                                               "contains ",
                                                               "does not contain ",
                                                               "starts with ",
                                                               "ends with ",
                                                               "is empty",
                                                               "is not empty"};
constexpr std::array<std::string_view, 6> kIconSetNames = {
    "Arrows3", "Arrows5", "TrafficLights3", "RedToGreen", "Ratings", "Flags"};

// Lets a condition with too few operands be read without indexing past the end: a missing operand
// reads as a default-constructed value. The static object keeps the returned reference valid after
// the call.
const CellValue& valueAt(const std::vector<CellValue>& values, std::size_t i) {
  static const CellValue kEmpty;
  return i < values.size() ? values[i] : kEmpty;
}

// Numbers compare as doubles (NaN compares false both ways); anything else by display text,
// byte by byte as unsigned bytes, a prefix being the smaller.
bool compareOrdered(Op op, const CellValue& value, const CellValue& first) {
  // Both sides must be numbers for a numeric comparison. Otherwise the order is that of the texts,
  // where "10" comes before "9" because '1' is less than '9'.
  if (value.isNumber() && first.isNumber()) {
    const double v = value.asNumber();
    const double f = first.asNumber();
    switch (op) {
      case Op::GreaterThan:
        return v > f;
      case Op::LessThan:
        return v < f;
      case Op::GreaterThanOrEqual:
        return v >= f;
      // Stands for LessThanOrEqual: evaluateCondition passes only the four ordering operators.
      default:
        return v <= f;
    }
  }
  const int c = value.toString().compare(first.toString());
  switch (op) {
    case Op::GreaterThan:
      return c > 0;
    case Op::LessThan:
      return c < 0;
    case Op::GreaterThanOrEqual:
      return c >= 0;
    default:
      return c <= 0;
  }
}

}  // namespace

std::string conditionTypeToString(ConditionalCondition::Type type) {
  return enumNameOf(kTypeNames, static_cast<std::int32_t>(type), "cast(Type)");
}
std::string conditionOperatorToString(ConditionalCondition::Operator op) {
  return enumNameOf(kOperatorNames, static_cast<std::int32_t>(op), "cast(Operator)");
}
std::string iconSetTypeToString(IconSetType type) {
  return enumNameOf(kIconSetNames, static_cast<std::int32_t>(type), "cast(IconSetType)");
}

// The position found in the name table is cast straight to the enum, which works only while table
// order and member numbers agree.
ConditionalCondition::Type conditionTypeFromString(std::string_view text) {
  return static_cast<ConditionalCondition::Type>(parseEnumName(kTypeNames, text, "Type"));
}
ConditionalCondition::Operator conditionOperatorFromString(std::string_view text) {
  return static_cast<ConditionalCondition::Operator>(
      parseEnumName(kOperatorNames, text, "Operator"));
}
IconSetType iconSetTypeFromString(std::string_view text) {
  return static_cast<IconSetType>(parseEnumName(kIconSetNames, text, "IconSetType"));
}

std::string describeCondition(const ConditionalCondition& condition) {
  std::string out = "Format cells ";
  // Operator and operands are described for CellValue conditions only; the other types stop at the
  // type name.
  if (condition.type != ConditionalCondition::Type::CellValue) {
    out += "with type: ";
    out += conditionTypeToString(condition.type);
    return out;
  }
  out += "where value ";
  const auto code = static_cast<std::int32_t>(condition.op);
  // An operator number outside the table, such as 14 or -1, ends the text after "where value ".
  // The negative test comes before the cast to an unsigned index.
  if (code < 0 || static_cast<std::size_t>(code) >= kOperatorPhrases.size()) return out;
  out += kOperatorPhrases[static_cast<std::size_t>(code)];
  switch (condition.op) {
    case Op::Between:
    case Op::NotBetween:
      out += valueAt(condition.values, 0).toString();
      out += " and ";
      out += valueAt(condition.values, 1).toString();
      break;
    case Op::IsEmpty:
    case Op::IsNotEmpty:
      break;
    default:
      // Without an operand the phrase stands alone, so Equal with no values gives "Format cells
      // where value equals ".
      if (!condition.values.empty()) out += condition.values.front().toString();
      break;
  }
  return out;
}

std::vector<std::string> columnKeysOf(const CellRange& range) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(range.columnCount()));
  // The end column is included. One text is built per column, so the cost grows with the width of
  // the range and not with its rows.
  for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c)
    keys.push_back(std::to_string(c));
  return keys;
}

bool evaluateCondition(const ConditionalCondition& condition, const CellValue& value) {
  if (condition.type != ConditionalCondition::Type::CellValue) return false;
  // Settles empty cells before any operator runs, so the negative operators do not match them
  // either: NotEqual 5 is false for an empty cell.
  if (value.isEmpty()) return condition.op == Op::IsEmpty;
  if (condition.op == Op::IsNotEmpty) return true;
  const CellValue& first = valueAt(condition.values, 0);
  const CellValue& second = valueAt(condition.values, 1);
  switch (condition.op) {
    case Op::Equal:
      return value == first;
    case Op::NotEqual:
      // Negates the same equality that Equal uses, so for a non-empty cell exactly one of the two
      // operators matches.
      return !(value == first);
    case Op::GreaterThan:
    case Op::LessThan:
    case Op::GreaterThanOrEqual:
    case Op::LessThanOrEqual:
      return compareOrdered(condition.op, value, first);
    case Op::Between:
      // Between has no text fallback, unlike the ordering operators: one non-number among the
      // three values means no match.
      if (!value.isNumber() || !first.isNumber() || !second.isNumber()) return false;
      // Both bounds are included: with 5 and 10, the values 5 and 10 match. The bounds are not
      // reordered, so 10 and 5 match nothing.
      return first.asNumber() <= value.asNumber() && value.asNumber() <= second.asNumber();
    case Op::NotBetween:
      // A text cell fails here as it does under Between, so the two operators are not opposites
      // for non-numbers.
      if (!value.isNumber() || !first.isNumber() || !second.isNumber()) return false;
      return value.asNumber() < first.asNumber() || value.asNumber() > second.asNumber();
    case Op::Contains:
      // Searches the display text, case-sensitively. An empty search text is found at position 0,
      // so it matches every non-empty cell here and none under NotContains.
      return value.toString().find(first.toString()) != std::string::npos;
    case Op::NotContains:
      return value.toString().find(first.toString()) == std::string::npos;
    case Op::StartsWith: {
      const std::string text = value.toString();
      return text.starts_with(first.toString());
    }
    case Op::EndsWith: {
      const std::string text = value.toString();
      return text.ends_with(first.toString());
    }
    case Op::IsEmpty:
    case Op::IsNotEmpty:
      // Empty values and IsNotEmpty have returned above, so this is reached by IsEmpty on a cell
      // that holds something.
      return false;
  }
  return false;  // not a member
}

}  // namespace tablarium
