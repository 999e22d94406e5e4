// The bounded history, batches and the history service, on a real sheet.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace {

using testing::A;
using testing::sheetState;

// Only builds the command; the sheet changes when a history or batch runs it.
std::unique_ptr<ICommand> setValue(Sheet& sheet, const char* cell, const char* text) {
  return std::make_unique<SetValueCommand>(sheet, A(cell), CellValue(text));
}

// An empty cell reads as "", so tests that must tell an empty cell from an empty text ask hasValue
// or the stored cell count instead.
std::string shown(const Sheet& sheet, const char* cell) {
  return sheet.getCellValue(A(cell)).toString();
}

// A command that throws when run, as a sheet does when an insertion would pass the last row.
class ThrowingCommand : public BaseCommand {
 public:
  // Fails by exception rather than by returning false, and never reaches markExecuted, so it does
  // not count as run.
  bool execute() override { throw std::runtime_error("Row index cannot be negative"); }
  bool undo() override { return true; }
  std::string getDescription() const override { return "throws"; }
};

// The sheet is declared before the history and so destroyed after it, because the commands held by
// the history refer to the sheet.
class HistoryServiceTest : public ::testing::Test {
 protected:
  // Without this call the service refuses to execute or undo, as the idle service below shows.
  void SetUp() override { history.initialize(); }
  Sheet sheet{"S"};
  HistoryService history;
};

TEST_F(HistoryServiceTest, KeepsTheNewestHundredCommands) {
  // Writes A1 to A101, one command more than the history holds.
  for (int i = 0; i < 101; ++i) {
    ASSERT_TRUE(history
                    .execute(std::make_unique<SetValueCommand>(sheet, CellAddress(i, 0),
                                                               CellValue(std::int64_t{i})))
                    .isOk());
  }
  EXPECT_EQ(history.getHistorySize(), 100u);
  EXPECT_EQ(history.history().getPosition(), 100u);
  // The loop stops at the first refusal, so the counter gives the exact number of steps that could
  // be undone.
  int undone = 0;
  while (history.undo().isOk()) ++undone;
  EXPECT_EQ(undone, 100);
  // The oldest command fell out, so its cell keeps its value.
  EXPECT_EQ(shown(sheet, "A1"), "0");
  // A2 belongs to the oldest command still kept, so it is the last one undone.
  EXPECT_FALSE(sheet.hasValue(A("A2")));
  EXPECT_EQ(history.undo().error().message, "Nothing to undo");
}

TEST_F(HistoryServiceTest, UndoRedoAndANewCommandDropsTheRedoTail) {
  ASSERT_TRUE(history.execute(setValue(sheet, "A1", "one")).isOk());
  ASSERT_TRUE(history.execute(setValue(sheet, "A1", "two")).isOk());
  EXPECT_EQ(history.getUndoDescription(), "Set value at A1");
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(shown(sheet, "A1"), "one");
  EXPECT_TRUE(history.canRedo());
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(shown(sheet, "A1"), "two");
  ASSERT_TRUE(history.undo().isOk());
  // "two" is undone but still waiting for redo at this point. Running a new command discards it,
  // which leaves "one" and "other" as the 2 entries checked below.
  ASSERT_TRUE(history.execute(setValue(sheet, "B1", "other")).isOk());
  EXPECT_FALSE(history.canRedo());
  EXPECT_EQ(history.redo().error().message, "Nothing to redo");
  EXPECT_EQ(history.getHistorySize(), 2u);
}

TEST_F(HistoryServiceTest, RefusalsAndTheirTexts) {
  // A move past the column limit fails and is not recorded.
  const Result<void> failed =
      history.execute(std::make_unique<MoveColumnCommand>(sheet, 0, Sheet::kMaxColumns));
  // Column indexes start at 0, so kMaxColumns is one past the last column. XFE is index 24*676 +
  // 6*26 + 5 - 1 = 16384.
  EXPECT_EQ(failed.error().message, "Failed to execute command: Move column A to XFE");
  EXPECT_EQ(failed.error().code, ErrorCode::InvalidOperation);
  // The exception does not escape execute; its text comes back in the error after a fixed prefix.
  EXPECT_EQ(history.execute(std::make_unique<ThrowingCommand>()).error().message,
            "Exception during command execution: Row index cannot be negative");
  EXPECT_EQ(history.getHistorySize(), 0u);
  EXPECT_EQ(history.endBatch().error().message, "No active batch to end");

  // Never initialized: the command is refused before it runs, which is why A1 is still empty at
  // the end.
  HistoryService idle;
  EXPECT_EQ(idle.execute(setValue(sheet, "A1", "x")).error().message,
            "HistoryService not initialized");
  EXPECT_EQ(idle.undo().error().message, "HistoryService not initialized");
  EXPECT_FALSE(idle.canUndo());
  EXPECT_FALSE(sheet.hasValue(A("A1")));
}

