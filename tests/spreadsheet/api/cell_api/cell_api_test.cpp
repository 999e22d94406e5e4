/*
 * Drives CellAPI against a real Sheet and compares states, edits, navigation, search, merges and
 * type conversion with exact results. The fixture hands the API its own sheet through a callback,
 * so a test can store values behind the API's back and then see what the API reads, caches or
 * writes. Two tests leave the fixture: one has a callback that yields no sheet, the other a whole
 * workbook whose active sheet changes. An edit runs from beginEdit through updateEdit to
 * commitEdit or cancelEdit, and the API keeps one edit in progress between those calls.
 */
#include "spreadsheet/api/cell_api/cell_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::api::cell_api {
namespace {

// Takes A1 notation, while the two-number constructor of CellAddress counts row and column from 0,
// row first: A("A5") is CellAddress(4, 0).
CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

// Each test gets a new fixture, so it starts with an empty sheet, an empty state cache and no edit
// in progress. The sheet is declared before the API whose callback points at it, so it is built
// first and destroyed last.
class CellApiTest : public ::testing::Test {
 protected:
  // As an import stores it, also past the row limit.
  void put(const char* address, const CellValue& value) {
    // A failed ASSERT returns from this helper only; the failure is recorded, but the calling test
    // goes on with its next line. The macro also requires the helper to return void.
    ASSERT_TRUE(sheet.placeCellValue(A(address), value).isOk());
  }
  Sheet sheet{"S"};
  CellAPI api{[this] { return &sheet; }};
};

// Without a sheet nothing throws: queries give neutral defaults that echo the address asked for,
// and changes report failure.
TEST(CellApiNoSheetTest, EveryOperationGivesItsFixedAnswer) {
  CellAPI api([]() -> Sheet* { return nullptr; });
  const CellAddress b2 = A("B2");
  const CellState state = api.getCellState(b2);
  EXPECT_EQ(state.address, b2);
  EXPECT_EQ(state.type, CellType::Empty);
  EXPECT_EQ(state.verticalAlignment, TextAlignment::Middle);
  EXPECT_EQ(state.backgroundColor, Color(255, 255, 255, 255));
  // The default state is not kept, so it cannot be served later in place of a real cell.
  EXPECT_EQ(api.cachedStateCount(), 0u);
  // Starts at 7 so that the zero below proves the call writes its out parameter even when there is
  // nothing to count.
  std::uint64_t count = 7;
  EXPECT_TRUE(api.getNonEmptyCellStates(R("A1:B2"), count).empty());
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(api.getCellStates(R("A1:B2")).empty());
  // The returned record carries address and mode, but no edit is registered, as the empty
  // getActiveEdit shows.
  const CellEditState edit = api.beginEdit(b2, 1);
  EXPECT_EQ(edit.address, b2);
  EXPECT_EQ(edit.mode, 1);
  EXPECT_FALSE(api.getActiveEdit().has_value());
  for (const NavigationResult& r :
       {api.navigate(b2, kDirectionDown, {}), api.navigateToNextBlock(b2, kDirectionDown),
        api.navigateToDataEdge(b2, kDirectionDown), api.goToCell(b2),
        api.findText("x", b2, true)}) {
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "No active sheet");
    EXPECT_EQ(r.address, b2);
  }
  EXPECT_FALSE(api.canEditCell(b2));
  EXPECT_FALSE(api.mergeRange(R("A1:B2")).success);
  EXPECT_FALSE(api.unmergeCell(b2));
  EXPECT_EQ(api.getMergedRangeAt(b2), CellRange(b2, b2));
  EXPECT_EQ(api.getMergeOriginOf(b2), b2);
  EXPECT_FALSE(api.convertCellType(b2, CellType::Number));
  EXPECT_FALSE(api.setColumnType(0, CellType::Number));
  // Differs from the state above, whose type is Empty: the type queries fall back to Text.
  EXPECT_EQ(api.getCellType(b2), CellType::Text);
  EXPECT_EQ(api.detectCellType(b2), CellType::Text);
  const ColumnTypeAnalysis analysis = api.analyzeColumnTypes(3);
  EXPECT_EQ(analysis.column, 3u);
  // Zero confidence marks the lack of a sheet; an empty column on a real sheet gives 1.0 instead.
  EXPECT_EQ(analysis.confidence, 0.0f);
  EXPECT_EQ(api.getDataExtent(), R("A1:A1"));
  EXPECT_FALSE(api.setCellValue(b2, CellValue(1)));
  EXPECT_TRUE(api.getCell(b2).isEmpty());
}

