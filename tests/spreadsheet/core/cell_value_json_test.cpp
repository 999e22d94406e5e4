/*
 * Fixes the JSON form of cell values and the behaviour of the text reader and writer beneath it. A
 * value becomes a JSON tree, the tree becomes text, and reading goes back through the same two
 * stages. The form is typed strictly: numbers are written with a fraction or exponent because the
 * reader refuses an integer where a float belongs. Reading has two outcomes for bad input, an
 * empty value when the overall shape is not recognised and an exception when a recognised field
 * holds the wrong thing.
 */
#include "spreadsheet/core/cell_value_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "test_util.h"

namespace tablarium {
namespace {

// Runs the whole path in both directions, using the indented layout so that whitespace between
// tokens is covered as well.
CellValue throughText(const CellValue& v) {
  return cellValueFromJSON(parseJsonText(writeJsonText(cellValueToJSON(v), JsonLayout::Indented)));
}

TEST(CellValueJson, WrittenForms) {
  struct Case {
    CellValue value;
    const char* json;
  };
  // Keys come out sorted. Optional fields appear when they matter: decimalPlaces is left out while
  // it is -1, and isJson is left out for ordinary text. An integer cell is stored as a double, so
  // 5 is written as 5.0 and its precision "Integer" is what preserves the display. The formula
  // entry uses the delimiter j because its text contains a parenthesis followed by a quote, which
  // would end a plain raw string.
  const std::vector<Case> cases = {
      {CellValue(), R"({"type":"Empty","value":null})"},
      {CellValue("a\"b", true), R"({"isJson":true,"type":"Text","value":"a\"b"})"},
      {CellValue(5), R"({"isCurrency":false,"precision":"Integer","type":"Number","value":5.0})"},
      {CellValue(0.1, NumberPrecision::Auto, true, 2),
       R"({"decimalPlaces":2,"isCurrency":true,"precision":"Auto","type":"Number","value":0.100000000000000006})"},
      {CellValue(1e20), R"({"isCurrency":false,"precision":"Auto","type":"Number","value":1e+20})"},
      {CellValue(true, "Yes"), R"({"type":"Boolean","value":true})"},
      {CellValue(Date{2024, 3, 7}), R"({"type":"Date","value":"2024-03-07"})"},
      {CellValue(Time{9, 5, 0}), R"({"type":"Time","value":"09:05:00"})"},
      {CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}),
       R"({"type":"DateTime","value":"2024-03-07T09:05:00"})"},
      {CellValue(ErrorType::DIV0), R"({"type":"Error","value":"DIV0"})"},
      {CellValue::makeFormula("=SUM(A1:A3)"), R"j({"type":"Formula","value":"=SUM(A1:A3)"})j"},
      {CellValue(GeoPoint{55.75, 37.5, "Moscow"}, CoordinateSystem::GCJ02,
                 GeoCoordinateType::Latitude),
       R"({"coordSystem":"GCJ02","coordType":"Latitude","type":"GeoPoint","value":{"lat":55.75,"lon":37.5}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJsonText(cellValueToJSON(c.value)), c.json);
}

TEST(CellValueJson, RoundTripOfEveryType) {
  // A text value that also carries a formula. The written form has one value field, filled by the
  // text, so the formula is lost on the way.
  CellValue formulaOnText("x");
  formulaOnText.setFormula("=ignored");
  // The list leans towards values that are easy to damage: control characters and backslashes, the
  // smallest and largest doubles, a third with no finite decimal form, and dates or times outside
  // the calendar.
  const std::vector<CellValue> values = {
      CellValue(),
      CellValue("plain"),
      CellValue(std::string(200, 'L')),
      CellValue("{\"k\":[1,2]}", true),
      CellValue("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \x01\x7F/\\\t"),
      CellValue(5),
      CellValue(-0.1),
      CellValue(1.0 / 3.0, NumberPrecision::Scientific),
      CellValue(2.5, NumberPrecision::Decimal4, true, 3),
      CellValue(std::numeric_limits<double>::denorm_min()),
      CellValue(std::numeric_limits<double>::max(), NumberPrecision::Decimal2),
      CellValue(true),
      CellValue(false),
      CellValue(Date{2024, 13, 45}),  // no range check either way
      CellValue(Time{23, 59, 75}),
      CellValue(DateTime{{1999, 12, 31}, {23, 59, 59}}),
      CellValue(ErrorType::NA),
      CellValue(ErrorType::CYCLE),
      CellValue::makeFormula("=A1*2"),
      CellValue(GeoPoint{-33.8688, 151.2093, ""}, CoordinateSystem::UTM,
                GeoCoordinateType::Longitude),
  };
  for (const auto& v : values) {
    const CellValue back = throughText(v);
    EXPECT_EQ(back, v) << v.toString();
    // Comparing the display as well catches a lost precision or places setting with a more
    // readable message.
    EXPECT_EQ(back.toString(), v.toString());
  }
  // What the form does not keep: a boolean's raw text, a point's label, a stray formula.
  EXPECT_EQ(throughText(CellValue(true, "Yes")).toString(), "true");
  EXPECT_EQ(throughText(CellValue(GeoPoint{1, 2, "label"})), CellValue(GeoPoint{1, 2, ""}));
  EXPECT_EQ(throughText(formulaOnText), CellValue("x"));
  const CellValue five = throughText(CellValue(5));
  EXPECT_EQ(five.toString(), "5");
  EXPECT_EQ(five.get<double>(), 5.0);
}

TEST(CellValueJson, Reading) {
  auto read = [](const char* text) { return cellValueFromJSON(parseJsonText(text)); };
  // Without a type, or when the top level is not an object, the result is an empty value and not
  // an error.
  EXPECT_EQ(read(R"({"value":1.0})"), CellValue());
  EXPECT_EQ(read(R"({"type":"Empty","value":"ignored"})"), CellValue());
  EXPECT_EQ(read(R"([1,2])"), CellValue());
  EXPECT_EQ(read(R"({"type":"Number","value":5.0})"), CellValue(5.0));
  // Counts of decimal places are clamped, however large the number in the file.
  struct Places {
    const char* json;
    std::int32_t places;
  };
  // Clamping has to happen before narrowing to 32 bits. 4294967298 is 2 to the power 32 plus 2 and
  // would narrow to 2, but must give 30; -4294967295 would narrow to 1, but must give -1.
  for (const Places& c :
       {Places{R"({"type":"Number","value":1.5,"decimalPlaces":3})", 3},
        Places{R"({"type":"Number","value":1.5,"decimalPlaces":30})", 30},
        Places{R"({"type":"Number","value":1.5,"decimalPlaces":31})", 30},
        Places{R"({"type":"Number","value":1.5,"decimalPlaces":2147483647})", 30},
        Places{R"({"type":"Number","value":1.5,"decimalPlaces":4294967298})", 30},
        Places{R"({"type":"Number","value":1.5,"decimalPlaces":-4294967295})", -1},
        Places{R"({"type":"Number","value":1.5,"decimalPlaces":-7})", -1}}) {
    const CellValue v = read(c.json);
    EXPECT_EQ(v.decimalPlaces(), c.places) << c.json;
    EXPECT_EQ(v, CellValue(1.5, NumberPrecision::Auto, false, c.places)) << c.json;
  }
  // Date parts need no zero padding, since the display pads them again. A text that does not split
  // into exactly three parts gives an empty value; the leading minus in "-5-03-07" makes a fourth,
  // empty part.
  EXPECT_EQ(read(R"({"type":"Date","value":"2024-3-7"})").toString(), "2024-03-07");
  EXPECT_EQ(read(R"({"type":"Date","value":"2024/03/07"})"), CellValue());
  EXPECT_EQ(read(R"({"type":"Date","value":"-5-03-07"})"), CellValue());
  EXPECT_EQ(read(R"({"type":"Time","value":"09:05"})"), CellValue());
  // The separator has to be the letter T, and each half must have its own three parts.
  EXPECT_EQ(read(R"({"type":"DateTime","value":"2024-03-07 09:05:00"})"), CellValue());
  EXPECT_EQ(read(R"({"type":"DateTime","value":"2024-03T09:05:00"})"), CellValue());
  EXPECT_EQ(read(R"({"type":"DateTime","value":"2024-03-07T09:05:00"})"),
            CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}));
  // The file stores the bare member name; the # and ! belong to the display.
  EXPECT_EQ(read(R"({"type":"Error","value":"REF"})").toString(), "#REF!");
  EXPECT_EQ(read(R"({"type":"Text","value":"t"})"), CellValue("t"));
  EXPECT_EQ(read(R"({"type":"GeoPoint","value":{"lat":1.0,"lon":2.0}})"),
            CellValue(GeoPoint{1, 2, ""}));
}

