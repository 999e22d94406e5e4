/*
 * Exercises a column's type spec, which pairs a cell type with a format record and answers three
 * questions about a value: is it valid, what does it convert to, and how is it shown. A failed
 * check may carry a suggested value, conversion rounds, clamps, trims or leaves the value alone,
 * and display marks a value of the wrong kind instead of failing. Tables hold functions that build
 * the specs, and a loop runs each case through the method under test. The last tests cover limits
 * on decimal places, records that do not match the type, and chained setters.
 */
#include "spreadsheet/data_types/column_type_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tablarium {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the type's own
// namespace and not in the unnamed one below. It prints the kind of the suggested value as well,
// since a number 2 and a text 2 would otherwise look the same in a failure report.
void PrintTo(const TypeCheckResult& r, std::ostream* os) {
  *os << "{" << (r.valid ? "true" : "false") << ", \"" << r.message << "\", "
      << cellTypeName(r.convertedValue.getType()) << " " << r.convertedValue.toString() << "}";
}

namespace {

using SpecMaker = std::function<ColumnTypeSpec()>;

// Each letter takes two bytes in UTF-8, so this word has 3 characters but 6 bytes, which tells a
// length limit in characters from one in bytes.
const std::string kCyrillic3 = "\xD0\xBA\xD0\xBE\xD1\x82";                  // кот
const std::string kCyrillic5 = "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0";  // кошка
const std::string kCyrillic5Head = "\xD0\xBA\xD0\xBE\xD1\x88";              // кош

// The setters return a reference to the spec, so they chain; the function then returns the
// finished spec by value. Strictness comes first here, while numberSpec takes the format first.
ColumnTypeSpec booleanSpec(bool strict = true, BooleanFormat f = {}) {
  ColumnTypeSpec s(CellType::Boolean);
  s.setBooleanFormat(std::move(f)).setStrictMode(strict);
  return s;
}
ColumnTypeSpec numberSpec(NumberFormat f = {}, bool strict = true) {
  ColumnTypeSpec s(CellType::Number);
  s.setNumberFormat(std::move(f)).setStrictMode(strict);
  return s;
}
ColumnTypeSpec textSpec(TextFormat f = {}, std::string errorMessage = {}) {
  ColumnTypeSpec s(CellType::Text);
  s.setTextFormat(std::move(f)).setErrorMessage(std::move(errorMessage));
  return s;
}
TextFormat textFormat(std::function<void(TextFormat&)> edit) {
  TextFormat f;
  edit(f);
  return f;
}
// Unlike the NumberFormat factories, this writes the fields directly, so a count of places set
// here is not limited until a spec takes the record.
NumberFormat numberFormat(std::function<void(NumberFormat&)> edit, NumberFormat f = {}) {
  edit(f);
  return f;
}

// A default result means valid, with no message and an empty suggested value; a passing check must
// equal it in all three.
const TypeCheckResult kPass{};
TypeCheckResult failure(std::string message, CellValue suggestion = CellValue()) {
  return TypeCheckResult::fail(std::move(message), std::move(suggestion));
}

TEST(ColumnTypeSpecTest, ConstructorPicksTheDefaultRecordOfTheKind) {
  struct Case {
    std::int32_t code;
    std::size_t formatIndex;  // BooleanFormat, NumberFormat, DateTimeFormat, TextFormat
  };
  // Code 2 gets a number record, 3 a boolean one and 4 to 6 a date-time one. The other codes get a
  // text record, including 42 and -1, and the constructor keeps such a code as it is.
  const Case cases[] = {{0, 3}, {1, 3}, {2, 1}, {3, 0}, {4, 2},  {5, 2},
                        {6, 2}, {7, 3}, {8, 3}, {9, 3}, {42, 3}, {-1, 3}};
  for (const auto& c : cases) {
    ColumnTypeSpec s(static_cast<CellType>(c.code));
    EXPECT_EQ(static_cast<std::int32_t>(s.getType()), c.code);
    EXPECT_EQ(s.getFormat().index(), c.formatIndex) << c.code;
    EXPECT_TRUE(s.isStrictMode());
    EXPECT_TRUE(s.getErrorMessage().empty());
  }
  EXPECT_EQ(std::get<TextFormat>(ColumnTypeSpec(CellType::Text).getFormat()), TextFormat{});
  EXPECT_EQ(std::get<NumberFormat>(ColumnTypeSpec(CellType::Number).getFormat()), NumberFormat{});
  EXPECT_EQ(std::get<BooleanFormat>(ColumnTypeSpec(CellType::Boolean).getFormat()),
            BooleanFormat("true", "false", false));
  EXPECT_EQ(std::get<DateTimeFormat>(ColumnTypeSpec(CellType::Time).getFormat()), DateTimeFormat{});
}

TEST(ColumnTypeSpecTest, FormatBuilders) {
  const NumberFormat base;
  EXPECT_EQ(base.decimalPlaces, 2);
  EXPECT_TRUE(base.useThousandsSeparator);
  EXPECT_EQ(base.thousandsSeparator, ",");
  EXPECT_EQ(base.decimalSeparator, ".");
  EXPECT_TRUE(base.allowNegative);
  // The default bounds are the lowest and highest finite doubles, so a finite number stays within
  // them while infinity does not.
  EXPECT_EQ(base.minValue, -1.7976931348623157e308);
  EXPECT_EQ(base.maxValue, 1.7976931348623157e308);

  EXPECT_EQ(NumberFormat::integer(), numberFormat([](NumberFormat& f) { f.decimalPlaces = 0; }));
  EXPECT_EQ(NumberFormat::decimal(5), numberFormat([](NumberFormat& f) { f.decimalPlaces = 5; }));
  // Percentages are held as 0 to 100, not as fractions of 1, and both bounds are themselves
  // allowed.
  EXPECT_EQ(NumberFormat::percentage(1), numberFormat([](NumberFormat& f) {
              f.decimalPlaces = 1;
              f.minValue = 0.0;
              f.maxValue = 100.0;
            }));
  // The symbol is not kept: a currency record equals a plain one with the same number of places.
  EXPECT_EQ(NumberFormat::currency("\xE2\x82\xAC", 3),
            numberFormat([](NumberFormat& f) { f.decimalPlaces = 3; }));

  // Each date-time factory sets one of the three patterns and leaves the other two at their
  // defaults.
  const DateTimeFormat d = DateTimeFormat::forDate("dd.MM.yyyy");
  EXPECT_EQ(d.dateFormat, "dd.MM.yyyy");
  EXPECT_EQ(d.timeFormat, "HH:mm:ss");
  EXPECT_EQ(d.dateTimeFormat, "yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(DateTimeFormat::forTime("HH:mm").timeFormat, "HH:mm");
  EXPECT_EQ(DateTimeFormat::forTime("HH:mm").dateFormat, "yyyy-MM-dd");
  EXPECT_EQ(DateTimeFormat::forDateTime("x").dateTimeFormat, "x");
  EXPECT_NE(DateTimeFormat::forDate("dd.MM.yyyy"), DateTimeFormat{});
}

struct CheckCase {
  const char* name;
  // A function rather than a spec, so each case builds its own fresh spec when it runs.
  SpecMaker spec;
  CellValue value;
  TypeCheckResult expected;
};

void runChecks(const std::vector<CheckCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TypeCheckResult got = c.spec().validate(c.value);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.convertedValue.getType(), c.expected.convertedValue.getType());
  }
}