TEST(CellApiWorkbookTest, FollowsTheWorkbooksActiveSheet) {
  Spreadsheet workbook;
  CellAPI api(workbook);
  EXPECT_EQ(api.getSpreadsheet(), &workbook);
  // Succeeds before any sheet is created here, so a new workbook already has an active sheet at
  // index 0.
  EXPECT_TRUE(api.setCellValue(A("A1"), CellValue("first")));
  ASSERT_TRUE(workbook.createSheet("Second").isOk());
  workbook.setActiveSheet(1);
  // The same API object and address now reach the second sheet, so the active sheet has to be
  // looked up again after the switch and not kept from the first write.
  EXPECT_TRUE(api.setCellValue(A("A1"), CellValue("second")));
  EXPECT_EQ(workbook.getSheet(0).value()->getCellValue(A("A1")), CellValue("first"));
  EXPECT_EQ(workbook.getSheet(1).value()->getCellValue(A("A1")), CellValue("second"));
}

TEST_F(CellApiTest, StateCarriesValueStyleAndMergeAndIsServedFromTheCache) {
  put("A1", CellValue(1.5));
  Cell styled(CellValue("x"));
  styled.style.horizontalAlign = Alignment::Justify;
  styled.style.verticalAlign = Alignment::Bottom;
  styled.style.backgroundColor = Color(1, 2, 3);
  ASSERT_TRUE(sheet.setCell(A("B1"), styled).isOk());
  // Style and merge go straight to the sheet, so they must come before the first state read of
  // these cells. A state cached earlier would be served unchanged, as A1 shows further down.
  ASSERT_TRUE(sheet.mergeCells(R("C1:D2")));

  const CellState a1 = api.getCellState(A("A1"));
  EXPECT_EQ(a1.type, CellType::Number);
  EXPECT_EQ(a1.displayText, "1.5");
  const CellState b1 = api.getCellState(A("B1"));
  EXPECT_EQ(b1.horizontalAlignment, TextAlignment::Justify);
  EXPECT_EQ(b1.verticalAlignment, TextAlignment::Bottom);
  EXPECT_EQ(b1.backgroundColor, Color(1, 2, 3));
  EXPECT_EQ(api.getCellState(A("Z9")).type, CellType::Text);  // nothing stored
  // D2 lies inside the region but is not its top left cell, so it is merged without being the
  // origin; C1 is the origin.
  const CellState d2 = api.getCellState(A("D2"));
  EXPECT_TRUE(d2.isMerged);
  EXPECT_FALSE(d2.isMergeOrigin);
  EXPECT_EQ(d2.mergedRange, R("C1:D2"));
  EXPECT_TRUE(api.getCellState(A("C1")).isMergeOrigin);

  put("A1", CellValue(9));  // not through the API: the cached state stays
  EXPECT_EQ(api.getCellState(A("A1")).displayText, "1.5");
  // A write through the API makes the next read show the new value, where the direct write just
  // before did not.
  api.setCellValue(A("A1"), CellValue(9));
  EXPECT_EQ(api.getCellState(A("A1")).displayText, "9");
}

TEST_F(CellApiTest, FullCacheDropsAQuarterBeforeStoring) {
  // Empty cells are cached as well: 10000 different rows of column 0 make 10000 entries and fill
  // the cache exactly, with nothing dropped yet.
  for (int r = 0; r < 10000; ++r) api.getCellState(CellAddress(r, 0));
  EXPECT_EQ(api.cachedStateCount(), 10000u);
  api.getCellState(CellAddress(0, 1));
  // A quarter of 10000 is 2500, dropped before the new state is stored: 10000 - 2500 + 1 = 7501.
  EXPECT_EQ(api.cachedStateCount(), 7501u);
}

