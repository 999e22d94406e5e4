/*
 * Exercises undo and redo against a real sheet: a cell is written through the cell API, the change
 * is recorded, and the sheet is read back after undoing or redoing. The fixture replaces the real
 * clock with a manual one, since whether two edits merge depends on the time between them. Many
 * checks compare exact memory estimates, 276 bytes for a cell change and 200 for a range action
 * without states, because the total shows whether an action was merged, trimmed or counted twice.
 */
#include "spreadsheet/api/undo_api/undo_redo_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/api/cell_api/cell_api.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::api::undo_api {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

class UndoRedoApiTest : public ::testing::Test {
 protected:
  // Writes through the cell API and records the change, as a front-end would.
  void change(const char* address, const CellValue& value) {
    // The old value has to be read before the write; afterwards it would equal the new one and
    // undo would restore nothing.
    const CellValue old = sheet.getCellValue(A(address));
    cells.setCellValue(A(address), value);
    api.recordCellChange(A(address), old, value);
  }
  CellValue at(const char* address) const { return sheet.getCellValue(A(address)); }
  ActionPtr rangeAction() {
    return std::make_shared<RangeAction>(cells, R("A1:A2"), std::vector<CellState>{},
                                         std::vector<CellState>{});
  }

  // Declared ahead of the override that refers to it, so it is built first and destroyed last.
  // Edits without an advance between them happen at the same instant.
  platform::ManualClock clock{platform::WallTime(seconds(1'700'000'000)),
                              platform::MonotonicTime(seconds(1))};
  platform::ScopedClockOverride useClock{clock};
  Sheet sheet{"S"};
  cell_api::CellAPI cells{[this] { return &sheet; }};
  UndoRedoAPI api{cells};
};

TEST_F(UndoRedoApiTest, QuickChangesOfOneCellMergeAndKeepTheirEstimate) {
  change("A1", CellValue(1));
  // 1.5 s is inside the merge window, so 1 and 2 become one action; the 3 s gap further down is
  // outside it and starts a second.
  clock.advance(milliseconds(1500));
  change("A1", CellValue(2));
  EXPECT_EQ(api.history().undoCount(), 1u);
  EXPECT_EQ(api.history().memoryUsage(), 276u);
  clock.advance(seconds(3));
  change("A1", CellValue(3));
  EXPECT_EQ(api.history().undoCount(), 2u);

  EXPECT_TRUE(api.undo());
  EXPECT_EQ(at("A1"), CellValue(2));
  EXPECT_TRUE(api.undo());
  EXPECT_TRUE(at("A1").isEmpty());  // the value before the first change
  EXPECT_TRUE(api.redo());
  EXPECT_EQ(at("A1"), CellValue(2));
  EXPECT_EQ(api.history().memoryUsage(), 2u * 276u);  // both stacks count
}

TEST_F(UndoRedoApiTest, MergedEditsNeverOutgrowTheMemoryBudget) {
  // Each merge replaces the newest action; its estimate must not pile up until the trim drops
  // the whole history.
  api.setMemoryLimit(1000);
  change("B1", CellValue(0));
  clock.advance(seconds(5));
  // The edits span 4.9 s, longer than the 3 s gap that prevents a merge, yet they end up in one
  // action: the window runs from the latest edit, not the first. Counting each edit anew would
  // give 50 * 276 = 13800 bytes, far over the limit.
  for (int i = 1; i <= 50; ++i) {
    change("A1", CellValue(i));
    clock.advance(milliseconds(100));
  }
  EXPECT_EQ(api.history().undoCount(), 2u);
  EXPECT_EQ(api.history().memoryUsage(), 2u * 276u);
  // The merged action still holds the old value of its first edit, so one undo goes from 50
  // straight to empty.
  EXPECT_TRUE(api.undo());
  EXPECT_TRUE(at("A1").isEmpty());
}

TEST_F(UndoRedoApiTest, MergeKeepsTheRedoStackAndOtherPushesEmptyIt) {
  change("A1", CellValue(1));
  change("B1", CellValue(1));
  // Leaves the A1 action on top of the undo stack and B1 on the redo stack, so the next A1 edit
  // finds an action of its own cell to merge with.
  api.undo();
  ASSERT_TRUE(api.canRedo());
  change("A1", CellValue(2));  // merges into the A1 action
  EXPECT_TRUE(api.canRedo());
  EXPECT_EQ(api.history().memoryUsage(), 2u * 276u);
  change("C1", CellValue(1));
  EXPECT_FALSE(api.canRedo());
  EXPECT_EQ(api.history().redoCount(), 0u);
  EXPECT_EQ(api.history().memoryUsage(), 2u * 276u);
}

TEST_F(UndoRedoApiTest, CountAndMemoryLimitsDropTheOldest) {
  for (int i = 0; i < 1001; ++i) api.recordAction(rangeAction());
  EXPECT_EQ(api.history().undoCount(), 1000u);
  api.clear();
  for (int i = 0; i < 20; ++i) {
    api.recordCellChange(CellAddress(i, 0), CellValue(), CellValue(i));
  }
  // Lowering the limit trims at once. Rows count from 0, so the ten changes kept, i from 10 to 19,
  // are A11 to A20.
  api.setMaxHistory(10);
  EXPECT_EQ(api.history().undoCount(), 10u);
  EXPECT_EQ(api.getUndoDescription(), "Change formula at A20");
  while (api.undo()) {
  }
  EXPECT_EQ(api.getRedoDescription(), "Change formula at A11");  // the oldest kept

  api.clear();
  api.setMemoryLimit(100);
  api.recordAction(rangeAction());  // 200 bytes on its own
  // The trim does not spare the newest action, so one that exceeds the limit by itself leaves the
  // history empty.
  EXPECT_FALSE(api.canUndo());
  EXPECT_EQ(api.history().memoryUsage(), 0u);
}

TEST_F(UndoRedoApiTest, SavepointRollbackUndoesBackToItsPosition) {
  for (int i = 0; i < 3; ++i) api.recordAction(rangeAction());
  api.createSavepoint("s");
  // The savepoint stands at position 3. These two raise the count to 5, and the rollback moves
  // both to the redo stack instead of discarding them.
  api.recordAction(rangeAction());
  api.recordAction(rangeAction());
  EXPECT_TRUE(api.rollbackToSavepoint("s"));
  EXPECT_EQ(api.history().undoCount(), 3u);
  EXPECT_EQ(api.history().redoCount(), 2u);
  EXPECT_TRUE(api.rollbackToSavepoint("s"));  // already there
  EXPECT_EQ(api.history().redoCount(), 2u);
  EXPECT_FALSE(api.rollbackToSavepoint("none"));
  api.createSavepoint("s");
  EXPECT_EQ(api.getSavepointCount(), 1u);
}

TEST_F(UndoRedoApiTest, NestedTransactionsPushOneCompositeUndoneLastToFirst) {
  EXPECT_EQ(api.beginTransaction("Edit"), 1);
  EXPECT_EQ(api.beginTransaction("inner"), 2);
  change("A1", CellValue(1));
  // Past the merge window, so the composite holds two A1 changes and costs 2 * 276. Undone first
  // to last they would leave A1 at 1; last to first they go from 2 through 1 to empty.
  clock.advance(seconds(5));
  change("A1", CellValue(2));
  api.commitTransaction();
  EXPECT_TRUE(api.transactions().isInTransaction());
  EXPECT_FALSE(api.canUndo());
  api.commitTransaction();
  EXPECT_EQ(api.history().undoCount(), 1u);
  EXPECT_EQ(api.getUndoDescription(), "Edit");
  EXPECT_EQ(api.history().memoryUsage(), 2u * 276u);
  api.undo();
  EXPECT_TRUE(at("A1").isEmpty());
  api.redo();
  EXPECT_EQ(at("A1"), CellValue(2));

  api.beginTransaction("nothing");
  api.commitTransaction();
  EXPECT_EQ(api.history().undoCount(), 1u);

  api.beginTransaction("dropped");
  change("B1", CellValue(1));
  api.rollbackTransaction();
  EXPECT_FALSE(api.transactions().isInTransaction());
  EXPECT_EQ(api.history().undoCount(), 1u);
  EXPECT_EQ(at("B1"), CellValue(1));  // dropped, not undone

  // An exception does not discard the work: what was recorded before the throw is pushed as an
  // action, and the exception still reaches the caller.
  EXPECT_THROW(api.transaction("thrown",
                               [&] {
                                 change("C1", CellValue(1));
                                 throw std::runtime_error("x");
                               }),
               std::runtime_error);
  EXPECT_FALSE(api.transactions().isInTransaction());
  EXPECT_EQ(api.getUndoDescription(), "thrown");
}

TEST_F(UndoRedoApiTest, RangeAndMergeActionsRestoreThroughTheCellApi) {
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("B2"), CellValue("b"));
  const std::vector<CellState> saved = cells.getCellStates(R("A1:B2"));
  cells.mergeRange(R("A1:B2"));
  api.recordMerge(R("A1:B2"), saved);
  EXPECT_EQ(api.getUndoDescription(), "Merge cells A1:B2");
  api.undo();
  EXPECT_FALSE(sheet.isMerged(A("B2")));
  EXPECT_EQ(at("B2"), CellValue("b"));
  api.redo();
  EXPECT_TRUE(sheet.isMerged(A("B2")));
  api.recordUnmerge(R("A1:B2"));
  EXPECT_EQ(api.getUndoDescription(), "Unmerge cells A1:B2");
  // The merge costs 100 plus 216 for each of its 4 saved states, 964 in all; the unmerge is
  // recorded without states and costs 100.
  EXPECT_EQ(api.history().memoryUsage(), 4u * 216u + 100u + 100u);

  std::vector<CellState> before = cells.getCellStates(R("D1:D2"));
  // This write goes around the cell API, so it has to come before the formula write. In the other
  // order, a D1 state cached by the first read could end up in the second.
  sheet.setCellValue(A("D1"), CellValue(5));
  cells.setCellFormula(A("D2"), "=D1*2");  // also drops the cached states
  std::vector<CellState> after = cells.getCellStates(R("D1:D2"));
  api.recordRangeChange(R("D1:D2"), std::move(before), std::move(after));
  EXPECT_EQ(api.getUndoDescription(), "Change range D1:D2");
  api.undo();
  EXPECT_TRUE(at("D1").isEmpty());
  api.redo();
  EXPECT_EQ(sheet.getCell(A("D2")).getFormula(), "=D1*2");
  EXPECT_EQ(at("D2").toDouble(), 10.0);
}

TEST_F(UndoRedoApiTest, ActionWhoseUndoThrowsStaysOnTheUndoStack) {
  // When an action throws, both stacks and the estimate have to stay as they were, so the undo is
  // still available afterwards.
  struct Failing : RangeAction {
    using RangeAction::RangeAction;
    void undo() override { throw std::runtime_error("cell API failed"); }
  };
  api.recordAction(std::make_shared<Failing>(cells, R("A1"), std::vector<CellState>{},
                                             std::vector<CellState>{}));
  EXPECT_THROW(api.undo(), std::runtime_error);
  EXPECT_TRUE(api.canUndo());
  EXPECT_EQ(api.history().undoCount(), 1u);
  EXPECT_FALSE(api.canRedo());
  EXPECT_EQ(api.history().memoryUsage(), 200u);
}

}  // namespace
}  // namespace tablarium::api::undo_api