TEST(CellValueJson, ReadingFailures) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Here the outer shape is right and a part is wrong, so reading throws. "2024--07" does split
  // into three parts, but the middle one is empty and cannot become a number. Enumeration names
  // are case-sensitive, and "Texts" matches the member Text before failing on the leftover letter.
  const Case cases[] = {
      {R"({"type":"Number","value":5})", "JSONValue is not a floating type"},
      {R"({"type":"Number"})", "Key not found: value"},
      {R"({"type":"Number","value":1.0,"precision":"auto"})",
       "NumberPrecision does not have a member named 'auto'"},
      {R"({"type":"Number","value":1.0,"isCurrency":1})", "JSONValue is not a boolean type"},
      {R"({"type":"Number","value":1.0,"decimalPlaces":2.0})", "JSONValue is not an integer"},
      {R"({"type":2})", "JSONValue is not a string"},
      {R"({"type":"Foo"})", "CellType does not have a member named 'Foo'"},
      {R"({"type":"Texts","value":"x"})",
       "Unexpected 's' when converting from type string to type CellType"},
      {R"({"type":"Text","value":5})", "JSONValue is not a string"},
      {R"({"type":"Text","value":"x","isJson":"yes"})", "JSONValue is not a boolean type"},
      {R"({"type":"Boolean","value":"true"})", "JSONValue is not a boolean type"},
      {R"({"type":"Date","value":"2024-xx-07"})",
       "Unexpected 'x' when converting from type string to type int"},
      {R"({"type":"Date","value":"2024--07"})",
       "Unexpected end of input when converting from type string to type int"},
      {R"({"type":"Time","value":"99999999999:00:00"})", "Overflow in integral conversion"},
      {R"({"type":"Error","value":"#REF!"})", "ErrorType does not have a member named '#REF!'"},
      {R"({"type":"GeoPoint","value":[1.0,2.0]})", "JSONValue is not an object"},
      {R"({"type":"GeoPoint","value":{"lat":1.0}})", "Key not found: lon"},
      {R"({"type":"GeoPoint","value":{"lat":1,"lon":2.0}})", "JSONValue is not a floating type"},
      {R"({"type":"GeoPoint","value":{"lat":1.0,"lon":2.0},"coordSystem":"wgs84"})",
       "CoordinateSystem does not have a member named 'wgs84'"},
      {R"({"type":"Formula"})", "Key not found: value"},
  };
  for (const auto& c : cases) EXPECT_THROW_MSG(cellValueFromJSON(parseJsonText(c.json)), c.message);
}