TEST(ColumnTypeSpecTest, BooleanCheck) {
  const BooleanFormat yesNo("Yes", "No", false);
  // Without lower-casing, "TRUE" matches neither the text "true" nor a synonym, so even lenient
  // mode has nothing to suggest.
  const BooleanFormat caseSensitive("true", "false", true);
  // The value's text is trimmed, lower-cased unless the format is case-sensitive, and compared
  // with the format's two texts. If neither matches, strict mode fails with the column's own
  // message or the standard one. Lenient mode tries a list of synonyms and still fails, but offers
  // the boolean as a suggestion: " ON " becomes "on" and suggests true. The message names the
  // format's text, so "off" is read as 'No' when the texts are Yes and No.
  runChecks({
      {"true", [] { return booleanSpec(); }, CellValue("true"), kPass},
      {"false", [] { return booleanSpec(); }, CellValue("false"), kPass},
      {"stripped, any case", [] { return booleanSpec(); }, CellValue("  TRUE \t"), kPass},
      {"boolean value", [] { return booleanSpec(); }, CellValue(false), kPass},
      {"strict yes", [] { return booleanSpec(); }, CellValue("yes"),
       failure("Value must be 'true' or 'false'")},
      {"strict own message", [] { return booleanSpec().setErrorMessage("Pick one"); },
       CellValue("yes"), failure("Pick one")},
      {"lenient yes", [] { return booleanSpec(false); }, CellValue("yes"),
       failure("Interpreting 'yes' as 'true'", CellValue(true))},
      {"lenient ON lower-cased", [] { return booleanSpec(false); }, CellValue(" ON "),
       failure("Interpreting 'on' as 'true'", CellValue(true))},
      {"lenient 0", [] { return booleanSpec(false); }, CellValue(0),
       failure("Interpreting '0' as 'false'", CellValue(false))},
      {"lenient off with own texts", [=] { return booleanSpec(false, yesNo); }, CellValue("off"),
       failure("Interpreting 'off' as 'No'", CellValue(false))},
      {"lenient maybe", [] { return booleanSpec(false); }, CellValue("maybe"),
       failure("Cannot interpret 'maybe' as boolean")},
      {"own texts any case", [=] { return booleanSpec(true, yesNo); }, CellValue("yES"), kPass},
      {"own texts message as stored", [=] { return booleanSpec(true, yesNo); }, CellValue("true"),
       failure("Value must be 'Yes' or 'No'")},
      {"case-sensitive TRUE", [=] { return booleanSpec(true, caseSensitive); }, CellValue("TRUE"),
       failure("Value must be 'true' or 'false'")},
      {"case-sensitive TRUE is no synonym", [=] { return booleanSpec(false, caseSensitive); },
       CellValue("TRUE"), failure("Cannot interpret 'TRUE' as boolean")},
      {"Unicode lower case",
       [] {
         // The value differs from the first text in the case of its second letter, which
         // ASCII-only lower-casing would miss.
         return booleanSpec(true,
                            BooleanFormat("\xD0\x94\xD0\xB0", "\xD0\x9D\xD0\xB5\xD1\x82", false));
       },
       CellValue("\xD0\x94\xD0\x90"), kPass},
  });
}

