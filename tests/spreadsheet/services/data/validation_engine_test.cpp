/*
 * Checks how a validation engine picks the rule for a cell, judges values against it, and moves
 * rule sets in and out. The small builders make rules of one kind each, and a map of cells stands
 * in for storage. One test hands values and rules straight to the engine; the others first
 * register rules by cell or by range and then ask by address. Within a test the engine keeps its
 * rules from step to step, so the order of calls matters and later counts rest on earlier ones.
 * Cells change only through the map, before the engine reads them.
 */
#include "spreadsheet/services/data/validation_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/cell_map_sheet.h"

namespace tablarium {
namespace {

using Kind = ValidationRule::Type;

// Cells in a map with the whole-cell calls of a cell storage; the engine only reads.
class CellMap : public testing::CellMapSheet<ICellStorage> {
 public:
  CellMap() : CellMapSheet("Cells") {}
  // Overwrites a cell already stored at that address, and does so behind the engine, with no
  // notice given to it.
  void set(const char* a1, const CellValue& v) { cells_[CellAddress::parse(a1)] = Cell(v); }

  // Returns nothing even when cells are set, as getStorageExtent does, so the stored values can
  // reach the engine only through the address-by-address reads.
  std::unordered_map<CellAddress, Cell> getAllCells() const override { return {}; }
  // Goes through getCell so that both ways of reading a cell see the same map.
  Cell getCellAt(const CellAddress& a) const override { return getCell(a); }
  void putCell(const CellAddress&, const Cell&) override {}
  std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const override { return {0, 0}; }
};

// Items match by the value's text and by case: the number 1 is in {1, 2}, but "B C" is not in {a,
// b c}.
ValidationRule listRule(std::vector<std::string> items, bool flag = true) {
  ValidationRule r;
  r.type = Kind::List;
  r.listValues = std::move(items);
  r.listFlag = flag;
  return r;
}
// Both limits are inside the range: 1 and 10 pass for 1..10, and 10.5 fails.
ValidationRule numberRule(double min, double max) {
  ValidationRule r;
  r.type = Kind::Number;
  r.minValue = min;
  r.maxValue = max;
  return r;
}
// Fields other than the type keep their defaults. The kind may also be a number outside the enum,
// such as 42, under which the value passes.
ValidationRule kindRule(Kind kind) {
  ValidationRule r;
  r.type = kind;
  return r;
}
// Limits are inclusive and count characters of the value's text, so 12345 has length 5 and fails
// 2..4.
ValidationRule lengthRule(std::uint64_t min, std::uint64_t max) {
  ValidationRule r;
  r.type = Kind::TextLength;
  r.minLength = min;
  r.maxLength = max;
  return r;
}
ValidationRule customRule(const char* formula) {
  ValidationRule r;
  r.type = Kind::Custom;
  r.formula = formula;
  return r;
}

CellAddress at(const char* a1) {
  return CellAddress::parse(a1);
}
CellRange range(const char* text) {
  return CellRange::parse(text);
}

TEST(ValidationEngine, ChecksOfEveryKindWithTheirMessages) {
  // As a bound, NaN leaves that side open: 0..NaN still refuses -1, and NaN..NaN accepts -1e300.
  // As a value, NaN fails 0..1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CellValue empty;
  // A date with a time satisfies both the Date and the Time kind, while a plain date or a plain
  // time satisfies only its own.
  const CellValue dateTime(DateTime{{2024, 2, 29}, {12, 0, 0}});
  const CellValue date(Date{2024, 2, 29});
  const CellValue time(Time{8, 30, 0});
  const struct {
    ValidationRule rule;
    CellValue value;
    std::string message;  // empty: the value passes
  } cases[] = {
      {kindRule(Kind::Any), empty, ""},
      {kindRule(Kind::Any), CellValue("x"), ""},
      {listRule({"a", "b c"}), CellValue("b c"), ""},
      {listRule({"1", "2"}), CellValue(1), ""},
      {listRule({"a", "b c"}), CellValue("B C"),
       "Значение 'B C' не входит в список допустимых значений: a, b c"},
      {listRule({"a", "b c"}), empty, "Значение '' не входит в список допустимых значений: a, b c"},
      {listRule({"", "x"}), empty, ""},
      {listRule({}), CellValue("да"), "Значение 'да' не входит в список допустимых значений: "},
      {numberRule(1, 10), CellValue(10.0), ""},
      {numberRule(1, 10), CellValue(1), ""},
      {numberRule(1, 10), CellValue(10.5), "Число должно быть между 1.00 и 10.00"},
      {numberRule(1, 10), CellValue("5"), "Требуется число"},
      {numberRule(1, 10), empty, "Требуется число"},
      {numberRule(0, nan), CellValue(-1.0), "Число должно быть между 0.00 и nan"},
      {numberRule(nan, 2.345), CellValue(3.0), "Число должно быть между nan и 2.35"},
      {numberRule(nan, nan), CellValue(-1e300), ""},
      {numberRule(0, 1), CellValue(nan), "Число должно быть между 0.00 и 1.00"},
      {kindRule(Kind::Date), date, ""},
      {kindRule(Kind::Date), dateTime, ""},
      {kindRule(Kind::Date), time, "Ожидается дата"},
      {kindRule(Kind::Date), CellValue("2024-02-29"), "Ожидается дата"},
      {kindRule(Kind::Date), empty, "Ожидается дата"},
      {kindRule(Kind::Time), time, ""},
      {kindRule(Kind::Time), dateTime, ""},
      {kindRule(Kind::Time), date, "Ожидается время"},
      {kindRule(Kind::Time), empty, "Ожидается время"},
      {lengthRule(2, 4), CellValue("да"), ""},  // two characters, four bytes
      {lengthRule(2, 4), CellValue("слово"),
       "Длина текста должна быть между 2 и 4 символов (текущая: 5)"},
      {lengthRule(2, 4), CellValue(12345),
       "Длина текста должна быть между 2 и 4 символов (текущая: 5)"},
      {lengthRule(0, std::numeric_limits<std::uint64_t>::max()), empty, ""},
      {lengthRule(1, std::numeric_limits<std::uint64_t>::max()), empty,
       "Длина текста должна быть между 1 и 18446744073709551615 символов (текущая: 0)"},
      {customRule("=ISBLANK(A1)"), CellValue(5.0), ""},
      {customRule("=ISBLANK(A1)"), empty, ""},
      {customRule("NOT(ISERROR(A1))"), CellValue("x"), ""},
      {customRule(""), CellValue("x"), ""},
      {customRule("=A1>0"), CellValue(5.0), "Пользовательская валидация не пройдена"},
      {customRule("=isblank(A1)"), empty, "Пользовательская валидация не пройдена"},
      {kindRule(static_cast<Kind>(42)), CellValue("x"), ""},
  };
  // Stays empty, because checkValue takes the value and the rule as arguments and needs no cell or
  // registered rule.
  CellMap cells;
  const ValidationEngine engine(cells);
  for (const auto& c : cases) {
    const ValidationResult r = engine.checkValue(c.value, c.rule);
    // The expected message doubles as the expected verdict, so a new row that should fail must
    // give its full text.
    EXPECT_EQ(r.valid, c.message.empty()) << c.message << " / " << c.value.toString();
    EXPECT_EQ(r.message, c.message) << c.value.toString();
    EXPECT_TRUE(r.details.empty());
  }
}

TEST(ValidationEngine, GoverningRule) {
  CellMap cells;
  ValidationEngine engine(cells);
  ASSERT_TRUE(engine.setRangeRule(range("A1:C3"), numberRule(0, 100)).isOk());
  // The flag is false here so that reading it back can be told apart from the builder's default of
  // true.
  ASSERT_TRUE(engine.setRule(at("B2"), listRule({"yes", "no"}, false)).isOk());

  // The cell's own rule wins over the range around it.
  EXPECT_EQ(engine.getRule(at("B2")).value().type, Kind::List);
  EXPECT_EQ(engine.findRule(at("B2")).value().type, Kind::List);
  EXPECT_TRUE(engine.validate(at("B2"), CellValue("yes")).valid);
  EXPECT_EQ(engine.getListItems(at("B2")), (std::vector<std::string>{"yes", "no"}));
  EXPECT_FALSE(engine.getListRuleFlag(at("B2")));
  // C3 has no rule of its own, so the number rule of A1:C3 answers and refuses the text.
  EXPECT_EQ(engine.validate(at("C3"), CellValue("yes")).message, "Требуется число");
  EXPECT_TRUE(engine.getListItems(at("C3")).empty());
  EXPECT_FALSE(engine.getListRuleFlag(at("C3")));

  // No rule at all.
  const Result<ValidationRule> none = engine.getRule(at("D4"));
  // Must stop the test on failure, since the next lines read the error, which only a failed result
  // has.
  ASSERT_FALSE(none.isOk());
  EXPECT_EQ(none.error().code, ErrorCode::InvalidOperation);
  EXPECT_EQ(none.error().message, "Правило валидации не найдено");
  // An address without a rule accepts any value, although getRule reports an error for it.
  EXPECT_EQ(engine.validate(at("D4"), CellValue("anything")), (ValidationResult{true, "", {}}));
  EXPECT_TRUE(engine.getListItems(at("D4")).empty());

  // Overlapping ranges: the first one set governs, also after its rule is replaced.
  ASSERT_TRUE(engine.setRangeRule(range("C3:E5"), listRule({"x"})).isOk());
  // C3 lies in both A1:C3 and C3:E5.
  EXPECT_EQ(engine.getRule(at("C3")).value().type, Kind::Number);
  ASSERT_TRUE(engine.setRangeRule(range("A1:C3"), kindRule(Kind::Date)).isOk());
  EXPECT_EQ(engine.getRule(at("C3")).value().type, Kind::Date);
  EXPECT_TRUE(engine.getListRuleFlag(at("E5")));
  // The rule of B2 and the two ranges; setting A1:C3 a second time replaced its rule and added
  // none.
  EXPECT_EQ(engine.ruleCount(), 3u);

  // Removal is by the exact range; removing what is not there succeeds.
  EXPECT_TRUE(engine.removeRangeRule(range("A1:C4")).isOk());
  EXPECT_EQ(engine.ruleCount(), 3u);
  EXPECT_TRUE(engine.removeRangeRule(range("A1:C3")).isOk());
  // With A1:C3 gone, the later range C3:E5 takes over at C3.
  EXPECT_EQ(engine.getRule(at("C3")).value().type, Kind::List);
  EXPECT_TRUE(engine.removeRule(at("B2")).isOk());
  EXPECT_TRUE(engine.removeRule(at("B2")).isOk());
  // B2 has now lost both its own rule and the range that covered it.
  EXPECT_FALSE(engine.getRule(at("B2")).isOk());
  EXPECT_EQ(engine.ruleCount(), 1u);
  engine.clearAll();
  EXPECT_EQ(engine.ruleCount(), 0u);
  // D4 had gained a rule from C3:E5, so this shows that clearing drops range rules too.
  EXPECT_FALSE(engine.getRule(at("D4")).isOk());
}

TEST(ValidationEngine, ValidatedCellsAndCounts) {
  CellMap cells;
  cells.set("A1", CellValue(5.0));
  cells.set("A2", CellValue("x"));
  cells.set("A3", CellValue("t"));
  ValidationEngine engine(cells);
  engine.setRule(at("B2"), kindRule(Kind::Any));
  engine.setRangeRule(range("A1:B2"), kindRule(Kind::Any));
  // Row by row, and B2 appears once although both its own rule and the range cover it.
  EXPECT_EQ(engine.getValidatedCells(),
            (std::vector<CellAddress>{at("A1"), at("B1"), at("A2"), at("B2")}));

  engine.clearAll();
  engine.setRangeRule(range("A1:A3"), numberRule(0, 10));
  engine.setRule(at("A2"), listRule({"x"}));
  // A2 is counted once, by its own rule; A1 passes the range rule and A3 fails it.
  EXPECT_EQ(engine.validateAll().value(), (ValidationCounts{2, 1}));
  // A cell inside two ruled ranges is counted for each.
  engine.setRangeRule(range("A3:B3"), kindRule(Kind::Any));
  // The two new passes are A3 under the second range and the blank B3. A3 still fails under the
  // first range, so the failures stay at 1.
  EXPECT_EQ(engine.validateAll().value(), (ValidationCounts{4, 1}));

  // Results come row by row, one for each address, including those without a rule.
  const std::vector<ValidationResult> results = engine.validateRange(range("A1:B2"));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].valid);  // A1: 5 within 0..10
  EXPECT_TRUE(results[1].valid);  // B1: no rule
  EXPECT_TRUE(results[2].valid);  // A2: its list rule
  EXPECT_TRUE(results[3].valid);  // B2: no rule
  const std::vector<ValidationResult> a3 = engine.validateRange(range("A3"));
  ASSERT_EQ(a3.size(), 1u);
  // A3 is also in A3:B3, which accepts anything, but A1:A3 was set first and governs.
  EXPECT_EQ(a3[0].message, "Требуется число");
}