TEST_F(HistoryServiceTest, NestedBatchRunsOnceAtTheOutermostEnd) {
  history.beginBatch("paste");
  history.beginBatch("inner");
  for (const char* cell : {"A1", "A2", "A3"}) {
    // Success here means only that the command was queued, not that it ran.
    ASSERT_TRUE(history.execute(setValue(sheet, cell, cell)).isOk());
  }
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_EQ(history.getBatchDepth(), 1);
  EXPECT_FALSE(sheet.hasValue(A("A1")));  // nothing runs before the outermost end
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_FALSE(history.isInBatch());
  EXPECT_EQ(shown(sheet, "A3"), "A3");
  EXPECT_EQ(history.getHistorySize(), 1u);
  // The outermost name labels the step; "inner" is dropped.
  EXPECT_EQ(history.getUndoDescription(), "paste");
  ASSERT_TRUE(history.undo().isOk());
  // Counts stored cells, so an undo that left blank cells behind would fail here.
  EXPECT_EQ(sheet.getStoredCellCount(), 0u);
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(shown(sheet, "A2"), "A2");
}

TEST_F(HistoryServiceTest, EmptyBatchIsNotRecorded) {
  history.beginBatch("nothing");
  // Ending an empty batch succeeds but adds no step, as undoing it would visibly do nothing.
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_EQ(history.getHistorySize(), 0u);
}

// Members capture when they run: the second write of a cell keeps the first one's value, so
// undoing the batch brings back what was there before the batch.
TEST_F(HistoryServiceTest, BatchMembersCaptureWhenTheyRun) {
  testing::putImportedNumber(sheet, A("A1"), 6.0, "6.00");
  const std::string before = sheetState(sheet);
  history.beginBatch();
  history.execute(setValue(sheet, "A1", "first"));
  history.execute(setValue(sheet, "A1", "second"));
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_EQ(shown(sheet, "A1"), "second");
  // Members are undone last to first: the second write puts back "first", then the first puts back
  // 6. In the opposite order the cell would end up holding "first".
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
}

TEST_F(HistoryServiceTest, BatchWithInsertedRowsIsUndoneInOneStep) {
  sheet.setCellValue(A("A1"), CellValue("top"));
  sheet.setCellValue(A("A2"), CellValue("below"));
  const std::string before = sheetState(sheet);
  history.beginBatch("insert and fill");
  // Two rows go in at index 1, so "below" moves from A2 to A4 and the next two writes fill the new
  // A2 and A3. Undo must take back those writes before it removes the rows, or it would touch the
  // wrong cells.
  history.execute(std::make_unique<InsertRowsCommand>(sheet, 1, 2));
  history.execute(setValue(sheet, "A2", "new 1"));
  history.execute(setValue(sheet, "A3", "new 2"));
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_EQ(shown(sheet, "A4"), "below");
  const std::string after = sheetState(sheet);
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(sheetState(sheet), after);
}

TEST_F(HistoryServiceTest, FailingMemberLeavesTheSheetAsBeforeTheBatch) {
  sheet.setCellValue(A("A1"), CellValue("kept"));
  sheet.setRowHeight(0, 30.0f);
  const std::string before = sheetState(sheet);
  // The first pass fails by a member returning false, the second by one throwing. Both must roll
  // back fully, and the second pass starts from the state the first one left.
  for (int failure = 0; failure < 2; ++failure) {
    history.beginBatch();
    history.execute(setValue(sheet, "A1", "changed"));
    // Pushes the row of height 30 down, so the height set next lands on the new row 0. The
    // rollback has to restore that height before it removes the row.
    history.execute(std::make_unique<InsertRowsCommand>(sheet, 0, 1));
    history.execute(std::make_unique<SetRowHeightCommand>(sheet, 0, 50.0f));
    if (failure == 0) {
      history.execute(std::make_unique<MoveColumnCommand>(sheet, 0, Sheet::kMaxColumns));
    } else {
      history.execute(std::make_unique<ThrowingCommand>());
    }
    // Queued after the failing member, so it must not run.
    history.execute(setValue(sheet, "B1", "never"));
    const Result<void> ended = history.endBatch();
    EXPECT_EQ(ended.error().message, "Failed to add batch to history");
    EXPECT_EQ(sheetState(sheet), before) << failure;
    EXPECT_EQ(history.getHistorySize(), 0u);
  }
}