TEST(ColumnTypeSpecTest, NumberCheck) {
  // NaN needs its own test because ordering comparisons with it are false and it would slip
  // through the bounds. Negative zero passes where negatives are refused, since -0.0 is not less
  // than 0. In lenient mode an integer column suggests the value cut toward zero, so 2.5 gives 2,
  // -2.5 gives -2 and 0.7 gives 0; strict mode suggests nothing. A places count of -1 does not
  // make an integer column, so 2.5 passes there.
  runChecks({
      {"zero", [] { return numberSpec(); }, CellValue(0), kPass},
      {"negative", [] { return numberSpec(); }, CellValue(-5), kPass},
      {"largest double", [] { return numberSpec(); }, CellValue(std::numeric_limits<double>::max()),
       kPass},
      {"text", [] { return numberSpec(); }, CellValue("12"),
       failure("Invalid number format: CellValue is not a number")},
      {"boolean", [] { return numberSpec(); }, CellValue(true),
       failure("Invalid number format: CellValue is not a number")},
      {"NaN", [] { return numberSpec(); }, CellValue(std::nan("")), failure("Invalid number")},
      {"infinity", [] { return numberSpec(); }, CellValue(HUGE_VAL),
       failure("Number must be between -1.79769e+308 and 1.79769e+308")},
      {"percentage top", [] { return numberSpec(NumberFormat::percentage(1)); }, CellValue(100),
       kPass},
      {"percentage bottom", [] { return numberSpec(NumberFormat::percentage(1)); }, CellValue(0.0),
       kPass},
      {"percentage above", [] { return numberSpec(NumberFormat::percentage(1)); }, CellValue(100.5),
       failure("Number must be between 0 and 100")},
      {"percentage below", [] { return numberSpec(NumberFormat::percentage(1)); }, CellValue(-1),
       failure("Number must be between 0 and 100")},
      {"no negatives",
       [] { return numberSpec(numberFormat([](NumberFormat& f) { f.allowNegative = false; })); },
       CellValue(-0.5), failure("Negative numbers are not allowed")},
      {"no negatives, zero",
       [] { return numberSpec(numberFormat([](NumberFormat& f) { f.allowNegative = false; })); },
       CellValue(-0.0), kPass},
      {"integer, whole", [] { return numberSpec(NumberFormat::integer()); }, CellValue(7.0), kPass},
      {"integer strict", [] { return numberSpec(NumberFormat::integer()); }, CellValue(2.5),
       failure("Only integer values are allowed")},
      {"integer lenient", [] { return numberSpec(NumberFormat::integer(), false); }, CellValue(2.5),
       failure("Rounding 2.5 to 2", CellValue(std::int64_t{2}))},
      {"integer lenient negative", [] { return numberSpec(NumberFormat::integer(), false); },
       CellValue(-2.5), failure("Rounding -2.5 to -2", CellValue(std::int64_t{-2}))},
      {"integer lenient small", [] { return numberSpec(NumberFormat::integer(), false); },
       CellValue(0.7), failure("Rounding 0.7 to 0", CellValue(std::int64_t{0}))},
      // Whole numbers past the 64-bit integer range are integers too, not "rounded" to garbage.
      {"integer beyond 64 bits", [] { return numberSpec(NumberFormat::integer(), false); },
       CellValue(1e20), kPass},
      {"integer largest double", [] { return numberSpec(NumberFormat::integer()); },
       CellValue(-std::numeric_limits<double>::max()), kPass},
      {"decimals allow fractions", [] { return numberSpec(NumberFormat::decimal(-1)); },
       CellValue(2.5), kPass},
  });
}

