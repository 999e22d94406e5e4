// The workbook's validation rules: range and cell entries, undo and redo of settings, removal,
// the simpler rule test, range checks and readiness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/api/services/validation_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace validation_service_test {

CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}
// A lone cell such as "C3" is used below as a range of one cell.
CellRange R(const char* text) {
  return CellRange::parse(text);
}

// Fields other than the type and the list keep their defaults. The list is taken by value and
// moved, so callers can pass a braced list.
ValidationRule listRule(std::vector<std::string> values) {
  ValidationRule rule;
  rule.type = ValidationRule::Type::List;
  rule.listValues = std::move(values);
  return rule;
}

// The service needs both initialize() and a sheet before it answers. It holds the address of
// history, which is declared first and so outlives it.
class ValidationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    service.setSheet(&sheet);
  }
  Sheet sheet{"S"};
  HistoryService history;
  ValidationService service{&history};
};

TEST_F(ValidationServiceTest, SettingStoresRangeAndCellEntriesAndUndoRedoThem) {
  const ValidationRule first = listRule({"a"});
  const ValidationRule second = listRule({"b"});
  ASSERT_TRUE(service.setValidation(R("A1:B2"), first).isOk());
  // The count is of ranges, not cells: four cells are covered, yet it is 1.
  EXPECT_EQ(service.rangeRuleCount(), 1u);
  EXPECT_EQ(service.getValidation(A("B2")).value().listValues, first.listValues);
  EXPECT_EQ(history.getUndoDescription(), "Set validation for A1:B2");
  // Setting the same range again replaces the rule and adds a second undo step that must remember
  // the first rule.
  ASSERT_TRUE(service.setValidation(R("A1:B2"), second).isOk());

  ASSERT_TRUE(history.undo().isOk());  // the first rule comes back for the range and its cells
  EXPECT_EQ(service.getValidation(A("A1")).value().listValues, first.listValues);
  EXPECT_TRUE(service.getRangeValidation(R("A1:B2")).hasRangeRule);
  ASSERT_TRUE(history.undo().isOk());  // nothing was there before: all entries go
  EXPECT_EQ(service.rangeRuleCount(), 0u);
  EXPECT_FALSE(service.hasValidation(A("B2")));
  EXPECT_EQ(service.getValidation(A("B2")).error().message, "No validation rule for cell");
  // Two redos apply the settings again in their first order, so the later rule "b" is the one in
  // force at the end.
  ASSERT_TRUE(history.redo().isOk());
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(service.getValidation(A("B1")).value().listValues, second.listValues);
}

TEST_F(ValidationServiceTest, RemovingTakesCellEntriesOfTheRangeOnly) {
  ASSERT_TRUE(service.setValidation(R("A1:B2"), listRule({"x"})).isOk());
  // The removed range overlaps the rule only in B2. B3 never had a rule, and that is no error.
  ASSERT_TRUE(service.removeValidation(R("B2:B3")).isOk());
  EXPECT_FALSE(service.hasValidation(A("B2")));
  EXPECT_TRUE(service.hasValidation(A("A1")));
  EXPECT_TRUE(service.hasValidation(A("A2")));
  // The entry for A1:B2 stays, although one of its cells no longer has a rule: removing a part of
  // a range does not remove the range's own entry.
  EXPECT_EQ(service.rangeRuleCount(), 1u);
  // A range far larger than the rules held removes the same way.
  ASSERT_TRUE(service.removeValidation(R("A1:XFD1048576")).isOk());
  EXPECT_FALSE(service.hasValidation(A("A1")));
  // The range is the full sheet of 16384 columns by 1048576 rows, about 17 billion cells, so
  // removal and lookup must work from the stored rules and not cell by cell.
  EXPECT_FALSE(service.getRangeValidation(R("A1:XFD1048576")).hasCellRules);
}