// A whole-sheet range ends: where every blank passes, only cells that may hold a value are read.
TEST(ValidationEngine, RangeOverWholeSheetVisitsStoredCellsWhenBlanksPass) {
  CellMap cells;
  cells.set("A1", CellValue("ok"));
  cells.set("B2", CellValue("x"));
  cells.set("C3", CellValue("long"));
  ValidationEngine engine(cells);
  // 16,384 columns by 1,048,576 rows is about 17 billion addresses, too many to visit one by one.
  const CellRange whole = range("A1:XFD1048576");
  // A minimum length of 0 is what lets a blank pass; with 1 the shortcut would not apply.
  engine.setRangeRule(whole, lengthRule(0, 1));
  const std::vector<ValidationResult> results = engine.validateRange(whole);
  EXPECT_LE(results.size(), 9u);  // at most the used range A1:C3
  std::size_t failed = 0;
  for (const ValidationResult& r : results) failed += r.valid ? 0 : 1;
  // "ok" and "long" exceed one character; "x" fits.
  EXPECT_EQ(failed, 2u);
  EXPECT_LE(cells.reads(), 9u);

  // A rule that fails a blank still answers for every address.
  engine.setRule(at("E5"), numberRule(0, 1));
  // E5's own number rule refuses a blank, so blanks can no longer be skipped and D4, E4, D5 and E5
  // each get a result. The last is E5, which fails.
  EXPECT_EQ(engine.validateRange(range("D4:E5")).size(), 4u);
  EXPECT_FALSE(engine.validateRange(range("D4:E5"))[3].valid);
}

