/*
 * Covers the value held by a cell: construction, display text, typed access, equality, hashing,
 * storage and the names of its enumerations. A value has a type and payload plus display options,
 * and the options take part in equality although they do not change the number itself. Storage is
 * kept to 32 bytes by moving rare fields into a separate extras block, so several tests set and
 * clear fields to see that block come and go without disturbing the payload. Names are checked in
 * both directions, since the parsers accept the same spellings that the name functions produce.
 */
#include "spreadsheet/core/cell_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "test_util.h"

namespace tablarium {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The size is a fixed budget. A new field has to fit the existing layout or go into the extras
// block, otherwise this test fails.
TEST(CellValue, SizeIs32Bytes) {
  EXPECT_EQ(sizeof(CellValue), 32u);
}

TEST(CellValue, EmptyDefaults) {
  const CellValue v;
  EXPECT_EQ(v.getType(), CellType::Empty);
  EXPECT_TRUE(v.isEmpty());
  EXPECT_EQ(v.formula(), "");
  EXPECT_EQ(v.precision(), NumberPrecision::Auto);
  EXPECT_FALSE(v.isCurrency());
  // -1 stands for no explicit number of places, which is different from asking for 0.
  EXPECT_EQ(v.decimalPlaces(), -1);
  EXPECT_FALSE(v.isJson());
  EXPECT_EQ(v.rawText(), "");
  EXPECT_EQ(v.coordSystem(), CoordinateSystem::WGS84);
  EXPECT_EQ(v.coordType(), GeoCoordinateType::Point);
  EXPECT_FALSE(v.hasExtras());
  EXPECT_EQ(v.toString(), "");
  // The default constructor and the factory must give equal values, so either can be used to clear
  // a cell.
  EXPECT_EQ(v, CellValue::empty());
}

TEST(CellValue, ConstructorsSetTypeAndFields) {
  struct Case {
    const char* name;
    CellValue value;
    CellType type;
    NumberPrecision precision;
    const char* rawText;
    const char* display;
  };
  // The constructor chosen decides more than the type: an int gives Integer precision, while the
  // same number as a double gives Auto. A boolean built without raw text records "true" or "false"
  // and shows that. With an explicitly empty raw text it has nothing to show and falls back to
  // upper-case TRUE or FALSE.
  const std::vector<Case> cases = {
      {"int", CellValue(42), CellType::Number, NumberPrecision::Integer, "", "42"},
      {"int64", CellValue(std::int64_t{-7}), CellType::Number, NumberPrecision::Integer, "", "-7"},
      {"double", CellValue(42.0), CellType::Number, NumberPrecision::Auto, "", "42"},
      {"text", CellValue("hello"), CellType::Text, NumberPrecision::Auto, "", "hello"},
      {"bool", CellValue(true), CellType::Boolean, NumberPrecision::Auto, "true", "true"},
      {"bool false", CellValue(false), CellType::Boolean, NumberPrecision::Auto, "false", "false"},
      {"bool raw", CellValue(true, "Yes"), CellType::Boolean, NumberPrecision::Auto, "Yes", "Yes"},
      {"bool empty raw", CellValue(false, ""), CellType::Boolean, NumberPrecision::Auto, "",
       "FALSE"},
      {"bool empty raw t", CellValue(true, std::string_view()), CellType::Boolean,
       NumberPrecision::Auto, "", "TRUE"},
      {"date", CellValue(Date{2024, 3, 7}), CellType::Date, NumberPrecision::Auto, "",
       "2024-03-07"},
      {"time", CellValue(Time{9, 5, 0}), CellType::Time, NumberPrecision::Auto, "", "09:05:00"},
      {"datetime", CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}), CellType::DateTime,
       NumberPrecision::Auto, "", "2024-03-07T09:05:00"},
      {"error", CellValue::makeError(ErrorType::DIV0), CellType::Error, NumberPrecision::Auto, "",
       "#DIV0!"},
      {"geo", CellValue(GeoPoint{1.5, -2.25, ""}), CellType::GeoPoint, NumberPrecision::Auto, "",
       "(1.500000, -2.250000)"},
      {"formula", CellValue::makeFormula("=A1+1"), CellType::Formula, NumberPrecision::Auto, "",
       "=A1+1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.getType(), c.type);
    EXPECT_EQ(c.value.precision(), c.precision);
    EXPECT_EQ(c.value.rawText(), c.rawText);
    EXPECT_EQ(c.value.toString(), c.display);
    EXPECT_EQ(c.value.displayText(), c.display);
    // No row asks for display options, so the defaults must hold for every type. Nothing listed is
    // empty either, not even false or the boolean with an empty raw text.
    EXPECT_FALSE(c.value.isCurrency());
    EXPECT_EQ(c.value.decimalPlaces(), -1);
    EXPECT_FALSE(c.value.isEmpty());
  }
  // The second argument marks the text as JSON; for a boolean the second argument is the raw text
  // instead.
  const CellValue json("{\"a\":1}", true);
  EXPECT_TRUE(json.isJson());
  EXPECT_EQ(CellValue::makeFormula("=B2").formula(), "=B2");
  const CellValue geo(GeoPoint{1, 2, "Home"}, CoordinateSystem::GCJ02, GeoCoordinateType::Latitude);
  EXPECT_EQ(geo.coordSystem(), CoordinateSystem::GCJ02);
  EXPECT_EQ(geo.coordType(), GeoCoordinateType::Latitude);
  EXPECT_EQ(geo.get<GeoPoint>().label, "Home");
  // A label goes in front of the coordinates; the unlabelled point in the table shows the
  // coordinates alone.
  EXPECT_EQ(geo.toString(), "Home (1.000000, 2.000000)");
}

