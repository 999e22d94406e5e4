/*
 * Checks the map from 64-bit column numbers to shared type specs. Conversion, formatting and
 * checking go to the column's spec, while a column without one gets a neutral answer. Specs are
 * held by shared pointer, so a change made through a caller's pointer shows up in later calls on
 * the manager. JSON carries just the column number and type. Loading clears the old entries first
 * and then adds members one by one, so an error leaves whatever had been read so far.
 */
#include "spreadsheet/data_types/column_type_manager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tablarium {
namespace {

std::shared_ptr<ColumnTypeSpec> spec(CellType type) {
  return std::make_shared<ColumnTypeSpec>(type);
}

TEST(ColumnTypeManagerTest, EntriesAreSharedAndReplaced) {
  ColumnTypeManager m;
  EXPECT_FALSE(m.hasSpec(3));
  // A column without an entry answers with a default Text spec instead of null; hasSpec tells the
  // two cases apart.
  const auto fresh = m.getSpec(3);
  EXPECT_EQ(fresh->getType(), CellType::Text);
  EXPECT_EQ(std::get<TextFormat>(fresh->getFormat()), TextFormat{});
  EXPECT_NE(m.getSpec(3), fresh);  // a new one each time, never stored
  EXPECT_FALSE(m.hasSpec(3));

  auto number = spec(CellType::Number);
  m.setSpec(3, number);
  EXPECT_TRUE(m.hasSpec(3));
  EXPECT_EQ(m.getSpec(3), number);
  number->setNumberFormat(NumberFormat::integer());  // seen through the manager: shared, not copied
  EXPECT_EQ(std::get<NumberFormat>(m.getSpec(3)->getFormat()).decimalPlaces, 0);

  m.setSpec(3, spec(CellType::Boolean));
  EXPECT_EQ(m.getSpec(3)->getType(), CellType::Boolean);
  // A null spec is refused before anything is stored, which leaves column 4 without an entry.
  EXPECT_THROW(m.setSpec(4, nullptr), std::invalid_argument);
  EXPECT_FALSE(m.hasSpec(4));

  EXPECT_TRUE(m.removeSpec(3));
  EXPECT_FALSE(m.removeSpec(3));
  EXPECT_FALSE(m.removeSpec(99));
  EXPECT_FALSE(m.hasSpec(3));
}

TEST(ColumnTypeManagerTest, AllSpecsIsACopyOfTheMapNotOfTheSpecs) {
  ColumnTypeManager m;
  auto a = spec(CellType::Number);
  m.setSpec(0, a);
  m.setSpec(18446744073709551615ull, spec(CellType::Date));
  auto all = m.getAllSpecs();
  ASSERT_EQ(all.size(), 2u);
  // Comparing the pointers shows that the copied map refers to the same spec object; erasing from
  // the copy then leaves the manager's own map alone.
  EXPECT_EQ(all.at(0), a);
  all.erase(0);
  EXPECT_TRUE(m.hasSpec(0));
  m.clear();
  EXPECT_TRUE(m.getAllSpecs().empty());
  EXPECT_FALSE(m.hasSpec(18446744073709551615ull));
}

TEST(ColumnTypeManagerTest, ForwardsToTheColumnsSpecOrAnswersNeutrally) {
  ColumnTypeManager m;
  auto number = spec(CellType::Number);
  number->setNumberFormat(NumberFormat::percentage(0));
  m.setSpec(1, number);
  m.setSpec(2, spec(CellType::Boolean));

  // With the range 0 to 100, convert clamps 150 to 100 and validate refuses 101, but formatValue
  // shows 1234 as it is because display does not apply the range.
  EXPECT_EQ(m.convert(1, CellValue(150)), CellValue(100.0));
  EXPECT_EQ(m.convert(2, CellValue("yes")), CellValue(true));
  // Column 9 has no spec, so the blanks survive. The default Text spec that getSpec hands out
  // would trim them, so convert must not fall back to it.
  EXPECT_EQ(m.convert(9, CellValue(" yes ")), CellValue(" yes "));
  EXPECT_EQ(m.formatValue(1, CellValue(1234)), "1,234");
  EXPECT_EQ(m.formatValue(2, CellValue("x")), "x [not boolean]");
  EXPECT_EQ(m.formatValue(9, CellValue(1234.5)), "1234.5");
  EXPECT_EQ(m.validate(1, CellValue(101)),
            TypeCheckResult::fail("Number must be between 0 and 100"));
}

TEST(ColumnTypeManagerTest, CallbackSeesEveryCheckOfAColumnWithASpec) {
  ColumnTypeManager m;
  m.setSpec(5, spec(CellType::Boolean));
  std::vector<std::pair<std::uint64_t, TypeCheckResult>> calls;
  m.setChangeCallback(
      [&](std::uint64_t column, const TypeCheckResult& r) { calls.emplace_back(column, r); });

  const TypeCheckResult none = m.validate(4, CellValue("yes"));
  EXPECT_EQ(none, TypeCheckResult::pass());
  EXPECT_TRUE(calls.empty());

  const TypeCheckResult r = m.validate(5, CellValue("yes"));
  EXPECT_EQ(r, TypeCheckResult::fail("Value must be 'true' or 'false'"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 5u);
  EXPECT_EQ(calls[0].second, r);

  EXPECT_TRUE(m.validate(5, CellValue("false")).valid);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].second.valid);

  // A check that throws passes the error on without the callback.
  m.getSpec(5)->setTextFormat({});
  // The shared spec now holds a text record while its type is still Boolean, so the check finds
  // the wrong record and throws.
  EXPECT_THROW(m.validate(5, CellValue("true")), std::logic_error);
  EXPECT_EQ(calls.size(), 2u);

