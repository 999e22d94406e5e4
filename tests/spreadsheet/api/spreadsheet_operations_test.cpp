// Each family of facade operations once on a real sheet: cells, ranges, structure with undo,
// merges, selection, named ranges, find and replace, clipboard, conditional formats,
// validation, the text dump, macros and the database service.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "spreadsheet/api/services/search_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/macros/sheet_macro_manager.h"
#include "spreadsheet/services/data/validation_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace spreadsheet_operations_test {

// Addresses read from text count rows and columns from zero, so "B2" is row 1, column 1. That is
// why CellAddress(r, 1) below means column B.
CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}
// Builds the std::string explicitly, so the cell value is made from text rather than from a
// pointer.
CellValue T(const char* text) {
  return CellValue(std::string(text));
}

// GoogleTest makes a new fixture for each test, so each starts with its own workbook, Sheet1
// active, and an undo history and clipboard that no other test has touched.
class SpreadsheetOperationsTest : public ::testing::Test {
 protected:
  // Reads the sheet directly instead of going through the facade and compares as text: a stored 4
  // reads "4", an empty cell "".
  std::string at(const char* a1) { return sheet().getCellValue(A(a1)).toString(); }
  // Dereferences without a check, so it may be used only while the workbook has an active sheet.
  Sheet& sheet() { return *book.peekActiveSheet(); }
  Spreadsheet book;
};

