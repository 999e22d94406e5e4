// Text operations: split, join, trim, case, clean and number extraction, each one undoable step
// that puts formulas back; merged-cell strategies; the white-space rules against std::regex.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/api/services/text_service.h"
#include "spreadsheet/api/services/text_transforms.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace text_service_test {

using testing::A;
using testing::R;
using testing::sheetState;

// Each test gets its own sheet, history, merge service and text service. The text service holds
// the addresses of the history and merges members, so both are declared before it: C++ destroys
// members in reverse order, and the service goes first.
class TextServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    merges.initialize();
    merges.setSheet(&sheet);
    service.initialize();
    service.setSheet(&sheet);
  }
  // An unwritten cell and a cell holding an empty text both come back as "", so a check through
  // v() cannot tell the two apart.
  std::string v(const char* a) const { return sheet.getCellValue(A(a)).toString(); }
  // Runs the call, checks it is one undo step that restores the sheet exactly and whose redo
  // gives the same result again.
  void oneStep(const std::function<Result<void>()>& call) {
    // The whole sheet is compared as one string, so a change outside the cells a test names shows
    // up too.
    const std::string before = sheetState(sheet);
    const std::size_t steps = history.getHistorySize();
    // A failing ASSERT leaves only this helper, not the test that called it, so the test's own
    // checks still run afterwards.
    ASSERT_TRUE(call().isOk());
    // This must hold before undo is called: with no new entry, or with several, a single undo
    // would not bring back the state saved in before.
    ASSERT_EQ(history.getHistorySize(), steps + 1);
    const std::string after = sheetState(sheet);
    ASSERT_TRUE(history.undo().isOk());
    EXPECT_EQ(sheetState(sheet), before);
    ASSERT_TRUE(history.redo().isOk());
    // The helper ends in the redone state. Callers can therefore check the results right after it,
    // and can undo the same step once more.
    EXPECT_EQ(sheetState(sheet), after);
  }
  Sheet sheet{"S"};
  HistoryService history;
  MergeService merges{nullptr};
  TextService service{&history, &merges};
};

// Row 1 has three pieces for two targets, so "c" is dropped and " b " is stripped to "b".
TEST_F(TextServiceTest, SplitDropsOverflowStripsPiecesAndUndoKeepsFormulas) {
  sheet.setCellValue(A("A1"), CellValue("a, b ,c"));
  sheet.setCellValue(A("A2"), CellValue(" whole "));
  sheet.setCellValue(A("A3"), CellValue("x,,y"));
  // A formula cell as target: a value write keeps the formula, undo puts the stored value back.
  sheet.setCellValue(A("B1"), CellValue("old"));
  // The value is set before the formula so that "old" stays stored underneath it, which the last
  // check of this test relies on.
  sheet.setCellFormula(A("B1"), "=2*3");
  // Rows are one-based, and an end row of 0 means down to the last stored row, here row 3.
  oneStep([&] { return service.splitColumn("A", ",", {"B", "C"}, MergeStrategy::Fail, 1, 0); });
  // B1 still carries its formula, so its stored value is read directly instead of through v().
  EXPECT_EQ(sheet.storedCells().value(A("B1")).toString() + "|" + v("C1"), "a|b");
  // Without a delimiter the text is a single piece. It is stripped as well, and nothing is left
  // for C2.
  EXPECT_EQ(v("B2") + "|" + v("C2"), "whole|");
  EXPECT_EQ(v("B3") + "|" + v("C3"), "x|");  // the empty middle piece is written as an empty text
  // This takes back the step that oneStep left redone.
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheet.getCellFormula(A("B1")), "=2*3");
  EXPECT_EQ(sheet.storedCells().value(A("B1")).toString(), "old");
}