// Floats are written with up to 18 significant digits. 0.1 shows the tail of its binary value, and
// 1e20 would need 21 digits, so it takes an exponent. Whole values gain ".0" so that they read
// back as floats.
TEST(JsonText, FloatsAndSpecialValues) {
  EXPECT_EQ(jsonFloatText(5.0), "5.0");
  EXPECT_EQ(jsonFloatText(0.1), "0.100000000000000006");
  EXPECT_EQ(jsonFloatText(1e20), "1e+20");
  EXPECT_EQ(jsonFloatText(-0.0), "-0.0");
  // Doubles of this size are 16 apart, and the nearest one to the literal ends in 680.
  EXPECT_EQ(jsonFloatText(123456789012345678.0), "123456789012345680.0");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no literal for NaN or infinity, so writing throws. Building the tree is not where the
  // refusal is expected; the message for a negative infinity carries no sign.
  EXPECT_THROW_MSG(writeJsonText(cellValueToJSON(CellValue(nan))),
                   "Cannot encode NaN. Consider passing the specialFloatLiterals flag.");
  EXPECT_THROW_MSG(writeJsonText(cellValueToJSON(CellValue(-inf))),
                   "Cannot encode Infinity. Consider passing the specialFloatLiterals flag.");
  // Reading keeps integers and floats apart.
  EXPECT_TRUE(parseJsonText("5").is_number_integer());
  EXPECT_TRUE(parseJsonText("5.0").is_number_float());
  EXPECT_TRUE(parseJsonText("5e0").is_number_float());
}

