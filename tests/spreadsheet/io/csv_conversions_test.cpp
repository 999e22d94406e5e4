/*
 * Pins down how CSV text becomes cell values and how numbers become CSV text again. Fields go in
 * through inference, which picks the type from the text alone, or with a column type, which the
 * text may fail to meet. The pattern matchers are compared with std::regex and the number writer
 * with std::to_chars, over fixed edge cases and random ones from constant seeds. The tests share
 * no state, only the writtenText helper.
 */
#include "spreadsheet/io/csv_conversions.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <regex>
#include <string>

namespace tablarium {
namespace {

// Surrounding spaces are dropped, and what fits no other type stays Text. A number's display is
// rebuilt from its value, so 007 shows as 7, while a Boolean keeps its own spelling.
TEST(CsvInference, EveryCase) {
  struct Case {
    const char* field;
    CellType type;
    const char* display;
  };
  const Case cases[] = {
      {"", CellType::Empty, ""},
      {"   ", CellType::Empty, ""},
      {" 42 ", CellType::Number, "42"},
      {"1", CellType::Number, "1"},
      {"0", CellType::Number, "0"},
      {"007", CellType::Number, "7"},
      {"-3.25", CellType::Number, "-3.25"},
      {"1e3", CellType::Number, "1000"},
      {"2.5E-2", CellType::Number, "0.025"},
      {"+5", CellType::Text, "+5"},
      {".5", CellType::Text, ".5"},
      {"5.", CellType::Text, "5."},
      {"1e", CellType::Text, "1e"},
      {"1e999", CellType::Text, "1e999"},  // does not convert, so not a number
      {"--1", CellType::Text, "--1"},
      {"1,5", CellType::Text, "1,5"},
      {"Yes", CellType::Boolean, "Yes"},
      {"TRUE", CellType::Boolean, "TRUE"},
      {"y", CellType::Boolean, "y"},
      {"On", CellType::Boolean, "On"},
      {"male", CellType::Boolean, "male"},
      {"female", CellType::Boolean, "female"},
      {"No", CellType::Boolean, "No"},
      {"off", CellType::Boolean, "off"},
      {"t", CellType::Text, "t"},
      {"f", CellType::Text, "f"},
      {"yess", CellType::Text, "yess"},
      {"2024-02-30", CellType::Date, "2024-02-30"},  // not checked against the calendar
      {"2024-1-5", CellType::Text, "2024-1-5"},
      {"05-01-2024", CellType::Text, "05-01-2024"},
      {"2024-01-05T10:00:00", CellType::Text, "2024-01-05T10:00:00"},
      {" hello world ", CellType::Text, "hello world"},
      {"\xEF\xBB\xBF"
       "x",
       CellType::Text,
       "\xEF\xBB\xBF"
       "x"},
      {"\xFF\xFE", CellType::Text, "\xFF\xFE"},
  };
  for (const Case& c : cases) {
    const CellValue v = inferValue(c.field);
    EXPECT_EQ(v.getType(), c.type) << c.field;
    EXPECT_EQ(v.toString(), c.display) << c.field;
  }
  EXPECT_TRUE(inferValue("Yes").asBoolean());
  EXPECT_FALSE(inferValue("female").asBoolean());
  // The date keeps the fields as read; 30 February is not rolled over to 1 March.
  EXPECT_EQ(inferValue("2024-02-30").asDate(), (Date{2024, 2, 30}));
}

// The column type is a request. A misfit for Number, Date, Time or DateTime falls back to Text
// instead of throwing; Boolean has no such fallback here, and an unknown error literal becomes
// #VALUE!. Number columns also take forms that inference leaves as Text, such as +5 and .5.
TEST(CsvTypedConversion, EveryType) {
  struct Case {
    const char* field;
    CellType column;
    CellType type;
    const char* display;
  };
  const Case cases[] = {
      {"  ", CellType::Number, CellType::Empty, ""},
      {"abc", CellType::Empty, CellType::Empty, ""},
      {" 12 ", CellType::Text, CellType::Text, "12"},
      {"abc", CellType::Number, CellType::Text, "abc"},
      {"+5", CellType::Number, CellType::Number, "5"},
      {".5", CellType::Number, CellType::Number, "0.5"},
      {"1E2", CellType::Number, CellType::Number, "100"},
      {"inf", CellType::Number, CellType::Text, "inf"},
      {"nan", CellType::Number, CellType::Text, "nan"},
      {"maybe", CellType::Boolean, CellType::Boolean, "maybe"},
      {"1", CellType::Boolean, CellType::Boolean, "1"},
      {"2024-01-05", CellType::Date, CellType::Date, "2024-01-05"},
      {"2024-1-5", CellType::Date, CellType::Date, "2024-01-05"},
      {"15/01/2024", CellType::Date, CellType::Text, "15/01/2024"},
      // Day first: never year 5, day 2024.
      {"05-01-2024", CellType::Date, CellType::Text, "05-01-2024"},
      {"24-01-05", CellType::Date, CellType::Text, "24-01-05"},
      {"2024-01-05-1", CellType::Date, CellType::Text, "2024-01-05-1"},
      {"10:30:05", CellType::Time, CellType::Time, "10:30:05"},
      {"10:30", CellType::Time, CellType::Text, "10:30"},
      {"2024-01-05T10:30:00", CellType::DateTime, CellType::DateTime, "2024-01-05T10:30:00"},
      {"2024-01-05 10:30:00", CellType::DateTime, CellType::DateTime, "2024-01-05T10:30:00"},
      {"05-01-2024 10:30:00", CellType::DateTime, CellType::Text, "05-01-2024 10:30:00"},
      {"2024-01-05  10:30:00", CellType::DateTime, CellType::Text, "2024-01-05  10:30:00"},
      {"#DIV/0!", CellType::Error, CellType::Error, "#DIV0!"},
      {"#N/A", CellType::Error, CellType::Error, "#NA!"},
      {"#div/0!", CellType::Error, CellType::Error, "#VALUE!"},
      {"=A1", CellType::Formula, CellType::Text, "=A1"},
      {"1,2", CellType::GeoPoint, CellType::Text, "1,2"},
  };
  for (const Case& c : cases) {
    const CellValue v = parseFieldByType(c.field, c.column);
    EXPECT_EQ(v.getType(), c.type) << c.field << " as " << cellTypeName(c.column);
    EXPECT_EQ(v.toString(), c.display) << c.field << " as " << cellTypeName(c.column);
  }
  // An unrecognised word in a Boolean column counts as false while still displaying as maybe, and
  // a lone T counts as true although inference leaves t as Text.
  EXPECT_FALSE(parseFieldByType("maybe", CellType::Boolean).asBoolean());
  EXPECT_TRUE(parseFieldByType("T", CellType::Boolean).asBoolean());
}

// These parsers throw on bad text, unlike parseFieldByType, which yields a Text cell for the same
// kind of input.
TEST(CsvDates, FailuresCarryTheirMessages) {
  EXPECT_EQ(parseCsvDate("2024-03-07").asDate(), (Date{2024, 3, 7}));
  EXPECT_EQ(parseCsvTime("09:05:00").asTime(), (Time{9, 5, 0}));
  EXPECT_EQ(parseCsvDateTime("2024-03-07 09:05:00").asDateTime(),
            (DateTime{{2024, 3, 7}, {9, 5, 0}}));
  struct Case {
    CellValue (*parse)(std::string_view);
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {parseCsvDate, "2024/03/07", "Invalid date format"},
      {parseCsvDate, "07-03-2024", "Invalid date format"},
      {parseCsvTime, "09:05", "Invalid time format"},
      {parseCsvDateTime, "2024-03-07", "Invalid datetime format"},
      {parseCsvDateTime, "2024-03-07T09:05", "Invalid datetime format"},
  };
  for (const Case& c : cases) {
    try {
      c.parse(c.text);
      // Reached only if the parser returned; without it a missing exception would pass unnoticed.
      // It is not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.text << " parsed";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(CsvErrorLiterals, TableAndItsInverse) {
  const std::pair<const char*, ErrorType> table[] = {
      {"#N/A", ErrorType::NA},       {"#NUM!", ErrorType::NUM},    {"#REF!", ErrorType::REF},
      {"#NAME?", ErrorType::NAME},   {"#NULL!", ErrorType::NULL_}, {"#TYPE!", ErrorType::TYPE},
      {"#CYCLE!", ErrorType::CYCLE}, {"#DIV/0!", ErrorType::DIV0}, {"#VALUE!", ErrorType::VALUE},
  };
  for (const auto& [text, type] : table) {
    EXPECT_EQ(errorTypeFromLiteral(text), type) << text;
    EXPECT_EQ(errorTypeFromLiteral(errorLiteral(type)), type) << text;
  }
  // #DIV0! is how a DIV0 cell displays, not its literal, which has the slash; it therefore reads
  // as an unknown error, and those become VALUE. Matching is case-sensitive, so #n/a is unknown
  // too.
  EXPECT_EQ(errorTypeFromLiteral("#DIV0!"), ErrorType::VALUE);
  EXPECT_EQ(errorTypeFromLiteral("#n/a"), ErrorType::VALUE);
}

// The hand-written matchers answer exactly as the patterns do (std::regex on fixed test texts).
TEST(CsvMatchers, AgreeWithThePatterns) {
  const std::regex number(R"(^-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?$)");
  const std::regex isoDate(R"(^\d{4}-\d{2}-\d{2}$)");
  // Hits and near misses for both patterns. The date shapes have to be listed here: a match needs
  // 10 characters, and the random texts below have at most 8.
  std::vector<std::string> texts = {
      "",        "-",       "0",          "-0",        "12",          "1.",          ".1",
      "1.2",     "1.2.3",   "1e",         "1e5",       "1E+5",        "1e-5",        "1e+",
      "-1.5e10", "1.5e1.0", "2024-01-05", "2024-1-05", "20240-01-05", "2024-01-055", "a2024-01-05",
      "--1"};
  std::mt19937 rng(3);
  const char alphabet[] = "0123456789-.eE+x";
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 9, '0');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    texts.push_back(s);
  }
  for (const std::string& t : texts) {
    EXPECT_EQ(matchesInferredNumber(t), std::regex_match(t, number)) << t;
    EXPECT_EQ(matchesIsoDate(t), std::regex_match(t, isoDate)) << t;
  }
}

std::string writtenText(const CellValue& v) {
  std::string out;
  appendNumberText(out, v);
  return out;
}

// A number shows as any number does; the file's text goes with it only where the exact form a
// writer would use differs, and then comes back unchanged.
TEST(CsvNumberText, FileTextComesBackUnchanged) {
  struct Case {
    const char* text;
    const char* display;
    bool raw;  // whether it carries the file's text
  };
  // The raw flag depends on the shortest exact form, not on the display. 100000 displays unchanged
  // yet carries its text, because its shortest form is 1e+05; 1234567 has no shorter form and
  // carries none.
  const Case cases[] = {
      {"42", "42", false},
      {"-7", "-7", false},
      {"1.5", "1.5", false},
      {"0.1", "0.1", false},
      {"1234567", "1234567", false},
      {"-0", "-0", false},
      {"3.14159265358979", "3.14159265358979", false},
      {"6.00", "6", true},
      {"1.50", "1.5", true},
      {"0.0", "0", true},
      {"-0.50", "-0.5", true},
      {"100000", "100000", true},
      {"1000000", "1e+06", true},
      {"0.0001", "0.0001", true},
      {"007", "7", true},
      {"1e3", "1000", true},
      {"1E5", "100000", true},
      {"12345678901234567890", "12345678901234567168", true},
      {"0.30000000000000004440", "0.30000000000000004", true},
  };
  for (const Case& c : cases) {
    const CellValue v = inferValue(c.text);
    ASSERT_TRUE(v.isNumber()) << c.text;
    // The trailing zero of 1.50 is kept as raw text, not turned into a display setting, so both
    // options stay at -1 and Auto.
    EXPECT_EQ(v.decimalPlaces(), -1) << c.text;
    EXPECT_EQ(v.precision(), NumberPrecision::Auto) << c.text;
    EXPECT_EQ(v.toString(), c.display) << c.text;
    EXPECT_EQ(v.rawText(), c.raw ? std::string_view(c.text) : std::string_view()) << c.text;
    EXPECT_EQ(writtenText(v), c.text) << c.text;
    EXPECT_EQ(parseFieldByType(c.text, CellType::Number), v) << c.text;
  }
}

TEST(CsvNumberText, WrittenNumbersReadBackExactly) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // Random bits can reach any magnitude, subnormals included, which random decimals would hardly
    // do. Infinities and NaNs turn up too and are skipped, since parseStrictDouble refuses them.
    std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    // Display options of any kind never change what is written.
    for (const CellValue& v : {CellValue(x), CellValue(x, NumberPrecision::Decimal2, true, 2),
                               CellValue(x, NumberPrecision::Auto, false, 3)}) {
      const std::string text = writtenText(v);
      double back = 0;
      ASSERT_TRUE(parseStrictDouble(text, back)) << text;
      // Every bit must survive the round trip; == would also accept 0 for -0.
      EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << text;
      // The written form must also be one that inference takes for a number, or a file read
      // without column types would turn it into Text.
      EXPECT_TRUE(matchesInferredNumber(text)) << text;
    }
  }
  EXPECT_EQ(writtenText(CellValue(1234567.0)), "1234567");
  EXPECT_EQ(writtenText(CellValue(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(writtenText(CellValue(2.0, NumberPrecision::Auto, false, 2)), "2");
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53, so the written
  // text is one less than the integer given.
  EXPECT_EQ(writtenText(CellValue(std::int64_t{9007199254740993})), "9007199254740992");
}

// Whole numbers take a quicker way than other numbers; the text must be the general conversion's,
// which writes the exponent form where it is shorter (1e+05, but 120000 and 1200000).
TEST(CsvNumberText, WholeNumbersAsTheGeneralConversionWritesThem) {
  const auto general = [](double x) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
  };
  // The function must append. Had it overwritten the string, 42 would lose its first character to
  // substr and come back as 2.
  const auto shortest = [](double x) {
    std::string out = "<";
    appendShortestNumber(out, x);
    return out.substr(1);
  };
  // Edges where the form could switch: signed zeros, powers of ten, both sides of 1e15, fractions.
  // At 1.2e6 the plain 1200000 and 1.2e+06 both take 7 characters, and the tie goes to the plain
  // form; 100000 takes 6 against 5 for 1e+05.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                10000.0,
                                100000.0,
                                120000.0,
                                1.2e6,
                                1.23e7,
                                -1.2e6,
                                -1e5,
                                1e6,
                                1e14,
                                1e15,
                                -1e15,
                                1e15 - 1,
                                999999999999999.0,
                                123456789012345.0,
                                1e16,
                                9007199254740993.0,
                                0.5,
                                -2.5,
                                1e-7};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // Whole numbers of 1 to 15 digits with 0 to 9 zeros after them.
    const auto digits = std::uniform_int_distribution<int>(1, 15)(rng);
    // The top 53 random bits become a fraction in [0, 1), which is scaled and floored: with 3
    // digits, 0.5 gives 500. Small fractions give fewer digits.
    double x =
        std::floor(std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, digits));
    x *= std::pow(10.0, std::uniform_int_distribution<int>(0, 9)(rng));
    values.push_back((rng() & 1) != 0 ? -x : x);
  }
  for (const double x : values) ASSERT_EQ(shortest(x), general(x)) << general(x);
}