// Every write a caller addresses refuses a cell past the table with InvalidAddress and leaves the
// sheet and the undo history as they were; the table's last row still takes the write.
TEST_F(SpreadsheetOperationsTest, WritesPastTheTableAreRefusedAndChangeNothing) {
  // This is the single stored cell that the count of 1 below refers to. It sits in column A
  // because the writes in the table go to B and C.
  ASSERT_TRUE(book.setCellValueA1("A1", T("keep")).isOk());
  // Fills the clipboard so that the paste entry has something to write. Without it, the accepted
  // paste into the last row would have no source.
  ASSERT_TRUE(book.copy("A1").isOk());
  // Turns a zero-based row into A1 text, which counts from one: row 1,048,575 with column "B"
  // gives "B1048576".
  const auto a1 = [](const char* column, std::int64_t row) {
    return std::string(column) + std::to_string(row + 1);
  };
  using Write = std::function<Result<void>(std::int64_t row)>;
  // Each entry takes a zero-based row, so one loop can drive sheet calls, facade calls and calls
  // that want A1 text. The names appear only in failure messages.
  const std::pair<const char*, Write> writes[] = {
      {"Sheet::setCellValue",
       [&](std::int64_t r) { return sheet().setCellValue(CellAddress(r, 1), T("x")); }},
      {"Sheet::setCell",
       [&](std::int64_t r) { return sheet().setCell(CellAddress(r, 1), Cell(T("x"))); }},
      {"Sheet::setCellFormula",
       [&](std::int64_t r) {
         // The call's outcome is not passed on, so a refusal here has to arrive as the exception
         // that the loop below catches.
         sheet().setCellFormula(CellAddress(r, 1), "=1");
         return Result<void>::ok();
       }},
      {"Spreadsheet::setCellValue",
       [&](std::int64_t r) { return book.setCellValue(CellAddress(r, 1), T("x")); }},
      {"Spreadsheet::setCellFormula",
       [&](std::int64_t r) { return book.setCellFormula(CellAddress(r, 1), "=1"); }},
      {"Spreadsheet::setRangeValue",
       [&](std::int64_t r) { return book.setRangeValue(a1("B", r) + ":" + a1("C", r), T("x")); }},
      {"Spreadsheet::paste", [&](std::int64_t r) { return book.paste(a1("B", r), 0); }},
  };
  HistoryService& history = book.getHistoryService();
  for (const auto& [name, write] : writes) {
    // The table's rows run from 0 to 1,048,575, so 1,048,576 is the first one past it.
    // 2,000,000,000 is far outside but still fits a signed 32-bit integer.
    for (const std::int64_t row : {std::int64_t{1'048'576}, std::int64_t{2'000'000'000}}) {
      // Both marks are taken anew in each round, because the accepted write and the clearing that
      // end the previous entry may have moved them.
      const std::uint64_t revision = sheet().revision();
      const std::string undo = history.getUndoDescription();
      Result<void> written = Result<void>::ok();
      // Some writes refuse with a failed Result and others by throwing. Both are folded into one
      // Result here, so the checks on code and message serve for either.
      try {
        written = write(row);
      } catch (const SpreadsheetException& e) {
        written = Result<void>::failure(e.code(), e.what());
      }
      // Has to be an ASSERT, since the lines after it read error(), which belongs to a failed
      // result.
      ASSERT_FALSE(written.isOk()) << name << " at row " << row;
      EXPECT_EQ(written.error().code, ErrorCode::InvalidAddress) << name << " at row " << row;
      EXPECT_EQ(written.error().message, "Cell address exceeds the sheet's limits") << name;
      EXPECT_EQ(sheet().getStoredCellCount(), 1u) << name << " at row " << row;
      EXPECT_EQ(sheet().revision(), revision) << name << " at row " << row;
      EXPECT_EQ(history.getUndoDescription(), undo) << name << " at row " << row;
    }
    // Zero-based 1,048,575 is row 1048576 in A1 text, the last one. Accepting it shows that the
    // limit is not one row too strict.
    ASSERT_TRUE(write(1'048'575).isOk()) << name;
    EXPECT_EQ(sheet().getStorageExtent().first, 1'048'575u) << name;
    // Empties the last row again, across B and also C, which the range write fills. The next entry
    // then starts with A1 as the only stored cell, as its count check expects.
    ASSERT_TRUE(sheet().clearRange(CellRange::parse("A1048576:C1048576")).isOk());
  }
  // The fills take a range whose end is the caller's.
  for (const char* range : {"A1:A1048577", "A1:A2000000001"}) {
    EXPECT_EQ(book.fillDownA1(range).error().code, ErrorCode::InvalidAddress) << range;
    // Skipping four characters drops "A1:A" and leaves the row number, so "A1:A1048577" becomes
    // "A1:XFE1048577". Column XFE is one past XFD, the last column, so this end is outside in both
    // directions.
    EXPECT_EQ(book.fillRightA1(std::string("A1:XFE") + (range + 4)).error().code,
              ErrorCode::InvalidAddress)
        << range;
  }
  EXPECT_EQ(sheet().getStoredCellCount(), 1u);
  EXPECT_EQ(at("A1"), "keep");
}

// The steps build on each other: A1 stays at 4 from the first undo to the end, and the styles are
// laid over that value.
TEST_F(SpreadsheetOperationsTest, CellsFormulasAndStylesWithUndo) {
  ASSERT_TRUE(book.setCellValueA1("A1", CellValue(std::int64_t{4})).isOk());
  // The formula is given without its equals sign and read back with it. With A1 = 4 the value is
  // 4*2 = 8.
  ASSERT_TRUE(book.setCellFormulaA1("B1", "A1*2").isOk());
  EXPECT_EQ(book.getCellFormulaA1("B1"), "=A1*2");
  EXPECT_EQ(book.getCellValueA1("B1").toString(), "8");
  // The digit stands before the letter, so the text is no address. Searching backwards from
  // position 0 and getting 0 means that the message starts with the prefix.
  const Result<void> bad = book.setCellValueA1("1A", T("x"));
  ASSERT_FALSE(bad.isOk());
  EXPECT_EQ(bad.error().message.rfind("Invalid address: ", 0), 0u);
  EXPECT_EQ(book.clearCell("??").error().message.rfind("Failed to clear cell: ", 0), 0u);

  ASSERT_TRUE(book.clearCell("A1").isOk());
  EXPECT_EQ(at("A1"), "");
  // Undo takes back the clearing alone. The earlier writes remain to be undone and the clearing
  // can be redone, so both queries that follow answer true.
  ASSERT_TRUE(book.undo().isOk());
  EXPECT_EQ(at("A1"), "4");
  EXPECT_TRUE(book.canUndo());
  EXPECT_TRUE(book.canRedo());

  ASSERT_TRUE(book.setCellTextColorA1("A1", 0x80FF0000u).isOk());  // red in the lowest byte
  // From the highest byte down, 0x80FF0000 is alpha 0x80 = 128, blue 0xFF = 255, green 0 and red
  // 0, hence Color(0, 0, 255, 128).
  EXPECT_EQ(sheet().getCellAt(A("A1")).style.textColor, Color(0, 0, 255, 128));
  ASSERT_TRUE(book.setCellAlignmentA1("A1", 1, 5).isOk());
  // An alignment number outside the known ones raises an exception instead of giving a failed
  // Result. The two checks that follow show that the pair 1 and 5, Center and Middle, is still in
  // place.
  EXPECT_THROW((void)book.setCellAlignmentA1("A1", 7, 0), std::invalid_argument);
  EXPECT_EQ(sheet().getCellAt(A("A1")).style.horizontalAlign, Alignment::Center);
  EXPECT_EQ(sheet().getCellAt(A("A1")).style.verticalAlign, Alignment::Middle);
  EXPECT_EQ(at("A1"), "4");  // the value stays

  ASSERT_TRUE(book.setRangeValue("C1:D2", T("r")).isOk());
  EXPECT_EQ(at("D2"), "r");
  // The four cells of C1:D2 were written as one history step, so a single undo empties the far
  // corner D2.
  ASSERT_TRUE(book.undo().isOk());
  EXPECT_EQ(at("D2"), "");
  // Cells emptied by the undo no longer count as used, so the range shrinks back from D2 to the
  // two cells A1 and B1.
  EXPECT_EQ(book.getUsedRangeText(), "A1:B1");
  EXPECT_EQ(book.recalculateRange("A1:Z100"), 0);
}

// B1 = 4, A2 = 4, B2 = 2.5, C6 = B2*2, D6 = C6+1; every edit of B2 shows in C6 and D6 at once,
// also when they were read just before it.
TEST(SpreadsheetFormulaValues, FollowTheirInputsAfterEveryEdit) {
  using Step = std::function<bool(Spreadsheet&)>;
  // The steps run in order on a new workbook; c6 and d6 are the texts the two formula cells must
  // show after the last one.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* c6;
    const char* d6;
  };
  // Setting B2 to 4 makes C6 = 4*2 = 8 and D6 = 8+1 = 9. Most cases below bring B2 to 4 by some
  // other route and so expect the same pair.
  const Step setB2 = [](Spreadsheet& b) { return b.setCellValueA1("B2", CellValue(4.0)).isOk(); };
  const Step undo = [](Spreadsheet& b) { return b.undo().isOk(); };
  // Clearing B2 makes it count as 0, which gives 0 and 1, and undo brings back 2.5 with 5 and 6.
  // Swapping A and B puts the 4 from A2 into B2, while the formula in C6 goes on reading B2.
  const std::vector<Case> cases = {
      {"value", {setB2}, "8", "9"},
      {"formula",
       {[](Spreadsheet& b) { return b.setCellFormulaA1("B2", "=B1").isOk(); }},
       "8",
       "9"},
      {"clear", {[](Spreadsheet& b) { return b.clearCell("B2").isOk(); }}, "0", "1"},
      {"undo", {setB2, undo}, "5", "6"},
      {"redo", {setB2, undo, [](Spreadsheet& b) { return b.redo().isOk(); }}, "8", "9"},
      {"range value",
       {[](Spreadsheet& b) { return b.setRangeValue("B2", CellValue(4.0)).isOk(); }},
       "8",
       "9"},
      {"fill down", {[](Spreadsheet& b) { return b.fillDownA1("B1:B2").isOk(); }}, "8", "9"},
      {"paste",
       {[](Spreadsheet& b) { return b.copy("B1").isOk() && b.paste("B2", 0).isOk(); }},
       "8",
       "9"},
      {"swap columns", {[](Spreadsheet& b) { return b.swapColumns("A", "B"); }}, "8", "9"},
      // Everything moves a row down: C6 and D6 hold nothing now.
      {"insert a row", {[](Spreadsheet& b) { return b.insertRows(1, 1).isOk(); }}, "", ""},
      {"replace", {[](Spreadsheet& b) { return b.replaceText("2.5", "4", false) == 1; }}, "8", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spreadsheet book;
    book.setCellValueA1("B1", CellValue(4.0));
    book.setCellValueA1("A2", CellValue(4.0));
    book.setCellValueA1("B2", CellValue(2.5));
    book.setCellFormulaA1("C6", "=B2*2");
    book.setCellFormulaA1("D6", "=C6+1");
    // Reading D6 needs C6, which needs B2, so this pair covers a direct and an indirect dependent.
    auto read = [&] {
      return book.getCellValueA1("C6").toString() + " " + book.getCellValueA1("D6").toString();
    };
    // Checks the start, 2.5*2 = 5 and 5+1 = 6, and also makes both formulas be evaluated before
    // the first edit.
    ASSERT_EQ(read(), "5 6");
    for (const Step& step : c.steps) {
      ASSERT_TRUE(step(book));
      // The text is dropped on purpose: the read is there so that both values have been computed
      // before the next step. In the undo case 8 and 9 are read here first, and the undo must then
      // bring 5 and 6.
      read();
    }
    EXPECT_EQ(read(), std::string(c.c6) + " " + c.d6);
  }
}

// Facade row numbers count from one, while the sheet's own calls count from zero. The test goes
// back and forth between the two.
TEST_F(SpreadsheetOperationsTest, RowsAndColumnsWithUndo) {
  ASSERT_TRUE(book.setCellValueA1("A1", T("top")).isOk());
  ASSERT_TRUE(book.setCellValueA1("A2", T("next")).isOk());
  // Two rows go in above row 1, so "top" moves from A1 to A3.
  ASSERT_TRUE(book.insertRows(1, 2).isOk());  // 1-based
  EXPECT_EQ(at("A3"), "top");
  ASSERT_TRUE(book.undo().isOk());
  EXPECT_EQ(at("A1"), "top");
  ASSERT_TRUE(book.deleteRows(1, 1).isOk());
  EXPECT_EQ(at("A1"), "next");
  ASSERT_TRUE(book.clearRow(1).isOk());
  EXPECT_EQ(at("A1"), "");
  // The first undo takes back the cleared row and the second the deleted one, last change first.
  // After that "next" is in row 2 again.
  ASSERT_TRUE(book.undo().isOk());
  ASSERT_TRUE(book.undo().isOk());
  EXPECT_EQ(at("A2"), "next");
  // Row 0 is no 1-based row: refused, nothing recorded.
  EXPECT_FALSE(book.insertRows(0, 1).isOk());
  EXPECT_FALSE(book.deleteRows(1, -1).isOk());

  // A refused count names what is wrong and records nothing.
  struct Refusal {
    std::int64_t count;
    const char* message;
  };
  // The counts are 64-bit, so kMaxIndex + 1 = 2147483648 is formed without overflow. Each message
  // need only occur somewhere in the error text.
  const Refusal refusals[] = {
      {std::int64_t{1} << 40, "Row count too large: 1099511627776"},
      {std::int64_t{kMaxIndex} + 1, "Row count too large: 2147483648"},
      // Fits the row numbers, but the stored rows below would pass the last one.
      {std::int64_t{kMaxIndex}, "Row index too large"},
      {-1, "Invalid row count: -1"},
  };
  for (const Refusal& r : refusals) {
    // Row 2 is index 1 and holds "next". For the kMaxIndex entry the shift would take it to 1 +
    // 2147483647 = 2147483648, one past the largest index, although the count by itself is
    // allowed.
    const Result<void> refused = book.insertRows(2, r.count);
    ASSERT_FALSE(refused.isOk()) << r.count;
    EXPECT_NE(refused.error().message.find(r.message), std::string::npos)
        << refused.error().message;
  }
  EXPECT_EQ(at("A1"), "top");
  EXPECT_EQ(at("A2"), "next");

  // Row 2 for the facade is index 1 for the sheet, and the letter "b" is column index 1 as well.
  book.setRowHeight(2, 33.0);
  EXPECT_FLOAT_EQ(sheet().getRowHeight(1), 33.0f);
  book.setColumnWidth("b", 120.0);
  EXPECT_FLOAT_EQ(sheet().getColumnWidth(1), 120.0f);
  // The new column goes in before A, which pushes "top" to B1; deleting A brings it back.
  book.insertColumns("A", 1);
  EXPECT_EQ(at("B1"), "top");
  book.deleteColumns("A", 1);
  EXPECT_EQ(at("A1"), "top");
  // The type is passed as its number and read back in two ways, by the letter C and by the
  // zero-based index 2.
  book.setColumnType("C", static_cast<std::int32_t>(CellType::Number));
  EXPECT_EQ(book.getColumnType("C"), CellType::Number);
  EXPECT_EQ(book.getColumnTypeInfo(2).type, CellType::Number);
  EXPECT_EQ(book.getColumnSample(0).value.toString(), "top");

  // Letters read loosely here: b is column 1, AA column 26.
  ASSERT_TRUE(book.setCellValueA1("B1", T("moved")).isOk());
  EXPECT_TRUE(book.moveColumn("b", "AA"));
  EXPECT_EQ(at("AA1"), "moved");
  // A swap exchanges both columns, so A1 receives "moved", which the step before had put into AA1.
  EXPECT_TRUE(book.swapColumns("A", "AA"));
  EXPECT_EQ(at("A1"), "moved");
  EXPECT_FALSE(book.moveColumn("A", "ZZZZ"));  // beyond the last column
}

TEST_F(SpreadsheetOperationsTest, FillsDownRightAndBySeries) {
  ASSERT_TRUE(book.setCellValueA1("A1", CellValue(std::int64_t{1})).isOk());
  ASSERT_TRUE(book.setCellValueA1("A2", CellValue(std::int64_t{2})).isOk());
  // Copies the 1 from A1 into B1 and C1. B1 therefore has to be set again before the series to the
  // right.
  ASSERT_TRUE(book.fillRightA1("A1:C1").isOk());
  EXPECT_EQ(at("C1"), "1");
  // The arguments after the range are direction, number of cells and mode. From 1 and 2 the step
  // is 1, so A3 and A4 become 3 and 4.
  ASSERT_TRUE(book.autoFill(CellRange::parse("A1:A2"), false, 2, 1).isOk());  // down, series
  EXPECT_EQ(at("A4"), "4");
  ASSERT_TRUE(book.setCellValueA1("B1", CellValue(std::int64_t{5})).isOk());
  // The step comes from the two given cells: 5 - 1 = 4, so the next value is 5 + 4 = 9. It
  // replaces the 1 that the first fill left in C1.
  ASSERT_TRUE(book.autoFill(CellRange::parse("A1:B1"), true, 1, 1).isOk());  // right
  EXPECT_EQ(at("C1"), "9");
  ASSERT_TRUE(book.fillDownA1("C1:C3").isOk());
  EXPECT_EQ(at("C3"), "9");
}

// The facade's fills are the commands the C interface runs: references move with a copied
// formula, date series continue, the last-value mode repeats the last row, and each is undone.
TEST_F(SpreadsheetOperationsTest, FillsMoveFormulasContinueSeriesAndUndo) {
  ASSERT_TRUE(book.setCellValueA1("A1", CellValue(std::int64_t{3})).isOk());
  ASSERT_TRUE(book.setCellValueA1("A2", CellValue(std::int64_t{4})).isOk());
  ASSERT_TRUE(book.setCellFormulaA1("B1", "=A1*2").isOk());
  // One row down, the reference A1 becomes A2, so B2 holds =A2*2 and shows 4*2 = 8.
  ASSERT_TRUE(book.fillDownA1("B1:B2").isOk());
  EXPECT_EQ(book.getCellFormulaA1("B2"), "=A2*2");
  EXPECT_EQ(at("B2"), "8");
  ASSERT_TRUE(book.undo().isOk());
  EXPECT_EQ(at("B2"), "");

  // Two days at the end of January give a step of one day. D3 is then 1 February and D4 2
  // February, so the series has to cross into the next month.
  ASSERT_TRUE(book.setCellValueA1("D1", CellValue(Date{2024, 1, 30})).isOk());
  ASSERT_TRUE(book.setCellValueA1("D2", CellValue(Date{2024, 1, 31})).isOk());
  ASSERT_TRUE(book.autoFill(CellRange::parse("D1:D2"), false, 2, 1).isOk());
  // Compares the values themselves, so the result does not depend on how a date is written as
  // text.
  EXPECT_EQ(sheet().getCellValue(A("D4")), CellValue(Date{2024, 2, 2}));
  ASSERT_TRUE(book.undo().isOk());
  EXPECT_EQ(at("D4"), "");

  // The two cells are repeated over C1 and D1. D1 is a copy of B1 two columns further on, so its
  // =A1*2 becomes =C1*2; the date that stood in D1 is replaced.
  ASSERT_TRUE(book.autoFill(CellRange::parse("A1:B1"), true, 2, 0).isOk());  // pattern, right
  EXPECT_EQ(book.getCellFormulaA1("D1"), "=C1*2");
  // With mode 2 the 4 from A2 is repeated. A series from 3 and 4 would have given 5 and 6 instead.
  book.autoFillRange("A1:A2", false, 2, 2);  // the last value
  EXPECT_EQ(at("A3"), "4");
  EXPECT_EQ(at("A4"), "4");
}

// checkMerge answers with a reason, or with empty text when the merge is possible, whereas
// mergeCells has its own wording for the same clash.
TEST_F(SpreadsheetOperationsTest, MergeChecksAndMessages) {
  EXPECT_EQ(book.checkMerge("A1"), "Range must contain at least 2 cells");
  ASSERT_TRUE(book.mergeCells("A1").isOk());  // the two-cell minimum is not applied here
  ASSERT_TRUE(book.unmergeCells("A1").isOk());
  ASSERT_TRUE(book.setCellValueA1("B2", T("main")).isOk());
  ASSERT_TRUE(book.mergeCells("B2:C3").isOk());
  // C3 is the one cell shared with B2:C3, and a single shared cell is enough to refuse.
  EXPECT_EQ(book.checkMerge("C3:D4"), "Range intersects with existing merged cells");
  EXPECT_EQ(book.checkMerge("D4:E4"), "");
  EXPECT_FALSE(book.canMerge("A1:B2"));
  EXPECT_EQ(book.mergeCells("C3:D4").error().message,
            "Cannot merge cells: range intersects with existing merged cells");
  EXPECT_TRUE(book.isCellMergedA1("C3"));
  // Any cell inside the region answers with the whole region. A cell outside one, such as F6,
  // answers with itself, and the bool of the pair tells the two cases apart.
  EXPECT_EQ(book.getMergedRangeTextA1("C2"), "B2:C3");
  EXPECT_EQ(book.getMergedRangeTextA1("F6"), "F6");
  EXPECT_EQ(book.getMergedRangeA1("F6"), std::make_pair(CellRange::parse("F6"), false));
  const auto all = book.getAllMergedRegions();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].range, CellRange::parse("B2:C3"));
  // The region's value is that of its top-left cell B2.
  EXPECT_EQ(all[0].value.toString(), "main");
  EXPECT_EQ(book.getMergedRegionsInRange("A1:A9").size(), 0u);
  EXPECT_EQ(book.unmergeCells("E5").error().message,
            "No merged cells found in the specified range");
  ASSERT_TRUE(book.unmergeCells("C3").isOk());  // the region holding the range's start
  EXPECT_FALSE(book.isCellMergedA1("B2"));
}