TEST(JsonText, LayoutEscapesAndKeyOrder) {
  // Keys sort by byte value, so capital B (0x42) precedes a (0x61) and the two-byte é comes last.
  // The slash and 0x7F are escaped, while other UTF-8 text passes through unchanged.
  Json j = Json::object();
  j["b"] = Json::array({1, true, nullptr});
  j["B"] = "x\n\x01\x7F/\"\\\xC3\xA9";
  j["a"] = Json::object();
  j["\xC3\xA9"] = Json::array();
  j["c"] = Json{{"z", 1.5}, {"y", -2}};
  EXPECT_EQ(writeJsonText(j),
            "{\"B\":\"x\\n\\u0001\\u007F\\/\\\"\\\\\xC3\xA9\",\"a\":{},\"b\":[1,true,null],"
            "\"c\":{\"y\":-2,\"z\":1.5},\"\xC3\xA9\":[]}");
  // Each level is indented by four spaces, and an empty object stays on one line even in this
  // layout.
  EXPECT_EQ(writeJsonText(Json{{"k", Json::array({1, Json{{"m", 2}}})}, {"e", Json::object()}},
                          JsonLayout::Indented),
            "{\n"
            "    \"e\": {},\n"
            "    \"k\": [\n"
            "        1,\n"
            "        {\n"
            "            \"m\": 2\n"
            "        }\n"
            "    ]\n"
            "}");
  // Everything written reads back the same.
  EXPECT_EQ(parseJsonText(writeJsonText(j, JsonLayout::Indented)), j);
}

// The limit counts open arrays and objects together. It guards against input whose nesting would
// otherwise exhaust the stack, so it has to act during parsing and not on a finished tree.
TEST(JsonText, NestingLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(parseJsonText(nested(kJsonMaxDepth)));
  EXPECT_THROW_MSG(parseJsonText(nested(kJsonMaxDepth + 1)), "JSON nesting deeper than 256 levels");
  EXPECT_THROW(parseJsonText(nested(1000000)), std::exception);
  std::string objects;
  // These objects are not closed, so the text is also malformed. The depth message must still win,
  // which shows that the limit is met before the end of input.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_THROW_MSG(parseJsonText(objects), "JSON nesting deeper than 256 levels");
  // The object, the array and the inner object make three levels, one more than the limit passed
  // in. The next text has two and is accepted.
  EXPECT_THROW_MSG(parseJsonText(R"({"a":[{"b":1}]})", 2), "JSON nesting deeper than 2 levels");
  EXPECT_NO_THROW(parseJsonText(R"({"a":[1]})", 2));
  EXPECT_THROW(parseJsonText("{\"a\":"), std::exception);
}

// The accessors check the type and do not convert: 1.5 is refused as an integer and 7 is refused
// as a float. jsonRequire reports an absent key by name.
TEST(JsonText, TypedAccess) {
  const Json j = parseJsonText(R"({"s":"x","f":1.5,"i":7,"b":false,"o":{},"a":[]})");
  EXPECT_EQ(jsonString(jsonRequire(j, "s")), "x");
  EXPECT_EQ(jsonFloat(jsonRequire(j, "f")), 1.5);
  EXPECT_EQ(jsonInteger(jsonRequire(j, "i")), 7);
  EXPECT_FALSE(jsonBool(jsonRequire(j, "b")));
  EXPECT_TRUE(jsonObject(jsonRequire(j, "o")).empty());
  EXPECT_TRUE(jsonArray(jsonRequire(j, "a")).empty());
  EXPECT_THROW_MSG(jsonRequire(j, "missing"), "Key not found: missing");
  EXPECT_THROW_MSG(jsonArray(jsonRequire(j, "o")), "JSONValue is not an array");
  EXPECT_THROW_MSG(jsonInteger(jsonRequire(j, "f")), "JSONValue is not an integer");
  EXPECT_THROW_MSG(jsonFloat(jsonRequire(j, "i")), "JSONValue is not a floating type");
}

}  // namespace
}  // namespace tablarium
