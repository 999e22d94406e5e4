/*
 * Checks cell validation: rules are attached to ranges, and values or whole ranges of cells are
 * then tested against them. A fake cell API serves values from a map and counts reads, so the
 * tests can also see how many cells a call looks at. Rules are kept as entries, one per range, in
 * the order they were added; a new rule removes the entries it overlaps, so a cell has at most
 * one. Numeric bounds are stored as text, which the rule parses again when it tests a value.
 */
#include "spreadsheet/api/validation_api/validation_api.h"

#include "spreadsheet/api/cell_api/cell_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace tablarium::api::validation_api {
namespace {

CellRange R(const char* text) {
  return CellRange::parse(text);
}
CellAddress A(const char* text) {
  return CellAddress::parse(text);
}

// A cell API over no sheet whose states come from a map.
class MapCells : public cell_api::CellAPI {
 public:
  MapCells() : CellAPI(nullptr) {}
  CellState getCellState(const CellAddress& address) override {
    // Reads of empty cells count as well, so the counter tells a scan over addresses from a lookup
    // of filled cells.
    ++reads;
    const auto it = values.find(address);
    CellState state;
    state.address = address;
    if (it != values.end()) state.value = it->second;
    return state;
  }
  std::vector<CellState> getNonEmptyCellStates(const CellRange& range,
                                               std::uint64_t& count) override {
    // The count covers the whole range, empty cells included, while the returned states are the
    // filled cells alone. A report needs both, the total and the values to test.
    count = static_cast<std::uint64_t>(range.cellCount64());
    std::vector<CellState> states;
    for (const auto& [address, value] : values)
      if (range.contains(address) && !value.isEmpty()) states.push_back(getCellState(address));
    // The map has no order of its own, and callers expect the cells row by row, then by column:
    // B1, C1, B2.
    std::sort(states.begin(), states.end(), [](const CellState& x, const CellState& y) {
      return x.address.row != y.address.row ? x.address.row < y.address.row
                                            : x.address.col < y.address.col;
    });
    return states;
  }
  std::unordered_map<CellAddress, CellValue> values;
  int reads = 0;
};

// Keeps the order of the results, so a comparison checks the order of the visit and not just the
// set of cells.
std::vector<std::string> cellsOf(const std::vector<ValidationResult>& results) {
  std::vector<std::string> out;
  for (const ValidationResult& r : results) out.push_back(r.cell.toString());
  return out;
}

TEST(ValidationApiTest, NewRuleReplacesEveryOverlappingRule) {
  MapCells cells;
  ValidationAPI api(cells);
  api.addWholeNumberValidation(R("A1:B2"), 1, 10, "");
  api.addTextLengthValidation(R("E1:E3"), 1, 2, "");
  // Shares only B2 with the first rule, yet that rule goes as a whole, which is why A1 has none
  // afterwards. The rule in column E is apart and stays, so the count is 4 cells of B2:C3 plus 3
  // of E1:E3.
  api.addListValidation(R("B2:C3"), {"x"}, true, "");
  EXPECT_FALSE(api.hasValidation(A("A1")));
  ASSERT_TRUE(api.getRule(A("B2")).has_value());
  EXPECT_EQ(api.getRule(A("B2"))->type, ValidationType::List);
  EXPECT_EQ(api.getRule(A("E2"))->type, ValidationType::TextLength);
  EXPECT_EQ(api.validatedCellCount(), 4u + 3u);

  // Touching corners overlap too.
  api.addCustomValidation(R("C3"), "=TRUE", "");
  EXPECT_FALSE(api.hasValidation(A("B2")));
  EXPECT_EQ(api.validatedCellCount(), 1u + 3u);

  // Removal works on whole entries too: D1:E1 meets E1:E3 at E1, so E2 and E3 lose their rule as
  // well and only the one on C3 is left.
  api.removeValidation(R("D1:E1"));
  EXPECT_EQ(api.entries().size(), 1u);
  api.clearValidations();
  EXPECT_EQ(api.validatedCellCount(), 0u);
  EXPECT_FALSE(api.getRule(A("C3")).has_value());
}

TEST(ValidationApiTest, WholeNumberRuleOnOneCell) {
  MapCells cells;
  ValidationAPI api(cells);
  api.addWholeNumberValidation(R("A1"), 1, 10, "");
  const std::string message = "Please enter a whole number between 1 and 10";
  const ValidationRule rule = *api.getRule(A("A1"));
  EXPECT_EQ(rule.formula1, "1");
  EXPECT_EQ(rule.formula2, "10");
  EXPECT_EQ(rule.errorMessage, message);

  EXPECT_TRUE(api.validateValue(A("A1"), CellValue(5)).valid);
  // 5.5 lies between 1 and 10 and fails for its fraction alone, with the same message as a value
  // out of range.
  const ValidationResult fraction = api.validateValue(A("A1"), CellValue(5.5));
  EXPECT_FALSE(fraction.valid);
  EXPECT_EQ(fraction.message, message);
  const ValidationResult high = api.validateValue(A("A1"), CellValue(11));
  EXPECT_FALSE(high.valid);
  EXPECT_EQ(high.message, message);
  EXPECT_EQ(high.cell, A("A1"));
  EXPECT_EQ(high.value, CellValue(11));
  EXPECT_EQ(high.rule, rule);
  EXPECT_TRUE(api.validateValue(A("A1"), CellValue()).valid);

  // A cell without a rule is valid and carries the default rule.
  const ValidationResult free = api.validateValue(A("B1"), CellValue(99));
  EXPECT_TRUE(free.valid);
  EXPECT_EQ(free.rule, ValidationRule{});
  EXPECT_EQ(free.message, "");

  // Negative bounds and a message of the caller's.
  api.addWholeNumberValidation(R("A1"), -5, std::numeric_limits<std::int64_t>::max(), "no");
  EXPECT_EQ(api.getRule(A("A1"))->formula1, "-5");
  EXPECT_EQ(api.getRule(A("A1"))->formula2, "9223372036854775807");
  EXPECT_EQ(api.validateValue(A("A1"), CellValue(-6)).message, "no");
}

TEST(ValidationApiTest, BuildersFillOperandsAndDefaultMessages) {
  MapCells cells;
  ValidationAPI api(cells);
  struct Built {
    ValidationType type;
    std::string formula1, formula2, message;
  };
  // The rules sit on separate cells so that none replaces another, and their entries keep the
  // order of these calls, which the table below follows.
  api.addDecimalValidation(R("A1"), 1.5, 1e21, "");
  api.addDateValidation(R("A2"), Date{2024, 1, 5}, Date{2024, 12, 31}, "");
  api.addTimeValidation(R("A3"), Time{8, 0, 5}, Time{17, 30, 0}, "");
  api.addTextLengthValidation(R("A4"), 2, 3, "");
  api.addCustomValidation(R("A5"), "=A5>0", "");
  api.addListValidation(R("A6"), {"a", "b"}, false, "");
  // The operand keeps the exact value while the message rounds to two places. -0.125 is a tie
  // between -0.12 and -0.13, and the expected text is the one with the even last digit.
  api.addDecimalValidation(R("A7"), -0.125, 2, "");
  const Built expected[] = {
      {ValidationType::Decimal, "1.5", "1e+21",
       "Please enter a number between 1.50 and 1000000000000000000000.00"},
      {ValidationType::Date, "2024-01-05", "2024-12-31",
       "Please enter a date between 2024-01-05 and 2024-12-31"},
      {ValidationType::Time, "08:00:05", "17:30:00",
       "Please enter a time between 08:00:05 and 17:30:00"},
      {ValidationType::TextLength, "2", "3", "Text length must be between 2 and 3 characters"},
      {ValidationType::Custom, "", "", "The value does not meet the custom validation criteria"},
      {ValidationType::List, "", "", "Please select a value from the list"},
      {ValidationType::Decimal, "-0.125", "2", "Please enter a number between -0.12 and 2.00"},
  };
  // Stops the test on a mismatch, since the loop indexes the entries by the size of the table.
  ASSERT_EQ(api.entries().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const ValidationRule& rule = api.entries()[i].rule;
    EXPECT_EQ(rule.type, expected[i].type);
    EXPECT_EQ(rule.op, ValidationOperator::Between);
    EXPECT_EQ(rule.formula1, expected[i].formula1);
    EXPECT_EQ(rule.formula2, expected[i].formula2);
    EXPECT_EQ(rule.errorMessage, expected[i].message);
  }
  EXPECT_EQ(api.entries()[4].rule.customFormula, "=A5>0");
  EXPECT_EQ(api.entries()[5].rule.listValues, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(api.entries()[5].rule.listFlag);
  // The shortest operand text reads back as the bound itself.
  EXPECT_TRUE(api.validateValue(A("A1"), CellValue(1e21)).valid);
  // This is the nearest double below 1.5. It has to fail, which shows that the bound read back
  // from its text is not even one step lower.
  EXPECT_FALSE(api.validateValue(A("A1"), CellValue(1.4999999999999998)).valid);
}

// Leaves the other fields at their defaults, among them allowEmpty, which is on. Without f2 the
// upper bound is an empty text that does not parse, so a Between rule built that way fails for a
// value that is not empty.
ValidationRule ruleOf(ValidationType type, ValidationOperator op, std::string f1,
                      std::string f2 = {}) {
  ValidationRule r;
  r.type = type;
  r.op = op;
  r.formula1 = std::move(f1);
  r.formula2 = std::move(f2);
  return r;
}

TEST(ValidationApiTest, RuleTestsByKindAndOperator) {
  using T = ValidationType;
  using O = ValidationOperator;
  // A list compares display text exactly: the number 1 matches the entry "1", but "Red" does not
  // match "red".
  ValidationRule list = ruleOf(T::List, O::Between, "");
  list.listValues = {"red", "1"};
  ValidationRule strict = ruleOf(T::Decimal, O::GreaterThan, "0");
  strict.allowEmpty = false;
  // With allowEmpty off, an empty value is not refused outright but goes through the rule's own
  // test. Its length is 0 and 0 < 1 holds, so this rule accepts it, whereas the strict decimal
  // rule above rejects it.
  ValidationRule strictLength = ruleOf(T::TextLength, O::LessThan, "1");
  strictLength.allowEmpty = false;
  struct Case {
    const char* name;
    ValidationRule rule;
    CellValue value;
    bool valid;
  };
  // Text counts as 0 whatever it says, so "7" is not greater than 0, and true counts as 1. An
  // operand has to parse in full: "3x" or a leading blank fails the rule even for NotEqual, where
  // 4 differs from 3. The text "nan" does parse, and NotEqual then holds because nothing equals
  // NaN. A whole number rule rejects a fraction whatever the operator, so 0.5 fails although it
  // differs from 0.
  const Case cases[] = {
      {"gt fails below", ruleOf(T::Decimal, O::GreaterThan, "0"), CellValue(-1), false},
      {"gt passes", ruleOf(T::Decimal, O::GreaterThan, "0"), CellValue(0.5), true},
      {"text counts as 0", ruleOf(T::Decimal, O::GreaterThan, "0"), CellValue("7"), false},
      {"boolean counts as 1", ruleOf(T::WholeNumber, O::Equal, "1"), CellValue(true), true},
      {"between bounds included", ruleOf(T::Decimal, O::Between, "1", "2"), CellValue(2), true},
      {"between without upper", ruleOf(T::Decimal, O::Between, "1"), CellValue(1), false},
      {"not between", ruleOf(T::Decimal, O::NotBetween, "1", "2"), CellValue(3), true},
      {"not between inside", ruleOf(T::Decimal, O::NotBetween, "1", "2"), CellValue(1.5), false},
      {"not equal", ruleOf(T::Decimal, O::NotEqual, "3"), CellValue(4), true},
      {"not equal to NaN", ruleOf(T::Decimal, O::NotEqual, "nan"), CellValue(4), true},
      {"equal to NaN", ruleOf(T::Decimal, O::Equal, "nan"), CellValue(4), false},
      {"lt", ruleOf(T::Decimal, O::LessThan, "3"), CellValue(3), false},
      {"ge", ruleOf(T::Decimal, O::GreaterThanOrEqual, "3"), CellValue(3), true},
      {"le", ruleOf(T::Decimal, O::LessThanOrEqual, "3"), CellValue(3.01), false},
      {"operand not a number", ruleOf(T::Decimal, O::NotEqual, "3x"), CellValue(4), false},
      {"upper not a number", ruleOf(T::Decimal, O::Between, "1", "two"), CellValue(1), false},
      {"operand with blanks", ruleOf(T::Decimal, O::NotEqual, " 3"), CellValue(4), false},
      {"whole number fraction", ruleOf(T::WholeNumber, O::NotEqual, "0"), CellValue(0.5), false},
      {"empty allowed", strict, CellValue(), false},
      {"empty passes by default", ruleOf(T::Decimal, O::GreaterThan, "0"), CellValue(), true},
      {"list match", list, CellValue("red"), true},
      {"list by display text", list, CellValue(1), true},
      {"list is exact", list, CellValue("Red"), false},
      {"empty list", ruleOf(T::List, O::Between, ""), CellValue("x"), false},
      {"length counts characters", ruleOf(T::TextLength, O::Between, "2", "3"), CellValue("дом"),
       true},
      {"length too long", ruleOf(T::TextLength, O::Between, "2", "3"), CellValue("доме"), false},
      {"length of a number's text", ruleOf(T::TextLength, O::Equal, "3"), CellValue(123), true},
      {"length upper missing", ruleOf(T::TextLength, O::Between, "0"), CellValue("a"), false},
      {"length operand negative", ruleOf(T::TextLength, O::GreaterThan, "-1"), CellValue("a"),
       false},
      {"length of empty", strictLength, CellValue(), true},
      {"date passes all", ruleOf(T::Date, O::Between, "2024-01-01", "2024-01-02"),
       CellValue("nope"), true},
      {"time passes all", ruleOf(T::Time, O::Equal, "x"), CellValue(5), true},
      {"custom passes all", ruleOf(T::Custom, O::Equal, ""), CellValue("x"), true},
      {"any passes all", ruleOf(T::Any, O::Equal, ""), CellValue(-1), true},
      {"kind outside the enumeration", ruleOf(static_cast<T>(9), O::Equal, "1"), CellValue(1),
       false},
      {"operator outside the enumeration", ruleOf(T::Decimal, static_cast<O>(8), "1"), CellValue(1),
       false},
  };
  // The length rows count characters, not bytes: the three-letter Cyrillic word takes 6 bytes in
  // UTF-8 and still fits 2 to 3. A kind or operator cast from a number without an enumerator makes
  // the rule fail, not pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rule.validate(c.value), c.valid);
  }
}

TEST(ValidationApiTest, ListFromRangeSortsAndDropsRepeats) {
  MapCells cells;
  cells.values[A("D1")] = CellValue("b");
  cells.values[A("D2")] = CellValue("a");
  cells.values[A("D3")] = CellValue("b");
  cells.values[A("E1")] = CellValue("B");
  ValidationAPI api(cells);
  // D4 is empty and adds nothing, and the second "b" is dropped, which leaves two values from four
  // cells.
  api.addListFromRange(R("A1:A3"), R("D1:D4"), false);
  EXPECT_EQ(api.getListValues(A("A2")), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(api.getRule(A("A2"))->listFlag);
  EXPECT_EQ(api.getRule(A("A2"))->errorMessage, "Please select a value from the list");
  // One read for each address in D1:D4, the empty D4 included.
  EXPECT_EQ(cells.reads, 4);

  // Sorting goes by character code, so the capital "B" comes before "b", and the two count as
  // different values.
  api.addListFromRange(R("A1"), R("D1:E1"), true);
  EXPECT_EQ(api.getListValues(A("A1")), (std::vector<std::string>{"B", "b"}));
  // Not a list rule, or no rule: no values.
  api.addTextLengthValidation(R("C1"), 0, 1, "");
  EXPECT_TRUE(api.getListValues(A("C1")).empty());
  EXPECT_TRUE(api.getListValues(A("Z9")).empty());
}

// A report over a whole-column rule reads the cells holding values, not every address.
TEST(ValidationApiTest, WholeColumnReportReadsOnlyFilledCells) {
  MapCells cells;
  cells.values[A("B7")] = CellValue(500);
  cells.values[A("B900000")] = CellValue(5);
  ValidationAPI api(cells);
  api.addDecimalValidation(R("B1:B1048576"), 0, 100, "");
  const std::vector<RangeValidationInfo> reports = api.getRangeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].totalCells, 1048576u);
  EXPECT_EQ(reports[0].invalidCells, std::vector<CellAddress>{A("B7")});
  // The total above is the size of the range, so it needs no reads. Empty cells pass by default,
  // which leaves B7 and B900000 as the only ones to look at.
  EXPECT_LE(cells.reads, 2);
}

