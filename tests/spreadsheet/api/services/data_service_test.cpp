// The data service: writes as history commands, reads from the sheet or through the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/services/performance/trace_switch.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"
#include "tests/support/cell_map_sheet.h"

namespace tablarium {
namespace {

using testing::A;
using testing::R;
using testing::sheetState;

// Runs DataService over a real Sheet and HistoryService, and checks each outcome in the sheet's
// contents, the history's step count or the error text. Most writes go through the service into
// the history as commands, and undo or redo then changes the sheet. Reads come from the sheet
// until a CacheEngine is set, and through that cache afterwards. The service answers only once it
// is initialised and has a sheet, which SetUp arranges. The last test puts a storage on a manual
// clock behind the cache, so the timing lines depend on exact milliseconds.
class DataServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    service.setSheet(&sheet);
  }
  // Reads the sheet itself, past the service and its cache, so it shows what was really stored.
  std::string text(const char* address) { return sheet.getCellValue(A(address)).toString(); }

  Sheet sheet{"S"};
  HistoryService history;
  // Built from the history above it, so the history must stay declared first: members are
  // constructed in this order and destroyed in reverse.
  DataService service{history};
};

TEST_F(DataServiceTest, EveryOperationFailsUntilInitialisedWithASheet) {
  // Each entry reduces one operation to whether it succeeded, so a single loop can run the whole
  // list against every unready service.
  const std::function<bool(DataService&)> operations[] = {
      [](DataService& s) { return s.setCellValue(A("A1"), CellValue("x")).isOk(); },
      [](DataService& s) { return s.setCellFormulaDirect(A("A1"), "=1").isOk(); },
      [](DataService& s) { return s.getCellValue(A("A1")).isOk(); },
      [](DataService& s) { return s.setRangeValue(R("A1:B2"), CellValue("x")).isOk(); },
      [](DataService& s) { return s.setRangeValues(R("A1:B2"), {CellValue("x")}).isOk(); },
      [](DataService& s) { return s.getRangeValues(R("A1:B2")).isOk(); },
      [](DataService& s) { return s.clearCell(A("A1")).isOk(); },
      [](DataService& s) { return s.clearRange(R("A1:B2")).isOk(); },
      [](DataService& s) { return s.setCellFormula(A("A1"), "1").isOk(); },
      [](DataService& s) { return s.getCellFormula(A("A1")).isOk(); },
  };
  // Three ways to be unready: a sheet without initialise, initialise without a sheet, and a
  // service that was ready until dispose.
  DataService fresh(history);
  fresh.setSheet(&sheet);  // a sheet but not initialised
  DataService noSheet(history);
  noSheet.initialize();
  service.dispose();
  for (DataService* s : {&fresh, &noSheet, &service}) {
    for (const auto& operation : operations) EXPECT_FALSE(operation(*s));
  }
  EXPECT_EQ(service.getCellValue(A("A1")).error().message,
            "DataService not ready: no active sheet");
  // An empty sheet dumps as an empty string, so this shows that none of the refused writes reached
  // it.
  EXPECT_EQ(sheetState(sheet), "");
  EXPECT_EQ(history.getHistorySize(), 0u);
}