TEST_F(SpreadsheetOperationsTest, SelectionNavigationAndNamedRanges) {
  ASSERT_TRUE(book.setActiveCellA1("D4").isOk());
  EXPECT_EQ(book.getActiveCell(), A("A1"));  // the sheet keeps no active cell
  // Row 1 counts from one here and is index 0 in the address. Column index 16383 is XFD, the last
  // one, so the selection spans the full width.
  book.selectRow(1);
  EXPECT_TRUE(book.isCellSelected(CellAddress(0, 16383)));
  EXPECT_FALSE(book.isCellSelectedA1("A2"));
  // A new selection replaces the old one: row 1 is no longer listed afterwards.
  book.selectRange("B2:C3");
  EXPECT_EQ(book.getSelectedRangeTexts(), std::vector<std::string>{"B2:C3"});
  book.selectAll();
  EXPECT_TRUE(book.isCellSelected(CellAddress(1048575, 16383)));

  for (const char* a1 : {"B2", "B3", "B4", "C2"})
    ASSERT_TRUE(book.setCellValueA1(a1, T("x")).isOk());
  EXPECT_EQ(book.navigateToEdgeA1("B2", 1), A("B3"));  // the nearest filled cell below
  // The region is the smallest rectangle around the connected cells, so it takes in C3 and C4
  // although they are empty.
  EXPECT_EQ(book.getCurrentRegionA1("B3"), CellRange::parse("B2:C4"));
  // The last row comes from B4 and the last column from C2. Together they give C4, which holds
  // nothing itself.
  EXPECT_EQ(book.getLastCell(), A("C4"));

  EXPECT_TRUE(book.addNamedRange("Prices", "A1:B9"));
  // A name already in use is refused and keeps its first range, as the next line shows.
  EXPECT_FALSE(book.addNamedRange("Prices", "A1"));
  EXPECT_EQ(book.getNamedRange("Prices"), "A1:B9");
  EXPECT_TRUE(book.removeNamedRange("Prices"));
  EXPECT_EQ(book.getNamedRange("Prices"), "");
}