TEST(ValidationApiTest, RangeValidationAndReports) {
  MapCells cells;
  cells.values[A("B1")] = CellValue(5);
  cells.values[A("C1")] = CellValue(50);
  cells.values[A("B2")] = CellValue(500);
  cells.values[A("E2")] = CellValue("long text");
  ValidationAPI api(cells);
  api.addDecimalValidation(R("B1:C2"), 0, 100, "");
  api.addTextLengthValidation(R("E1:E2"), 0, 3, "short");

  // Half of A1:C2 is covered: only those cells, row by row, across both entries.
  EXPECT_EQ(cellsOf(api.validateRange(R("A1:C2"))),
            (std::vector<std::string>{"B1", "C1", "B2", "C2"}));
  // Row order wins over entry order here: E1 of the second rule comes before B2 of the first.
  // validateAll goes entry by entry instead, so there E1 follows C2.
  EXPECT_EQ(cellsOf(api.validateRange(R("A1:F2"))),
            (std::vector<std::string>{"B1", "C1", "E1", "B2", "C2", "E2"}));
  EXPECT_TRUE(api.validateRange(R("A5:F9")).empty());

  const std::vector<ValidationResult> all = api.validateAll();
  EXPECT_EQ(cellsOf(all), (std::vector<std::string>{"B1", "C1", "B2", "C2", "E1", "E2"}));
  // C2 is still empty and passes, so only the 500 in B2 and the nine characters in E2 fail.
  std::vector<std::string> failing;
  for (const ValidationResult& r : all) {
    if (!r.valid) failing.push_back(r.cell.toString() + ": " + r.message);
  }
  EXPECT_EQ(failing, (std::vector<std::string>{"B2: Please enter a number between 0.00 and 100.00",
                                               "E2: short"}));

  // Gives the first entry a second failing cell, this one below the minimum where B2 is above the
  // maximum.
  cells.values[A("C2")] = CellValue(-1);
  const std::vector<RangeValidationInfo> reports = api.getRangeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].range, R("B1:C2"));
  EXPECT_EQ(reports[0].totalCells, 4u);
  EXPECT_EQ(reports[0].invalidCount, 2u);
  EXPECT_EQ(reports[0].invalidCells, (std::vector<CellAddress>{A("B2"), A("C2")}));
  EXPECT_EQ(reports[1].totalCells, 2u);
  EXPECT_EQ(reports[1].invalidCells, (std::vector<CellAddress>{A("E2")}));
  EXPECT_EQ(reports[1].rule.errorMessage, "short");

  const ValidationResult read = api.validateCell(A("C2"));
  EXPECT_EQ(read.value, CellValue(-1));
  EXPECT_FALSE(read.valid);
}