TEST_F(DataServiceTest, WritesAreUndoableStepsAndFormulasGetTheirSign) {
  ASSERT_TRUE(service.setCellValue(A("A1"), CellValue(std::int64_t{4})).isOk());
  ASSERT_TRUE(service.setRangeValue(R("B1:B2"), CellValue("r")).isOk());
  const struct {
    const char* given;
    const char* stored;
  } formulas[] = {{"SUM(A1:A3)", "=SUM(A1:A3)"}, {"=A1", "=A1"}, {"", ""}};
  // The sign is added only where it is missing, and an empty formula stays empty instead of
  // becoming a lone "=".
  for (const auto& f : formulas) {
    ASSERT_TRUE(service.setCellFormula(A("C1"), f.given).isOk());
    EXPECT_EQ(service.getCellFormula(A("C1")).value(), f.stored) << f.given;
  }
  // One step for A1, one for the whole range B1:B2 and three for the formulas, the empty one
  // included.
  EXPECT_EQ(history.getHistorySize(), 5u);
  ASSERT_TRUE(service.clearCell(A("A1")).isOk());
  EXPECT_EQ(text("A1"), "");
  // Clearing a single cell is recorded as a value set, so it carries that description and not a
  // clear's.
  EXPECT_EQ(history.getUndoDescription(), "Set value at A1");
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(text("A1"), "4");

  // setCellFormulaDirect writes at once, outside the history.
  ASSERT_TRUE(service.setCellFormulaDirect(A("D1"), "=A1*2").isOk());
  // The undo above put 4 back in A1, so the formula gives 4 * 2 = 8 as soon as it is written.
  EXPECT_EQ(text("D1"), "8");
  // Five steps plus the clear make six: the undone clear still counts, and the direct formula adds
  // none.
  EXPECT_EQ(history.getHistorySize(), 6u);

  // A refused write carries the history's whole error text.
  HistoryService closed;
  // This service is ready itself, so the refusal can only come from the history, which was not
  // initialised.
  DataService refusing(closed);
  refusing.initialize();
  refusing.setSheet(&sheet);
  EXPECT_EQ(refusing.setCellValue(A("E1"), CellValue("x")).error().message,
            "[InvalidOperation] HistoryService not initialized");
  // The range write wraps the failure of its first cell, E1, which already carries a code prefix;
  // that is why the prefix appears twice below.
  const Result<void> failedCell = refusing.setRangeValues(R("E1:E2"), {CellValue("x")});
  EXPECT_EQ(failedCell.error().message,
            "Failed to set cell at E1: [InvalidOperation] [InvalidOperation] HistoryService not "
            "initialized");

  // Success here means only that the command was accepted. E1 stays empty until endBatch runs what
  // was queued.
  history.beginBatch();  // inside a batch the command only waits
  EXPECT_TRUE(service.setCellValue(A("E1"), CellValue("later")).isOk());
  EXPECT_EQ(text("E1"), "");
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_EQ(text("E1"), "later");
}

TEST_F(DataServiceTest, SetRangeValuesWritesRowMajorOneStepPerCell) {
  ASSERT_TRUE(
      service.setRangeValues(R("A1:B2"), {CellValue("1"), CellValue("2"), CellValue("3")}).isOk());
  // Three values for four cells fill A1, B1 and A2; B2 gets no value and stays unstored.
  EXPECT_EQ(sheetState(sheet), "A1=Text:1\nB1=Text:2\nA2=Text:3\n");
  EXPECT_EQ(history.getHistorySize(), 3u);
  std::vector<CellValue> five;
  // The texts "10" to "14", one more than the range has cells: B2 takes the fourth, "13", and "14"
  // is dropped.
  for (int i = 0; i < 5; ++i) five.emplace_back(std::to_string(10 + i));
  ASSERT_TRUE(service.setRangeValues(R("A1:B2"), five).isOk());
  EXPECT_EQ(text("B2"), "13");
  // Three steps from the first call and four from the second, since the surplus value makes no
  // step.
  EXPECT_EQ(history.getHistorySize(), 7u);
}

TEST_F(DataServiceTest, ClearRangeIsOneStepAndUndoRestoresEveryStoredCell) {
  testing::fillMixedSheet(sheet);
  sheet.setCellValue(A("A2"), CellValue("x"));
  const std::string before = sheetState(sheet);
  ASSERT_TRUE(service.clearRange(R("A1:B2")).isOk());
  // The setup wrote straight to the sheet, so the clear is the only step, however many cells it
  // emptied.
  EXPECT_EQ(history.getHistorySize(), 1u);
  EXPECT_EQ(history.getUndoDescription(), "Clear range A1:B2");
  for (const char* a : {"A1", "B1", "A2", "B2"}) EXPECT_EQ(text(a), "") << a;
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(text("A2"), "");
  ASSERT_TRUE(service.clearRange(R("B3")).isOk());
  EXPECT_EQ(history.getUndoDescription(), "Clear range B3");
}

TEST_F(DataServiceTest, ClearingTwentyMillionAddressesCostsWhatTheyStore) {
  // Columns A to T are 20, times 1,000,000 rows, but only these four addresses hold anything. Two
  // of them are the range's opposite corners.
  const char* stored[] = {"A1", "T1000000", "J500000", "B7"};
  for (const char* a : stored) sheet.setCellValue(A(a), CellValue(std::string("v") + a));
  // U is the first column past T, so this cell must survive the clear.
  sheet.setCellValue(A("U1"), CellValue("outside"));
  const std::string before = sheetState(sheet);

  ASSERT_TRUE(service.clearRange(R("A1:T1000000")).isOk());
  EXPECT_EQ(history.getUndoDescription(), "Clear range A1:T1000000");
  EXPECT_EQ(sheetState(sheet), "U1=Text:outside\n");
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
}