TEST(ColumnTypeSpecTest, DateCheck) {
  const Date d{2024, 3, 7};
  const Time t{9, 5, 0};
  const DateTime dt{d, t};
  auto spec = [](CellType type) { return [type] { return ColumnTypeSpec(type); }; };
  // Just the kind of the value is tested, and the accessor's message follows the prefix. Nothing
  // is converted between kinds: a date-time is refused in a date column although it contains a
  // date.
  runChecks({
      {"date", spec(CellType::Date), CellValue(d), kPass},
      {"impossible date is still a date", spec(CellType::Date), CellValue(Date{2024, 13, 40}),
       kPass},
      {"date-time in date column", spec(CellType::Date), CellValue(dt),
       failure("Invalid date/time: CellValue is not a date")},
      {"text in date column", spec(CellType::Date), CellValue("2024-03-07"),
       failure("Invalid date/time: CellValue is not a date")},
      {"time", spec(CellType::Time), CellValue(t), kPass},
      {"date in time column", spec(CellType::Time), CellValue(d),
       failure("Invalid date/time: CellValue is not a time")},
      {"date-time", spec(CellType::DateTime), CellValue(dt), kPass},
      {"number in date-time column", spec(CellType::DateTime), CellValue(3),
       failure("Invalid date/time: CellValue is not a datetime")},
      {"patterns are not applied",
       [] {
         // The chain ends in a reference to a temporary, but the lambda's deduced return type is a
         // value, so the spec is copied before the temporary goes.
         return ColumnTypeSpec(CellType::Date).setDateTimeFormat(DateTimeFormat::forDate("dd.MM"));
       },
       CellValue(d), kPass},
  });
}

TEST(ColumnTypeSpecTest, TextCheck) {
  auto minLength3 = [] { return textSpec(textFormat([](TextFormat& f) { f.minLength = 3; })); };
  auto maxLength3 = [] { return textSpec(textFormat([](TextFormat& f) { f.maxLength = 3; })); };
  auto colours = [] {
    return textSpec(textFormat([](TextFormat& f) { f.allowedValues = {"red", "green"}; }));
  };
  auto digitsOnly = [](std::string message) {
    return [message] {
      return textSpec(textFormat([](TextFormat& f) { f.pattern = "^\\d+$"; }), message);
    };
  };
  // The text is trimmed first, then checked for length, allowed values and pattern, and the first
  // failure is reported. "  ab  " has 6 characters but counts as 2, and the number 12345 is
  // measured by its display text of 5 characters. The column's own message replaces the pattern
  // message but not the length message. A pattern may match anywhere in the text unless it is
  // anchored.
  runChecks({
      {"any text", [] { return textSpec(); }, CellValue("anything"), kPass},
      {"too short", minLength3, CellValue("ab"),
       failure("Text must be at least 3 characters long")},
      {"too short once trimmed", minLength3, CellValue("  ab  "),
       failure("Text must be at least 3 characters long")},
      {"blanks count without trimming",
       [] {
         // With trimming on, " ab" would count as 2 and fail; here the blank is the third
         // character.
         return textSpec(textFormat([](TextFormat& f) {
           f.minLength = 3;
           f.trimWhitespace = false;
         }));
       },
       CellValue(" ab"), kPass},
      {"long enough", minLength3, CellValue("abc"), kPass},
      {"too long", maxLength3, CellValue("abcd"),
       failure("Text must be no more than 3 characters long")},
      {"characters, not bytes", maxLength3, CellValue(kCyrillic3), kPass},
      {"five letters too long", maxLength3, CellValue(kCyrillic5),
       failure("Text must be no more than 3 characters long")},
      {"number's display text", maxLength3, CellValue(12345),
       failure("Text must be no more than 3 characters long")},
      {"allowed", colours, CellValue("green"), kPass},
      {"allowed once trimmed", colours, CellValue(" red "), kPass},
      {"not allowed", colours, CellValue("blue"),
       failure("Value must be one of: [\"red\", \"green\"]")},
      {"exact comparison", colours, CellValue("Red"),
       failure("Value must be one of: [\"red\", \"green\"]")},
      {"pattern rejects", digitsOnly(""), CellValue("12a"),
       failure("Text does not match required pattern")},
      {"pattern own message", digitsOnly("Digits only"), CellValue("12a"), failure("Digits only")},
      {"pattern accepts", digitsOnly(""), CellValue(" 123 "), kPass},
      {"unanchored pattern",
       [] { return textSpec(textFormat([](TextFormat& f) { f.pattern = "\\d"; })); },
       CellValue("a1b"), kPass},
      {"pattern over code points",
       [] { return textSpec(textFormat([](TextFormat& f) { f.pattern = "^.{3}$"; })); },
       CellValue(kCyrillic3), kPass},
      {"length before allowed values",
       [] {
         // "blue" breaks both rules: it has 4 characters, fewer than 9, and is not in the list.
         // The length message shows which rule is tested first.
         return textSpec(textFormat([](TextFormat& f) {
           f.minLength = 9;
           f.allowedValues = {"red"};
         }));
       },
       CellValue("blue"), failure("Text must be at least 9 characters long")},
      {"allowed values before pattern",
       [] {
         return textSpec(textFormat([](TextFormat& f) {
           f.allowedValues = {"red"};
           f.pattern = "x";
         }));
       },
       CellValue("blue"), failure("Value must be one of: [\"red\"]")},
      {"errorMessage unused by length",
       [] { return textSpec(textFormat([](TextFormat& f) { f.minLength = 3; }), "Mine"); },
       CellValue("ab"), failure("Text must be at least 3 characters long")},
  });
}