TEST(CellValue, NumberDisplay) {
  struct Case {
    CellValue value;
    const char* display;
  };
  // Currency is decided first: it ignores precision, uses two places unless told otherwise, and
  // puts the $ before the sign. Decimal2 and Decimal4 then fix their own places, and the places
  // option works for Auto. Integer cuts towards zero, so -2.7 gives -2, but a result outside 64
  // bits cannot be cut that way and is shown as a real number: -2 to the power 63 still fits,
  // while plus 2 to the power 63 does not.
  const Case cases[] = {
      {CellValue(42), "42"},
      {CellValue(42.0), "42"},
      {CellValue(42.0, NumberPrecision::Decimal2), "42.00"},
      {CellValue(42.0, NumberPrecision::Decimal4), "42.0000"},
      {CellValue(42.0, NumberPrecision::Auto, false, 3), "42.000"},
      {CellValue(42.0, NumberPrecision::Auto, true), "$42.00"},
      {CellValue(-5.0, NumberPrecision::Auto, true), "$-5.00"},
      {CellValue(1234.5678, NumberPrecision::Decimal4, true, 0),
       "$1235"},  // currency ignores precision
      {CellValue(1234.5, NumberPrecision::Scientific), "1.234500e+03"},
      {CellValue(1e-300, NumberPrecision::Scientific), "1.000000e-300"},
      {CellValue(42.0, NumberPrecision::Decimal2, false, 5), "42.00"},  // Decimal2 ignores places
      {CellValue(0.5), "0.5"},
      {CellValue(1234567.0), "1234567"},
      {CellValue(123456.0), "123456"},
      {CellValue(0.0001), "0.0001"},
      {CellValue(0.00001234), "1.234e-05"},
      {CellValue(1e100), "1e+100"},
      {CellValue(-0.0), "-0"},
      {CellValue(2.5, NumberPrecision::Auto, false, 0),
       "2"},  // round-half-even of the exact binary value
      {CellValue(std::int64_t{9007199254740993}), "9007199254740992"},
      {CellValue(-2.7, NumberPrecision::Integer), "-2"},
      {CellValue(2.7, NumberPrecision::Integer, false, 3), "2"},
      {CellValue(-9223372036854775808.0, NumberPrecision::Integer), "-9223372036854775808"},
      // No 64-bit integer exists for these: the real value is shown instead.
      {CellValue(9223372036854775808.0, NumberPrecision::Integer), "9223372036854775808"},
      {CellValue(1.5e300, NumberPrecision::Integer), "1.5e+300"},
      {CellValue(1e19, NumberPrecision::Integer), "1e+19"},
      {CellValue(kNaN, NumberPrecision::Integer), "nan"},
      {CellValue(kInf, NumberPrecision::Integer), "inf"},
      {CellValue(-kInf, NumberPrecision::Integer), "-inf"},
      {CellValue(kNaN), "nan"},
      {CellValue(-kNaN), "-nan"},
      {CellValue(kInf, NumberPrecision::Decimal2), "inf"},
      {CellValue(-kInf, NumberPrecision::Auto, true), "$-inf"},
      {CellValue(kNaN, NumberPrecision::Scientific), "nan"},
      // A precision outside the members displays as Auto.
      {CellValue(42.0, static_cast<NumberPrecision>(9)), "42"},
      {CellValue(42.0, static_cast<NumberPrecision>(1000), false, 1), "42.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.toString(), c.display);
}

// Requests below -1 become -1 and those above kMaxDecimalPlaces are lowered to it, which bounds
// the length of a displayed number. The smallest 32-bit value is spelled -2147483647 - 1 because
// its positive counterpart does not fit an int.
TEST(CellValue, DecimalPlacesAreClamped) {
  struct Case {
    std::int32_t asked;
    std::int32_t kept;
  };
  for (const Case& c :
       {Case{-1, -1}, Case{-2147483647 - 1, -1}, Case{0, 0}, Case{29, 29},
        Case{kMaxDecimalPlaces, kMaxDecimalPlaces}, Case{kMaxDecimalPlaces + 1, kMaxDecimalPlaces},
        Case{2147483647, kMaxDecimalPlaces}}) {
    const CellValue v(0.25, NumberPrecision::Auto, false, c.asked);
    EXPECT_EQ(v.decimalPlaces(), c.kept) << c.asked;
    // "0." and the places; the currency form the same after "$".
    const std::size_t shown =
        c.kept < 0 ? 4 : (c.kept == 0 ? 1 : 2 + static_cast<std::size_t>(c.kept));
    // For 0.25 the length reveals the places used. Unset gives "0.25" with 4 characters, 0 places
    // gives "0" with 1, and 29 places give 2 + 29 = 31.
    EXPECT_EQ(v.toString().size(), shown) << c.asked;
    // Currency adds one character for the $. When places are unset its default of two yields
    // "$0.25", hence 1 + 4.
    EXPECT_EQ(CellValue(0.25, NumberPrecision::Auto, true, c.asked).toString().size(),
              1 + (c.kept < 0 ? 4 : shown))
        << c.asked;
  }
}

TEST(CellValue, OtherDisplays) {
  // The year is padded to four characters with the sign included, so -5 becomes "-005". Padding is
  // a minimum width, so a five-digit year is printed whole.
  EXPECT_EQ(CellValue(Date{-5, 1, 2}).toString(), "-005-01-02");
  EXPECT_EQ(CellValue(Date{12345, 12, 31}).toString(), "12345-12-31");
  // Hours, minutes and seconds are padded to two characters and are not range-checked: -1 already
  // fills its width and 123 simply runs longer.
  EXPECT_EQ(CellValue(Time{-1, 5, 123}).toString(), "-1:05:123");
  EXPECT_EQ(CellValue(GeoPoint{-0.1234567, 180, ""}).toString(), "(-0.123457, 180.000000)");
  struct ErrorCase {
    ErrorType e;
    const char* display;
  };
  // The display wraps the member name in # and ! without special cases, so NA appears as "#NA!". A
  // value outside the members still prints, with its number inside the same wrapping.
  const ErrorCase errors[] = {
      {ErrorType::REF, "#REF!"},     {ErrorType::DIV0, "#DIV0!"},
      {ErrorType::VALUE, "#VALUE!"}, {ErrorType::NAME, "#NAME!"},
      {ErrorType::NUM, "#NUM!"},     {ErrorType::NA, "#NA!"},
      {ErrorType::NULL_, "#NULL!"},  {ErrorType::TYPE, "#TYPE!"},
      {ErrorType::CYCLE, "#CYCLE!"}, {static_cast<ErrorType>(42), "#cast(ErrorType)42!"}};
  for (const auto& c : errors) EXPECT_EQ(CellValue(c.e).toString(), c.display);
}

TEST(CellValue, AccessorsAndTheirFailures) {
  const CellValue num(2.5), text("12"), yes(true), date(Date{2024, 1, 2}), time(Time{1, 2, 3}),
      dt(DateTime{{2024, 1, 2}, {3, 4, 5}}), err(ErrorType::NA), empty;
  EXPECT_EQ(num.asNumber(), 2.5);
  EXPECT_TRUE(yes.asBoolean());
  EXPECT_EQ(date.asDate(), (Date{2024, 1, 2}));
  EXPECT_EQ(time.asTime(), (Time{1, 2, 3}));
  EXPECT_EQ(dt.asDateTime(), (DateTime{{2024, 1, 2}, {3, 4, 5}}));
  EXPECT_EQ(text.asText(), "12");
  // asText works on any type tried here by returning the display text, unlike the other accessors,
  // which throw on a mismatch. textView returns the stored text and is empty for a number.
  EXPECT_EQ(num.asText(), "2.5");
  EXPECT_EQ(err.asText(), "#NA!");
  EXPECT_EQ(text.textView(), "12");
  EXPECT_EQ(num.textView(), "");

  for (const CellValue* v : {&text, &yes, &date, &empty})
    EXPECT_THROW_MSG(v->asNumber(), "CellValue is not a number");
  EXPECT_THROW_MSG(num.asBoolean(), "CellValue is not a boolean");
  EXPECT_THROW_MSG(text.asBoolean(), "CellValue is not a boolean");
  EXPECT_THROW_MSG(dt.asDate(), "CellValue is not a date");
  EXPECT_THROW_MSG(date.asTime(), "CellValue is not a time");
  EXPECT_THROW_MSG(date.asDateTime(), "CellValue is not a datetime");

  EXPECT_EQ(text.toDouble(), 0.0);
  EXPECT_EQ(yes.toDouble(), 1.0);
  EXPECT_EQ(CellValue(false).toDouble(), 0.0);
  EXPECT_EQ(num.toDouble(), 2.5);
  EXPECT_EQ(date.toDouble(), 0.0);

  EXPECT_TRUE(num.isNumber());
  EXPECT_TRUE(err.isError());
  EXPECT_TRUE(yes.isBoolean());
  EXPECT_TRUE(date.isDate());
  // A date-time is a type of its own and does not also count as a date.
  EXPECT_FALSE(dt.isDate());
  EXPECT_TRUE(text.isText());
}

TEST(CellValue, GetByPayloadKind) {
  EXPECT_EQ(CellValue(5).get<double>(), 5.0);
  EXPECT_EQ(CellValue("x").get<std::string>(), "x");
  EXPECT_TRUE(CellValue(true).get<bool>());
  EXPECT_EQ(CellValue(Date{1, 2, 3}).get<Date>(), (Date{1, 2, 3}));
  EXPECT_EQ(CellValue(Time{1, 2, 3}).get<Time>(), (Time{1, 2, 3}));
  EXPECT_EQ(CellValue(DateTime{{1, 2, 3}, {4, 5, 6}}).get<DateTime>(),
            (DateTime{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(CellValue(ErrorType::REF).get<ErrorType>(), ErrorType::REF);
  EXPECT_EQ(CellValue(GeoPoint{1, 2, "L"}).get<GeoPoint>(), (GeoPoint{1, 2, "L"}));

  const char* mismatch = "Type mismatch in CellValue.get";
  // get matches the stored kind exactly. An integer cell is held as a double, so asking for int64
  // fails even though the cell was built from an int.
  EXPECT_THROW_MSG(CellValue(5).get<std::int64_t>(), mismatch);
  EXPECT_THROW_MSG(CellValue(5).get<std::string>(), mismatch);
  EXPECT_THROW_MSG(CellValue("5").get<double>(), mismatch);
  EXPECT_THROW_MSG(CellValue(Date{1, 2, 3}).get<DateTime>(), mismatch);
  EXPECT_THROW_MSG(CellValue(Date{1, 2, 3}).get<std::chrono::year_month_day>(), mismatch);
  EXPECT_THROW_MSG(CellValue().get<ErrorType>(), mismatch);
  // A formula's text is reached through formula(), not as a string payload.
  EXPECT_THROW_MSG(CellValue::makeFormula("=1").get<std::string>(), mismatch);
}

TEST(CellValue, FromVariant) {
  EXPECT_EQ(CellValue::fromVariant(CellVariant{}), CellValue());
  // Integer alternatives turn into doubles but keep Integer precision, so 5 still differs from a
  // value built from 5.0. Floating alternatives give Auto.
  EXPECT_EQ(CellValue::fromVariant(std::int64_t{5}), CellValue(5.0, NumberPrecision::Integer));
  EXPECT_EQ(CellValue::fromVariant(std::int32_t{-3}), CellValue(-3.0, NumberPrecision::Integer));
  EXPECT_EQ(CellValue::fromVariant(2.5), CellValue(2.5));
  EXPECT_EQ(CellValue::fromVariant(1.5f), CellValue(1.5));
  EXPECT_EQ(CellValue::fromVariant(std::string("abc")), CellValue("abc"));
  EXPECT_EQ(CellValue::fromVariant(true), CellValue(true));
  EXPECT_EQ(CellValue::fromVariant(true).rawText(), "true");
  EXPECT_EQ(CellValue::fromVariant(ErrorType::NUM), CellValue(ErrorType::NUM));
  EXPECT_EQ(CellValue::fromVariant(GeoPoint{1, 2, ""}), CellValue(GeoPoint{1, 2, ""}));
  EXPECT_EQ(CellValue::fromVariant(Date{2024, 1, 2}), CellValue(Date{2024, 1, 2}));
  EXPECT_EQ(CellValue::fromVariant(DateTime{{2024, 1, 2}, {3, 4, 5}}),
            CellValue(DateTime{{2024, 1, 2}, {3, 4, 5}}));
  // The payload alone travels: display options do not.
  const CellValue rich(2.0, NumberPrecision::Decimal2, true, 3);
  EXPECT_EQ(CellValue::fromVariant(rich.toVariant()), CellValue(2.0));
  // The raw text "Yes" is lost too; rebuilding from a plain bool writes the standard "true".
  EXPECT_EQ(CellValue::fromVariant(CellValue(true, "Yes").toVariant()).rawText(), "true");
}

TEST(CellValue, Equality) {
  // Precision, currency, places, the JSON flag, raw text, coordinate system and label each make
  // otherwise equal values different. The first two lines show it for precision: 1 equals 1.0 with
  // Integer precision but not 1.0 with Auto.
  EXPECT_EQ(CellValue(1), CellValue(1.0, NumberPrecision::Integer));
  EXPECT_NE(CellValue(1), CellValue(1.0));
  EXPECT_NE(CellValue(1.0), CellValue(1.0, NumberPrecision::Auto, true));
  EXPECT_NE(CellValue(1.0), CellValue(1.0, NumberPrecision::Auto, false, 2));
  // Numbers compare as doubles do, so the two zeros are equal and NaN differs from NaN.
  EXPECT_EQ(CellValue(0.0), CellValue(-0.0));
  EXPECT_NE(CellValue(kNaN), CellValue(kNaN));
  EXPECT_NE(CellValue("a"), CellValue("a", true));
  EXPECT_NE(CellValue(true), CellValue(true, "Yes"));
  EXPECT_EQ(CellValue(true), CellValue(true, "true"));
  EXPECT_NE(CellValue(GeoPoint{1, 2, "a"}), CellValue(GeoPoint{1, 2, "b"}));
  EXPECT_NE(CellValue(GeoPoint{1, 2, ""}), CellValue(GeoPoint{1, 2, ""}, CoordinateSystem::UTM));
  // Midnight on the same day is not enough: values of different types are unequal whatever they
  // mean.
  EXPECT_NE(CellValue(Date{2024, 1, 2}), CellValue(DateTime{{2024, 1, 2}, {0, 0, 0}}));
  EXPECT_NE(CellValue::makeFormula("=1"), CellValue::makeFormula("=2"));
  EXPECT_NE(CellValue("1"), CellValue(1.0));
  const std::string longText(100, 'x');
  // The two texts sit in separate storage, so equality has to compare the characters and not where
  // they are kept.
  EXPECT_EQ(CellValue(longText), CellValue(std::string_view(longText)));
  EXPECT_NE(CellValue(longText), CellValue(longText + "y"));
}

TEST(CellValue, EqualValuesHashEqual) {
  // Each pair is equal in a way that a hash over raw bytes could miss: zeros that differ in sign,
  // and long texts or labels held in different places.
  const std::pair<CellValue, CellValue> pairs[] = {
      {CellValue(0.0), CellValue(-0.0)},
      {CellValue(1), CellValue(1.0, NumberPrecision::Integer)},
      {CellValue(std::string(40, 'q')), CellValue(std::string(40, 'q'))},
      {CellValue(GeoPoint{1, 2, "x"}), CellValue(GeoPoint{1, 2, "x"})},
      {CellValue(DateTime{{1, 2, 3}, {4, 5, 6}}), CellValue(DateTime{{1, 2, 3}, {4, 5, 6}})},
  };
  for (const auto& [a, b] : pairs) {
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::hash<CellValue>{}(a), std::hash<CellValue>{}(b));
  }
  // Unequal values may collide in general, but this pair must not, which rules out a hash that
  // ignores the number.
  EXPECT_NE(CellValue(1.0).hash(), CellValue(2.0).hash());
}

TEST(CellValue, IsEmptyNeedsNoFormula) {
  CellValue v;
  // The type stays Empty when a formula is set, so testing the type alone would overlook the
  // formula. isEmpty looks at both, and an empty formula string counts as none.
  v.setFormula("=A1");
  EXPECT_EQ(v.getType(), CellType::Empty);
  EXPECT_FALSE(v.isEmpty());
  EXPECT_NE(v, CellValue());
  v.setFormula("");
  EXPECT_TRUE(v.isEmpty());
  EXPECT_EQ(v, CellValue());
}

TEST(CellValue, TextStorageAtEverySize) {
  // The sizes crowd around 22 to 25 to catch an error of one where short text stops fitting inside
  // the object. 70000 is more than a 16-bit length could record.
  for (std::size_t n : {0u, 1u, 22u, 23u, 24u, 25u, 100u, 70000u}) {
    std::string s(n, 'a');
    // The letters cycle so that a shifted or truncated copy does not match by chance.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    const CellValue v(s);
    EXPECT_EQ(v.textView(), s) << n;
    const CellValue copy = v;
    EXPECT_EQ(copy.textView(), s) << n;
    EXPECT_EQ(copy, v);
    // Long text is not a rare field: it has its own storage and must not create an extras block.
    EXPECT_FALSE(v.hasExtras());
  }
  // Embedded zero bytes are text like any other.
  const std::string withZero("a\0b", 3);
  EXPECT_EQ(CellValue(std::string_view(withZero)).textView(), withZero);
}

TEST(CellValue, CopiesAreIndependent) {
  const std::string longText(64, 'z');
  // The originals cover the different ways of storing a value: inline text, long text, a
  // date-time, a short raw text, a labelled point and a number with options.
  for (const CellValue& original :
       {CellValue("short"), CellValue(longText), CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}),
        CellValue(true, "Yes"), CellValue(GeoPoint{1, 2, "label"}),
        CellValue(3.5, NumberPrecision::Decimal2, true, 1)}) {
    const CellValue snapshot = original;
    // The changes are made to the copy and the original is compared with a snapshot, so storage
    // shared between the two would show up. The long raw text forces the copy to use its extras
    // block.
    CellValue copy = original;
    copy.setFormula("=changed");
    copy.setRawText("raw text that is too long to stay inline");
    copy.setIsJson(!copy.isJson());
    EXPECT_EQ(original, snapshot);
    EXPECT_EQ(original.formula(), "");
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy.formula(), "=changed");
    // Raw text replaces the display for booleans alone; the other types show what they showed
    // before.
    EXPECT_EQ(copy.toString(), original.getType() == CellType::Boolean
                                   ? "raw text that is too long to stay inline"
                                   : original.toString());
    // Undoing the changes gives back an equal value.
    copy.setFormula("");
    copy.setRawText(original.rawText());
    copy.setIsJson(original.isJson());
    EXPECT_EQ(copy, original);
    // Equality alone would not reveal an extras block that was emptied but kept, so its presence
    // is compared as well.
    EXPECT_EQ(copy.hasExtras(), original.hasExtras());
  }
}

TEST(CellValue, AssignmentAndMove) {
  CellValue a(std::string(50, 'a'));
  CellValue b("b");
  b = a;
  EXPECT_EQ(b, a);
  // Overwriting a releases its text, so b must have taken its own copy in the assignment above.
  a = CellValue(1.0);
  EXPECT_EQ(b.textView(), std::string(50, 'a'));
  CellValue c(std::move(b));
  EXPECT_EQ(c.textView(), std::string(50, 'a'));
  EXPECT_TRUE(b.isEmpty());  // NOLINT(bugprone-use-after-move): moved-from values are empty
  // A second name for c, so both assignments below are self-assignments. Freeing the target's
  // storage before reading the source would lose the text.
  CellValue& self = c;
  c = self;
  EXPECT_EQ(c.textView(), std::string(50, 'a'));
  c = std::move(self);
  EXPECT_EQ(c.textView(), std::string(50, 'a'));
  std::vector<CellValue> many(1000, CellValue(std::string(30, 'm')));
  // Growing from 1000 to 5000 elements relocates the existing ones, so long texts have to survive
  // being moved in bulk. The last old and the last new element are then checked.
  many.resize(5000, CellValue(DateTime{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(many[999].textView(), std::string(30, 'm'));
  EXPECT_EQ(many[4999].asDateTime(), (DateTime{{1, 2, 3}, {4, 5, 6}}));
}

TEST(CellValue, RareFieldsOutOfLine) {
  // Date-time keeps its payload when a formula moves it into the extras block.
  CellValue dt(DateTime{{2024, 12, 31}, {23, 59, 58}});
  EXPECT_FALSE(dt.hasExtras());
  dt.setFormula("=NOW()");
  EXPECT_TRUE(dt.hasExtras());
  EXPECT_EQ(dt.asDateTime(), (DateTime{{2024, 12, 31}, {23, 59, 58}}));
  dt.setFormula("");
  EXPECT_FALSE(dt.hasExtras());
  EXPECT_EQ(dt, CellValue(DateTime{{2024, 12, 31}, {23, 59, 58}}));

  // Short raw texts of booleans stay inline, long ones move out.
  CellValue b(true, "Oui");
  EXPECT_FALSE(b.hasExtras());
  b.setRawText("a much longer raw text");
  EXPECT_TRUE(b.hasExtras());
  EXPECT_EQ(b.toString(), "a much longer raw text");
  b.setRawText("Y");
  EXPECT_FALSE(b.hasExtras());
  EXPECT_EQ(b.toString(), "Y");

  // Raw text on another type is carried but not shown.
  CellValue n(7.0);
  n.setRawText("7.00");
  EXPECT_EQ(n.rawText(), "7.00");
  EXPECT_EQ(n.toString(), "7");

  // Enumeration values outside their members survive.
  const CellValue wide(1.0, static_cast<NumberPrecision>(1000));
  EXPECT_TRUE(wide.hasExtras());
  EXPECT_EQ(wide.precision(), static_cast<NumberPrecision>(1000));
  const CellValue geo(GeoPoint{1, 2, ""}, static_cast<CoordinateSystem>(99),
                      static_cast<GeoCoordinateType>(-1));
  EXPECT_EQ(geo.coordSystem(), static_cast<CoordinateSystem>(99));
  EXPECT_EQ(geo.coordType(), static_cast<GeoCoordinateType>(-1));
  EXPECT_NE(geo, CellValue(GeoPoint{1, 2, ""}));

  // Plain values carry no extras.
  for (const CellValue& v :
       {CellValue(), CellValue(1.0, NumberPrecision::Decimal4, true, 3), CellValue(true),
        CellValue(ErrorType::NA), CellValue(Date{1, 1, 1}), CellValue(Time{1, 1, 1}),
        CellValue(GeoPoint{1, 1, ""}, CoordinateSystem::UTM, GeoCoordinateType::Longitude)})
    EXPECT_FALSE(v.hasExtras()) << v.toString();
}

TEST(CellEnums, Names) {
  EXPECT_EQ(cellTypeName(CellType::DateTime), "DateTime");
  EXPECT_EQ(cellTypeName(CellType::GeoPoint), "GeoPoint");
  // Types are numbered 0 to 9, so 10 is the first value without a name. cellTypeName and
  // formatCellType agree on members but word unknown values differently, so they are not
  // interchangeable.
  EXPECT_EQ(cellTypeName(static_cast<CellType>(10)), "cast(const(CellType))10");
  EXPECT_EQ(formatCellType(CellType::Formula), "Formula");
  EXPECT_EQ(formatCellType(static_cast<CellType>(-1)), "cast(CellType)-1");
  // The member carries a trailing underscore because NULL is a standard macro; the name used in
  // text has none.
  EXPECT_EQ(errorTypeName(ErrorType::NULL_), "NULL");
  EXPECT_EQ(errorTypeName(static_cast<ErrorType>(9)), "cast(ErrorType)9");
  EXPECT_EQ(precisionName(NumberPrecision::Decimal4), "Decimal4");
  EXPECT_EQ(precisionName(static_cast<NumberPrecision>(5)), "cast(const(NumberPrecision))5");
  EXPECT_EQ(coordinateSystemName(CoordinateSystem::BD09), "BD09");
  EXPECT_EQ(coordinateSystemName(static_cast<CoordinateSystem>(4)),
            "cast(const(CoordinateSystem))4");
  EXPECT_EQ(coordinateTypeName(GeoCoordinateType::Longitude), "Longitude");
  EXPECT_EQ(coordinateTypeName(static_cast<GeoCoordinateType>(3)),
            "cast(const(GeoCoordinateType))3");
}

TEST(CellEnums, EveryNameParsesBack) {
  // The loops rely on members being numbered from 0 without gaps. A value without a name would
  // produce a cast text that the parser refuses, so each upper bound has to match the last member.
  for (int i = 0; i <= 9; ++i)
    EXPECT_EQ(parseCellType(cellTypeName(static_cast<CellType>(i))), static_cast<CellType>(i));
  for (int i = 0; i <= 8; ++i)
    EXPECT_EQ(parseErrorType(errorTypeName(static_cast<ErrorType>(i))), static_cast<ErrorType>(i));
  for (int i = 0; i <= 4; ++i)
    EXPECT_EQ(parseNumberPrecision(precisionName(static_cast<NumberPrecision>(i))),
              static_cast<NumberPrecision>(i));
  for (int i = 0; i <= 3; ++i)
    EXPECT_EQ(parseCoordinateSystem(coordinateSystemName(static_cast<CoordinateSystem>(i))),
              static_cast<CoordinateSystem>(i));
  for (int i = 0; i <= 2; ++i)
    EXPECT_EQ(parseGeoCoordinateType(coordinateTypeName(static_cast<GeoCoordinateType>(i))),
              static_cast<GeoCoordinateType>(i));
}

// Parsing takes the longest member that begins the text and then demands that nothing is left
// over. This gives two kinds of failure: no member at all, or an unexpected character after one.
TEST(CellEnums, ParseFailures) {
  EXPECT_EQ(parseCellType("Number"), CellType::Number);
  EXPECT_THROW_MSG(parseCellType("number"), "CellType does not have a member named 'number'");
  EXPECT_THROW_MSG(parseCellType(""), "CellType does not have a member named ''");
  EXPECT_THROW_MSG(parseCellType("Datex"),
                   "Unexpected 'x' when converting from type string to type CellType");
  // Were Date taken instead of the longer DateTime, the message would name 'T' and not 'X'.
  EXPECT_THROW_MSG(parseCellType("DateTimeX"),
                   "Unexpected 'X' when converting from type string to type CellType");
  // Control characters are escaped in the message so that it stays on one line.
  EXPECT_THROW_MSG(parseCellType("Date\n"),
                   "Unexpected '\\n' when converting from type string to type CellType");
  EXPECT_THROW_MSG(parseErrorType("#REF!"), "ErrorType does not have a member named '#REF!'");
  EXPECT_EQ(parseErrorType("NA"), ErrorType::NA);
  // NA is also the beginning of NAME, so the longer member has to be tried before the shorter one
  // is accepted.
  EXPECT_EQ(parseErrorType("NAME"), ErrorType::NAME);
  EXPECT_THROW_MSG(parseErrorType("NAMES"),
                   "Unexpected 'S' when converting from type string to type ErrorType");
  EXPECT_THROW_MSG(parseNumberPrecision("auto"),
                   "NumberPrecision does not have a member named 'auto'");
  EXPECT_THROW_MSG(parseNumberPrecision("Decimal22"),
                   "Unexpected '2' when converting from type string to type NumberPrecision");
  // A mere beginning of a member such as "WGS" is not accepted as an abbreviation.
  EXPECT_THROW_MSG(parseCoordinateSystem("WGS"),
                   "CoordinateSystem does not have a member named 'WGS'");
  EXPECT_THROW_MSG(parseCoordinateSystem("UTM "),
                   "Unexpected ' ' when converting from type string to type CoordinateSystem");
  EXPECT_THROW_MSG(parseGeoCoordinateType("point"),
                   "GeoCoordinateType does not have a member named 'point'");
  EXPECT_THROW_MSG(parseGeoCoordinateType("Points"),
                   "Unexpected 's' when converting from type string to type GeoCoordinateType");
}

// Days are counted in the Gregorian calendar extended backwards, with 1 January of year 1 as day
// 1. For 7 March 2024 that is 738885 days before the year starts, plus 31 + 29 + 7, which makes
// 738952.
TEST(DateRecord, DayNumber) {
  EXPECT_EQ((Date{1, 1, 1}).toDayNumber(), 1);
  EXPECT_EQ((Date{2024, 3, 7}).toDayNumber(), 738952);
  EXPECT_EQ((Date{2024, 2, 29}).toDayNumber() + 1, (Date{2024, 3, 1}).toDayNumber());
  EXPECT_EQ((Date{0, 12, 31}).toDayNumber(), 0);
  // 31 December of year 0 is day 0, and a leap year has 365 days before its last one, which gives
  // -365.
  EXPECT_EQ((Date{0, 1, 1}).toDayNumber(), -365);  // year 0 is a leap year
  EXPECT_LT((Date{1999, 12, 31}).toDayNumber(), (Date{2000, 1, 1}).toDayNumber());
  // A Date can hold any numbers, so the check comes when the day number is asked for. The month is
  // reported on its own, and a bad day is reported together with its month and year.
  EXPECT_THROW_MSG((Date{2024, 13, 1}).toDayNumber(), "13 is not a valid month of the year.");
  EXPECT_THROW_MSG((Date{2024, 0, 1}).toDayNumber(), "0 is not a valid month of the year.");
  EXPECT_THROW_MSG((Date{2023, 2, 29}).toDayNumber(), "29 is not a valid day in 2 in 2023");
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, whereas 2000 below does.
  EXPECT_THROW_MSG((Date{1900, 2, 29}).toDayNumber(), "29 is not a valid day in 2 in 1900");
  EXPECT_THROW_MSG((Date{2024, 4, 0}).toDayNumber(), "0 is not a valid day in 4 in 2024");
  EXPECT_EQ((Date{2000, 2, 29}).toDayNumber() + 1, (Date{2000, 3, 1}).toDayNumber());
}

}  // namespace
}  // namespace tablarium