TEST_F(SpreadsheetOperationsTest, FindInAllSheetsKeepsTheActiveSheet) {
  ASSERT_TRUE(book.setCellValueA1("B2", T("needle")).isOk());
  // The pointer is used again after "Third" has been created, so adding a sheet must leave
  // existing ones where they are.
  Sheet* second = book.createSheet("Second").value();
  Sheet* third = book.createSheet("Third").value();
  ASSERT_TRUE(second->setCellValue(A("C3"), T("Needle")).isOk());
  ASSERT_TRUE(third->setCellValue(A("D4"), T("needle")).isOk());
  book.setActiveSheet(1);
  ASSERT_EQ(book.getActiveSheet(), second);
  // With case respected, "Needle" on the second sheet is left out. The hits come in sheet order,
  // and the addresses do not say which sheet they belong to.
  EXPECT_EQ(book.findInAllSheets("needle", true, false),
            (std::vector<CellAddress>{A("B2"), A("D4")}));
  EXPECT_EQ(book.findInAllSheets("needle", false, true).size(), 3u);
  EXPECT_EQ(book.peekActiveSheet(), second);
  // The search service is back on the active sheet.
  EXPECT_EQ(book.getSearchService().findAll("Needle", ServiceSearchOptions{true}).value(),
            std::vector<CellAddress>{A("C3")});
  // Replacing stays on the active sheet: ignoring case, three cells in the workbook match, but
  // only the one on "Second" is changed and counted.
  EXPECT_EQ(book.replaceText("needle", "pin", false), 1);
  EXPECT_EQ(second->getCellValue(A("C3")).toString(), "pin");
}