TEST(ColumnTypeSpecTest, EmptyValueIsValidExceptInTextColumnsThatRefuseIt) {
  const CellValue empty;
  // Emptiness is settled before the kind check, so an empty cell passes even in number, boolean
  // and date columns, which refuse other kinds.
  for (int code = 0; code <= 10; ++code) {
    EXPECT_EQ(ColumnTypeSpec(static_cast<CellType>(code)).validate(empty), kPass) << code;
  }
  const auto refuse = textFormat([](TextFormat& f) { f.allowEmpty = false; });
  EXPECT_EQ(textSpec(refuse).validate(empty),
            failure("Empty values are not allowed in this column"));
  // A formula value is not empty, though its type is.
  EXPECT_EQ(textSpec(refuse).validate(CellValue::makeFormula("=1")), kPass);
  // Refusal holds only for Text columns, and only with a text format.
  EXPECT_EQ(ColumnTypeSpec(CellType::Empty).setTextFormat(refuse).validate(empty), kPass);
  // A number record has no allowEmpty flag to consult, so the empty value passes before the
  // mismatch between type and record matters.
  EXPECT_EQ(ColumnTypeSpec(CellType::Text).setNumberFormat({}).validate(empty), kPass);
}

TEST(ColumnTypeSpecTest, OtherKindsAcceptAnything) {
  for (CellType type : {CellType::Empty, CellType::Error, CellType::Formula, CellType::GeoPoint,
                        static_cast<CellType>(77)}) {
    ColumnTypeSpec s(type);
    EXPECT_EQ(s.validate(CellValue("x")), kPass);
    EXPECT_EQ(s.validate(CellValue(1.5)), kPass);
    // The default text record would trim this value in a Text column, yet here the blanks stay:
    // the type, not the record, decides how a value is handled.
    EXPECT_EQ(s.convert(CellValue("  x  ")), CellValue("  x  "));
    EXPECT_EQ(s.formatValue(CellValue(1.5)), "1.5");
  }
}

// A user pattern is compiled once and shared by copies; a bad one fails every check with the
// pattern message instead of throwing, and no text is too long for it.
TEST(ColumnTypeSpecTest, PatternFailuresAndLongTexts) {
  ColumnTypeSpec bad = textSpec(textFormat([](TextFormat& f) { f.pattern = "(unclosed"; }));
  EXPECT_EQ(bad.validate(CellValue("(unclosed")), failure("Text does not match required pattern"));
  bad.setErrorMessage("Bad pattern");
  EXPECT_EQ(bad.validate(CellValue("x")), failure("Bad pattern"));
  // Features a non-backtracking matcher cannot run fail the same way.
  EXPECT_FALSE(textSpec(textFormat([](TextFormat& f) { f.pattern = "(a)\\1"; }))
                   .validate(CellValue("aa"))
                   .valid);

  const ColumnTypeSpec original = textSpec(textFormat([](TextFormat& f) {
    f.pattern = "^[a-z]+$";
    f.trimWhitespace = false;
  }));
  ColumnTypeSpec copy = original;
  // A million characters could exhaust the stack of a matcher that recurses per character. The
  // digit appended for the second check makes the matcher read the whole text before it can fail.
  const std::string longText(1'000'000, 'q');
  EXPECT_TRUE(copy.validate(CellValue(longText)).valid);
  EXPECT_FALSE(copy.validate(CellValue(longText + "1")).valid);
  // Replacing the copy's format recompiles only the copy.
  copy.setTextFormat(textFormat([](TextFormat& f) { f.pattern = "^\\d+$"; }));
  // The copy now accepts digits while the original still accepts letters, so a shared compiled
  // pattern must be replaced and not changed in place.
  EXPECT_TRUE(copy.validate(CellValue("42")).valid);
  EXPECT_FALSE(original.validate(CellValue("42")).valid);
  EXPECT_TRUE(original.validate(CellValue("abc")).valid);
}

