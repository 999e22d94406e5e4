// Fill, auto fill and replace commands, and the text replacement under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "spreadsheet/core/text_replace.h"
#include "spreadsheet/formula/formula_updater.h"
#include "spreadsheet/history/fill_commands.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace fill_commands_test {

using testing::A;
using testing::R;
using testing::sheetState;

std::string shown(const Sheet& sheet, const char* cell) {
  return sheet.getCellValue(A(cell)).toString();
}

std::vector<std::string> column(const Sheet& sheet, const char* range) {
  std::vector<std::string> out;
  R(range).forEachCell([&](const CellAddress& a) {
    out.push_back(sheet.getCellValue(a).toString());
    return 0;
  });
  return out;
}

TEST(FillCommands, FillDownCopiesTheTopRowWhole) {
  Sheet sheet("S");
  sheet.setCellFormula(A("A1"), "=1+1");
  sheet.setCellStyle(A("A1"), testing::boldRed());
  testing::putImportedNumber(sheet, A("A3"), 6.0, "6.00");
  sheet.setCellValue(A("B3"), CellValue("gone"));  // B1 is empty: the cells below it empty too
  const std::string before = sheetState(sheet);
  FillDownCommand fill(sheet, R("A1:B4"));
  EXPECT_EQ(fill.getDescription(), "Fill down A1:B4");
  ASSERT_TRUE(fill.execute());
  EXPECT_EQ(sheet.getCellFormula(A("A4")), "=1+1");
  EXPECT_EQ(sheet.getCellStyle(A("A3")), testing::boldRed());
  EXPECT_FALSE(sheet.hasValue(A("B3")));
  ASSERT_TRUE(fill.undo());
  EXPECT_EQ(sheetState(sheet), before);
  EXPECT_EQ(sheet.getCellSourceText(A("A3")), "6.00");

  FillDownCommand oneRow(sheet, R("A1:B1"));
  EXPECT_TRUE(oneRow.execute());
  EXPECT_FALSE(oneRow.canUndo());  // it changed nothing
}

// A copied formula's relative references move with it; "$" parts and texts stay.
TEST(FillCommands, FillsMoveRelativeReferences) {
  struct Case {
    const char* source;  // its formula "=B1+A2-$A$1+SUM(A$1:$A2)&\"A1\""
    const char* range;
    bool down;
    const char* cell;
    const char* expected;
  };
  const char* formula = "=B1+A2-$A$1+SUM(A$1:$A2)&\"A1\"";
  const Case cases[] = {
      {"C2", "C2:C4", true, "C4", "=B3+A4-$A$1+SUM(A$1:$A4)&\"A1\""},
      {"C2", "C2:E2", false, "E2", "=D1+C2-$A$1+SUM(C$1:$A2)&\"A1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    Sheet sheet("S");
    sheet.setCellFormula(A(c.source), formula);
    if (c.down) {
      FillDownCommand(sheet, R(c.range)).execute();
    } else {
      FillRightCommand(sheet, R(c.range)).execute();
    }
    EXPECT_EQ(sheet.getCellFormula(A(c.cell)), c.expected);
    EXPECT_EQ(sheet.getCellFormula(A(c.source)), formula);
  }
  // A reference moved off the sheet is #REF!, a range too when one corner is.
  EXPECT_EQ(FormulaUpdater::shiftReferences("=A1+B2+SUM(A1:C3)", -1, 0), "=#REF!+B1+SUM(#REF!)");
  EXPECT_EQ(FormulaUpdater::shiftReferences("=$A1+XFD1", 0, 1), "=$A1+XFE1");
}

// A running total filled down from its second row, read at the bottom.
TEST(FillCommands, FillDownMakesARunningTotal) {
  Sheet sheet("S");
  for (int r = 1; r <= 50; ++r)
    sheet.setCellValue(A(("A" + std::to_string(r)).c_str()), CellValue(r));
  sheet.setCellFormula(A("B1"), "=A1");
  sheet.setCellFormula(A("B2"), "=B1+A2");
  FillDownCommand(sheet, R("B2:B50")).execute();
  EXPECT_EQ(shown(sheet, "B50"), "1275");
  sheet.setCellValue(A("A1"), CellValue(101));
  EXPECT_EQ(shown(sheet, "B50"), "1375");
}

TEST(FillCommands, FillRightCopiesTheFirstColumn) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("A2"), CellValue("b"));
  sheet.setCellValue(A("C2"), CellValue("old"));
  const std::string before = sheetState(sheet);
  FillRightCommand fill(sheet, R("A1:C2"));
  EXPECT_EQ(fill.getDescription(), "Fill right A1:C2");
  ASSERT_TRUE(fill.execute());
  EXPECT_EQ(column(sheet, "A1:C2"), (std::vector<std::string>{"a", "a", "a", "b", "b", "b"}));
  fill.undo();
  EXPECT_EQ(sheetState(sheet), before);
}