TEST(ValidationApiTest, RulesOverWholeColumns) {
  MapCells cells;
  ValidationAPI api(cells);
  // 26 columns of 1048576 rows make 27262976 cells, with Z1048576 as the last; AA1 is in the first
  // column past the range.
  api.addWholeNumberValidation(R("A1:Z1048576"), 0, 1, "");
  EXPECT_EQ(api.validatedCellCount(), 26u * 1048576u);
  EXPECT_TRUE(api.hasValidation(A("Z1048576")));
  EXPECT_FALSE(api.hasValidation(A("AA1")));
}

TEST(ValidationApiTest, DisplaySettersChangeOverlappingEntriesOnly) {
  MapCells cells;
  ValidationAPI api(cells);
  api.addListValidation(R("A1:A2"), {"x"}, true, "");
  api.addTextLengthValidation(R("C1:C2"), 1, 2, "");
  api.addCustomValidation(R("E1"), "=1", "");

  // A2:C2 meets the first entry at A2 and the second at C2. A setter changes the whole entry, so
  // A1 and C1 get the note although they lie outside the given range.
  api.setNote(R("A2:C2"), "Hint", "Pick one");
  for (const char* cell : {"A1", "C1"}) {
    const ValidationRule r = *api.getRule(A(cell));
    EXPECT_EQ(r.noteTitle, "Hint") << cell;
    EXPECT_EQ(r.noteMessage, "Pick one") << cell;
    EXPECT_TRUE(r.showNote) << cell;
  }
  EXPECT_EQ(api.getRule(A("E1"))->noteTitle, "");
  api.setNote(R("G1:H9"), "None", "none");  // touches no entry
  EXPECT_EQ(api.getRule(A("A1"))->noteTitle, "Hint");

  api.setShowFlags(R("A1:E1"), false, false);
  EXPECT_FALSE(api.getRule(A("E1"))->showNote);
  EXPECT_FALSE(api.getRule(A("C2"))->showError);
  // Setting an alert also turns showError back on, but only for the entry it meets; A1 keeps it
  // off from the call before.
  api.setErrorAlert(R("C1"), "Bad", "Too long", AlertStyle::Warning);
  const ValidationRule c = *api.getRule(A("C1"));
  EXPECT_EQ(c.errorTitle, "Bad");
  EXPECT_EQ(c.errorMessage, "Too long");
  EXPECT_EQ(c.alertStyle, AlertStyle::Warning);
  EXPECT_TRUE(c.showError);
  EXPECT_FALSE(api.getRule(A("A1"))->showError);

  api.setAlertStyle(R("A1:E1"), AlertStyle::Information);
  EXPECT_EQ(api.getRule(A("A1"))->alertStyle, AlertStyle::Information);
  EXPECT_EQ(api.getRule(A("E1"))->alertStyle, AlertStyle::Information);

  // The range covers all three entries, but the flag reaches list rules only, so C1 keeps its
  // default of true.
  api.setListFlag(R("A1:E1"), false);
  EXPECT_FALSE(api.getRule(A("A1"))->listFlag);
  EXPECT_TRUE(api.getRule(A("C1"))->listFlag);  // not a list rule
}

}  // namespace
}  // namespace tablarium::api::validation_api
