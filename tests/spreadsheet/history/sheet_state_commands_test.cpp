// Merge, column-type, conditional-format, validation, selection and hide commands: execute, undo
// and redo on a real sheet.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>

#include "spreadsheet/history/sheet_state_commands.h"

#include "spreadsheet/api/services/filter_command.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace sheet_state_commands_test {

using testing::A;
using testing::R;
using testing::sheetState;

// Seeds the cells that most tests here start from. Each test builds its own Sheet, takes a
// sheetState text before the command runs, and compares that text again after undo and after a
// second execute(), which serves as redo. What that text lacks, such as selection, column types
// and filters, is asked of the sheet or the filter service directly. A2 and B1 lie inside A1:B2,
// so a merge there has values to clear, and C3 and C4 give column C content for the type change.
void fill(Sheet& s) {
  s.setCellValue(A("A1"), CellValue("a1"));
  s.setCellValue(A("B1"), CellValue(2.5));
  s.setCellValue(A("A2"), CellValue("a2"));
  s.setCellValue(A("C3"), CellValue("x"));
  s.setCellValue(A("C4"), CellValue(7));
}

// One command under test. `make` takes the sheet because every case runs on a fresh one, and the
// command is bound to the sheet it is built with. `description` labels the trace, and the first
// test also expects it word for word from getDescription().
struct Case {
  const char* description;
  std::function<std::unique_ptr<ICommand>(Sheet&)> make;
  std::function<bool(const Sheet&)> changed;  // what execute must have done
};