TEST(CellApiDisplayTextTest, FormatsEachType) {
  struct Case {
    CellValue value;
    CellType type;
    const char* text;
  };
  // Doubles show six significant digits, so 1234567.0 becomes 1.23457e+06. 1e19 lies beyond the
  // 64-bit integer range and keeps the exponent form even with Integer precision. An error value
  // shows one general text, not its own kind, and an empty value gives an empty text under the
  // Number type.
  const std::vector<Case> cases = {
      {CellValue(), CellType::Number, ""},
      {CellValue(42), CellType::Number, "42"},
      {CellValue(1234567.0), CellType::Number, "1.23457e+06"},
      {CellValue(1e19, NumberPrecision::Integer), CellType::Number, "1e+19"},
      {CellValue(true), CellType::Boolean, "TRUE"},
      {CellValue(Date{2024, 3, 5}), CellType::Date, "2024-03-05"},
      {CellValue(Time{7, 8, 9}), CellType::Time, "07:08:09"},
      {CellValue(DateTime{{2024, 3, 5}, {7, 8, 9}}), CellType::DateTime, "2024-03-05T07:08:09"},
      {CellValue(ErrorType::DIV0), CellType::Error, "#ERROR!"},
      {CellValue(0.125), CellType::Formula, "0.125"},
      {CellValue("abc"), CellType::Text, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellAPI::formatDisplayText(c.value, c.type), c.text) << c.text;
  }
}

TEST_F(CellApiTest, EditBeginsChangesCommitsAndCancels) {
  put("A1", CellValue("old"));
  CellEditState edit = api.beginEdit(A("A1"), 0);
  EXPECT_EQ(edit.initialText, "old");
  // The cursor starts behind the last character: "old" has three.
  EXPECT_EQ(edit.cursorPosition, 3u);
  ASSERT_TRUE(api.getActiveEdit().has_value());

  // A copy that differs in its address alone is enough to be refused. The refusals leave the real
  // edit in progress, since the update after them still succeeds.
  CellEditState other = edit;
  other.address = A("B1");
  EXPECT_FALSE(api.updateEdit(other, "zzz", 1));  // not the edit in progress
  EXPECT_FALSE(api.commitEdit(other));

  EXPECT_TRUE(api.updateEdit(edit, "new", 3));
  EXPECT_TRUE(edit.modified);
  EXPECT_TRUE(api.commitEdit(edit));
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue("new"));
  EXPECT_FALSE(api.getActiveEdit().has_value());

  // Unchanged text: true, nothing written, the edit ends.
  const std::uint64_t before = sheet.revision();
  // The record is filled afresh from the cell, so committing it at once finds the text unchanged,
  // and the sheet's revision must not move.
  edit = api.beginEdit(A("A1"), 0);
  EXPECT_TRUE(api.commitEdit(edit));
  EXPECT_EQ(sheet.revision(), before);
  EXPECT_FALSE(api.getActiveEdit().has_value());

  // Cancel resets the record; a second begin commits the edit in progress first.
  edit = api.beginEdit(A("A1"), 0);
  api.updateEdit(edit, "dropped", 0);
  api.cancelEdit(edit);
  // The caller's record itself is reset, so it no longer names the cancelled edit.
  EXPECT_EQ(edit.address, CellAddress());
  EXPECT_TRUE(edit.currentText.empty());
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue("new"));
  edit = api.beginEdit(A("A1"), 0);
  api.updateEdit(edit, "kept", 0);
  // The first record is not passed in here, so "kept" can reach A1 only through what the API holds
  // of the edit, which updateEdit must have brought up to date.
  api.beginEdit(A("B1"), 0);
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue("kept"));
  EXPECT_EQ(api.getActiveEdit()->address, A("B1"));
}

