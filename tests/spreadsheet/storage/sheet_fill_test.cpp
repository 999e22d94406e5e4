/*
 * Checks what fillDown, fillRight and autoFill write into a sheet, and that the helper objects a
 * sheet hands out hold little or nothing of their own. Each test builds its own sheet, runs one or
 * more operations through getDataOps() or a helper, and reads the cells back. Cells are named by
 * logical address, while the index manager is told physical columns. One test swaps in recording
 * fakes and a fixed clock to check the order of notifications.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/recording_sheet_services.h"

namespace tablarium {
namespace {

using testing::at;
using testing::CallLog;

// Compares cells by their printed form, so a number 30 matches "30" and an empty cell reads as "".
std::vector<std::string> texts(const Sheet& sheet, const std::vector<const char*>& cells) {
  std::vector<std::string> out;
  for (const char* a1 : cells) {
    const CellValue v = sheet.getCellValue(at(a1));
    out.push_back(v.isEmpty() ? "" : v.toString());
  }
  return out;
}

TEST(SheetFillTest, FillDownSkipsTheHeaderAndClearsBelowAnEmptySource) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  sheet.setCellValue(at("A1"), CellValue("Name"));
  sheet.setCellValue(at("B1"), CellValue("Qty"));
  sheet.setCellValue(at("A3"), CellValue("old"));
  sheet.setCellValue(at("A4"), CellValue("old"));
  Cell source(CellValue(5.0));
  source.style.bold = true;
  // C2 holds nothing, so the 5 expected in the copies can only come from the source cell's stored
  // value, not from working out the formula.
  source.setFormula("=C2*2");
  sheet.setCell(at("B2"), source);

  // The range starts on the header, so row 2 becomes the source. A2 is empty, which is why "old"
  // in A3 and A4 must go; with row 1 as source they would read "Name".
  sheet.getDataOps().fillDown(CellRange::parse("A1:B4"));
  EXPECT_EQ(texts(sheet, {"A1", "B1", "A3", "A4"}),
            (std::vector<std::string>{"Name", "Qty", "", ""}));
  for (const char* a1 : {"B3", "B4"}) {
    const Cell copy = sheet.getCell(at(a1));
    EXPECT_EQ(copy.getFormula(), "=C2*2") << a1;  // references are not adjusted
    EXPECT_EQ(copy.getValue().asNumber(), 5.0) << a1;
    EXPECT_TRUE(copy.style.bold) << a1;
  }
  sheet.getDataOps().fillDown(CellRange::parse("A2:B2"));  // one row: nothing to do
  EXPECT_TRUE(sheet.hasValue(at("B2")));
}

TEST(SheetFillTest, FillRightCopiesTheFirstColumn) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue(2.0));
  sheet.setCellFormula(at("A1"), "=D1+1");
  // A2 is empty, so filling row 2 to the right has to clear this cell.
  sheet.setCellValue(at("C2"), CellValue("gone"));
  sheet.getDataOps().fillRight(CellRange::parse("A1:C2"));
  EXPECT_EQ(sheet.getCellFormula(at("B1")), "=D1+1");
  EXPECT_EQ(sheet.getCellFormula(at("C1")), "=D1+1");
  EXPECT_FALSE(sheet.hasValue(at("C2")));
}

// Fills name logical cells like every other write, and tell the formatting and the index.
TEST(SheetFillTest, FillsFollowTheColumnOrderAndNotify) {
  // The clock stands still because a column's index is rebuilt again once 500 ms have passed. A
  // slow run on real time could add a "build 3" entry to the log expected below.
  const platform::ManualClock clock(platform::WallTime(std::chrono::seconds(1'700'000'000)),
                                    platform::MonotonicTime(std::chrono::seconds(1)));
  platform::ScopedClockOverride useClock(clock);
  // Declared before the sheet, whose fakes keep a reference to it, so that it outlives them.
  CallLog log;
  auto sheet = testing::recordingSheet(log);
  sheet->setColumnOrder({3, 0});  // logical A shows physical D
  sheet->setCellValue(at("A1"), CellValue("x"));
  log.clear();
  sheet->getDataOps().fillDown(CellRange::parse("A1:A2"));
  EXPECT_EQ(sheet->getCellValue(at("A2")).asText(), "x");
  // One write seen from both sides: the formatting gets logical A2 and finds the new value already
  // stored, then the index gets physical column 3.
  EXPECT_EQ(log, (CallLog{"cf A2 (empty)->x stored x", "dirty 3"}));
  EXPECT_EQ(sheet->getAllCells().count(at("A2")), 1u);
}

TEST(SheetFillTest, AutoFillDown) {
  struct Case {
    std::vector<CellValue> column;
    int mode;
    std::vector<std::string> expected;
  };
  const CellValue a("a"), b("b"), one(1.0), three(3.0), four(4.0);
  // With three numbers the step is that of the first two, added to the last: 3 - 1 = 2, so 4 is
  // followed by 6, 8, 10.
  const std::vector<Case> cases = {
      {{one, three}, DataOpsStub::Series, {"5", "7", "9"}},
      {{one, three, four}, DataOpsStub::Series, {"6", "8", "10"}},
      {{four}, DataOpsStub::Series, {"5", "6", "7"}},  // one number: step 1
      {{a, b}, DataOpsStub::RepeatPattern, {"a", "b", "a"}},
      {{a, b}, DataOpsStub::Series, {"b", "b", "b"}},  // text: the last value again
      {{one, three}, 2, {"3", "3", "3"}},
      {{CellValue(), CellValue()}, DataOpsStub::Series, {"", "", ""}},
  };
  for (const Case& c : cases) {
    Sheet sheet("S");
    for (std::size_t i = 0; i < c.column.size(); ++i)
      sheet.setCellValue(CellAddress(i, 0), c.column[i]);
    // Zero-based row of the last source value: two values give 1, so the fill lands in rows 2 to
    // 4.
    const auto last = static_cast<std::int32_t>(c.column.size()) - 1;
    sheet.getDataOps().autoFill(CellRange(CellAddress(0, 0), CellAddress(last, 0)),
                                DataOpsStub::Down, 3, c.mode);
    std::vector<std::string> got;
    for (std::int32_t r = last + 1; r <= last + 3; ++r) {
      const CellValue v = sheet.getCellValue(CellAddress(r, 0));
      got.push_back(v.isEmpty() ? "" : v.toString());
    }
    EXPECT_EQ(got, c.expected) << "mode " << c.mode << ", " << c.column.size() << " values";
  }
}

TEST(SheetFillTest, AutoFillOtherDirections) {
  Sheet sheet("S");
  sheet.setCellValue(at("B2"), CellValue(10.0));
  sheet.setCellValue(at("C2"), CellValue(20.0));
  sheet.getDataOps().autoFill(CellRange::parse("B2:C2"), DataOpsStub::Right, 2,
                              DataOpsStub::Series);
  EXPECT_EQ(texts(sheet, {"D2", "E2"}), (std::vector<std::string>{"30", "40"}));
  // The series continues from C2 even when going left: 20 + 10 = 30, not 10 - 10 = 0.
  sheet.getDataOps().autoFill(CellRange::parse("B2:C2"), DataOpsStub::Left, 1, DataOpsStub::Series);
  EXPECT_EQ(texts(sheet, {"A2"}),
            (std::vector<std::string>{"30"}));  // the step is added on this side too

  // Up from row 1 by 3: row 0 is written, then the negative row fails.
  sheet.setCellValue(at("F2"), CellValue("v"));
  try {
    sheet.getDataOps().autoFill(CellRange::parse("F2:F2"), DataOpsStub::Up, 3, 0);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Row index cannot be negative after subtraction");
  }
  // The row written before the error stays; the fill is not rolled back.
  EXPECT_EQ(sheet.getCellValue(at("F1")).asText(), "v");

  const std::uint64_t before = sheet.getStoredCellCount();
  sheet.getDataOps().autoFill(CellRange::parse("F2:F2"), 4, 3, 0);
  EXPECT_EQ(sheet.getStoredCellCount(), before);
}

TEST(SheetFillTest, AutoFillDownPassesOverTheHeaderRow) {
  Sheet sheet("S");
  // Counted from 0, so this is A4, the first target. The series 3, 4, 5 loses its 3 there, and A5
  // and A6 get 4 and 5.
  sheet.setHeaderRow(true, 3);
  sheet.setCellValue(at("A2"), CellValue(1.0));
  sheet.setCellValue(at("A3"), CellValue(2.0));
  sheet.getDataOps().autoFill(CellRange::parse("A2:A3"), DataOpsStub::Down, 3, DataOpsStub::Series);
  // Row 3 is the header: it uses up one value and is not written.
  EXPECT_EQ(texts(sheet, {"A4", "A5", "A6"}), (std::vector<std::string>{"", "4", "5"}));
}

TEST(SheetFillTest, HelperObjectsAreNewOnEveryCall) {
  Sheet sheet("S");
  RangesStub ranges = sheet.getRanges();
  ranges.define("totals", CellRange::parse("B2:C9"));
  ranges.define("one", CellRange::parse("D4:D4"));
  EXPECT_EQ(ranges.names(),
            (std::map<std::string, std::string>{{"one", "D4"}, {"totals", "B2:C9"}}));
  // The definitions live in the `ranges` object alone. A new one does not know "totals" and
  // answers A1:A1 for it.
  EXPECT_EQ(sheet.getRanges().get("totals"), CellRange::parse("A1:A1"));

  SelectionStub selection = sheet.getSelection();
  selection.setActiveCell(at("C5"));
  // Even the object that was just set still answers A1.
  EXPECT_EQ(selection.getActiveCell(), at("A1"));
  EXPECT_EQ(
      sheet.getNamedRanges().forEach([](const std::string&, const NamedRangeStub&) { return 1; }),
      0);
  // NaN is unequal even to itself, so an equality check could not be used here.
  EXPECT_TRUE(std::isnan(sheet.getDataOperations().getStatistics().mean));
  EXPECT_EQ(sheet.getConditionalFormattingWrapper().getCellFormat(at("A1")), ConditionalStyle{});
}

TEST(SheetFillTest, StructureObjectKeepsNoVisibilityAndForwardsColumnTypes) {
  Sheet sheet("S");
  sheet.setCellValue(at("B1"), CellValue(1.0));
  sheet.setCellValue(at("B2"), CellValue(2.0));
  SheetStructureStub structure = sheet.getStructure();
  EXPECT_EQ(structure.getColumnType(1), CellType::Number);  // inferred by the sheet

  // Hiding is dropped at once: a new structure object and this same one both still report visible.
  structure.setRowVisibility(1, VisibilityInfo::hidden("manual"));
  structure.setColumnVisibility(1, VisibilityInfo::hidden("manual"));
  structure.setMetric(3.5);
  EXPECT_EQ(sheet.getStructure().getRowVisibility(1), VisibilityInfo::visible());
  EXPECT_EQ(structure.getColumnVisibility(1), VisibilityInfo::visible());

  // Unlike visibility, the type reaches the sheet, and it overrides the Number inferred from the
  // cells of column B.
  structure.setColumnType(1, CellType::Text);
  EXPECT_EQ(sheet.getColumnType(1), CellType::Text);
  EXPECT_EQ(sheet.getStructure().getColumnType(1), CellType::Text);

  // Without a sheet there is nowhere to store a type: the Boolean is dropped, and Text is the
  // fixed answer.
  SheetStructureStub detached(nullptr);
  detached.setColumnType(1, CellType::Boolean);
  EXPECT_EQ(detached.getColumnType(1), CellType::Text);
  EXPECT_EQ(sheet.getColumnType(1), CellType::Text);
}

}  // namespace
}  // namespace tablarium
