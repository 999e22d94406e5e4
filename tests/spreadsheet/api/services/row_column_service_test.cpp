// The row and column service: structure changes as commands through the history, or directly.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace row_column_service_test {

using testing::A;
using testing::sheetState;

// Exercises row and column changes on a sheet filled with mixed content, through a history where
// each change becomes one undoable command, and through a service with no history where it runs at
// once. Snapshot texts of the sheet show that a change took effect and that undo reversed it. The
// refusal tests separate errors found before a command exists from those raised while it runs,
// since the history wraps the latter in its own message.
class RowColumnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    service.setSheet(&sheet);
    testing::fillMixedSheet(sheet);
  }
  Sheet sheet{"S"};
  HistoryService history;
  RowColumnService service{&history};
};

TEST_F(RowColumnServiceTest, EachOperationIsOneUndoableStep) {
  // Each entry must visibly alter the mixed sheet, or the check that the state differs fails.
  const std::function<Result<void>(RowColumnService&)> operations[] = {
      [](RowColumnService& s) { return s.insertRows(1, 2); },
      [](RowColumnService& s) { return s.deleteRows(1, 2); },
      [](RowColumnService& s) { return s.clearRow(1); },
      [](RowColumnService& s) { return s.insertColumns(0, 1); },
      [](RowColumnService& s) { return s.deleteColumns(1, 1); },
      [](RowColumnService& s) { return s.clearColumn(1); },
      [](RowColumnService& s) { return s.setColumnWidth(1, 33.0f); },
      [](RowColumnService& s) { return s.setRowHeight(2, 44.0f); },
      [](RowColumnService& s) { return s.moveColumn(0, 3); },
  };
  const std::string before = sheetState(sheet);
  for (const auto& operation : operations) {
    ASSERT_TRUE(operation(service).isOk());
    EXPECT_NE(sheetState(sheet), before);
    // Inserting or deleting two rows still counts as a single step.
    EXPECT_EQ(history.getHistorySize(), 1u);
    ASSERT_TRUE(history.undo().isOk());
    // After the undo the operation is next in line for redo, so its description names the one that
    // failed.
    EXPECT_EQ(sheetState(sheet), before) << history.getRedoDescription();
    // Drops the undone command as well, so every operation starts from an empty history and the
    // size check can expect exactly 1.
    history.clear();
  }
}

TEST_F(RowColumnServiceTest, NothingToDoRecordsNothing) {
  // A zero count, or a move onto the same column, succeeds without leaving an undo step that would
  // do nothing.
  EXPECT_TRUE(service.insertRows(3, 0).isOk());
  EXPECT_TRUE(service.deleteColumns(3, 0).isOk());
  EXPECT_TRUE(service.moveColumn(2, 2).isOk());
  EXPECT_EQ(history.getHistorySize(), 0u);
}

TEST_F(RowColumnServiceTest, Refusals) {
  EXPECT_EQ(service.setColumnWidth(1, -1.0f).error().message, "Column width must be non-negative");
  EXPECT_EQ(service.setRowHeight(1, -0.5f).error().message, "Row height must be non-negative");
  // Indexes start at 0, so kMaxColumns is one past the last column, XFD, and is shown as XFE. The
  // failure arises in the command and carries the history's prefix, unlike the plain size refusals
  // above.
  EXPECT_EQ(service.moveColumn(0, Sheet::kMaxColumns).error().message,
            "[InvalidOperation] Failed to execute command: Move column A to XFE");

  RowColumnService idle(&history);
  idle.initialize();
  // The missing sheet is reported before the negative width is looked at.
  EXPECT_EQ(idle.setColumnWidth(1, -1.0f).error().message,
            "RowColumnService not ready: no active sheet");
  // Without a sheet the getters answer with default sizes instead of an error.
  EXPECT_EQ(idle.getRowHeight(2), 20.0f);
  EXPECT_EQ(idle.getColumnWidth(2), 100.0f);

  // Without a history the command runs directly and a failure gives the operation's text.
  RowColumnService direct(nullptr);
  direct.initialize();
  direct.setSheet(&sheet);
  EXPECT_EQ(direct.moveColumn(0, Sheet::kMaxColumns).error().message, "Failed to move column");
  // A value in the last row leaves no room below it, so inserting even one row would push it past
  // kMaxIndex and is refused.
  sheet.placeCellValue(CellAddress(kMaxIndex, 0), CellValue("last row"));
  EXPECT_EQ(direct.insertRows(0, 1).error().message, "Failed to insert rows: Row index too large");
  EXPECT_TRUE(direct.insertColumns(0, 1).isOk());
  // A1 moved one column right and is still in row 1, so the refused row insert shifted nothing.
  EXPECT_EQ(sheet.getCellValue(A("B1")).toString(), "r0c0");
}

TEST_F(RowColumnServiceTest, InsideABatchRowsAppearWhenItEnds) {
  history.beginBatch("rows");
  // In a batch a success only means the command was accepted: A1 still holds its value until
  // endBatch runs the insert, which moves it two rows down to A3.
  ASSERT_TRUE(service.insertRows(0, 2).isOk());
  EXPECT_EQ(sheet.getCellValue(A("A1")).toString(), "r0c0");
  ASSERT_TRUE(history.endBatch().isOk());
  EXPECT_EQ(sheet.getCellValue(A("A3")).toString(), "r0c0");
}

}  // namespace row_column_service_test
}  // namespace tablarium