struct ConvertCase {
  const char* name;
  SpecMaker spec;
  CellValue value;
  CellValue expected;
};

TEST(ColumnTypeSpecTest, Convert) {
  // Multiplying this by 100 overflows to infinity, so rounding to 2 places must not rely on the
  // scaled number.
  const double big = std::numeric_limits<double>::max();
  // The factory limits the count to 30, so the cases with 400 and 308 places convert with 30.
  auto places = [](std::int32_t n) { return [n] { return numberSpec(NumberFormat::decimal(n)); }; };
  // Numbers are rounded to the given places with halves going toward positive infinity: 2.345
  // scales to about 234.5, goes to 235 and gives 2.35, while -2.5 gives -2. Results are held
  // within the bounds, so 150 becomes 100 in a percentage column. A value that cannot be converted
  // comes back unchanged. Boolean conversion uses fixed synonyms and not the column's own texts,
  // so "ja" stays text. A converted number or text loses the precision, options or JSON mark of
  // the input.
  const ConvertCase cases[] = {
      {"empty", places(2), CellValue(), CellValue()},
      {"halves go up", places(2), CellValue(2.345), CellValue(2.35)},
      {"negative", places(1), CellValue(-1.24), CellValue(-1.2)},
      {"negative half goes up", places(0), CellValue(-2.5), CellValue(-2.0)},
      {"options reset", places(2), CellValue(1.0, NumberPrecision::Decimal4, true, 4),
       CellValue(1.0)},
      {"no rounding with negative places", places(-1), CellValue(2.345), CellValue(2.345)},
      {"clamped to the top", [] { return numberSpec(NumberFormat::percentage(0)); }, CellValue(150),
       CellValue(100.0)},
      {"clamped to the bottom", [] { return numberSpec(NumberFormat::percentage(0)); },
       CellValue(-3), CellValue(0.0)},
      // Scaling must not overflow into infinity or NaN.
      {"large value", places(2), CellValue(big), CellValue(big)},
      {"large value, negative", places(2), CellValue(-big), CellValue(-big)},
      {"many places", places(400), CellValue(2.345), CellValue(2.345)},
      {"many places, zero", places(400), CellValue(0.0), CellValue(0.0)},
      {"places at the edge", places(308), CellValue(5.0), CellValue(5.0)},
      // Past 2^52 a value is whole; adding a half must not bump it to the next integer.
      {"whole beyond 2^52", places(0), CellValue(4503599627370497.0),
       CellValue(4503599627370497.0)},
      {"infinity clamped", places(2), CellValue(HUGE_VAL), CellValue(big)},
      {"text in number column", places(2), CellValue("abc"), CellValue("abc")},
      {"boolean", [] { return ColumnTypeSpec(CellType::Boolean); }, CellValue(" Yes "),
       CellValue(true)},
      {"boolean off", [] { return ColumnTypeSpec(CellType::Boolean); }, CellValue("OFF"),
       CellValue(false)},
      {"boolean from number", [] { return ColumnTypeSpec(CellType::Boolean); }, CellValue(1),
       CellValue(true)},
      {"boolean ignores own texts",
       [] { return booleanSpec(true, BooleanFormat("ja", "nein", true)); }, CellValue("ja"),
       CellValue("ja")},
      {"boolean unknown", [] { return ColumnTypeSpec(CellType::Boolean); }, CellValue("maybe"),
       CellValue("maybe")},
      {"text trimmed", [] { return textSpec(); }, CellValue("  hi \n"), CellValue("hi")},
      {"text untrimmed",
       [] { return textSpec(textFormat([](TextFormat& f) { f.trimWhitespace = false; })); },
       CellValue(" hi "), CellValue(" hi ")},
      {"text cut to characters",
       [] { return textSpec(textFormat([](TextFormat& f) { f.maxLength = 3; })); },
       CellValue(kCyrillic5), CellValue(kCyrillic5Head)},
      {"text from number", [] { return textSpec(); }, CellValue(42), CellValue("42")},
      {"JSON mark dropped", [] { return textSpec(); }, CellValue("{}", true), CellValue("{}")},
      {"date unchanged", [] { return ColumnTypeSpec(CellType::Date); }, CellValue("2024-01-01"),
       CellValue("2024-01-01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CellValue got = c.spec().convert(c.value);
    EXPECT_EQ(got, c.expected) << got.toString() << " vs " << c.expected.toString();
    if (got.isNumber()) {
      // Infinity or NaN here would mean that scaling had overflowed; even an infinite input is
      // expected to come back as the largest double.
      EXPECT_TRUE(std::isfinite(got.asNumber()));
    }
  }
}

struct DisplayCase {
  const char* name;
  SpecMaker spec;
  CellValue value;
  std::string expected;
};

TEST(ColumnTypeSpecTest, FormatValue) {
  auto number = [](NumberFormat f = {}) { return [f] { return numberSpec(f); }; };
  auto ofType = [](CellType t) { return [t] { return ColumnTypeSpec(t); }; };
  const NumberFormat european = numberFormat([](NumberFormat& f) {
    f.thousandsSeparator = ".";
    f.decimalSeparator = ",";
  });
  const NumberFormat plain = numberFormat([](NumberFormat& f) { f.useThousandsSeparator = false; });
  // The digits before the point are grouped in threes from the right: 1234567.891 rounds to
  // 1234567.89 and shows as 1,234,567.89. The sign stays out of the grouping, or -123 would come
  // out as -,123. A places count of -1 gives six places. NaN and the infinities have their own
  // texts. In number, boolean and date or time columns, a value of another kind keeps its display
  // text and gets a mark in square brackets, so the cell still shows something.
  const DisplayCase cases[] = {
      {"empty", number(), CellValue(), ""},
      {"grouped", number(), CellValue(1234567.891), "1,234,567.89"},
      {"negative grouped", number(), CellValue(-1234.5), "-1,234.50"},
      {"no places", number(NumberFormat::integer()), CellValue(-123456), "-123,456"},
      {"three digits", number(), CellValue(999), "999.00"},
      {"minus gets no separator", number(NumberFormat::integer()), CellValue(-123), "-123"},
      {"own separators", number(european), CellValue(1234567.5), "1.234.567,50"},
      {"without grouping", number(plain), CellValue(1234567.891), "1234567.89"},
      {"negative places give six", number(NumberFormat::decimal(-1)), CellValue(1234.5),
       "1,234.500000"},
      {"many places", number(NumberFormat::decimal(20)), CellValue(0.5), "0.50000000000000000000"},
      {"beyond 64 bits", number(NumberFormat::integer()), CellValue(1e21),
       "1,000,000,000,000,000,000,000"},
      {"NaN", number(), CellValue(std::nan("")), "NaN"},
      {"infinity", number(), CellValue(HUGE_VAL), "\xE2\x88\x9E"},
      {"minus infinity", number(), CellValue(-HUGE_VAL), "-\xE2\x88\x9E"},
      {"text in number column", number(), CellValue("abc"), "abc [not number]"},
      {"boolean", ofType(CellType::Boolean), CellValue(true), "true"},
      {"own boolean texts", [] { return booleanSpec(true, BooleanFormat("Ja", "Nein", false)); },
       CellValue(false), "Nein"},
      {"text in boolean column", ofType(CellType::Boolean), CellValue("yes"), "yes [not boolean]"},
      {"date", ofType(CellType::Date), CellValue(Date{2024, 3, 7}), "2024-03-07"},
      {"date pattern not applied",
       [] {
         return ColumnTypeSpec(CellType::Date)
             .setDateTimeFormat(DateTimeFormat::forDate("dd.MM.yyyy"));
       },
       CellValue(Date{2024, 3, 7}), "2024-03-07"},
      {"date-time in date column", ofType(CellType::Date),
       CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}), "2024-03-07T09:05:00 [invalid date]"},
      {"time", ofType(CellType::Time), CellValue(Time{9, 5, 0}), "09:05:00"},
      {"date in time column", ofType(CellType::Time), CellValue(Date{2024, 3, 7}),
       "2024-03-07 [invalid time]"},
      {"date-time", ofType(CellType::DateTime), CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}),
       "2024-03-07T09:05:00"},
      {"text in date-time column", ofType(CellType::DateTime), CellValue("x"),
       "x [invalid datetime]"},
      {"text column", ofType(CellType::Text), CellValue(1.5), "1.5"},
      {"text column keeps blanks", ofType(CellType::Text), CellValue("  x "), "  x "},
      {"error value", ofType(CellType::Text), CellValue(ErrorType::NA), "#NA!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.spec().formatValue(c.value), c.expected) << c.name;
  }
}