TEST(ValidationEngine, ExportAndImport) {
  CellMap cells;
  ValidationEngine engine(cells);
  engine.setRule(at("B2"), kindRule(Kind::Date));
  engine.setRule(at("C1"), kindRule(Kind::Time));
  engine.setRangeRule(range("B2:B2"), listRule({"one-cell range"}));
  engine.setRangeRule(range("D1:E4"), lengthRule(1, 3));
  const ValidationRuleMap exported = engine.exportRules();
  // Four rules give three entries, because the range B2:B2 is written under the same key as the
  // cell B2.
  ASSERT_EQ(exported.size(), 3u);
  EXPECT_EQ(exported.at("B2").type, Kind::List);  // the one-cell range replaced the cell's entry
  EXPECT_EQ(exported.at("C1").type, Kind::Time);
  EXPECT_EQ(exported.at("D1:E4").type, Kind::TextLength);
  EXPECT_EQ(engine.getAllRules().size(), 3u);

  // Shares the cells but starts without rules, so what it holds comes from the import alone.
  ValidationEngine copy(cells);
  ASSERT_TRUE(copy.importRules(exported).isOk());
  EXPECT_EQ(copy.ruleCount(), 3u);
  EXPECT_EQ(copy.getRule(at("B2")).value().listValues, std::vector<std::string>{"one-cell range"});
  EXPECT_EQ(copy.getRule(at("E4")).value().maxLength, 3u);
  // The one-cell range came back as a cell rule: removing the cell's rule removes it.
  copy.removeRule(at("B2"));
  EXPECT_FALSE(copy.getRule(at("B2")).isOk());

  // A bad key ends the import; the keys before it (in key order) stay, earlier rules are gone.
  ValidationRuleMap withBadKey = {{"A1", kindRule(Kind::Date)},
                                  {"B2:C3", kindRule(Kind::Time)},
                                  {"bad key", kindRule(Kind::Any)}};
  // Capitals sort before lower case, so "A1" and "B2:C3" are taken in before "bad key" is reached.
  const Result<void> failed = copy.importRules(withBadKey);
  ASSERT_FALSE(failed.isOk());
  EXPECT_EQ(failed.error().code, ErrorCode::InternalError);
  EXPECT_EQ(failed.error().message, "Ошибка при импорте правил валидации");
  EXPECT_FALSE(failed.error().details.empty());
  EXPECT_EQ(copy.ruleCount(), 2u);
  EXPECT_EQ(copy.getRule(at("A1")).value().type, Kind::Date);
  EXPECT_EQ(copy.getRule(at("C3")).value().type, Kind::Time);
  // E4 was covered by D1:E4 from the first import, which shows the old rules are dropped even when
  // the new import fails.
  EXPECT_FALSE(copy.getRule(at("E4")).isOk());
}

TEST(ValidationEngine, WholeNumberRuleIsMadeNotStored) {
  CellMap cells;
  const ValidationEngine engine(cells);
  const ValidationRule rule = engine.makeWholeNumberRule();
  EXPECT_EQ(rule.type, Kind::Number);
  // Here the formula field carries a prompt for the user, not an expression.
  EXPECT_EQ(rule.formula, "Введите целое число");
  EXPECT_TRUE(std::isnan(rule.minValue) && std::isnan(rule.maxValue));
  // Making the rule registers nothing; a caller has to set it on a cell or range for it to govern.
  EXPECT_EQ(engine.ruleCount(), 0u);
}

}  // namespace
}  // namespace tablarium