TEST_F(DataServiceTest, RangeReadsAreRowMajorFromTheSheetOrThroughTheCache) {
  sheet.setCellValue(A("A1"), CellValue("a1"));
  sheet.setCellValue(A("B2"), CellValue("b2"));
  sheet.setCellValue(A("A3"), CellValue("a3"));
  // Row by row: A1, B1, A2, B2, A3, B3. Blank cells keep their place as empty values, so an index
  // still maps to an address.
  const std::vector<std::string> expected = {"a1", "", "", "b2", "a3", ""};
  auto check = [&](const char* label) {
    const auto values = service.getRangeValues(R("A1:B3"));
    ASSERT_TRUE(values.isOk());
    // A wrong size leaves the lambda here, before the loop could index past the values returned.
    ASSERT_EQ(values.value().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(values.value()[i].toString(), expected[i]) << label << " " << i;
  };
  check("sheet");
  CacheEngine cache(sheet, 100);
  service.setCacheEngine(&cache);
  check("cache, cold");
  check("cache, warm");

  // Reads now come from the cache, which holds the range's cells and still shows a write at
  // once: it checks its copies against the sheet's changes.
  EXPECT_EQ(cache.getStatistics().valueEntries, 6u);
  // Written to the sheet directly, so the service is not told and the cache has to notice the
  // change by itself.
  sheet.setCellValue(A("B2"), CellValue("changed"));
  EXPECT_EQ(service.getCellValue(A("B2")).value().toString(), "changed");
  EXPECT_EQ(service.getRangeValues(R("B2")).value()[0].toString(), "changed");
}

// A storage view whose every read takes the given time on a manual clock.
class SlowStorage : public testing::CellMapSheet<ICellStorage> {
 public:
  // Keeps a reference to the clock, which must outlive the storage.
  SlowStorage(platform::ManualClock& clock, std::chrono::milliseconds perRead)
      : CellMapSheet("Slow"), clock_(clock), perRead_(perRead) {}
  std::unordered_map<CellAddress, Cell> getAllCells() const override { return {}; }
  // Goes through getCell, so this way of reading costs the same time.
  Cell getCellAt(const CellAddress& a) const override { return getCell(a); }
  void putCell(const CellAddress&, const Cell&) override {}
  std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const override { return {0, 0}; }
  Cell getCell(const CellAddress& a) const override {
    clock_.advance(perRead_);
    return CellMapSheet::getCell(a);
  }

 private:
  platform::ManualClock& clock_;
  std::chrono::milliseconds perRead_;
};

TEST_F(DataServiceTest, TimingLinesFromAHundredAndOneMillisecondsWithTracesOn) {
  // Time moves only when a storage read advances this clock, so the measured durations are exact.
  platform::ManualClock clock(platform::WallTime{}, platform::MonotonicTime{});
  platform::ScopedClockOverride useClock(clock);
  platform::ScopedLogCapture capture(true);
  setViewportTraceEnabled(true);
  const struct {
    int ms;
    std::size_t perfLines;
  } cases[] = {{100, 0}, {101, 2}};
  // The limit is strict: 100 ms logs nothing, while 101 ms logs a line for the read and one for
  // the total.
  for (const auto& c : cases) {
    SlowStorage slow(clock, std::chrono::milliseconds(c.ms));
    // A new cache for each pass makes the read a miss that reaches the slow storage. It lives only
    // for the pass, so the service must get the next one before it reads again.
    CacheEngine cache(slow, 10);
    service.setCacheEngine(&cache);
    capture.clear();
    ASSERT_TRUE(service.getRangeValues(R("A1")).isOk());
    std::vector<std::string> perf;
    for (const std::string& line : capture.lines()) {
      if (line.rfind("[PERF] ", 0) == 0) perf.push_back(line);
    }
    ASSERT_EQ(perf.size(), c.perfLines) << c.ms;
    if (c.perfLines != 0) {
      // A single storage read advances the clock once: 101 ms over 1 cell is 101.00 ms per cell. A
      // second read would show as 202 ms.
      EXPECT_EQ(perf[0], "[PERF] getRangeValues: 1 cells in 101 ms (101.00 ms/cell)");
      EXPECT_EQ(perf[1], "[PERF] getRangeValues TOTAL: 1 cells in 101 ms");
    }
  }
  setViewportTraceEnabled(false);
  // Far over the limit at 500 ms a read, so only the switch turned off above can keep the log
  // empty.
  SlowStorage slow(clock, std::chrono::milliseconds(500));
  CacheEngine cache(slow, 10);
  service.setCacheEngine(&cache);
  capture.clear();
  ASSERT_TRUE(service.getRangeValues(R("A1:B2")).isOk());
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace tablarium