  m.setChangeCallback(nullptr);
  m.getSpec(5)->setBooleanFormat({});
  EXPECT_FALSE(m.validate(5, CellValue("yes")).valid);
  EXPECT_EQ(calls.size(), 2u);
}

TEST(ColumnTypeManagerTest, JsonKeepsOnlyTheTypes) {
  ColumnTypeManager m;
  m.setOption(7);
  auto boolean = spec(CellType::Boolean);
  boolean->setBooleanFormat(BooleanFormat("Ja", "Nein", true))
      .setStrictMode(false)
      .setErrorMessage("m");
  m.setSpec(3, boolean);
  m.setSpec(0, spec(CellType::DateTime));
  m.setSpec(18446744073709551615ull, spec(CellType::Number));

  const nlohmann::json json = m.toJSON();
  EXPECT_EQ(
      json,
      nlohmann::json::parse(
          R"({"0":{"type":"DateTime"},"3":{"type":"Boolean"},"18446744073709551615":{"type":"Number"}})"));

  ColumnTypeManager back;
  back.setSpec(9, spec(CellType::Text));
  back.fromJSON(json);
  EXPECT_FALSE(back.hasSpec(9));
  ASSERT_EQ(back.getAllSpecs().size(), 3u);
  EXPECT_EQ(back.getSpec(18446744073709551615ull)->getType(), CellType::Number);
  EXPECT_EQ(back.getSpec(0)->getType(), CellType::DateTime);
  const auto restored = back.getSpec(3);
  EXPECT_EQ(restored->getType(), CellType::Boolean);
  // A loaded spec is built from its type alone, so the texts Ja and Nein, the lenient mode and the
  // message all fall back to the defaults.
  EXPECT_EQ(std::get<BooleanFormat>(restored->getFormat()), BooleanFormat("true", "false", false));
  EXPECT_TRUE(restored->isStrictMode());
  EXPECT_TRUE(restored->getErrorMessage().empty());

  back.fromJSON(nlohmann::json::object());
  EXPECT_TRUE(back.getAllSpecs().empty());
}

TEST(ColumnTypeManagerTest, EveryCellTypeRoundTripsAndOthersAreRefused) {
  ColumnTypeManager m;
  // Each type code doubles as its column number, so a mix-up between columns would show as a wrong
  // type.
  for (int code = 0; code <= 9; ++code)
    m.setSpec(static_cast<std::uint64_t>(code), spec(static_cast<CellType>(code)));
  ColumnTypeManager back;
  back.fromJSON(m.toJSON());
  for (int code = 0; code <= 9; ++code) {
    EXPECT_EQ(back.getSpec(static_cast<std::uint64_t>(code))->getType(),
              static_cast<CellType>(code));
  }

  ColumnTypeManager odd;
  odd.setSpec(1, spec(static_cast<CellType>(12)));
  const nlohmann::json json = odd.toJSON();
  // Code 12 has no name, so writing it yields the cast text, which fromJSON then refuses.
  EXPECT_EQ(json["1"]["type"], "cast(CellType)12");
  EXPECT_THROW(back.fromJSON(json), std::exception);
}

TEST(ColumnTypeManagerTest, BadJsonFailsAfterTheClear) {
  struct Case {
    const char* json;
    const char* message;  // empty: any message
  };
  // A key must consist of digits alone, so a sign, a blank, a letter or an empty key fails;
  // 18446744073709551616 is one past the largest 64-bit number. Type names are case-sensitive, and
  // "Datex" is reported by its leftover 'x' because it starts with a valid name.
  const Case cases[] = {
      {R"([])", "Column types must be a JSON object"},
      {R"("x")", "Column types must be a JSON object"},
      {R"({"-1":{"type":"Text"}})", "Column number is not a decimal number: '-1'"},
      {R"({"3a":{"type":"Text"}})", "Column number is not a decimal number: '3a'"},
      {R"({"":{"type":"Text"}})", "Column number is not a decimal number: ''"},
      {R"({" 3":{"type":"Text"}})", "Column number is not a decimal number: ' 3'"},
      {R"({"18446744073709551616":{"type":"Text"}})",
       "Column number does not fit in 64 bits: '18446744073709551616'"},
      {R"({"1":{}})", "Column type entry '1' has no \"type\" text"},
      {R"({"1":{"type":2}})", "Column type entry '1' has no \"type\" text"},
      {R"({"1":"Text"})", "Column type entry '1' has no \"type\" text"},
      {R"({"1":{"type":"number"}})", "CellType does not have a member named 'number'"},
      {R"({"1":{"type":"Datex"}})",
       "Unexpected 'x' when converting from type string to type CellType"},
  };
  for (const auto& c : cases) {
    ColumnTypeManager m;
    // Column 42 appears in none of the inputs, so its absence afterwards proves that the old
    // entries went before the failure, even for input that is no object.
    m.setSpec(42, spec(CellType::Number));
    try {
      m.fromJSON(nlohmann::json::parse(c.json));
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.json;
    }
    EXPECT_FALSE(m.hasSpec(42)) << c.json;
  }
}

TEST(ColumnTypeManagerTest, MembersBeforeABadOneStay) {
  ColumnTypeManager m;
  // Members are read in the order the JSON object keeps them: "1" < "2" < "x".
  EXPECT_THROW(m.fromJSON(nlohmann::json::parse(
                   R"({"1":{"type":"Date"},"2":{"type":"Time"},"x":{"type":"Text"}})")),
               std::exception);
  // The bad key "x" comes last in that order, so columns 1 and 2 are already stored when it
  // throws.
  EXPECT_TRUE(m.hasSpec(1));
  EXPECT_TRUE(m.hasSpec(2));
  EXPECT_EQ(m.getAllSpecs().size(), 2u);
}

}  // namespace
}  // namespace tablarium