TEST(FillCommands, AutoFill) {
  struct Case {
    const char* source;
    const char* target;
    bool series;
    std::vector<std::string> expected;  // the target, row by row
    const char* description;
  };
  const Case cases[] = {
      {"A1:A2", "C1:C4", true, {"1", "3", "5", "7"}, "Auto fill (series) A1:A2 to C1:C4"},
      // Below the source the series goes on; beside it each row holds one value, copied.
      {"A1:A2", "A3:A6", true, {"5", "7", "9", "11"}, "Auto fill (series) A1:A2 to A3:A6"},
      {"A1:A2", "C1:D2", true, {"1", "1", "3", "3"}, "Auto fill (series) A1:A2 to C1:D2"},
      {"A1:B1", "C1:C3", true, {"1", "1", "1"}, "Auto fill (series) A1:B1 to C1:C3"},  // 1, "x"
      {"A1:A2", "C1:C5", false, {"1", "3", "1", "3", "1"}, "Auto fill (copy) A1:A2 to C1:C5"},
      {"A1", "C1:C2", true, {"1", "1"}, "Auto fill (series) A1 to C1:C2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Sheet sheet("S");
    sheet.setCellValue(A("A1"), CellValue(1.0));
    sheet.setCellValue(A("A2"), CellValue(3.0));
    sheet.setCellValue(A("B1"), CellValue("x"));
    sheet.setCellValue(A("C2"), CellValue("overwritten"));
    const std::string before = sheetState(sheet);
    AutoFillCommand fill(sheet, R(c.source), R(c.target), c.series);
    EXPECT_EQ(fill.getDescription(), c.description);
    ASSERT_TRUE(fill.execute());
    EXPECT_EQ(column(sheet, c.target), c.expected);
    fill.undo();
    EXPECT_EQ(sheetState(sheet), before);
  }
}

// Each line of the source continues its own series, in every direction and for dates and times;
// a line that is no series is copied.
TEST(FillCommands, AutoFillSeriesContinuesEachLine) {
  struct Case {
    const char* source;
    const char* target;
    std::vector<std::string> expected;  // the target, row by row
  };
  const Case cases[] = {
      {"A1:A2", "A3:A5", {"5", "7", "9"}},
      {"A1:B2", "A3:B4", {"5", "-5", "7", "-10"}},  // B1:B2 = 5, 0
      {"D1:D2", "D3:D4", {"2024-03-03", "2024-03-05"}},
      {"E1:E2", "E3:E4", {"23:30:00", "00:00:00"}},
      {"F1:F2", "F3:F3", {"2024-01-01T12:00:00"}},
      {"G1:H1", "I1:J1", {"40", "50"}},  // right
      {"G1:H1", "E1:F1", {"0", "10"}},   // left: the series backwards
      {"A3:A4", "A1:A2", {"1", "3"}},    // up
      {"C1:C2", "C3:C4", {"x", "3"}},    // a text and a number: copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.target);
    Sheet sheet("S");
    sheet.setCellValue(A("A1"), CellValue(1.0));
    sheet.setCellValue(A("A2"), CellValue(3.0));
    sheet.setCellValue(A("A3"), CellValue(5.0));
    sheet.setCellValue(A("A4"), CellValue(7.0));
    sheet.setCellValue(A("B1"), CellValue(5.0));
    sheet.setCellValue(A("B2"), CellValue(0.0));
    sheet.setCellValue(A("C1"), CellValue("x"));
    sheet.setCellValue(A("C2"), CellValue(3.0));
    sheet.setCellValue(A("D1"), CellValue(Date{2024, 2, 28}));
    sheet.setCellValue(A("D2"), CellValue(Date{2024, 3, 1}));  // leap year: two days
    sheet.setCellValue(A("E1"), CellValue(Time{22, 30, 0}));
    sheet.setCellValue(A("E2"), CellValue(Time{23, 0, 0}));
    sheet.setCellValue(A("F1"), CellValue(DateTime{{2023, 12, 31}, {12, 0, 0}}));
    sheet.setCellValue(A("F2"), CellValue(DateTime{{2024, 1, 1}, {0, 0, 0}}));
    sheet.setCellValue(A("G1"), CellValue(20.0));
    sheet.setCellValue(A("H1"), CellValue(30.0));
    AutoFillCommand fill(sheet, R(c.source), R(c.target), true);
    ASSERT_TRUE(fill.execute());
    EXPECT_EQ(column(sheet, c.target), c.expected);
  }
}

TEST(TextReplace, Cases) {
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    bool caseSensitive;
    const char* expected;
  };
  const Case cases[] = {
      {"aAa", "a", "b", false, "bbb"},
      {"aAa", "a", "aa", false, "aaaaaa"},  // the inserted text is not scanned again
      {"aAa", "a", "b", true, "bAb"},
      {"abc", "", "x", false, "abc"},
      {"abc", "", "x", true, "abc"},
      // Kelvin sign (3 bytes) folds to k (1 byte): the offsets after it must not shift.
      {"\u212Aelvin k and Kx", "k", "_", false, "_elvin _ and _x"},
      {"x\u212Ay", "\u212A", "K", false, "xKy"},
      {"\u2126hm \u212Bngstr\u00F6m", "\u00E5", "A", false, "\u2126hm Angstr\u00F6m"},
      // Capital I with dot folds to two code points; a bare i does not match half of it.
      {"\u0130stanbul istanbul", "i", "I", false, "\u0130stanbul Istanbul"},
      {"\u0130stanbul", "\u0130", "I", false, "Istanbul"},
      {"STRA\u1E9EE stra\u00DFe", "\u00DF", "ss", false, "STRAssE strasse"},
      {"\u1E9E\u1E9E", "\u1E9E", "", false, ""},
      {"caf\xC3 caf", "caf", "tea", false, "tea\xC3 tea"},  // an invalid byte stays as it is
  };
  for (const Case& c : cases) {
    const std::string out = replaceAllOccurrences(c.text, c.find, c.replacement, c.caseSensitive);
    EXPECT_EQ(out, c.expected) << c.text << " / " << c.find;
  }
}