// Whether a number carries the file's text follows from formatting its value: not when the
// shortest exact form is the text; as the cheap form "fixed with k digits" when that rendering is
// the text; else as the raw text itself.
TEST(CsvNumberText, FileTextAgreesWithFormatting) {
  std::mt19937 rng(9);
  // Draws n digits, about 40% of them zeros: a third are forced, and a tenth of the rest come up
  // anyway. Where leadingZeroOk is false, three in four leading zeros become 1, so forms such as
  // 007 still occur; a lone 0 is left alone.
  auto digits = [&](std::size_t n, bool leadingZeroOk) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      const auto r = static_cast<unsigned>(rng() % 10);
      // Zeros are frequent so that trailing and leading zeros get tested.
      s.push_back(static_cast<char>('0' + (rng() % 3 == 0 ? 0 : r)));
    }
    if (!leadingZeroOk && s.size() > 1 && s[0] == '0' && rng() % 4 != 0) s[0] = '1';
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string t = rng() % 2 ? "-" : "";
    t += digits(1 + rng() % 19, false);
    if (rng() % 2) {
      t += '.';
      t += digits(1 + rng() % 19, true);
    }
    double x = 0;
    ASSERT_TRUE(parseStrictDouble(t, x)) << t;
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    // Picks the expected outcome. For 1.5 the shortest form is the text, so raw is false. For 6.00
    // it is 6, but fixed with d = 2 gives 6.00 back, so fixed is true. For 007, d is 0 and the
    // fixed form is 7, so the text itself must be kept.
    const bool raw = std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)) != t;
    const std::size_t dot = t.find('.');
    const int d = dot == std::string::npos ? 0 : static_cast<int>(t.size() - dot - 1);
    res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, d);
    const bool fixed = raw && std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)) == t;

    ConvertedField field;
    convertByInference(t, field);
    if (!raw) {
      ASSERT_EQ(field.kind, ConvertedField::Kind::Number) << t;
      ASSERT_EQ(field.form, RawTextForm::None) << t;
    } else if (fixed) {
      ASSERT_EQ(field.kind, ConvertedField::Kind::Number) << t;
      ASSERT_EQ(field.form, fixedRawTextForm(d)) << t;
    } else {
      // Only this outcome needs a whole CellValue with the text inside; the other two are a bare
      // number and a form.
      ASSERT_EQ(field.kind, ConvertedField::Kind::Value) << t;
      ASSERT_EQ(field.value.rawText(), t);
    }
    // The quick conversion of short decimals gives the same bits as the full one.
    const double got =
        field.kind == ConvertedField::Kind::Number ? field.number : field.value.asNumber();
    ASSERT_EQ(std::memcmp(&got, &x, sizeof x), 0) << t;
    // The finished cell gives the full text back even when the field held only a digit count.
    const CellValue v = inferValue(t);
    ASSERT_EQ(v.asNumber(), x) << t;
    ASSERT_EQ(v.rawText(), raw ? t : "") << t;
    ASSERT_EQ(writtenText(v), t);
  }
}