TEST_F(CellApiTest, FormulaEditWritesTheFormulaText) {
  put("A1", CellValue(2));
  CellEditState edit = api.beginEdit(A("B1"), 1);
  EXPECT_EQ(edit.initialText, "");
  api.updateEdit(edit, "=A1*3", 5);
  EXPECT_TRUE(api.commitEdit(edit));
  EXPECT_EQ(sheet.getCell(A("B1")).getFormula(), "=A1*3");
  // The cell holds the formula while its state carries the result, 2 * 3 = 6. A later edit starts
  // from the formula text, not from the 6.
  EXPECT_EQ(api.getCellState(A("B1")).value.toDouble(), 6.0);
  EXPECT_EQ(api.beginEdit(A("B1"), 1).initialText, "=A1*3");
}

TEST_F(CellApiTest, NavigateAtEdgesWithWrapAndSkips) {
  // At the top edge without wrapping the step succeeds and stays where it is; callers cannot take
  // success to mean that the cell changed.
  const NavigationResult stay = api.navigate(A("C1"), kDirectionUp, {});
  EXPECT_TRUE(stay.success);
  EXPECT_EQ(stay.address, A("C1"));
  NavigationOptions wrap;
  wrap.wrap = true;
  // Row index 1048575 is the last of 1048576 rows; column C, index 2, is kept.
  EXPECT_EQ(api.navigate(A("C1"), kDirectionUp, wrap).address, CellAddress(1048575, 2));
  // Column index 16383 is XFD, the last one. Wrapping to the right returns to column 0 of the same
  // row, not to the next row.
  EXPECT_EQ(api.navigate(CellAddress(0, 16383), kDirectionRight, wrap).address, A("A1"));

  NavigationOptions skipEmpty;
  skipEmpty.skipEmpty = true;
  // With nothing stored, no cell can end the skipping, so the walk stops after a bounded number of
  // tries and reports an error.
  const NavigationResult none = api.navigate(A("A1"), kDirectionDown, skipEmpty);
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.error, "Max navigation attempts reached");

  put("A5", CellValue(1));
  const NavigationResult found = api.navigate(A("A1"), kDirectionDown, skipEmpty);
  EXPECT_EQ(found.address, A("A5"));
  // The path holds the landing cell alone; the skipped A2 to A4 are left out.
  EXPECT_EQ(found.path, std::vector<CellAddress>{A("A5")});

  ASSERT_TRUE(sheet.mergeCells(R("B1:D1")));
  NavigationOptions skipCovered;
  skipCovered.skipCovered = true;
  // C1 and D1 are covered by the merge that starts in B1, so one step to the right lands behind
  // the region.
  EXPECT_EQ(api.navigate(A("B1"), kDirectionRight, skipCovered).address, A("E1"));
}

TEST_F(CellApiTest, NavigationReachesRowsImportedBeyondTheRowLimit) {
  // Row 1048580 has index 1048579, four past the last regular index 1048575. Its presence lets a
  // step down go on to 1048576, and the jump to the data edge has to look that far too.
  put("A1048580", CellValue(1));
  EXPECT_EQ(api.navigate(CellAddress(1048575, 0), kDirectionDown, {}).address,
            CellAddress(1048576, 0));
  EXPECT_EQ(api.navigateToDataEdge(CellAddress(1048000, 0), kDirectionDown).address,
            CellAddress(1048579, 0));
}

TEST_F(CellApiTest, BlocksAndDataEdges) {
  for (const char* a : {"A1", "A2", "A3", "A7", "A8"}) put(a, CellValue(1));
  // The search leaves the block A1:A3, crosses the gap and lands on the first cell of A7:A8. From
  // A7 no block follows, which is a failure with an empty error text.
  EXPECT_EQ(api.navigateToNextBlock(A("A1"), kDirectionDown).address, A("A7"));
  const NavigationResult noBlock = api.navigateToNextBlock(A("A7"), kDirectionDown);
  EXPECT_FALSE(noBlock.success);
  EXPECT_TRUE(noBlock.error.empty());

  struct Case {
    const char* start;
    int direction;
    const char* target;
  };
  // From a filled cell the jump ends at the last filled cell of the run, so A3 stays put although
  // A7 lies below. From an empty cell it goes to the next filled one, A4 to A7, or to the sheet's
  // edge if there is none, B1 to XFD1.
  for (const Case& c : {Case{"A1", kDirectionDown, "A3"}, Case{"A3", kDirectionDown, "A3"},
                        Case{"A4", kDirectionDown, "A7"}, Case{"A8", kDirectionUp, "A7"},
                        Case{"A1", kDirectionUp, "A1"}, Case{"B1", kDirectionRight, "XFD1"}}) {
    const NavigationResult r = api.navigateToDataEdge(A(c.start), c.direction);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.address, A(c.target)) << c.start << " " << c.direction;
  }
  EXPECT_EQ(api.goToCell(A("C3")).path, std::vector<CellAddress>{A("C3")});
}

