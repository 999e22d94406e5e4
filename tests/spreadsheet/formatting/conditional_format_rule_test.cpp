/*
 * Checks the free functions behind conditional-format rules: enum names, descriptions, column keys
 * and the test of one condition against one value. Literal inputs, mostly in tables, are compared
 * with exact results, and neither a sheet nor a manager is involved. The condition table fixes the
 * matching semantics that the manager tests build on, as they call evaluateCondition to work out
 * the styles they expect.
 */
#include "spreadsheet/formatting/conditional_format_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../core/test_util.h"

namespace tablarium {
namespace {

using Type = ConditionalCondition::Type;
using Op = ConditionalCondition::Operator;

// The default type is the one under which the condition table expects matches. Other types are
// passed to show that they match nothing and are described by type name alone.
ConditionalCondition cond(Op op, std::vector<CellValue> values = {}, Type type = Type::CellValue) {
  ConditionalCondition c;
  c.type = type;
  c.op = op;
  c.values = std::move(values);
  return c;
}

// Takes the double constructor even for num(10). CellValue(10) uses an integer literal and gives a
// record that Equal treats as different, so the two are not interchangeable in the tables.
CellValue num(double d) {
  return CellValue(d);
}
CellValue text(const char* s) {
  return CellValue(s);
}

// A name's position in its list must be the numeric value of its member: types[3], "DataBar", is
// paired with static_cast<Type>(3). Reordering an enum or inserting a member in the middle
// therefore breaks the entries after it.
TEST(ConditionalFormatRule, MemberNamesRoundTrip) {
  const std::vector<std::string> types = {"CellValue", "Formula", "ColorScale", "DataBar",
                                          "IconSet",   "Text",    "Date",       "Duplicate"};
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(conditionTypeToString(static_cast<Type>(i)), types[i]);
    EXPECT_EQ(conditionTypeFromString(types[i]), static_cast<Type>(i));
  }
  const std::vector<std::string> ops = {
      "Equal",           "NotEqual", "GreaterThan", "LessThan",  "GreaterThanOrEqual",
      "LessThanOrEqual", "Between",  "NotBetween",  "Contains",  "NotContains",
      "StartsWith",      "EndsWith", "IsEmpty",     "IsNotEmpty"};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(conditionOperatorToString(static_cast<Op>(i)), ops[i]);
    EXPECT_EQ(conditionOperatorFromString(ops[i]), static_cast<Op>(i));
  }
  const std::vector<std::string> icons = {"Arrows3",    "Arrows5", "TrafficLights3",
                                          "RedToGreen", "Ratings", "Flags"};
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(iconSetTypeToString(static_cast<IconSetType>(i)), icons[i]);
    EXPECT_EQ(iconSetTypeFromString(icons[i]), static_cast<IconSetType>(i));
  }
  // Values without a member are rendered as a cast with the number instead of failing. 8 and 6 are
  // the first values past the type and icon lists, so appending a member to either enum makes its
  // check fail until the list and this number grow together.
  EXPECT_EQ(conditionTypeToString(static_cast<Type>(8)), "cast(Type)8");
  EXPECT_EQ(conditionOperatorToString(static_cast<Op>(-1)), "cast(Operator)-1");
  EXPECT_EQ(iconSetTypeToString(static_cast<IconSetType>(6)), "cast(IconSetType)6");
}

// There are two kinds of failure. A text that begins with no member name is quoted whole as a
// missing member. A text that begins with one but goes on reports the first character after the
// name.
TEST(ConditionalFormatRule, NameParsingFailures) {
  EXPECT_THROW_MSG(conditionOperatorFromString("EqualX"),
                   "Unexpected 'X' when converting from type string to type Operator");
  EXPECT_THROW_MSG(conditionOperatorFromString("equal"),
                   "Operator does not have a member named 'equal'");
  // The longest member name is taken: GreaterThanOrEqual is used up before the Z is reported. In
  // "GreaterThanOr" the longest is GreaterThan, so the complaint is about the O.
  EXPECT_THROW_MSG(conditionOperatorFromString("GreaterThanOrEqualZ"),
                   "Unexpected 'Z' when converting from type string to type Operator");
  EXPECT_THROW_MSG(conditionOperatorFromString("GreaterThanOr"),
                   "Unexpected 'O' when converting from type string to type Operator");
  EXPECT_THROW_MSG(conditionTypeFromString(""), "Type does not have a member named ''");
  // Input is not trimmed: a leading space already prevents a match, and a trailing newline counts
  // as an unexpected character, shown in escaped form.
  EXPECT_THROW_MSG(conditionTypeFromString(" Date"), "Type does not have a member named ' Date'");
  EXPECT_THROW_MSG(conditionTypeFromString("Date\n"),
                   "Unexpected '\\n' when converting from type string to type Type");
  EXPECT_THROW_MSG(iconSetTypeFromString("Arrows"),
                   "IconSetType does not have a member named 'Arrows'");
  EXPECT_THROW_MSG(iconSetTypeFromString("Arrows35"),
                   "Unexpected '5' when converting from type string to type IconSetType");
}

