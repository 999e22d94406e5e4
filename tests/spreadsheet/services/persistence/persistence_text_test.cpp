/*
 * Pins the conversions between stored words and in-memory values: cell types, alignments, typed
 * cell values and Base64 data. The tests are tables of input and expected result with no shared
 * state. They also fix how bad input is treated, which differs by kind: alignments and typed
 * values fall back to something usable, while Base64 throws.
 */
#include "spreadsheet/services/persistence/persistence_text.h"

#include <gtest/gtest.h>

namespace tablarium {
namespace {

// Alignment words are read without regard to case, and unknown or empty ones become Left. The
// merged marker, by contrast, must match exactly, so its lower-case form is ordinary text.
TEST(PersistenceText, TypeAndAlignmentWords) {
  const std::pair<CellType, const char*> types[] = {
      {CellType::Empty, "EMPTY"},       {CellType::Text, "TEXT"},   {CellType::Number, "NUMBER"},
      {CellType::Boolean, "BOOLEAN"},   {CellType::Date, "DATE"},   {CellType::Time, "TIME"},
      {CellType::DateTime, "DATETIME"}, {CellType::Error, "ERROR"}, {CellType::Formula, "FORMULA"},
      {CellType::GeoPoint, "GEOPOINT"},
  };
  for (const auto& [t, word] : types) EXPECT_EQ(cellTypeToString(t), word);
  const std::pair<Alignment, const char*> alignments[] = {
      {Alignment::Left, "LEFT"},       {Alignment::Center, "CENTER"}, {Alignment::Right, "RIGHT"},
      {Alignment::Justify, "JUSTIFY"}, {Alignment::Top, "TOP"},       {Alignment::Middle, "MIDDLE"},
      {Alignment::Bottom, "BOTTOM"},
  };
  for (const auto& [a, word] : alignments) {
    EXPECT_EQ(alignmentToString(a), word);
    EXPECT_EQ(alignmentFromString(word), a);
  }
  EXPECT_EQ(alignmentFromString("center"), Alignment::Center);
  EXPECT_EQ(alignmentFromString("Center"), Alignment::Center);
  EXPECT_EQ(alignmentFromString("centre"), Alignment::Left);
  EXPECT_EQ(alignmentFromString(""), Alignment::Left);
  EXPECT_TRUE(isMergedMarker("__MERGED__"));
  EXPECT_FALSE(isMergedMarker("__merged__"));
}

// The type word is matched in any case. What a value falls back to depends on its type: an
// unreadable number becomes 0, an unknown error code becomes VALUE, a boolean other than true
// becomes false, and a date or time in another form stays as its original text.
TEST(PersistenceText, TypedValues) {
  struct Case {
    const char* value;
    const char* word;
    CellValue expected;
  };
  // Dates are split by form, not checked against the calendar, so 2024-02-30 is kept as given.
  // Times need at least hours and minutes and ignore a fourth part: 10:30:15:99 gives 10:30:15,
  // while 10 stays text.
  const Case cases[] = {
      {"12.5", "number", CellValue(12.5)},
      {"abc", "NUMBER", CellValue(0.0)},
      {"", "NUMBER", CellValue(0.0)},
      {" hi ", "TEXT", CellValue(" hi ")},
      {"x", "EMPTY", CellValue()},
      {"TRUE", "BOOLEAN", CellValue(true)},
      {"yes", "BOOLEAN", CellValue(false)},
      {"#div/0!", "ERROR", CellValue::makeError(ErrorType::DIV0)},
      {"#N/A", "error", CellValue::makeError(ErrorType::NA)},
      {"#TYPE!", "ERROR", CellValue::makeError(ErrorType::VALUE)},
      {"2024-01-05", "DATE", CellValue(Date{2024, 1, 5})},
      {"2024-02-30", "DATE", CellValue(Date{2024, 2, 30})},
      {"2024/01/05", "DATE", CellValue("2024/01/05")},
      {"10:30", "TIME", CellValue(Time{10, 30, 0})},
      {"10:30:15:99", "TIME", CellValue(Time{10, 30, 15})},
      {"10", "TIME", CellValue("10")},
      {"2024-01-05 10:30", "DATETIME", CellValue(DateTime{{2024, 1, 5}, {10, 30, 0}})},
      {"2024-01-05T10:30:00", "DATETIME", CellValue("2024-01-05T10:30:00")},
      {" 2024-01-05 10:30", "DATETIME", CellValue(" 2024-01-05 10:30")},
      {"1.5", "GEOPOINT", CellValue("1.5")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseTypedValue(c.value, c.word), c.expected) << c.value << " as " << c.word;
  }
}

TEST(PersistenceText, Base64) {
  // The last pair covers both symbols of the alphabet: + / 8 are 62, 63 and 60, so the first byte
  // is 62*4+3 = 251 (FB) and the second 15*16+15 = 255 (FF).
  const std::pair<const char*, const char*> good[] = {{"", ""},
                                                      {"Zg==", "f"},
                                                      {"Zm8=", "fo"},
                                                      {"Zm9v", "foo"},
                                                      {"Zm9vYg==", "foob"},
                                                      {"Zm9vYmE=", "fooba"},
                                                      {"Zm9vYmFy", "foobar"},
                                                      {"+/8=", "\xFB\xFF"}};
  for (const auto& [text, bytes] : good) EXPECT_EQ(decodeBase64(text), bytes) << text;
  // Rejected are wrong lengths, too much padding, padding before the end, foreign characters and
  // whitespace, so line-wrapped Base64 must be joined before decoding.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zg=", "Zg==Zg==", "Zm9 v", "Zg\n=="})
    EXPECT_THROW(decodeBase64(bad), std::runtime_error) << bad;
}

}  // namespace
}  // namespace tablarium