TEST(SheetStateCommands, ExecuteUndoRedoRestoreTheSheet) {
  const Case cases[] = {
      {"Merge cells A1:B2",
       [](Sheet& s) { return std::make_unique<MergeCellsCommand>(s, R("A1:B2")); },
       [](const Sheet& s) { return s.isMerged(A("B2")) && !s.hasValue(A("A2")); }},
      {"Change column C type to Number",
       [](Sheet& s) { return std::make_unique<SetColumnTypeCommand>(s, 2, CellType::Number); },
       [](const Sheet& s) { return s.getColumnType(2) == CellType::Number; }},
      {"Add conditional format to A1:A4",
       [](Sheet& s) {
         return std::make_unique<AddConditionalFormatCommand>(s, R("A1:A4"), ConditionalCondition{},
                                                              ConditionalStyle{}, 1);
       },
       [](const Sheet&) { return true; }},
      {"Set validation for A1:B2",
       [](Sheet& s) {
         return std::make_unique<SetValidationCommand>(s, R("A1:B2"), ValidationRule{});
       },
       [](const Sheet&) { return true; }},
      {"Selection change",
       [](Sheet& s) { return std::make_unique<SelectionCommand>(s, R("B2:C5")); },
       [](const Sheet& s) { return s.getPrimarySelection() == R("B2:C5"); }},
      {"Hide 2 row(s)",
       [](Sheet& s) {
         // Two row indices give the "2" in the expected description; the column case below passes
         // three letters for its "3".
         return std::make_unique<HideCommand>(HideCommand::rows(s, {1, 4}));
       },
       [](const Sheet&) { return true; }},
      {"Hide 3 column(s)",
       [](Sheet& s) {
         return std::make_unique<HideCommand>(HideCommand::columns(s, {"A", "C", "AA"}));
       },
       [](const Sheet&) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Sheet sheet("S");
    fill(sheet);
    // A known selection other than B2:C5, so that the selection case has something to return to
    // and the others show they leave it alone.
    sheet.setSelection(R("A1"));
    const std::string before = sheetState(sheet);
    // Read separately because sheetState does not print column types; without it an undo that left
    // column C as Number would go unnoticed.
    const CellType typeBefore = sheet.getColumnType(2);
    auto cmd = c.make(sheet);
    EXPECT_EQ(cmd->getDescription(), c.description);
    ASSERT_TRUE(cmd->execute());
    EXPECT_TRUE(c.changed(sheet));
    const std::string after = sheetState(sheet);
    ASSERT_TRUE(cmd->undo());
    EXPECT_EQ(sheetState(sheet), before);
    EXPECT_EQ(sheet.getPrimarySelection(), R("A1"));
    EXPECT_EQ(sheet.getColumnType(2), typeBefore);
    // Redo is execute() on the same object, so a command must be able to run again after its own
    // undo and reach the same state.
    ASSERT_TRUE(cmd->execute());
    EXPECT_EQ(sheetState(sheet), after);
    EXPECT_TRUE(c.changed(sheet));
  }
}

TEST(SheetStateCommands, MergeOverAnExistingRegionFailsAndItsUndoTouchesNothing) {
  Sheet sheet("S");
  fill(sheet);
  // B2:C3 and the A1:B2 tried below share just B2, and that one cell is enough for the merge to be
  // refused.
  ASSERT_TRUE(sheet.mergeCells(R("B2:C3")));
  const std::string before = sheetState(sheet);
  MergeCellsCommand cmd(sheet, R("A1:B2"));
  EXPECT_FALSE(cmd.execute());
  EXPECT_FALSE(cmd.undo());
  EXPECT_EQ(sheetState(sheet), before);
  EXPECT_FALSE(cmd.canUndo());
}

TEST(SheetStateCommands, UnmergeWithoutRegionFailsAndUndoRemerges) {
  Sheet sheet("S");
  fill(sheet);
  UnmergeCellsCommand none(sheet, R("A1:B2"));
  EXPECT_FALSE(none.execute());
  EXPECT_FALSE(none.undo());

  ASSERT_TRUE(sheet.mergeCells(R("A1:B2")));
  const std::string merged = sheetState(sheet);
  UnmergeCellsCommand cmd(sheet, R("A1:B2"));
  ASSERT_TRUE(cmd.execute());
  EXPECT_FALSE(sheet.isMerged(A("B2")));
  EXPECT_EQ(cmd.getDescription(), "Unmerge cells A1:B2");
  ASSERT_TRUE(cmd.undo());
  // The text holds the region's main value and its count of preserved cells, so the undo must
  // rebuild the region with as many kept cells as the first merge had, not merely join the range.
  EXPECT_EQ(sheetState(sheet), merged);
}

// An undo that fails part way, at any record it puts back, changes nothing, merges and column
// types included, and completes with memory back; so does a merge's redo that fails at any cell it
// clears.
TEST(SheetStateCommands, AnUndoOrRedoThatFailsPartWayChangesNothing) {
  // `changed` is null in these cases, and this test must not call it.
  const Case cases[] = {
      {"Merge cells A1:B2",
       [](Sheet& s) { return std::make_unique<MergeCellsCommand>(s, R("A1:B2")); }, nullptr},
      {"Change column C type to Number",
       [](Sheet& s) { return std::make_unique<SetColumnTypeCommand>(s, 2, CellType::Number); },
       nullptr},
  };
  // Adds the types of columns A to D to sheetState, and whether each is declared, so a column that
  // reads the same type with and without a declaration still compares as different.
  const auto state = [](const Sheet& s) {
    std::string out = sheetState(s);
    for (std::uint64_t c = 0; c < 4; ++c) {
      out += "type" + std::to_string(c) + "=" + cellTypeName(s.getColumnType(c)) +
             (s.hasColumnTypeSpec(c) ? " declared\n" : "\n");
    }
    return out;
  };
  // Runs `step` with the fault at each point in turn until it succeeds; each failure changed
  // nothing. Answers the number of failures.
  const auto failEach = [&](Sheet& sheet, bool putBack, const std::function<void()>& step) {
    const std::string at = state(sheet);
    int failures = 0;
    // The loop ends at the first attempt that does not throw, so on return the step has normally
    // been carried out once. With failures at points 1 and 2 and success at 3, the answer is 2.
    // The limit of 16 keeps a step that never succeeds from looping forever.
    for (std::uint64_t point = 1; point <= 16; ++point) {
      SCOPED_TRACE((putBack ? "put-back failing at " : "write failing at ") +
                   std::to_string(point));
      putBack ? sheet.failPutBackAfter(point) : sheet.failCellWriteAfter(point);
      bool failed = false;
      try {
        // Only bad_alloc counts as a failure. A step that returns false without throwing fails its
        // own EXPECT_TRUE and ends the loop.
        step();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      // Reset after every attempt, thrown or not, so the setting does not carry over into the
      // state check or the steps that follow.
      putBack ? sheet.failPutBackAfter(0) : sheet.failCellWriteAfter(0);
      if (!failed) break;
      ++failures;
      EXPECT_EQ(state(sheet), at);
    }
    return failures;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Sheet sheet("S");
    fill(sheet);
    const std::string before = state(sheet);
    std::unique_ptr<ICommand> cmd = c.make(sheet);
    ASSERT_TRUE(cmd->execute());
    const std::string done = state(sheet);
    // At least one failure proves the fault was reached. The same command is retried after each
    // one, so a failed undo must not use up the records it saved.
    EXPECT_GT(failEach(sheet, true, [&] { EXPECT_TRUE(cmd->undo()); }), 0);
    EXPECT_EQ(state(sheet), before);
    // The column type's redo writes no cell: nothing there to fail.
    const int failedRedos = failEach(sheet, false, [&] { EXPECT_TRUE(cmd->execute()); });
    if (std::string(c.description).starts_with("Merge")) {
      EXPECT_GT(failedRedos, 0);
    }
    EXPECT_EQ(state(sheet), done);
  }
}

TEST(SheetStateCommands, ColumnTypeUndoRestoresEveryKeptCellNotOnlyErrors) {
  // Cells the type change turned into other values, errors or not, all come back.
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("12"));
  sheet.setCellValue(A("A2"), CellValue("word"));
  sheet.setCellValue(A("A3"), CellValue(3));
  const std::string before = sheetState(sheet);
  SetColumnTypeCommand cmd(sheet, 0, CellType::Number);
  ASSERT_TRUE(cmd.execute());
  // The test writes the converted values itself, after execute(). Number 12 and text "12" read
  // alike but differ in the type sheetState prints, so undo must bring back the type too.
  sheet.setCellValue(A("A1"), CellValue(12));                // converted cleanly
  sheet.setCellValue(A("A2"), CellValue(ErrorType::VALUE));  // failed to convert
  ASSERT_TRUE(cmd.undo());
  EXPECT_EQ(sheetState(sheet), before);
  // No declaration may remain, even one that names the former type.
  EXPECT_FALSE(sheet.hasColumnTypeSpec(0));
}

TEST(SheetStateCommands, ColumnTypeReachesRowsBeyondTheRowLimit) {
  Sheet sheet("S");
  // Five rows past kMaxRows, where a command that walked rows only up to the limit would miss the
  // cell.
  const CellAddress deep(RowIndex(Sheet::kMaxRows + 5), ColumnIndex(1));
  sheet.placeCellValue(deep, CellValue("deep"));  // as an import stores it
  SetColumnTypeCommand cmd(sheet, 1, CellType::Number);
  ASSERT_TRUE(cmd.execute());
  sheet.setCellValue(deep, CellValue(ErrorType::VALUE));
  ASSERT_TRUE(cmd.undo());
  EXPECT_EQ(sheet.getCellValue(deep).toString(), "deep");
}

TEST(SheetStateCommands, SetFilterUndoRestoresTheReplacedCriterionOrNone) {
  Sheet sheet("S");
  for (std::int32_t r = 0; r < 4; ++r) {
    // Column C holds 0, 10, 20 and 30, so "greater than 15" shows rows as 0011 and "greater than
    // 5" as 0111. The first row is filtered like the rest.
    ASSERT_TRUE(sheet.setCellValue(CellAddress(RowIndex(r), ColumnIndex(2)), CellValue(r * 10)));
  }
  FilterService filters;
  filters.initialize();
  filters.setSheet(&sheet);
  ASSERT_TRUE(filters.setAutoFilter(R("A1:C4")));
  const auto visible = [&] {
    std::string out;
    for (std::uint64_t r = 0; r < 4; ++r) out += filters.isRowVisible(r) ? '1' : '0';
    return out;
  };
  const auto greaterThan = [](double v) {
    return FilterCriteria{FilterType::GreaterThan, {FilterOperand(v)}};
  };
  struct FilterCase {
    bool hadOld;
    const char* before;
  };
  for (const FilterCase c : {FilterCase{false, "1111"}, FilterCase{true, "0011"}}) {
    SCOPED_TRACE(c.hadOld);
    // The service is shared by both rounds, and the first ends with its filter redone, so each
    // round starts by clearing it. Clearing must succeed with no filter set as well.
    ASSERT_TRUE(filters.clearFilter(2));
    if (c.hadOld) {
      ASSERT_TRUE(filters.setFilter(2, greaterThan(15)));
    }
    ASSERT_EQ(visible(), c.before);
    SetFilterCommand cmd(filters, 2, greaterThan(5));
    EXPECT_EQ(cmd.getDescription(), "Set filter on column C");
    ASSERT_TRUE(cmd.execute());
    EXPECT_EQ(visible(), "0111");
    ASSERT_TRUE(cmd.undo());
    EXPECT_EQ(visible(), c.before);
    // Visibility alone cannot tell a missing criterion from one that lets every row through.
    EXPECT_EQ(filters.hasFilter(2), c.hadOld);
    ASSERT_TRUE(cmd.execute());  // redo
    EXPECT_EQ(visible(), "0111");
  }
  // Given neither initialize() nor a sheet, so the command must report failure.
  FilterService notReady;
  EXPECT_FALSE(SetFilterCommand(notReady, 0, greaterThan(1)).execute());
}

}  // namespace sheet_state_commands_test
}  // namespace tablarium