TEST_F(CellApiTest, FindTextWalksTheUsedRangeWithoutWrapping) {
  put("A1", CellValue("apple"));
  put("C1", CellValue("pineapple"));
  put("B2", CellValue("grape"));
  put("C3", CellValue("Apple"));
  // The start cell is left out: A1 matches too, but the first hit is C1, where "pineapple"
  // contains the text.
  EXPECT_EQ(api.findText("apple", A("A1"), true).address, A("C1"));
  EXPECT_EQ(api.findText("ap", A("C1"), true).address, A("B2"));
  // Backward from column 0 goes on with the row above, right to left.
  EXPECT_EQ(api.findText("apple", A("A2"), false).address, A("C1"));
  EXPECT_EQ(api.findText("apple", A("C1"), false).address, A("A1"));
  // C3 is the last used cell, so a forward search from it ends at once and does not come round to
  // A1.
  EXPECT_EQ(api.findText("apple", A("C3"), true).error, "Text not found");
  EXPECT_EQ(api.findText("Apple", A("A1"), true).address, A("C3"));  // case-sensitive
}

TEST_F(CellApiTest, MergeWarnsOfLostValuesAndUnmergeRestores) {
  put("A1", CellValue("keep"));
  put("B2", CellValue("lost"));
  // A single cell is no range to merge.
  EXPECT_FALSE(api.canMergeRange(R("A1:A1")));
  const MergeOutcome outcome = api.mergeRange(R("A1:B2"));
  EXPECT_TRUE(outcome.success);
  // A1 is the origin and keeps its value, so the warning and the lost value concern B2 alone.
  EXPECT_EQ(outcome.warnings, std::vector<std::string>{"Data in cell B2 will be lost"});
  ASSERT_EQ(outcome.lostValues.size(), 1u);
  EXPECT_EQ(outcome.lostValues[0], CellValue("lost"));
  EXPECT_TRUE(api.isMergedCell(A("B2")));
  EXPECT_EQ(api.getMergeOriginOf(A("B2")), A("A1"));
  EXPECT_FALSE(api.canEditCell(A("B2")));
  EXPECT_TRUE(api.canEditCell(A("A1")));
  // Overlapping an existing region: refused by the sheet, warnings still reported.
  put("C3", CellValue(1));
  // B2 is shared with the existing region A1:B2. In B2:C3 only C3 holds a value outside the
  // origin, which makes the one warning.
  const MergeOutcome refused = api.mergeRange(R("B2:C3"));
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.warnings.size(), 1u);

  // A covered cell is enough to undo the whole region; it need not be the origin. The second call
  // finds no region and returns false.
  EXPECT_TRUE(api.unmergeCell(A("B1")));
  EXPECT_FALSE(api.getCellState(A("B2")).isMerged);
  EXPECT_FALSE(api.unmergeCell(A("B1")));
  EXPECT_EQ(api.getMergedRangeAt(A("B2")), R("B2:B2"));
}