TEST_F(SpreadsheetOperationsTest, ClipboardThroughTheFacade) {
  ASSERT_TRUE(book.setCellValueA1("A1", T("copy me")).isOk());
  ASSERT_TRUE(book.copy("A1").isOk());
  ASSERT_TRUE(book.paste("C3", 0).isOk());
  EXPECT_EQ(at("C3"), "copy me");
  EXPECT_EQ(book.paste("C4", 9).error().message, "Invalid paste mode: 9 (expected 0 to 5)");
  // After a cut has been pasted the source cell is empty, unlike the copy above.
  ASSERT_TRUE(book.cut("C3").isOk());
  ASSERT_TRUE(book.paste("E5", 0).isOk());
  EXPECT_EQ(at("C3"), "");
  EXPECT_EQ(at("E5"), "copy me");
}

TEST_F(SpreadsheetOperationsTest, ConditionalFormatsAndValidation) {
  using Op = ConditionalCondition::Operator;
  // The colours use the same byte order as the text colour: 0xFF0000FF is opaque red for the font
  // and 0xFF00FF00 opaque green for the background.
  const std::string notEqual =
      book.addConditionalFormat("A1:A5", "<>", "5", 0xFF0000FFu, 0xFF00FF00u);
  // An operator text that is not known falls back to Equal, as the check on the second rule shows.
  const std::string unknown = book.addConditionalFormat("B1:B5", "~", "abc", 0, 0);
  const std::string contains = book.addTextContainsFormat("C1:C5", "err", 0, 0);
  const auto rules = sheet().getConditionalFormatting().getAllRules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].id, notEqual);
  EXPECT_EQ(rules[0].condition.op, Op::NotEqual);
  // Text that reads as a number is stored as one, so "5" becomes 5.0, while "abc" stays text.
  EXPECT_EQ(rules[0].condition.values, std::vector<CellValue>{CellValue(5.0)});
  EXPECT_EQ(rules[0].style.fontColor, Color(255, 0, 0, 255));
  EXPECT_EQ(rules[0].style.backgroundColor, Color(0, 255, 0, 255));
  EXPECT_FALSE(rules[0].style.hasBackgroundColor);
  EXPECT_EQ(rules[1].condition.op, Op::Equal);
  EXPECT_EQ(rules[1].condition.values, std::vector<CellValue>{T("abc")});
  EXPECT_EQ(rules[2].condition.type, ConditionalCondition::Type::Text);
  EXPECT_EQ(rules[2].condition.op, Op::Contains);
  EXPECT_TRUE(book.removeConditionalFormat(contains));
  // The rule is already gone, so the second removal reports false.
  EXPECT_FALSE(book.removeConditionalFormat(contains));
  book.clearConditionalFormats("B1:B5");
  ASSERT_EQ(sheet().getConditionalFormatting().getAllRules().size(), 1u);
  EXPECT_EQ(sheet().getConditionalFormatting().getAllRules()[0].id, notEqual);
  (void)unknown;

  ValidationRule rule;
  rule.type = ValidationRule::Type::List;
  rule.listValues = {"yes"};
  // The rule is set on the sheet's own engine and removed through the facade, which shows that
  // both work on the same rules.
  ASSERT_TRUE(sheet().validationEngine().setRangeRule(CellRange::parse("A1:A3"), rule).isOk());
  ASSERT_TRUE(book.removeRangeValidation("A1:A3").isOk());
  EXPECT_FALSE(sheet().validationEngine().getRule(A("A2")).isOk());
}

