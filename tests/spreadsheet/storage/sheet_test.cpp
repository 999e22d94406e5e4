#include "spreadsheet/storage/sheet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "spreadsheet/storage/sheet_data_source_adapter.h"
#include "tests/support/recording_sheet_services.h"

namespace tablarium {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::CallLog;
using testing::recordingSheet;

// A clock whose monotonic time jumps by `step` on every reading.
class SteppingClock : public platform::Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
  platform::MonotonicTime monotonicNow() const override {
    return platform::MonotonicTime(step_ * ++calls_);
  }

 private:
  std::chrono::milliseconds step_;
  mutable long calls_ = 0;
};

platform::ManualClock frozenClock() {
  return platform::ManualClock(platform::WallTime(1'700'000'000s), platform::MonotonicTime(1000s));
}

TEST(SheetTest, FreshSheet) {
  Sheet sheet("Data");
  EXPECT_EQ(sheet.getName(), "Data");
  EXPECT_TRUE(sheet.getCellValue(at("C7")).isEmpty());
  EXPECT_EQ(sheet.getDataBounds(), CellRange::parse("A1:A1"));
  EXPECT_EQ(sheet.getUsedRange(), CellRange::parse("A1:A1"));
  EXPECT_EQ(sheet.getStoredCellCount(), 0u);
  EXPECT_GE(sheet.getId(), 1'000'000);
  EXPECT_LE(sheet.getId(), 9'999'998);
  EXPECT_TRUE(sheet.getAllCells().empty());
  EXPECT_EQ(&sheet.getDataSource(), &sheet.getCellStorage());
  EXPECT_TRUE(sheet.isValidAddress(CellAddress(2'000'000, 0)));
  EXPECT_FALSE(sheet.isColumnOrderModified());
}

TEST(SheetTest, ReadsAndWritesGoThroughTheColumnOrder) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue("left"));
  sheet.setCellValue(at("C1"), CellValue("right"));
  // Beyond the map: never translated.
  sheet.placeCellValue(CellAddress(0, 20'000), CellValue("far"));

  // Logical A shows physical B, B shows C, C shows A.
  sheet.setColumnOrder({1, 2, 0});
  EXPECT_TRUE(sheet.isColumnOrderModified());
  EXPECT_TRUE(sheet.getCellValue(at("A1")).isEmpty());
  EXPECT_EQ(sheet.getCellValue(at("B1")).asText(), "right");
  EXPECT_EQ(sheet.getCellValue(at("C1")).asText(), "left");
  EXPECT_EQ(sheet.getCell(at("C1")).getValue().asText(), "left");
  EXPECT_EQ(sheet.getCellValue(CellAddress(0, 20'000)).asText(), "far");

  // A write to logical A lands in physical B: the store's extent grows to column... still C.
  sheet.setCellValue(at("A2"), CellValue(5.0));
  EXPECT_EQ(sheet.getCellValue(at("A2")).asNumber(), 5.0);
  EXPECT_TRUE(sheet.hasValue(at("A2")));
  EXPECT_EQ(sheet.findNearestStoredAddress(at("B1"), 1), at("B2"));  // physical look-up

  // Back to the identity: the same cells show where they are stored.
  sheet.setColumnOrder({0, 1, 2});
  EXPECT_FALSE(sheet.isColumnOrderModified());
  EXPECT_EQ(sheet.getCellValue(at("B2")).asNumber(), 5.0);
  EXPECT_EQ(sheet.getCellValue(at("A1")).asText(), "left");
}

// Each cell comes back under the logical address that shows it, with its own content.
TEST(SheetTest, AllCellsUnderAChangedOrder) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue("a"));
  sheet.setCellValue(at("B1"), CellValue("b"));
  sheet.setCellValue(at("C2"), CellValue("c"));
  sheet.setCellFormula(at("C2"), "=1+1");
  CellStyle bold;
  bold.bold = true;
  sheet.setCellStyle(at("D1"), bold);  // style only: not a cell with content
  sheet.setColumnOrder({2, 0, 1});

  const auto cells = sheet.getAllCells();
  ASSERT_EQ(cells.size(), 3u);
  for (const auto& [address, cell] : cells) {
    const Cell shown = sheet.getCell(address);
    EXPECT_EQ(cell.data, shown.data) << address.toString();
    EXPECT_EQ(cell.style, shown.style) << address.toString();
  }
  EXPECT_EQ(cells.at(at("A2")).getFormula(), "=1+1");
  EXPECT_EQ(cells.at(at("B1")).getValue().asText(), "a");
  EXPECT_EQ(cells.at(at("C1")).getValue().asText(), "b");
}

TEST(SheetTest, WriteNotifiesStoreThenFormattingThenIndexOnlyWhenTheValueChanged) {
  platform::ManualClock clock = frozenClock();
  platform::ScopedClockOverride useClock(clock);
  CallLog log;
  auto sheet = recordingSheet(log);

  ASSERT_TRUE(sheet->setCellValue(at("B2"), CellValue(7.0)));
  // The first change of a column rebuilds its index at once (rows 1 and 2 of column B).
  EXPECT_EQ(log, (CallLog{"cf B2 (empty)->7 stored 7", "dirty 1", "build 1 n=2 hint=4"}));

  log.clear();
  ASSERT_TRUE(sheet->setCellValue(at("B2"), CellValue(7.0)));
  EXPECT_TRUE(log.empty());
  sheet->setCellValue(CellAddress(0, 0), CellValue());  // empty over empty
  EXPECT_TRUE(log.empty());

  // Within 500 ms of the last rebuild only the mark; after it, a rebuild again.
  sheet->setCellValue(at("B2"), CellValue(8.0));
  EXPECT_EQ(log, (CallLog{"cf B2 7->8 stored 8", "dirty 1"}));
  log.clear();
  clock.advance(600ms);
  sheet->setCellValue(at("B2"), CellValue(9.0));
  EXPECT_EQ(log, (CallLog{"cf B2 8->9 stored 9", "dirty 1", "build 1 n=2 hint=4"}));

  // The formatting hears the logical address, the index the physical column.
  log.clear();
  sheet->setColumnOrder({0, 5});
  sheet->setCellValue(at("B1"), CellValue("x"));
  EXPECT_EQ(log, (CallLog{"cf B1 (empty)->x stored x", "dirty 5", "build 5 n=2 hint=4"}));
}

// An imported number keeps the file's text beside its value; writing the number again (as an undo
// or a fill does, text included) is no change to tell anyone of.
TEST(SheetTest, RewritingAValueThatKeepsItsFileTextIsNoChange) {
  platform::ManualClock clock = frozenClock();
  platform::ScopedClockOverride useClock(clock);
  const auto withText = [](double x, const char* text) {
    CellValue v(x);
    v.setRawText(text);
    return v;
  };
  struct Case {
    const char* name;
    CellValue written;
    CallLog expected;
  };
  const std::vector<Case> cases = {
      {"same value, same text", withText(6.0, "6.00"), {}},
      {"same value, other text", withText(6.0, "6.0"), {}},
      {"same value, no text", CellValue(6.0), {}},
      {"other value", withText(7.0, "7.00"), {"cf A1 6->7 stored 7", "dirty 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    auto sheet = recordingSheet(log);
    sheet->setCellValue(at("A1"), withText(6.0, "6.00"));
    ASSERT_EQ(sheet->getCellSourceText(at("A1")), "6.00");
    clock.advance(10ms);  // inside the rebuild window: a change marks the column, no build
    log.clear();
    sheet->setCellValue(at("A1"), c.written);
    EXPECT_EQ(log, c.expected);
    log.clear();
    sheet->setCell(at("A1"), Cell(c.written));
    EXPECT_TRUE(log.empty());
  }
}

TEST(SheetTest, NotificationsOfTheOtherWrites) {
  platform::ManualClock clock = frozenClock();
  platform::ScopedClockOverride useClock(clock);
  CallLog log;
  auto sheet = recordingSheet(log);
  sheet->setCellValue(at("A1"), CellValue(1.0));

  // Auto-indexing off: setCellValue marks the index without counting a rebuild, setCell and
  // clearCell count one too.
  sheet->setAutoIndexing(false);
  log.clear();
  sheet->setCellValue(at("A1"), CellValue(2.0));
  EXPECT_EQ(log, (CallLog{"cf A1 1->2 stored 2", "dirty 0"}));
  log.clear();
  sheet->setCell(at("A1"), Cell(CellValue(3.0)));
  EXPECT_EQ(log, (CallLog{"cf A1 2->3 stored 3", "dirty 0"}));

  // clearCell tells the index even of an empty cell.
  log.clear();
  sheet->clearCell(at("A1"));
  EXPECT_EQ(log, (CallLog{"cf A1 3->(empty) stored (empty)", "dirty 0"}));
  log.clear();
  sheet->clearCell(at("A1"));
  EXPECT_EQ(log, (CallLog{"dirty 0"}));

  // clearRange: one range notification when a value was cleared, none over empty cells; the
  // columns that held cells are marked dirty, not rebuilt.
  log.clear();
  sheet->clearRange(CellRange::parse("A1:C3"));
  EXPECT_TRUE(log.empty());
  sheet->setCellValue(at("B2"), CellValue("v"));
  log.clear();
  sheet->clearRange(CellRange::parse("A1:C3"));
  EXPECT_EQ(log, (CallLog{"cf range A1:C3", "dirty 1"}));
  EXPECT_FALSE(sheet->hasValue(at("B2")));

  // putCell and removeCell: formatting only.
  log.clear();
  sheet->putCell(at("C3"), Cell(CellValue("p")));
  sheet->removeCell(at("C3"));
  EXPECT_EQ(log, (CallLog{"cf C3 (empty)->p stored p", "cf C3 p->(empty) stored (empty)"}));

  log.clear();
  sheet->clearAll();
  EXPECT_EQ(log, (CallLog{"clearAll"}));
}

TEST(SheetTest, FormulasAreEvaluatedOnEveryRead) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue(2.0));
  sheet.setCellValue(at("A2"), CellValue(3.0));
  sheet.setCellValue(at("A3"), CellValue("stored"));
  sheet.setCellFormula(at("A3"), "=A1*A2");
  EXPECT_EQ(sheet.getCellValue(at("A3")).asNumber(), 6.0);
  EXPECT_EQ(sheet.getCell(at("A3")).getValue().asText(), "stored");  // the stored value stays
  EXPECT_TRUE(sheet.hasCellFormula(at("A3")));
  EXPECT_EQ(sheet.getCellFormula(at("A3")), "=A1*A2");

  sheet.setCellValue(at("A1"), CellValue(10.0));
  EXPECT_EQ(sheet.getCellValue(at("A3")).asNumber(), 30.0);

  // A range reads the logical column, through the order.
  sheet.setCellValue(at("C1"), CellValue(100.0));
  sheet.setCellFormula(at("B1"), "=SUM(A1:A2)");
  EXPECT_EQ(sheet.getCellValue(at("B1")).asNumber(), 13.0);
  sheet.setColumnOrder({2, 1, 0});  // logical A shows physical C
  EXPECT_EQ(sheet.getCellValue(at("B1")).asNumber(), 100.0);
}

// The engine's own value writes keep a formula (the value beside it is its stored value); an
// entered value takes the formula's place and keeps the cell's style, also under a moved order.
TEST(SheetTest, AnEnteredValueReplacesTheFormula) {
  Sheet sheet("S");
  sheet.setColumnOrder({1, 0});
  sheet.setCellValue(at("A1"), CellValue(2.0));
  sheet.setCellFormula(at("B1"), "=A1*3");
  CellStyle bold;
  bold.bold = true;
  sheet.setCellStyle(at("B1"), bold);
  sheet.setCellValue(at("B1"), CellValue(7.0));
  EXPECT_EQ(sheet.getCellFormula(at("B1")), "=A1*3");
  EXPECT_EQ(sheet.getCellValue(at("B1")).asNumber(), 6.0);

  ASSERT_TRUE(sheet.enterCellValue(at("B1"), CellValue(7.0)).isOk());
  EXPECT_FALSE(sheet.hasCellFormula(at("B1")));
  EXPECT_EQ(sheet.getCellValue(at("B1")).asNumber(), 7.0);
  EXPECT_EQ(sheet.getCellStyle(at("B1")), bold);
  sheet.setCellFormula(at("B1"), "=A1*3");
  ASSERT_TRUE(sheet.enterCellValue(at("B1"), CellValue()).isOk());
  EXPECT_FALSE(sheet.hasCellFormula(at("B1")));
  EXPECT_TRUE(sheet.isCellEmpty(at("B1")));
}

// Rows stored beyond the sheet's limit still count in a range that reaches them.
TEST(SheetTest, RangeFormulaReachesRowsBeyondTheLimit) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue(1.0));
  sheet.placeCellValue(CellAddress(1'999'999, 0), CellValue(2.0));
  sheet.placeCellValue(CellAddress(2'000'000, 0), CellValue(4.0));  // outside the range
  sheet.setCellFormula(at("B1"), "=SUM(A1:A2000000)");
  EXPECT_EQ(sheet.getCellValue(at("B1")).asNumber(), 3.0);
}

TEST(SheetTest, FormulaFailuresReadAsErrorValues) {
  platform::ScopedLogCapture capture;
  Sheet sheet("S");
  sheet.setCellFormula(at("A1"), "=B1");
  sheet.setCellFormula(at("B1"), "=A1");
  const CellValue cycle = sheet.getCellValue(at("A1"));
  ASSERT_TRUE(cycle.isError());
  EXPECT_EQ(cycle.toString(), "#CYCLE!");
  EXPECT_TRUE(capture.lines().empty());

  // A failure in the formula's first token escapes the evaluator and is caught by the sheet.
  sheet.setCellFormula(at("C1"), "=#");
  capture.clear();
  EXPECT_EQ(sheet.getCellValue(at("C1")).toString(), "#VALUE!");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].rfind("[SHEET ERROR] Formula evaluation failed at [0,2]: ", 0), 0u)
      << capture.lines()[0];
}