TEST_F(CellApiTest, ConvertCellTypeBuildsTheValueFromTheShownText) {
  struct Case {
    CellValue before;
    CellType type;
    CellValue after;
  };
  // Text that cannot be read gives a fixed value instead of a failure: "12abc" becomes 0.0, since
  // a number in front is not enough, and "x" as a date becomes 2024-01-01. Converting to a formula
  // puts "=" before the text.
  const std::vector<Case> cases = {
      {CellValue("12abc"), CellType::Number, CellValue(0.0)},
      {CellValue("3.5"), CellType::Number, CellValue(3.5)},
      {CellValue("42"), CellType::Number, CellValue(42)},
      {CellValue("Yes"), CellType::Boolean, CellValue(true)},
      {CellValue("no"), CellType::Boolean, CellValue(false)},
      {CellValue(7), CellType::Text, CellValue("7")},
      {CellValue("x"), CellType::Date, CellValue(Date{2024, 1, 1})},
      {CellValue("x"), CellType::Error, CellValue(ErrorType::VALUE)},
      {CellValue("A1"), CellType::Formula, CellValue("=A1")},
  };
  for (const Case& c : cases) {
    put("A1", c.before);
    EXPECT_TRUE(api.convertCellType(A("A1"), c.type));
    EXPECT_EQ(sheet.getCellValue(A("A1")), c.after) << c.before.toString();
  }
  EXPECT_EQ(sheet.getCellValue(A("A1")).precision(), NumberPrecision::Auto);
  // An empty cell is refused and stays without a value, so no default such as 0.0 is written into
  // it.
  EXPECT_FALSE(api.convertCellType(A("B9"), CellType::Number));
  EXPECT_FALSE(sheet.hasValue(A("B9")));
}

TEST_F(CellApiTest, ConvertRangeTypeSkipsEmptyCellsAndReportsThem) {
  put("A1", CellValue("5"));
  put("B1", CellValue(true));
  EXPECT_TRUE(api.convertRangeType(R("A1:B1"), CellType::Number));
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue(5));
  EXPECT_EQ(sheet.getCellValue(A("B1")), CellValue(0.0));  // "TRUE" does not read as a number
  // The empty C1 makes the result false, yet A1 has been converted by then: false does not mean
  // that nothing changed.
  EXPECT_FALSE(api.convertRangeType(R("A1:C1"), CellType::Text));
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue("5"));
  EXPECT_FALSE(sheet.hasValue(A("C1")));
}

TEST_F(CellApiTest, DetectAndAnalyzeTypes) {
  struct Case {
    CellValue value;
    CellType detected;
  };
  // Detection looks for patterns in text, so the stored number 12 comes out as Text while the
  // string "-1.5e3" is a Number. A five-digit year, a one-digit minute and "nan" fit no pattern
  // and stay Text.
  const std::vector<Case> cases = {
      {CellValue(12), CellType::Text},
      {CellValue("-1.5e3"), CellType::Number},
      {CellValue("12/31/2024"), CellType::Date},
      {CellValue("1-2-24"), CellType::Date},
      {CellValue("12/31/20245"), CellType::Text},
      {CellValue("9:30 pm"), CellType::Time},
      {CellValue("09:30:15"), CellType::Time},
      {CellValue("9:3"), CellType::Text},
      {CellValue("=A1"), CellType::Formula},
      {CellValue("No"), CellType::Boolean},
      {CellValue("nan"), CellType::Text},
      {CellValue(""), CellType::Text},
  };
  for (const Case& c : cases) {
    put("A1", c.value);
    EXPECT_EQ(api.detectCellType(A("A1")), c.detected) << c.value.toString();
  }

  put("A1", CellValue(1));
  put("A2", CellValue(2));
  put("A3", CellValue("x"));
  put("A1048600", CellValue(3));  // beyond the row limit, still counted
  const ColumnTypeAnalysis analysis = api.analyzeColumnTypes(0);
  EXPECT_EQ(analysis.dominantType, CellType::Number);
  // Three numbers among four stored values give 3 / 4 = 0.75, and the one text makes the column
  // mixed.
  EXPECT_FLOAT_EQ(analysis.confidence, 0.75f);
  EXPECT_TRUE(analysis.mixed);
  const ColumnTypeAnalysis empty = api.analyzeColumnTypes(5);
  EXPECT_EQ(empty.dominantType, CellType::Text);
  EXPECT_EQ(empty.confidence, 1.0f);

  put("D2", CellValue(1));
  // The far corner joins the lowest row, index 1048599 from A1048600, with the rightmost column,
  // index 3 from D2, though that corner cell is itself empty.
  EXPECT_EQ(api.getDataExtent(), CellRange(A("A1"), CellAddress(1048599, 3)));
}

}  // namespace
}  // namespace tablarium::api::cell_api