// The raw text says 7 but the value is 8. Raw text that disagrees with the value is passed over,
// and the value's own form is written.
TEST(CsvNumberText, StaleRawTextIsNotWritten) {
  CellValue v(8.0);
  v.setRawText("007");
  EXPECT_EQ(writtenText(v), "8");
}

// Strict means that the whole text must be used, spaces included, and that the result must fit.
// The range checks sit on the boundary: 2147483648 is one more than an int32_t holds.
TEST(CsvStrictConversions, IntegersAndDoubles) {
  std::int32_t i32 = 0;
  EXPECT_TRUE(parseStrictInt32("+12", i32));
  EXPECT_EQ(i32, 12);
  EXPECT_TRUE(parseStrictInt32("-2147483648", i32));
  EXPECT_FALSE(parseStrictInt32("2147483648", i32));
  EXPECT_FALSE(parseStrictInt32(" 1", i32));
  EXPECT_FALSE(parseStrictInt32("", i32));
  std::int64_t i64 = 0;
  EXPECT_TRUE(parseStrictInt64("-9223372036854775808", i64));
  EXPECT_FALSE(parseStrictInt64("9223372036854775808", i64));
  std::uint32_t u32 = 0;
  EXPECT_TRUE(parseStrictUInt32("4294967295", u32));
  EXPECT_FALSE(parseStrictUInt32("4294967296", u32));
  EXPECT_FALSE(parseStrictUInt32("+1", u32));
  double d = 0;
  // Wider than the inference pattern, which refuses +1, .5 and 5. as numbers.
  for (const char* ok : {"1", "-1", "+1", ".5", "5.", "1e5", "1E-5", "-0.0"})
    EXPECT_TRUE(parseStrictDouble(ok, d)) << ok;
  // 1e999 has the shape of a number but overflows a double. It is refused, not turned into
  // infinity, in line with inference calling it Text.
  for (const char* bad :
       {"", ".", "-", "e5", "1e", "1.2.3", "0x10", "inf", "nan", " 1", "1 ", "1e999"})
    EXPECT_FALSE(parseStrictDouble(bad, d)) << bad;
}

}  // namespace
}  // namespace tablarium
