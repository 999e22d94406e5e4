/*
 * Checks what a Sheet keeps around its cell values: row and column sizes, the header row,
 * selections, merged regions, column types, format options and the style a cell ends up with.
 * Tests share no sheet, so each sets up the state it reads. Numeric rows and columns count from
 * zero while text addresses count from one, so B2 is row 1, column 1. Moving a column separates
 * logical from physical numbers, and tests that do so first show which of the two a call works
 * with. Tests that need to see what the sheet reports to its formatting service build it through
 * SheetWithFormatting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"
#include "tests/spreadsheet/core/test_util.h"
#include "tests/support/recording_sheet_services.h"

namespace tablarium {
namespace sheet_layout_test {

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

using testing::RecordingFormatting;

// Owns a sheet whose formatting service is a recorder, and keeps a plain pointer to that recorder
// so a test can read what it was told. The sheet's side owns the recorder, so the pointer is good
// only while the sheet lives. The pointer is declared before the sheet on purpose: members
// initialise in declaration order, and in the other order the nullptr initialiser would overwrite
// a pointer stored while the Sheet constructor runs.
struct SheetWithFormatting {
  RecordingFormatting* formatting = nullptr;
  std::unique_ptr<Sheet> sheet;
  SheetWithFormatting()
      : sheet(std::make_unique<Sheet>("S", [this](const Sheet& s) {
          auto f = std::make_unique<RecordingFormatting>(s);
          // Taken before the return, because returning hands ownership over and leaves f empty.
          formatting = f.get();
          return f;
        })) {}
};

TEST(SheetLayoutTest, HeightsAndWidthsDefaultAndFollowTheColumnOrder) {
  Sheet sheet("S");
  EXPECT_EQ(sheet.getRowHeight(12), 20.0f);
  EXPECT_EQ(sheet.getColumnWidth(3), 80.0f);
  sheet.setRowHeight(12, 31.5f);
  EXPECT_EQ(sheet.getRowHeight(12), 31.5f);

  // After this move logical column 0 shows physical 1 and logical 1 shows physical 0. The width
  // set through logical 0 therefore lands under key 1, and reading logical 1 looks up physical 0,
  // which has no entry and gives the default 80.
  sheet.moveColumn(0, 1);
  sheet.setColumnWidth(0, 120.0f);
  EXPECT_EQ(sheet.getColumnWidths().at(1), 120.0f);  // stored under the physical column
  EXPECT_EQ(sheet.getColumnWidth(0), 120.0f);
  EXPECT_EQ(sheet.getColumnWidth(1), 80.0f);
}

TEST(SheetLayoutTest, HeaderNamesStopAtTheFirstEmptyCell) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("A"));
  sheet.setCellValue(A("B1"), CellValue("B"));
  sheet.setCellValue(A("D1"), CellValue("D"));
  // Row 1 already holds text, but without a header row switched on there are no names to report.
  EXPECT_TRUE(sheet.getHeaderNames().empty());
  sheet.setHeaderRow(true, 0);
  // C1 is empty, so the scan ends there and D1 is not reached although it has text.
  EXPECT_EQ(sheet.getHeaderNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(sheet.getFirstDataRow(), 1u);
  EXPECT_TRUE(sheet.isHeaderRow(0));
  EXPECT_FALSE(sheet.isHeaderRow(1));
}

TEST(SheetLayoutTest, SelectionList) {
  Sheet sheet("S");
  // A fresh sheet already has A1 selected, so the primary selection can be read before anything is
  // set.
  EXPECT_EQ(sheet.getPrimarySelection(), R("A1:A1"));
  sheet.setSelection(R("B2:C3"));
  // Adding appends to the list. The primary selection is the first entry, so it stays B2:C3.
  sheet.addSelection(R("E5"));
  EXPECT_EQ(sheet.getPrimarySelection(), R("B2:C3"));
  ASSERT_EQ(sheet.getSelections().size(), 2u);

  SelectionList& list = sheet.getSelections();  // edited in place
  EXPECT_TRUE(selectionContains(list, A("E5")));
  EXPECT_FALSE(selectionContains(list, A("D4")));
  // Replaces the whole list, not just the primary entry: both earlier ranges are gone and one
  // range is left. Row number 4 is row 5 on screen, and it runs to column 16383, the last one.
  selectionRow(list, 4);
  EXPECT_EQ(sheet.getSelections(), SelectionList{CellRange(A("A5"), CellAddress(4, 16383))});
  selectionAll(list);
  EXPECT_EQ(selectionPrimaryRange(list), CellRange(A("A1"), CellAddress(1048575, 16383)));
  selectionOf(list, R("C3"));
  EXPECT_EQ(sheet.getPrimarySelection(), R("C3:C3"));
  sheet.clearSelection();
  EXPECT_TRUE(sheet.getSelections().empty());
}

TEST(SheetLayoutTest, MergeKeepsTheCoveredCellsAndUnmergeWritesThemBack) {
  SheetWithFormatting f;
  Sheet& sheet = *f.sheet;
  sheet.setCellValue(A("B2"), CellValue("main"));
  sheet.setCellValue(A("C3"), CellValue(7));
  // Column number 2 is C, so the covered cell C3 lies in a column declared Number, while B has no
  // declared type. The preserved types below are read back as Number for C3 and Text for B2.
  sheet.setColumnType(2, CellType::Number);

  ASSERT_TRUE(sheet.mergeCells(R("B2:C3")));
  EXPECT_EQ(sheet.getCellValue(A("B2")).toString(), "main");
  EXPECT_TRUE(sheet.getCellValue(A("C3")).isEmpty());
  ASSERT_EQ(sheet.getMergedRegions().size(), 1u);
  // Refers to the sheet's own entry, so it is read only here, before the unmerge further down
  // removes that entry.
  const MergedRegion& region = sheet.getMergedRegions()[0];
  EXPECT_EQ(region.preservedData.size(), 2u);  // the stored cells only: C2 and B3 held nothing
  EXPECT_EQ(region.preservedData.at(A("C3")).getValue(), CellValue(7));
  EXPECT_EQ(region.preservedTypes.at(A("C3")), static_cast<std::int32_t>(CellType::Number));
  EXPECT_EQ(region.preservedTypes.at(A("B2")), static_cast<std::int32_t>(CellType::Text));
  // The merge asks for exactly one refresh, of the merged range. The earlier writes and the column
  // type change left no entry in this list.
  EXPECT_EQ(f.formatting->refreshed, std::vector<CellRange>{R("B2:C3")});

  EXPECT_TRUE(sheet.isCellMerged(A("C2")));
  EXPECT_TRUE(sheet.isInMergedRegion(A("C3")));
  EXPECT_TRUE(sheet.isMergeMainCell(A("B2")));
  EXPECT_FALSE(sheet.isMergeMainCell(A("C3")));
  EXPECT_EQ(sheet.findMergedRegion(A("C3"))->range, R("B2:C3"));
  EXPECT_EQ(sheet.findMergedRegion(A("D4")), nullptr);
  // The two ranges share only C3, and one shared cell is enough to count as an overlap.
  EXPECT_FALSE(sheet.isRangeFreeOfMerges(R("C3:D4")));
  EXPECT_TRUE(sheet.isRangeFreeOfMerges(R("D4:E5")));

  // D4 lies in the range about to be refused but outside the existing merge. If mergeCells cleared
  // covered cells before checking for overlap, this value would be lost.
  sheet.setCellValue(A("D4"), CellValue("untouched"));
  EXPECT_FALSE(sheet.mergeCells(R("C3:D4")));
  EXPECT_EQ(sheet.getCellValue(A("D4")).toString(), "untouched");

  EXPECT_TRUE(sheet.unmergeCells(R("B2:C3")));
  EXPECT_EQ(sheet.getCellValue(A("C3")), CellValue(7));
  EXPECT_EQ(sheet.getCellValue(A("B2")).toString(), "main");
  EXPECT_TRUE(sheet.getMergedRegions().empty());
  // The region went with the first unmerge, so a second call finds nothing to undo and returns
  // false.
  EXPECT_FALSE(sheet.unmergeCells(R("B2:C3")));
}

TEST(SheetLayoutTest, AddMergedRegionKeepsValuesWithoutClearing) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("main"));
  sheet.setCellValue(A("B1"), CellValue(true));
  // Unlike mergeCells, this takes the main cell from the caller instead of reading A1, and leaves
  // covered cells in place. That is why the region shows "shown" while A1 was given "main", and B1
  // still reads true.
  ASSERT_TRUE(sheet.addMergedRegion(R("A1:B2"), Cell(CellValue("shown"))));
  EXPECT_EQ(sheet.getCellValue(A("B1")), CellValue(true));
  const MergedRegion& region = sheet.getMergedRegions()[0];
  EXPECT_EQ(region.preservedData.size(), 1u);  // only non-empty cells beside the main one
  EXPECT_EQ(region.preservedTypes.at(A("B1")), static_cast<std::int32_t>(CellType::Boolean));
  EXPECT_EQ(region.mainCell.getValue().toString(), "shown");
  // Refused because B2 is already covered by A1:B2; the new range overlaps by that one cell.
  EXPECT_FALSE(sheet.addMergedRegion(R("B2:C3"), Cell()));

  // Removes the region and hands its preserved cells to the caller, here just B1.
  const MergedRegion::CellMap kept = sheet.removeMergedRegionAt(R("A1:B2"));
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(sheet.getMergedRegions().empty());
}

TEST(SheetLayoutTest, ColumnValuesEvaluateFormulasAndHonourTheHeader) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("head"));
  sheet.setCellValue(A("A2"), CellValue(1));
  sheet.setCellValue(A("A4"), CellValue(3));
  sheet.setCellFormula(A("A5"), "=A2+A4");
  // Puts the last used row at 7 through another column, so column A is read to row 7 although its
  // own last cell is A5.
  sheet.setCellValue(A("B7"), CellValue("x"));

  // One entry per row from row 1 down, blanks included, so an index in the result is a row number.
  // Entry 4 is the formula in A5, evaluated as 1 + 3 = 4.
  const std::vector<CellValue> top = sheet.getColumnValuesFromTop(0);
  ASSERT_EQ(top.size(), 7u);
  EXPECT_EQ(top[0].toString(), "head");
  EXPECT_TRUE(top[2].isEmpty());
  EXPECT_EQ(top[4].toDouble(), 4.0);
  // With no header row the second argument is the first row to read: rows 3 to 6 make 4 values.
  EXPECT_EQ(sheet.getColumnValues(0, 3).size(), 4u);
  sheet.setHeaderRow(true, 0);
  EXPECT_EQ(sheet.getColumnValues(0, 3).size(), 6u);  // from the first data row instead
  // Column C stores nothing, so the result is an empty list and not six blank values.
  EXPECT_TRUE(sheet.getColumnValues(2, 0).empty());
  // While a header row is set the start row is ignored, so even 9, past the last row, gives rows 1
  // to 6. With the header off again the same call starts beyond the data and returns nothing.
  EXPECT_TRUE(sheet.getColumnValues(0, 9).size() == 6u);
  sheet.setHeaderRow(false, 0);
  EXPECT_TRUE(sheet.getColumnValues(0, 9).empty());
}

TEST(SheetLayoutTest, ColumnTypeIsDeclaredOrInferred) {
  SheetWithFormatting f;
  Sheet& sheet = *f.sheet;
  sheet.setHeaderRow(true, 0);
  sheet.setCellValue(A("A1"), CellValue("header"));
  for (int r = 1; r <= 100; ++r) {
    // Rows 1 to 60 hold numbers and 61 to 100 text, so Number leads 60 to 40. Counting the forty
    // texts added later would make it 60 to 80 and turn the answer to Text.
    sheet.setCellValue(CellAddress(r, 0),
                       r <= 60 ? CellValue(r) : CellValue(std::to_string(r) + "t"));
  }
  EXPECT_EQ(sheet.getColumnType(0), CellType::Number);
  EXPECT_EQ(sheet.getColumnTypeAt(ColumnIndex(0)), CellType::Number);
  // A column with no values and no declared type is reported as Empty.
  EXPECT_EQ(sheet.getColumnType(5), CellType::Empty);
  // Only the first hundred values count: forty more texts change nothing.
  for (int r = 101; r <= 140; ++r) sheet.setCellValue(CellAddress(r, 0), CellValue("late"));
  EXPECT_EQ(sheet.getColumnType(0), CellType::Number);

  // A column whose values all lie beyond the typed-address limit is still inferred.
  sheet.placeCellValue(CellAddress(2'000'000, 1), CellValue(true));
  EXPECT_EQ(sheet.getColumnType(1), CellType::Boolean);

  sheet.moveColumn(0, 3);  // logical 3 shows physical 0
  sheet.setColumnType(3, CellType::Date);
  EXPECT_EQ(sheet.getColumnType(3), CellType::Date);
  EXPECT_TRUE(sheet.hasColumnTypeSpec(3));
  EXPECT_EQ(sheet.getColumnTypeSpec(0)->getType(), CellType::Date);  // untranslated
  EXPECT_EQ(sheet.getColumnFormat(3), Sheet::ColumnMetadata{});      // a default record made
  // The formatting service is told the column number as the caller passed it, 3, not the physical
  // 0 under which the type is stored.
  EXPECT_EQ(f.formatting->removedColumns, std::vector<std::uint64_t>{3});

  sheet.clearColumnTypeSpec(3);
  EXPECT_FALSE(sheet.hasColumnTypeSpec(3));
  EXPECT_EQ(sheet.getColumnType(3), CellType::Number);  // inferred again
  // Asking for the spec of an undeclared column gives a Text one, whereas getColumnType reported
  // Empty for such a column above.
  EXPECT_EQ(sheet.getColumnTypeSpec(9)->getType(), CellType::Text);
}

TEST(SheetLayoutTest, TypeChecksConversionsAndDisplay) {
  SheetWithFormatting f;
  Sheet& sheet = *f.sheet;
  sheet.setColumnTypeSpec(1, ColumnTypeSpec(CellType::Number));
  EXPECT_EQ(f.formatting->removedColumns, std::vector<std::uint64_t>{1});
  EXPECT_EQ(sheet.getColumnType(1), CellType::Number);

  EXPECT_TRUE(sheet.validateCellValue(A("B1"), CellValue(3.5)).valid);
  const TypeCheckResult bad = sheet.validateCellValue(A("B1"), CellValue("abc"));
  ASSERT_FALSE(bad.valid);
  // Without autoConvert a failed check refuses the write: the error carries the check's own
  // message and the cell stays as it was.
  const Result<void> refused = sheet.convertColumnToType(A("B1"), CellValue("abc"), false);
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.error().message, bad.message);
  EXPECT_TRUE(sheet.getCellValue(A("B1")).isEmpty());

  // With autoConvert on, a value that fits the column is still converted before it is written, so
  // the extra decimals are lost.
  ASSERT_TRUE(sheet.convertColumnToType(A("B2"), CellValue(3.14159), true).isOk());
  EXPECT_EQ(sheet.getCellValue(A("B2")).toDouble(), 3.14);  // converted: two decimal places
  ASSERT_TRUE(sheet.convertColumnToType(A("B3"), CellValue(4.0), false).isOk());
  EXPECT_EQ(sheet.getCellValue(A("B3")).toDouble(), 4.0);
  // A failed check with autoConvert writes the check's suggestion, else the converted value.
  ColumnTypeSpec whole(CellType::Number);
  whole.setNumberFormat(NumberFormat::integer()).setStrictMode(false);
  sheet.setColumnTypeSpec(2, whole);
  // In a whole-number column 2.6 is stored as 2, not 3: the fraction is cut off, not rounded.
  ASSERT_TRUE(sheet.convertColumnToType(A("C1"), CellValue(2.6), true).isOk());
  EXPECT_EQ(sheet.getCellValue(A("C1")), CellValue(2));
  // Text that cannot become a number is still written unchanged and the call succeeds, since this
  // column has strict mode off.
  ASSERT_TRUE(sheet.convertColumnToType(A("C2"), CellValue("abc"), true).isOk());
  EXPECT_EQ(sheet.getCellValue(A("C2")), CellValue("abc"));
  EXPECT_EQ(sheet.getFormattedValue(A("B3")),
            sheet.getColumnTypeSpec(1)->formatValue(CellValue(4.0)));

  std::vector<std::uint64_t> checked;
  sheet.setColumnTypeChangeCallback(
      [&](std::uint64_t column, const TypeCheckResult&) { checked.push_back(column); });
  // The callback fires on a mere check, even one that passes and writes nothing.
  sheet.validateCellValue(A("B9"), CellValue(1));
  EXPECT_EQ(checked, std::vector<std::uint64_t>{1});
}

TEST(SheetLayoutTest, FormatOptions) {
  Sheet sheet("S");
  EXPECT_EQ(sheet.getColumnFormat(3).precision, 2);
  sheet.setColumnFormatOption(3, "geoFormat", "dms");
  // Only the exact lower-case "true" switches the flag on; "TRUE" leaves it off, as the check
  // below shows.
  sheet.setColumnFormatOption(3, "thousandsSeparator", "TRUE");
  sheet.setColumnFormatOption(3, "precision", "4");
  sheet.setColumnFormatOption(3, "currencySymbol", "€");
  // A copy, so later option changes do not show in m; the checks further down ask the sheet again.
  Sheet::ColumnMetadata m = sheet.getColumnFormat(3);
  // This key goes into the free-form options map only. The field of the same name keeps its
  // default, so the two can differ.
  EXPECT_EQ(m.options.at("geoFormat"), "dms");
  EXPECT_EQ(m.geoFormat, "decimal-degrees");
  EXPECT_FALSE(m.thousandsSeparator);
  EXPECT_EQ(m.precision, 4);
  EXPECT_EQ(m.currencySymbol, "€");

  sheet.setColumnFormatOption(3, "thousandsSeparator", "true");
  EXPECT_TRUE(sheet.getColumnFormat(3).thousandsSeparator);
  // The number must be whole. The throw comes before anything is stored, so the precision stays 4.
  EXPECT_THROW_MSG(sheet.setColumnFormatOption(3, "precision", "4.5"),
                   "Unexpected '.' when converting from type string to type int");
  EXPECT_EQ(sheet.getColumnFormat(3).precision, 4);
}

TEST(SheetLayoutTest, EffectiveStyleTakesColoursFlagsAndTheFirstMatchingFormat) {
  Sheet sheet("S");
  Cell cell(CellValue(15));
  cell.style.horizontalAlign = Alignment::Right;
  cell.style.fontSize = 14.0f;
  cell.style.textColor = Color(10, 20, 30);
  cell.style.backgroundColor = Color(200, 200, 0);
  cell.style.italic = true;
  sheet.setCell(A("B2"), cell);

  CellStyle plain = sheet.getEffectiveCellStyle(A("B2"));
  // Alignment and font size set on the cell are not carried over and come back as the defaults,
  // Left and 11. Colours and the italic flag are.
  EXPECT_EQ(plain.horizontalAlign, Alignment::Left);
  EXPECT_EQ(plain.fontSize, 11.0f);
  EXPECT_EQ(plain.textColor, Color(10, 20, 30));
  EXPECT_EQ(plain.backgroundColor, Color(200, 200, 0));
  EXPECT_TRUE(plain.italic);

  SheetFormat high;
  high.condition.type = ConditionalCondition::Type::CellValue;
  high.condition.op = ConditionalCondition::Operator::GreaterThan;
  high.condition.values = {CellValue(10)};
  high.style.backgroundColor = Color(255, 0, 0);
  high.style.fontColor = Color(255, 255, 255);
  high.style.fontBold = true;
  high.range = R("A1:C9");
  SheetFormat disabled = high;
  disabled.enabled = false;
  disabled.style.backgroundColor = Color(0, 0, 255);
  SheetFormat second = high;
  second.style.backgroundColor = Color(0, 255, 0);
  // List order decides. The disabled entry is skipped although it stands first, high matches
  // because 15 > 10, and second, which would match as well, is not applied, so the background is
  // red and not green.
  sheet.getSheetFormats() = {disabled, high, second};

  CellStyle styled = sheet.getEffectiveCellStyle(A("B2"));
  EXPECT_EQ(styled.backgroundColor, Color(255, 0, 0));
  EXPECT_EQ(styled.textColor, Color(255, 255, 255));
  EXPECT_TRUE(styled.bold);
  // The format asks only for bold, so the cell's own italic survives beside it.
  EXPECT_TRUE(styled.italic);

  // Row number 1 is the row of B2. Conditional formats do not apply in the header row, so the
  // style falls back to the one seen before formats were added.
  sheet.setHeaderRow(true, 1);
  EXPECT_EQ(sheet.getEffectiveCellStyle(A("B2")), plain);
  EXPECT_EQ(sheet.getDefaultFontName(), "Arial");
}

TEST(SheetLayoutTest, FormatConditionsByOperator) {
  using Op = ConditionalCondition::Operator;
  struct Case {
    Op op;
    std::vector<CellValue> values;
    CellValue cell;
    bool applies;
  };
  // Between takes its end points in and needs two values, so a single one makes it fail. Contains
  // ignores case, also for Ä, while StartsWith does not. IsEmpty and IsNotEmpty do not use the
  // listed value but fail without one.
  const std::vector<Case> cases = {
      {Op::Equal, {CellValue("x")}, CellValue("x"), true},
      {Op::Equal, {CellValue(1)}, CellValue(1.0), false},  // all fields: precision differs
      {Op::NotEqual, {CellValue("x")}, CellValue("y"), true},
      {Op::GreaterThan, {CellValue(5)}, CellValue("9"), false},  // text is not a number
      {Op::LessThanOrEqual, {CellValue(5)}, CellValue(5), true},
      {Op::GreaterThanOrEqual, {CellValue(5)}, CellValue(4), false},
      {Op::LessThan, {CellValue(5)}, CellValue(4), true},
      {Op::Between, {CellValue(1), CellValue(3)}, CellValue(3), true},
      {Op::Between, {CellValue(1)}, CellValue(1), false},
      {Op::NotBetween, {CellValue(1), CellValue(3)}, CellValue(4), true},
      {Op::NotBetween, {CellValue(1), CellValue(3)}, CellValue(2), false},
      {Op::Contains, {CellValue("ÄB")}, CellValue("xäbx"), true},
      {Op::NotContains, {CellValue("q")}, CellValue("abc"), true},
      {Op::StartsWith, {CellValue("Ab")}, CellValue("abc"), false},
      {Op::StartsWith, {CellValue("ab")}, CellValue("abc"), true},
      {Op::EndsWith, {CellValue("bc")}, CellValue("abc"), true},
      {Op::IsEmpty, {CellValue("")}, CellValue(), true},
      {Op::IsNotEmpty, {CellValue("")}, CellValue(), false},
      {Op::IsEmpty, {}, CellValue(), false},  // a condition needs a value
  };
  for (const Case& c : cases) {
    Sheet sheet("S");
    sheet.setCellValue(A("A1"), c.cell);
    // The condition type is left at its default, and only the operator and values vary.
    SheetFormat format;
    format.condition.op = c.op;
    format.condition.values = c.values;
    format.style.backgroundColor = Color(1, 2, 3);
    format.range = R("A1");
    sheet.getSheetFormats().push_back(format);
    // The format's colour showing up as the background is the sign that the condition held.
    EXPECT_EQ(sheet.getEffectiveCellStyle(A("A1")).backgroundColor == Color(1, 2, 3), c.applies)
        << conditionOperatorToString(c.op) << " on " << c.cell.toString();
  }
}

}  // namespace sheet_layout_test
}  // namespace tablarium