TEST_F(ValidationServiceTest, RuleTestTable) {
  ValidationRule number;
  number.type = ValidationRule::Type::Number;
  number.minValue = 1;
  number.maxValue = 10;
  // No minimum or maximum is set here, so any number has to pass, even -1e300.
  ValidationRule unbounded;
  unbounded.type = ValidationRule::Type::Number;
  // The upper limit of 3 lies between the two characters and the four bytes of the Cyrillic text
  // below, so counting bytes would fail that row.
  ValidationRule length;
  length.type = ValidationRule::Type::TextLength;
  length.minLength = 2;
  length.maxLength = 3;
  ValidationRule date;
  date.type = ValidationRule::Type::Date;
  // The limits are inclusive: true counts as 1 and passes a minimum of 1. Text that is no number
  // counts as 0 and fails, but an empty value passes without being compared. List entries are
  // compared with case, so "X" does not match "x".
  struct Case {
    const char* name;
    ValidationRule rule;
    CellValue value;
    bool passes;
  } cases[] = {
      {"number inside", number, CellValue(std::int64_t{5}), true},
      {"number above", number, CellValue(11.0), false},
      {"text counts as 0", number, CellValue(std::string("abc")), false},
      {"empty passes", number, CellValue(), true},
      {"boolean counts as 1", number, CellValue(true), true},
      {"no bounds", unbounded, CellValue(-1e300), true},
      {"in list", listRule({"x", "y"}), CellValue(std::string("y")), true},
      {"not in list", listRule({"x"}), CellValue(std::string("X")), false},
      // Characters, not bytes: two Cyrillic letters are four bytes.
      {"length in characters", length, CellValue(std::string("\xD0\xB4\xD0\xB0")), true},
      {"too long", length, CellValue(std::string("abcd")), false},
      {"date rules test nothing", date, CellValue(std::string("not a date")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own service, so no rule carries over from the row before. A null history
    // is allowed; rules can be set without one.
    ValidationService s{nullptr};
    s.initialize();
    s.setSheet(&sheet);
    ASSERT_TRUE(s.setValidation(R("C3"), c.rule).isOk());
    // The value is passed in and C3 itself is never written: this checks a value before it is
    // stored.
    const Result<void> r = s.validateValue(A("C3"), c.value);
    EXPECT_EQ(r.isOk(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(r.error().message, "Value '" + c.value.toString() + "' violates validation rule");
    }
  }
}

TEST_F(ValidationServiceTest, RangeCheckListsEachFailingCellInRowOrder) {
  ASSERT_TRUE(service.setValidation(R("A1:A3"), listRule({"ok"})).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("A1"), CellValue(std::string("bad1"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("A2"), CellValue(std::string("ok"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("A3"), CellValue(std::string("bad3"))).isOk());
  // There is one entry for each failing cell, and A2, which passes, adds none.
  const auto entries = service.validateRange(R("A1:A3")).value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].invalidCells, std::vector<CellAddress>{A("A1")});
  // The cell's error is given here with its code in front, unlike the bare message validateValue
  // returns.
  EXPECT_EQ(entries[0].message, "[InvalidOperation] Value 'bad1' violates validation rule");
  EXPECT_EQ(entries[1].invalidCells, std::vector<CellAddress>{A("A3")});
  const auto fine = service.validateRange(R("A2")).value();
  // A range without failures still returns one entry, marked valid and without cells. Callers must
  // look at valid, not at whether the list is empty.
  ASSERT_EQ(fine.size(), 1u);
  EXPECT_TRUE(fine[0].valid);
  EXPECT_TRUE(fine[0].invalidCells.empty());
}

TEST(ValidationServiceReadiness, NotReadyWithoutInitialiseOrSheet) {
  Sheet sheet{"S"};
  // Each of the two services lacks one half of being ready: this one has a sheet but no
  // initialize(), the other the reverse.
  ValidationService uninitialised{nullptr};
  uninitialised.setSheet(&sheet);
  ValidationService sheetless{nullptr};
  sheetless.initialize();
  for (ValidationService* s : {&uninitialised, &sheetless}) {
    EXPECT_EQ(s->setValidation(R("A1"), listRule({"x"})).error().message,
              "ValidationService not ready");
    EXPECT_EQ(s->removeValidation(R("A1")).error().message, "ValidationService not ready");
    EXPECT_EQ(s->getValidation(A("A1")).error().message, "ValidationService not ready");
    EXPECT_EQ(s->validateValue(A("A1"), CellValue()).error().message,
              "ValidationService not ready");
    // The count has no way to report an error, so a service that is not ready answers 0.
    EXPECT_EQ(s->rangeRuleCount(), 0u);
  }
  // A failing history does not fail the setting.
  HistoryService notStarted;
  // This history exists but was never initialised, which is a different case from passing null.
  ValidationService withDeadHistory{&notStarted};
  withDeadHistory.initialize();
  withDeadHistory.setSheet(&sheet);
  EXPECT_TRUE(withDeadHistory.setValidation(R("A1"), listRule({"x"})).isOk());
  EXPECT_TRUE(withDeadHistory.hasValidation(A("A1")));
}

}  // namespace validation_service_test
}  // namespace tablarium

namespace tablarium {
namespace validation_service_test {

// A whole-column rule is one record: settings and removals over parts of it cut it, and a range
// check visits only the stored cells under a rule.
TEST_F(ValidationServiceTest, WholeColumnRulesAreOneRecordCutByLaterChanges) {
  const ValidationRule ok = listRule({"ok"});
  const ValidationRule yes = listRule({"yes"});
  ASSERT_TRUE(service.setValidation(R("A1:B1048576"), ok).isOk());
  ASSERT_TRUE(service.removeValidation(R("A5:A7")).isOk());
  // B2 lies under the column rule and C2 does not, so this setting both overrides a part of the
  // old rule and reaches beyond it.
  ASSERT_TRUE(service.setValidation(R("B2:C2"), yes).isOk());

  struct Case {
    const char* cell;
    const char* rule;  // the list value, or null for no rule
  };
  // The cells lie on both sides of each cut: A4, A6 and A8 around the removal, B1, B2 and B3
  // around the override, and the last row to show that the lower part survived.
  const Case cases[] = {{"A1", "ok"},       {"A4", "ok"}, {"A6", nullptr}, {"A8", "ok"},
                        {"A1048576", "ok"}, {"B1", "ok"}, {"B2", "yes"},   {"C2", "yes"},
                        {"C3", nullptr},    {"B3", "ok"}, {"D1", nullptr}};
  for (const Case& c : cases) {
    const Result<ValidationRule> rule = service.getValidation(A(c.cell));
    EXPECT_EQ(rule.isOk(), c.rule != nullptr) << c.cell;
    // Both conditions are tested so that a mismatch is reported by the check above and does not go
    // on to read a missing rule or a null text.
    if (rule.isOk() && c.rule != nullptr) {
      EXPECT_EQ(rule.value().listValues[0], c.rule) << c.cell;
    }
  }
  // One cell with a rule, C2, is enough for the range to report cell rules.
  EXPECT_TRUE(service.getRangeValidation(R("C1:C5")).hasCellRules);
  EXPECT_FALSE(service.getRangeValidation(R("A5:A7")).hasCellRules);

  // Of the four stored cells two fail: A900000 breaks the column rule, and B2 holds "ok" where the
  // later rule wants "yes". A6 lost its rule to the removal, and A3 passes.
  ASSERT_TRUE(sheet.setCellValue(A("A900000"), CellValue(std::string("bad"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("A6"), CellValue(std::string("free"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("B2"), CellValue(std::string("ok"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("A3"), CellValue(std::string("ok"))).isOk());
  const auto entries = service.validateRange(R("A1:XFD1048576")).value();
  ASSERT_EQ(entries.size(), 2u);
  // Results go by row and not by column, so B2 comes before A900000.
  EXPECT_EQ(entries[0].invalidCells, std::vector<CellAddress>{A("B2")});
  EXPECT_EQ(entries[1].invalidCells, std::vector<CellAddress>{A("A900000")});
}

}  // namespace validation_service_test
}  // namespace tablarium