TEST(SheetTest, SlowFormulaIsReported) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue(1.0));
  sheet.setCellFormula(at("A3"), "=A1+1");
  platform::ScopedLogCapture capture;
  const SteppingClock clock(150ms);
  platform::ScopedClockOverride useClock(clock);
  EXPECT_EQ(sheet.getCellValue(at("A3")).asNumber(), 2.0);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "[SHEET WARNING] Formula evaluation at [2,0] took 150 ms: =A1+1"});
  capture.clear();
  EXPECT_EQ(sheet.getCellValue(at("A1")).asNumber(),
            1.0);  // plain reads are not timed by this clock
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SheetTest, CellWritesKeepWhatTheyShould) {
  Sheet sheet("S");
  Cell cell(CellValue(4.0));
  cell.metadata.comment = "note";
  cell.style.italic = true;
  sheet.setCell(at("A1"), cell);
  EXPECT_TRUE(sheet.getCell(at("A1")).metadata.isDefault());
  EXPECT_TRUE(sheet.getCellStyle(at("A1")).italic);

  // The style changes alone; an empty cell keeps its style too.
  CellStyle bold;
  bold.bold = true;
  sheet.setCellStyle(at("A1"), bold);
  EXPECT_EQ(sheet.getCellValue(at("A1")).asNumber(), 4.0);
  EXPECT_EQ(sheet.getCellStyle(at("A1")), bold);
  sheet.setCellStyle(at("B5"), bold);
  EXPECT_EQ(sheet.getCellStyle(at("B5")), bold);
  EXPECT_TRUE(sheet.isCellEmpty(at("B5")));
  EXPECT_EQ(sheet.getCellStyle(at("Z9")), CellStyle{});

  // removeRangeCells keeps records without content.
  sheet.removeRangeCells(CellRange::parse("A1:B5"));
  EXPECT_TRUE(sheet.isCellEmpty(at("A1")));
  EXPECT_EQ(sheet.getCellStyle(at("B5")), bold);

  const SheetMemoryStats stats = sheet.getMemoryStats();
  EXPECT_EQ(stats.storedCells, 1u);
  EXPECT_EQ(stats.estimatedBytes, 32u);
}