// A missing value prints as empty text while the words and spaces around it stay, so Between with
// only 1 ends in "and " and NotBetween without values has two spaces before "and". Surplus values
// are ignored, as are values given to IsEmpty. For a type other than CellValue the operator and
// values are left out.
TEST(ConditionalFormatRule, Descriptions) {
  const struct {
    ConditionalCondition condition;
    std::string text;
  } cases[] = {
      {cond(Op::GreaterThanOrEqual, {CellValue(10)}),
       "Format cells where value greater than or equal to 10"},
      {cond(Op::Between, {num(1), num(5)}), "Format cells where value between 1 and 5"},
      {cond(Op::Between, {num(1)}), "Format cells where value between 1 and "},
      {cond(Op::NotBetween, {}), "Format cells where value not between  and "},
      {cond(Op::Equal), "Format cells where value equals "},
      {cond(Op::NotEqual, {text("x")}), "Format cells where value not equals x"},
      {cond(Op::LessThanOrEqual, {CellValue(Date{2024, 3, 1})}),
       "Format cells where value less than or equal to 2024-03-01"},
      {cond(Op::Contains, {text("abc"), text("ignored")}), "Format cells where value contains abc"},
      {cond(Op::NotContains, {text("a")}), "Format cells where value does not contain a"},
      {cond(Op::StartsWith, {text("a")}), "Format cells where value starts with a"},
      {cond(Op::EndsWith, {num(2.5)}), "Format cells where value ends with 2.5"},
      {cond(Op::IsEmpty, {text("ignored")}), "Format cells where value is empty"},
      {cond(Op::IsNotEmpty), "Format cells where value is not empty"},
      {cond(Op::Equal, {num(1)}, Type::DataBar), "Format cells with type: DataBar"},
      {cond(Op::Contains, {}, Type::Text), "Format cells with type: Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(describeCondition(c.condition), c.text);
}

// Keys are zero-based column indexes written in decimal, one per column whatever the rows: B to D
// gives 1 to 3.
TEST(ConditionalFormatRule, ColumnKeys) {
  EXPECT_EQ(columnKeysOf(CellRange::parse("B1:D9")), (std::vector<std::string>{"1", "2", "3"}));
  // K is column 10, and its 1999 rows still give a single key.
  EXPECT_EQ(columnKeysOf(CellRange::parse("K2:K2000")), (std::vector<std::string>{"10"}));
}

// The rows also fix which check takes precedence. The type comes first, so IsEmpty of type Formula
// rejects even an empty value. Emptiness comes next, so an empty value fails negative operators
// such as NotEqual and NotContains. Only then does the operator decide, and one outside the enum
// matches nothing.
TEST(ConditionalFormatRule, ConditionTable) {
  const CellValue empty;
  // NaN makes each ordered comparison false, so it matches neither GreaterThan 1 nor
  // LessThanOrEqual 1; the two are not opposites here.
  const CellValue nan(std::nan(""));
  // Dates are ordered by their year-month-day text, where byte order equals date order:
  // "2023-12-31" sorts before "2024-01-01".
  const CellValue jan1(Date{2024, 1, 1});
  const CellValue dec31(Date{2023, 12, 31});
  const struct {
    // NotBetween is not the negation of Between: with bounds 1 and 5, text and empty values fail
    // both. Bounds are not swapped either, so 3 is not between 5 and 1, because 3 >= 5 is already
    // false.
    ConditionalCondition condition;
    // Only two numbers are compared as doubles. The text "10" against the number 9 compares '1'
    // with '9' and is therefore less, although 10 is the larger number. The two-byte letter starts
    // with 0xC3, which is above 'z' (0x7A) only when bytes are read as unsigned.
    CellValue value;
    bool expected;
    // Printed when the row fails, as the operands alone would not tell which case it was.
    const char* what;
  } cases[] = {
      // Equal compares whole value records.
      {cond(Op::Equal, {num(10)}), num(10), true, "same number"},
      {cond(Op::Equal, {CellValue(10)}), num(10), false, "integer-made 10 differs from a plain 10"},
      {cond(Op::Equal, {text("a")}), text("a"), true, "same text"},
      {cond(Op::Equal, {text("10")}), num(10), false, "text and number"},
      {cond(Op::Equal, {jan1}), CellValue(Date{2024, 1, 1}), true, "same date"},
      {cond(Op::Equal), text("a"), false, "no values: the empty value"},
      {cond(Op::Equal, {empty}), empty, false, "empty cells match only IsEmpty"},
      {cond(Op::NotEqual, {num(10)}), num(11), true, "not equal"},
      {cond(Op::NotEqual, {num(10)}), empty, false, "empty never NotEqual"},
      // Ordering: numbers as doubles, everything else by display text bytes.
      {cond(Op::GreaterThan, {num(10)}), num(10.5), true, "10.5 > 10"},
      {cond(Op::GreaterThan, {num(10)}), num(10), false, "equal is not greater"},
      {cond(Op::GreaterThanOrEqual, {num(10)}), num(10), true, ">= equal"},
      {cond(Op::LessThanOrEqual, {num(10)}), num(10), true, "<= equal"},
      {cond(Op::LessThan, {num(10)}), num(-3), true, "-3 < 10"},
      {cond(Op::GreaterThan, {num(1)}), nan, false, "NaN compares false"},
      {cond(Op::LessThanOrEqual, {num(1)}), nan, false, "NaN compares false"},
      {cond(Op::GreaterThan, {num(100)}), text("abc"), true,
       "text against number: bytes of abc and 100"},
      {cond(Op::LessThan, {text("9")}), text("10"), true, "text 10 is less than text 9"},
      {cond(Op::LessThan, {num(9)}), text("10"), true,
       "a text cell compares by text even with a number"},
      {cond(Op::LessThan, {jan1}), dec31, true, "dates compare chronologically as text"},
      {cond(Op::GreaterThan, {text("z")}), text("\xC3\xA9"), true, "bytes compare unsigned"},
      {cond(Op::LessThan, {text("abc")}), text("ab"), true, "a prefix is smaller"},
      {cond(Op::GreaterThan, {num(0)}), empty, false, "empty never ordered"},
      // Between and NotBetween need three numbers.
      {cond(Op::Between, {num(1), num(5)}), num(5), true, "upper bound included"},
      {cond(Op::Between, {num(1), num(5)}), num(1), true, "lower bound included"},
      {cond(Op::Between, {num(1), num(5)}), num(0.5), false, "below"},
      {cond(Op::Between, {num(5), num(1)}), num(3), false, "reversed bounds: nothing between"},
      {cond(Op::Between, {num(1)}), num(1), false, "one value: second is empty"},
      {cond(Op::Between, {num(1), num(5)}), text("3"), false, "text is never between"},
      {cond(Op::NotBetween, {num(1), num(5)}), num(0), true, "below"},
      {cond(Op::NotBetween, {num(1), num(5)}), num(6), true, "above"},
      {cond(Op::NotBetween, {num(1), num(5)}), num(3), false, "inside"},
      {cond(Op::NotBetween, {num(1), num(5)}), text("abc"), false, "text is neither"},
      {cond(Op::NotBetween, {num(1), num(5)}), empty, false, "empty is neither"},
      // Text tests on display texts, case-sensitive.
      {cond(Op::Contains, {text("bc")}), text("abcd"), true, "contains"},
      {cond(Op::Contains, {text("BC")}), text("abcd"), false, "case-sensitive"},
      {cond(Op::Contains, {text("")}), text("x"), true, "empty text occurs everywhere"},
      {cond(Op::Contains, {num(2)}), num(123), true, "display texts"},
      {cond(Op::Contains, {text("x")}), empty, false, "empty cell"},
      {cond(Op::NotContains, {text("bc")}), text("xyz"), true, "does not contain"},
      {cond(Op::NotContains, {text("bc")}), empty, false, "empty never NotContains"},
      {cond(Op::StartsWith, {text("ab")}), text("abc"), true, "starts with"},
      {cond(Op::StartsWith, {text("2024")}), jan1, true, "a date's text"},
      {cond(Op::StartsWith, {}), text("x"), true, "empty prefix"},
      {cond(Op::EndsWith, {text("bc")}), text("abc"), true, "ends with"},
      {cond(Op::EndsWith, {text("ab")}), text("abc"), false, "does not end with"},
      // Emptiness.
      {cond(Op::IsEmpty), empty, true, "empty"},
      {cond(Op::IsEmpty), text(""), false, "an empty text is a value"},
      {cond(Op::IsEmpty), CellValue::makeFormula("=A1"), false,
       "formula text makes a value non-empty"},
      {cond(Op::IsNotEmpty), text(""), true, "not empty"},
      {cond(Op::IsNotEmpty), empty, false, "empty"},
      // Only CellValue conditions match.
      {cond(Op::Contains, {text("a")}, Type::Text), text("abc"), false, "Text type never matches"},
      {cond(Op::IsNotEmpty, {}, Type::DataBar), num(1), false, "DataBar never matches"},
      {cond(Op::IsEmpty, {}, Type::Formula), empty, false, "Formula never matches"},
      {cond(static_cast<Op>(99), {num(1)}), num(1), false, "not a member"},
  };
  // EXPECT_EQ does not end the test, so one run reports each failing row.
  for (const auto& c : cases)
    EXPECT_EQ(evaluateCondition(c.condition, c.value), c.expected) << c.what;
}

}  // namespace
}  // namespace tablarium