// In row 1 the empty B1 adds no delimiter, so the result is "x-y" and not "x--y"; " y " is
// stripped first. Row 2 has a single value and therefore no delimiter at all.
TEST_F(TextServiceTest, JoinSkipsEmptyPiecesAndRowsWithoutValues) {
  sheet.setCellValue(A("A1"), CellValue("x"));
  sheet.setCellValue(A("C1"), CellValue(" y "));
  sheet.setCellValue(A("A2"), CellValue("only"));
  sheet.setCellValue(A("D3"), CellValue("kept"));
  oneStep([&] {
    return service.joinColumns({"A", "B", "C"}, "-", "D", MergeStrategy::Fail, 1, 3);
  });
  EXPECT_EQ(v("D1"), "x-y");
  EXPECT_EQ(v("D2"), "only");
  EXPECT_EQ(v("D3"), "kept");  // no source had a value
}

TEST_F(TextServiceTest, RangeOperationsTable) {
  // Case mapping can change the length of a text: "ß" becomes "SS", and "İ" becomes "i" followed
  // by a combining dot, the bytes CC 87. The last sigma of a word has its own lower-case form.
  // Code that maps byte by byte or in place would fail these rows.
  struct Case {
    const char* name;
    std::function<Result<void>(const CellRange&)> op;
    const char* input;
    // For "clean", the tab, \x01 and \x7F are removed first, which leaves "ab  c  "; the double
    // space then shrinks to one and the end is stripped, giving "ab c". "normalize" turns the tab
    // into a space instead and also counts the no-break space C2 A0 as white space, while "trim"
    // touches only the ends.
    const char* output;
  } cases[] = {
      {"trim", [&](const CellRange& r) { return service.trimWhitespace(r); }, " \t a b \n", "a b"},
      {"upper", [&](const CellRange& r) { return service.toUpperCase(r); }, "straße ärger",
       "STRASSE ÄRGER"},
      {"lower", [&](const CellRange& r) { return service.toLowerCase(r); }, "ÄRGER İ ΟΔΟΣ",
       "ärger i\xCC\x87 οδος"},
      {"normalize", [&](const CellRange& r) { return service.normalizeWhitespace(r); },
       "  a \t\n b\xC2\xA0 c ", "a b c"},
      {"clean", [&](const CellRange& r) { return service.cleanText(r); }, "a\tb\x01 \x7F c  ",
       "ab c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing the input again replaces the result of the previous case, so the cases do not depend
    // on their order.
    sheet.setCellValue(A("B2"), CellValue(c.input));
    sheet.setCellValue(A("C2"), CellValue(5.0));  // not text-changing: no command for it
    oneStep([&] { return c.op(R("B2:C2")); });
    EXPECT_EQ(v("B2"), c.output);
    EXPECT_EQ(sheet.getCellValue(A("C2")).getType(), CellType::Number);
  }
}

TEST_F(TextServiceTest, NothingToChangeLeavesNoHistoryEntry) {
  sheet.setCellValue(A("A1"), CellValue("clean"));
  // The range spans 2600 cells, but the one stored text has nothing to trim. An entry here would
  // give the user an undo that changes nothing.
  ASSERT_TRUE(service.trimWhitespace(R("A1:Z100")).isOk());
  EXPECT_FALSE(history.canUndo());
}

TEST_F(TextServiceTest, ExtractNumbersWritesIntegersAndRealsAndRefusesOverflow) {
  sheet.setCellValue(A("A1"), CellValue("Total 12.50 EUR"));
  sheet.setCellValue(A("A2"), CellValue("abc"));
  sheet.setCellValue(A("A3"), CellValue("id 007x"));
  sheet.setCellValue(A("A4"), CellValue("v1.x"));
  sheet.setCellValue(A("B2"), CellValue("untouched"));
  // The first number in each text is taken: "12.50" gives 12.5 and "007" gives 7. In "v1.x" no
  // digit follows the dot, so the dot is not part of the number and the result is 1. "abc" has no
  // number, and its target B2 keeps what it had.
  oneStep([&] { return service.extractNumbers(R("A1:A4"), R("B1:B4")); });
  EXPECT_EQ(sheet.getCellValue(A("B1")).toDouble(), 12.5);
  EXPECT_EQ(v("B2"), "untouched");
  EXPECT_EQ(sheet.getCellValue(A("B3")).toDouble(), 7.0);
  EXPECT_EQ(sheet.getCellValue(A("B4")).toDouble(), 1.0);

  // Twenty nines are about 1e20, beyond the range of a 64-bit integer. The call fails instead of
  // storing a wrapped or rounded value.
  sheet.setCellValue(A("A5"), CellValue("n 99999999999999999999"));
  const Result<void> r = service.extractNumbers(R("A5:A5"), R("C5:C5"));
  ASSERT_FALSE(r.isOk());
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(r.error().message.rfind("Extract numbers failed: ", 0), 0u);
  EXPECT_FALSE(sheet.hasValue(A("C5")));
}

TEST_F(TextServiceTest, EndRowZeroReachesTheLastStoredRowBeyondTenThousand) {
  // CellAddress counts from zero: row 11999 is row 12000 of the sheet, hence the 12001 below.
  sheet.setCellValue(CellAddress(11999, 0), CellValue("p;q"));
  EXPECT_EQ(service.findLastRow(0), 12001u);  // one past the one-based last row
  // Columns are zero-based indices here, while the row limits stay one-based with 0 for the last
  // stored row. Index 2 is therefore column C, which gets the second piece.
  ASSERT_TRUE(service.splitColumnByIndex(0, ";", {1, 2}, MergeStrategy::Fail, 1, 0).isOk());
  EXPECT_EQ(sheet.getCellValue(CellAddress(11999, 2)).toString(), "q");
}

TEST_F(TextServiceTest, MergedCellsFollowTheStrategy) {
  sheet.setCellValue(A("A1"), CellValue("a,b"));
  sheet.setCellValue(A("A2"), CellValue("c,d"));
  ASSERT_TRUE(merges.mergeCells(R("C2:D2")).isOk());
  // The snapshot is taken after the merge, so the comparison below covers the split alone.
  const std::string before = sheetState(sheet);
  // Row 1 has free targets and only row 2 meets the merged region. The refusal still covers the
  // whole call, so targets have to be checked before the first write.
  const Result<void> failed = service.splitColumn("A", ",", {"B", "C"}, MergeStrategy::Fail, 1, 2);
  ASSERT_FALSE(failed.isOk());
  EXPECT_EQ(failed.error().message,
            "Cannot split: target cell C2 is part of merged region C2:D2. Use "
            "MergeStrategy.Ignore to skip merged cells.");
  EXPECT_EQ(sheetState(sheet), before);  // row 1 was not written either
  // With Ignore, "c" goes to B2, and the "d" meant for the merged C2 is dropped without an error.
  ASSERT_TRUE(service.splitColumn("A", ",", {"B", "C"}, MergeStrategy::Ignore, 1, 2).isOk());
  EXPECT_EQ(v("B2") + "|" + v("C2"), "c|");

  sheet.setCellValue(A("E2"), CellValue("e"));
  ASSERT_TRUE(service.joinColumns({"C", "E"}, "+", "F", MergeStrategy::Ignore, 2, 2).isOk());
  EXPECT_EQ(v("F2"), "e");  // the merged source counts as empty
}

TEST_F(TextServiceTest, Refusals) {
  struct Case {
    // The calls run while the array is being built, before dispose() below, so these messages come
    // from the argument checks and not from the readiness check.
    Result<void> result;
    const char* message;
  } cases[] = {
      {service.splitColumn("A", ",", {}, MergeStrategy::Fail, 1, 1), "No target columns specified"},
      {service.splitColumn("A", "", {"B"}, MergeStrategy::Fail, 1, 1), "Delimiter cannot be empty"},
      {service.joinColumns({}, ",", "B", MergeStrategy::Fail, 1, 1), "No source columns specified"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.error().message, c.message);
  service.dispose();
  // The arguments are valid this time, which leaves readiness as the only reason to refuse.
  EXPECT_EQ(service.splitColumn("A", ",", {"B"}, MergeStrategy::Fail, 1, 1).error().message,
            "TextService not ready");
  EXPECT_EQ(service.trimWhitespace(R("A1:A1")).error().message, "TextService not ready");
}

TEST_F(TextServiceTest, WithoutAHistoryTheGroupRunsDirectly) {
  // Both the history and the merge service may be null; the change is then made without an undo
  // step.
  TextService direct(nullptr, nullptr);
  direct.initialize();
  direct.setSheet(&sheet);
  sheet.setCellValue(A("A1"), CellValue("abc"));
  ASSERT_TRUE(direct.toUpperCase(R("A1:A1")).isOk());
  EXPECT_EQ(v("A1"), "ABC");
}

// The matchers against the regular expressions they replace, on short ASCII texts.
TEST(TextRulesTest, MatchTheRegularExpressionsTheyReplace) {
  const std::regex space("\\s+");
  const std::regex control("[\\x00-\\x1F\\x7F]");
  const std::regex number("\\d+(?:\\.\\d+)?");
  // The number texts probe the dot: "12.5.6" gives 12.5, "a.5" gives 5, "3." gives 3 and "..7.25x"
  // gives 7.25. The last text needs its explicit length of 8, because a plain C string would end
  // at the NUL.
  const std::vector<std::string> texts = {"",
                                          " ",
                                          "a  b",
                                          "\t\na\r\n",
                                          "x\x01y\x7Fz",
                                          "12.5.6",
                                          "a.5",
                                          "3.",
                                          "..7.25x",
                                          "v 10 20",
                                          std::string("nul\0byte", 8)};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // Runs at the ends shrink to one space and are not stripped: "\t\na\r\n" becomes " a ".
    EXPECT_EQ(text_rules::collapseWhiteSpace(t), std::regex_replace(t, space, " "));
    EXPECT_EQ(text_rules::removeControl(t), std::regex_replace(t, control, ""));
    std::smatch m;
    const auto found = text_rules::firstNumber(t);
    // Whether a number exists is compared first, since m.str() means something only after a match.
    // The match also keeps iterators into t, so t has to outlive it.
    ASSERT_EQ(found.has_value(), std::regex_search(t, m, number));
    if (found) {
      EXPECT_EQ(std::string(*found), m.str());
    }
  }
}

// Given a data service, the text service hands it every sheet and reads through it, so it is
// ready only while the data service is.
TEST(TextServiceDataPath, ReadsThroughTheDataServiceItHandsSheetsTo) {
  Sheet sheet{"S"};
  ASSERT_TRUE(sheet.setCellValue(A("A1"), CellValue(std::string("abc"))).isOk());
  HistoryService history;
  history.initialize();
  DataService data{history};
  TextService text{&data, &history, nullptr};
  text.initialize();
  // Only the text service is given the sheet; it passes it on to data, which never gets a setSheet
  // call with it in this test.
  text.setSheet(&sheet);
  // The text service is initialised and has a sheet, yet it refuses, because data has not been
  // initialised.
  EXPECT_EQ(text.toUpperCase(R("A1")).error().message, "TextService not ready");
  data.initialize();
  // Being ready right after initialize() shows that data kept the sheet it was handed before that
  // call.
  EXPECT_TRUE(data.isReady());
  ASSERT_TRUE(text.toUpperCase(R("A1")).isOk());
  EXPECT_EQ(sheet.getCellValue(A("A1")).toString(), "ABC");
  // Taking the sheet from data is enough to make the text service unready, though its own setSheet
  // is not called again.
  data.setSheet(nullptr);
  EXPECT_FALSE(text.isReady());
}

}  // namespace text_service_test
}  // namespace tablarium