// The sheet keeps the reorders a kept step may take back, and none once no step can.
TEST(CommandHistory, TheSheetKeepsOnlyTheReordersItsStepsMayTakeBack) {
  Sheet sheet{"S"};
  // Holds two steps at most, so the third command below pushes out the first.
  CommandHistory history(2);
  ASSERT_TRUE(sheet.swapRows(0, 1));
  EXPECT_EQ(sheet.keptReorderCount(), 0u);  // no step to take it back
  ASSERT_TRUE(history.execute(setValue(sheet, "A1", "x")));
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(sheet.moveRow(0, 3));
  ASSERT_TRUE(history.execute(setValue(sheet, "A2", "y")));
  ASSERT_TRUE(sheet.swapColumns(0, 1));
  // The five moves made after the first step plus the column swap made after the second.
  EXPECT_EQ(sheet.keptReorderCount(), 6u);
  // The oldest step goes past the maximum, and with it the reorders only it could take back.
  ASSERT_TRUE(history.execute(setValue(sheet, "A3", "z")));
  // Only the column swap is left: the step still kept from before it may have to take it back,
  // while the five row moves served the dropped step alone.
  EXPECT_EQ(sheet.keptReorderCount(), 1u);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(shown(sheet, "A3"), "");
  history.clear();
  EXPECT_EQ(sheet.keptReorderCount(), 0u);
  ASSERT_TRUE(sheet.swapRows(0, 1));
  EXPECT_EQ(sheet.keptReorderCount(), 0u);
  // Counts every reorder made, kept or not: 1 + 5 + 1 + 1.
  EXPECT_EQ(sheet.reorderCount(), 8u);
}

// An undo across many row swaps tells the listeners of the rows moving once, not per swap.
TEST(CommandHistory, AnUndoAcrossRowReordersReportsThemOnce) {
  Sheet sheet{"S"};
  CommandHistory history(10);
  ASSERT_TRUE(history.execute(setValue(sheet, "A1", "x")));
  // Swaps the first row with the second, third and fourth in turn. The "x" travels with its row
  // and returns to A1 every fourth swap, so after 50 swaps it sits in A2, not where it was
  // written.
  for (std::uint64_t k = 0; k < 50; ++k) ASSERT_TRUE(sheet.swapRows(0, 1 + k % 3));
  int rowChanges = 0;
  // Added after the swaps, so it counts only what the undo reports.
  sheet.addChangeListener(
      [&](const SheetChange& change) { rowChanges += change.kind == SheetChange::Kind::Rows; });
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(rowChanges, 1);
  // Looks at all four rows, since an undo that cleared A1 without following the moves would leave
  // "x" in another row.
  for (const char* cell : {"A1", "A2", "A3", "A4"}) EXPECT_EQ(shown(sheet, cell), "") << cell;
}

TEST(BatchCommand, Descriptions) {
  Sheet sheet("S");
  // Without a name the description comes from the content: a fixed text for no members, the
  // member's own text for one, a count for several.
  BatchCommand empty("");
  EXPECT_EQ(empty.getDescription(), "Empty batch");
  EXPECT_FALSE(empty.undo());  // never ran
  BatchCommand one("");
  one.add(setValue(sheet, "B3", "x"));
  EXPECT_EQ(one.getDescription(), "Set value at B3");
  BatchCommand three("");
  for (const char* cell : {"A1", "A2", "A3"}) three.add(setValue(sheet, cell, "x"));
  EXPECT_EQ(three.getDescription(), "Batch of 3 operations");
  // Adding members does not run them, so there is nothing to undo until execute.
  EXPECT_FALSE(three.canUndo());
  EXPECT_TRUE(three.execute());
  EXPECT_TRUE(three.canUndo());
  BatchCommand named("Paste");
  // A given name is used even when the batch has no members.
  EXPECT_EQ(named.getDescription(), "Paste");
}

}  // namespace
}  // namespace tablarium