TEST_F(SpreadsheetOperationsTest, TextDumpPicksTheSheetByIndex) {
  ASSERT_TRUE(book.setCellValueA1("A1", T("first")).isOk());
  ASSERT_TRUE(book.createSheet("Other").isOk());
  book.setActiveSheet(1);
  // Index -1 gives Sheet1 here, although "Other" has just been made active.
  const std::string first = book.dumpSheet(-1, false);
  EXPECT_EQ(first.rfind("Sheet: \"Sheet1\"\n", 0), 0u);
  EXPECT_NE(first.find("first"), std::string::npos);
  EXPECT_EQ(book.dumpSheet(1, false).rfind("Sheet: \"Other\"\n", 0), 0u);
  // A missing sheet does not throw: the reason comes back as the dump text itself.
  EXPECT_EQ(book.dumpSheet(7, false).rfind("No sheet found: [InvalidOperation] ", 0), 0u);
}

TEST_F(SpreadsheetOperationsTest, MacroAndDatabaseOperationsReachTheirObjects) {
  try {
    (void)book.createMacro("m", "code", "Nope");
    // Reached only if createMacro returns normally, which makes a missing exception a failure.
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& ex) {
    EXPECT_EQ(std::string(ex.what()), "Sheet 'Nope' not found");
  }
  const std::string id = book.createMacro("m", "SET_CELL A1 1\nfoo", "");
  EXPECT_TRUE(book.hasMacro("Sheet1"));
  EXPECT_EQ(book.getMacroCount(), 1u);
  book.runActiveSheetMacros();
  const MacroExecutionResult* run = book.getSheetMacroManager().getExecutionResult(id);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->success);
  // Both lines are counted as run, including "foo".
  EXPECT_EQ(run->linesExecuted, 2u);
  EXPECT_EQ(at("A1"), "");  // the line runner changes nothing

  // The macro's id is part of the file name, which keeps it apart from exports of other macros in
  // the shared temporary directory.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tablarium_export_macro_" + id + ".txt");
  book.exportMacro("Sheet1", platform::pathToUtf8(file));
  EXPECT_EQ(platform::readWholeFile(file), "SET_CELL A1 1\nfoo");
  // The file has to go before the next export; otherwise the check that nothing was written would
  // find the old one.
  std::filesystem::remove(file);
  book.exportMacro("Other", platform::pathToUtf8(file));  // no macro: nothing written
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(book.connectDatabase("main", "ignored").isOk());
  // A raw query record: the stub connection answers Success without columns, nothing is written
  // and the range is the start cell alone.
  const Result<CellRange> imported =
      book.importQueryToSheet("select x", A("B2"), true, "", nullptr);
  ASSERT_TRUE(imported.isOk()) << imported.errorText();
  EXPECT_EQ(imported.value().toString(), "B2");
  EXPECT_EQ(at("B2"), "");
  EXPECT_EQ(book.importQueryToSheetByName("q", A("A1"), true, "main", "Nope").error().message,
            "Sheet not found: Nope");
  EXPECT_EQ(book.exportRangeToDatabase(CellRange(), "t", 1, "main", nullptr).value(), 0);
  EXPECT_EQ(book.exportRangeToDatabaseByName(CellRange(), "t", 1, "", "Nope").error().message,
            "Sheet not found: Nope");
  // After this the name is unknown. A second disconnect reports it by name, while the import
  // reports a missing connection without one.
  ASSERT_TRUE(book.disconnectDatabase("main").isOk());
  EXPECT_EQ(book.disconnectDatabase("main").error().message, "Connection not found: main");
  EXPECT_EQ(book.importQueryToSheet("select x", A("A1"), true, "main", nullptr).error().message,
            "Connection not found");
}

}  // namespace spreadsheet_operations_test
}  // namespace tablarium