// The setters accept a record of another kind; what needs the right record then either answers
// with its neutral form or throws, and the type spec is unchanged.
// Every way a count of decimal places reaches a column keeps it within kMaxDecimalPlaces.
TEST(ColumnTypeSpecTest, DecimalPlacesAreClamped) {
  // This is 5e-30 written out: the 5 is the 30th digit after the point, so it takes the full 30
  // places to appear.
  const std::string thirty = "0." + std::string(29, '0') + "5";
  struct Case {
    const char* name;
    NumberFormat format;
    std::int32_t inRecord;  // as the factory left it
    std::int32_t kept;      // in the column
  };
  // The factories limit the count to 30 and turn a negative one into -1. A record filled in by
  // hand skips them, so the setter applies the limit again: 2147483647 stays in the record and
  // becomes 30 in the column. The lowest 32-bit integer is written as a subtraction because
  // 2147483648 does not fit in an int.
  const Case cases[] = {
      {"decimal", NumberFormat::decimal(2147483647), 30, 30},
      {"percentage", NumberFormat::percentage(31), 30, 30},
      {"currency", NumberFormat::currency("$", 1000), 30, 30},
      {"at the limit", NumberFormat::decimal(30), 30, 30},
      {"negative", NumberFormat::decimal(-2147483647 - 1), -1, -1},
      {"filled in by hand", numberFormat([](NumberFormat& f) { f.decimalPlaces = 2147483647; }),
       2147483647, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format.decimalPlaces, c.inRecord) << c.name;
    const ColumnTypeSpec spec = numberSpec(c.format);
    EXPECT_EQ(std::get<NumberFormat>(spec.getFormat()).decimalPlaces, c.kept) << c.name;
  }
  const ColumnTypeSpec wide = numberSpec(NumberFormat::decimal(2147483647));
  EXPECT_EQ(wide.formatValue(CellValue(5e-30)), thirty);
  EXPECT_EQ(wide.convert(CellValue(0.25)), CellValue(0.25));
}