// The whole sheet costs what it stores, not the 17 billion addresses it spans.
TEST(SheetTest, ClearingTheWholeSheetRange) {
  Sheet sheet("S");
  sheet.setCellValue(at("A1"), CellValue(1.0));
  sheet.setCellValue(CellAddress(3'000'000, 16'383), CellValue(2.0));
  ASSERT_TRUE(sheet.clearRange(CellRange(CellAddress(0, 0), CellAddress(kMaxIndex, 16'383))));
  EXPECT_EQ(sheet.getStoredCellCount(), 0u);
}

TEST(SheetTest, MacroLineNeedsManagerAndCallback) {
  Sheet sheet("Book");
  platform::ScopedLogCapture capture;
  sheet.runMacro();
  int context = 0;
  sheet.setCallback(SheetCallback{&context, nullptr});
  EXPECT_TRUE(sheet.hasCallback());
  sheet.runMacro();
  EXPECT_TRUE(capture.lines().empty());
  sheet.setMacroManager(reinterpret_cast<SheetMacroManager*>(&context));
  sheet.runMacro();
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Executing macro for sheet: Book"});
}

TEST(SheetTest, DataSourceForwardsToTheSheet) {
  Sheet sheet("S");
  ICellStorage& source = sheet.getDataSource();
  ASSERT_TRUE(source.setCellValue(at("B3"), CellValue("v")));
  EXPECT_EQ(sheet.getCellValue(at("B3")).asText(), "v");
  EXPECT_EQ(source.getStorageExtent(), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
  EXPECT_EQ(source.getAllCells().size(), 1u);
  EXPECT_EQ(source.getName(), "S");

  SheetDataSourceAdapter detached(nullptr);
  EXPECT_TRUE(detached.getAllCells().empty());
  EXPECT_THROW(detached.getCellValue(at("A1")), std::runtime_error);
}

TEST(SheetTest, ColumnDataForIndexStartsBelowTheHeader) {
  Sheet sheet("S");
  sheet.setCellValue(at("B1"), CellValue("head"));
  sheet.setCellValue(at("B3"), CellValue(3.0));
  sheet.setCellFormula(at("A4"), "=1");
  EXPECT_TRUE(sheet.getColumnDataForIndex(2).empty());
  EXPECT_EQ(sheet.getColumnDataForIndex(1).size(), 4u);
  sheet.setHeaderRow(true, 0);
  const auto values = sheet.getColumnDataForIndex(1);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(values[0].isEmpty());
  EXPECT_EQ(values[1].asNumber(), 3.0);
  EXPECT_TRUE(sheet.getColumnDataForIndex(0)[2].isEmpty());  // formulas are not evaluated here
}

}  // namespace
}  // namespace tablarium