TEST(ReplaceCommand, ReplacesOnTheOriginalBytesAndUndoes) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("\u212Aelvin"));
  sheet.setCellValue(A("A2"), CellValue("\u0130zmir"));
  sheet.setCellValue(A("A3"), CellValue("Stra\u1E9Ee"));
  sheet.setCellValue(A("A4"), CellValue(12.5));
  testing::putImportedNumber(sheet, A("A5"), 6.0, "6.00");
  const std::string before = sheetState(sheet);
  const std::vector<CellAddress> cells{A("A1"), A("A2"), A("A3"), A("A4"), A("A5"), A("A6")};
  struct Step {
    const char* find;
    const char* replacement;
    const char* cell;
    const char* expected;
  };
  for (const Step& s : {Step{"k", "C", "A1", "Celvin"}, Step{"\u0130", "I", "A2", "Izmir"},
                        Step{"\u00DF", "ss", "A3", "Strasse"}, Step{"2", "3", "A4", "13.5"}}) {
    ReplaceCommand replace(sheet, cells, s.find, s.replacement, false);
    ASSERT_TRUE(replace.execute());
    const std::string out = shown(sheet, s.cell);
    EXPECT_EQ(out, s.expected);
    EXPECT_TRUE(platform::utf8IsValid(out));
    replace.undo();
    EXPECT_EQ(sheetState(sheet), before);
  }
  EXPECT_EQ(sheet.getCellValue(A("A4")).getType(), CellType::Number);
}

TEST(ReplaceCommand, EmptyFindAndEmptyCells) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("abc"));
  ReplaceCommand emptyFind(sheet, {A("A1")}, "", "x", true);
  EXPECT_FALSE(emptyFind.execute());  // refused, so the history records nothing
  EXPECT_EQ(shown(sheet, "A1"), "abc");
  ReplaceCommand onEmpty(sheet, {A("B1"), A("B2"), A("B3")}, "x", "y", true);
  EXPECT_EQ(onEmpty.getDescription(), "Replace 'x' with 'y' (3 cells)");
  EXPECT_TRUE(onEmpty.execute());
  EXPECT_EQ(sheet.getStoredCellCount(), 1u);
}

}  // namespace fill_commands_test
}  // namespace tablarium