TEST(ColumnTypeSpecTest, FormatRecordOfTheWrongKind) {
  ColumnTypeSpec number(CellType::Number);
  number.setTextFormat({});
  // Checking a number needs the bounds and places of a number record, so the wrong record is an
  // error. Converting just returns the value unrounded, and formatting adds a mark.
  EXPECT_THROW(number.validate(CellValue(1.0)), std::logic_error);
  EXPECT_EQ(number.convert(CellValue(1.234)), CellValue(1.234));
  EXPECT_EQ(number.formatValue(CellValue(1.5)), "1.5 [format error]");
  // The kind of the value is looked at before the record, hence the mark for a wrong kind and not
  // the format error.
  EXPECT_EQ(number.formatValue(CellValue("a")), "a [not number]");

  ColumnTypeSpec boolean(CellType::Boolean);
  boolean.setNumberFormat({});
  EXPECT_THROW(boolean.validate(CellValue("true")), std::logic_error);
  // Boolean conversion works without its record because the synonyms are fixed.
  EXPECT_EQ(boolean.convert(CellValue("yes")), CellValue(true));
  EXPECT_EQ(boolean.formatValue(CellValue(true)), "true [format error]");

  ColumnTypeSpec text(CellType::Text);
  text.setBooleanFormat({});
  EXPECT_THROW(text.validate(CellValue("x")), std::logic_error);
  // Text conversion takes trimming and maximum length from the record, so it throws where number
  // and boolean conversion do not.
  EXPECT_THROW(text.convert(CellValue("x")), std::logic_error);
  EXPECT_EQ(text.formatValue(CellValue("x")), "x");
  EXPECT_EQ(text.validate(CellValue()), kPass);
  EXPECT_EQ(text.getFormat().index(), 0u);

  ColumnTypeSpec date(CellType::Date);
  date.setBooleanFormat({});
  // Date checks and display do not use the record, so a wrong one has no effect.
  EXPECT_EQ(date.validate(CellValue(Date{2024, 1, 2})), kPass);
  EXPECT_EQ(date.formatValue(CellValue(Date{2024, 1, 2})), "2024-01-02");
}

TEST(ColumnTypeSpecTest, SettersChainAndKeepTheType) {
  ColumnTypeSpec s(CellType::Boolean);
  ColumnTypeSpec& same =
      s.setStrictMode(false).setErrorMessage("m").setBooleanFormat(BooleanFormat("y", "n", true));
  // The chain must end at the same object, so that settings made after the first call reach s and
  // not a copy.
  EXPECT_EQ(&same, &s);
  EXPECT_EQ(s.getType(), CellType::Boolean);
  EXPECT_FALSE(s.isStrictMode());
  EXPECT_EQ(s.getErrorMessage(), "m");
  EXPECT_EQ(std::get<BooleanFormat>(s.getFormat()), BooleanFormat("y", "n", true));
  // Giving a Boolean column a date-time record swaps the record alone; the type given at
  // construction stays.
  s.setDateTimeFormat(DateTimeFormat::forTime("HH"));
  EXPECT_EQ(s.getType(), CellType::Boolean);
  EXPECT_EQ(std::get<DateTimeFormat>(s.getFormat()).timeFormat, "HH");
}

}  // namespace
}  // namespace tablarium
