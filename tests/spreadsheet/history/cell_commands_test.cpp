// Cell-value commands and groups: execute, undo, redo and description on a real sheet whose
// cells hold formulas, styles and an imported "6.00".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace {

using testing::A;
using testing::R;
using testing::sheetState;

struct Case {
  const char* name;
  std::function<std::unique_ptr<ICommand>(Sheet&)> make;
  const char* description;
  const char* cell;
  const char* after;  // the cell's stored value, or its formula when it has one
};

TEST(CellCommands, ExecuteUndoRedo) {
  CellValue currency(12.345, NumberPrecision::Decimal2, true, 2);
  const Case cases[] = {
      {"value over an imported number",
       [](Sheet& s) { return std::make_unique<SetValueCommand>(s, A("B2"), CellValue("x")); },
       "Set value at B2", "B2", "x"},
      {"value over a formula and style",
       [](Sheet& s) { return std::make_unique<SetValueCommand>(s, A("C3"), CellValue(5.0)); },
       "Set value at C3", "C3", "5"},  // an entered value replaces the formula
      {"value on an empty cell",
       [](Sheet& s) { return std::make_unique<SetValueCommand>(s, A("H9"), CellValue(true)); },
       "Set value at H9", "H9", "true"},
      {"formula", [](Sheet& s) { return std::make_unique<SetFormulaCommand>(s, A("C7"), "=2*3"); },
       "Set formula at C7", "C7", "=2*3"},
      {"range of payloads",
       [&](Sheet& s) { return std::make_unique<SetRangeCommand>(s, R("A1:B2"), currency); },
       "Set range A1:B2", "B2", "12.345"},
      {"one-cell range",
       [](Sheet& s) { return std::make_unique<SetRangeCommand>(s, R("A1"), CellValue("y")); },
       "Set range A1", "A1", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet("S");
    testing::fillMixedSheet(sheet);
    const std::string before = sheetState(sheet);
    std::unique_ptr<ICommand> command = c.make(sheet);
    EXPECT_EQ(command->getDescription(), c.description);
    EXPECT_FALSE(command->canUndo());
    ASSERT_TRUE(command->execute());
    EXPECT_TRUE(command->canUndo());
    const Cell cell = sheet.getCell(A(c.cell));
    EXPECT_EQ(cell.hasFormula() ? cell.getFormula() : cell.data.value.toString(), c.after);
    const std::string after = sheetState(sheet);
    ASSERT_TRUE(command->undo());
    EXPECT_EQ(sheetState(sheet), before);
    EXPECT_TRUE(command->canUndo());  // undo leaves it executed
    ASSERT_TRUE(command->execute());
    EXPECT_EQ(sheetState(sheet), after);
    ASSERT_TRUE(command->undo());
    EXPECT_EQ(sheetState(sheet), before);
  }
}

TEST(CellCommands, UndoOfAWriteToAnEmptyCellStoresNothing) {
  Sheet sheet("S");
  SetValueCommand command(sheet, A("D4"), CellValue("x"));
  ASSERT_TRUE(command.execute());
  command.undo();
  EXPECT_EQ(sheet.getStoredCellCount(), 0u);
}

TEST(CellCommands, RangeWritesThePlainPayload) {
  Sheet sheet("S");
  SetRangeCommand command(sheet, R("A1:A2"), CellValue(12.5, NumberPrecision::Decimal2, true, 2));
  ASSERT_TRUE(command.execute());
  const CellValue written = sheet.getCellValue(A("A2"));
  EXPECT_EQ(written.asNumber(), 12.5);
  EXPECT_FALSE(written.isCurrency());
  EXPECT_EQ(written.decimalPlaces(), -1);
}

TEST(CommandGroup, RunsAsOneAndRollsBackOnFailure) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  const std::string before = sheetState(sheet);

  CommandGroup empty("nothing");
  EXPECT_TRUE(empty.execute());
  EXPECT_TRUE(empty.undo());
  EXPECT_EQ(sheetState(sheet), before);

  // The insert is undone with the rest: a member that ran counts as executed.
  CommandGroup group("edit");
  group.add(std::make_unique<SetValueCommand>(sheet, A("A1"), CellValue("b")));
  group.add(std::make_unique<InsertRowsCommand>(sheet, 0, 1));
  group.add(std::make_unique<SetValueCommand>(sheet, A("A1"), CellValue("c")));
  EXPECT_EQ(group.getDescription(), "edit");
  ASSERT_TRUE(group.execute());
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "b");
  ASSERT_TRUE(group.undo());
  EXPECT_EQ(sheetState(sheet), before);

  CommandGroup failing("fails");
  failing.add(std::make_unique<SetValueCommand>(sheet, A("A1"), CellValue("b")));
  failing.add(std::make_unique<MoveColumnCommand>(sheet, 0, Sheet::kMaxColumns));
  failing.add(std::make_unique<SetValueCommand>(sheet, A("B1"), CellValue("never")));
  EXPECT_FALSE(failing.execute());
  EXPECT_EQ(sheetState(sheet), before);
}

// Succeeds on its first run only, as a move does once the column order it relied on changed.
class SucceedsOnce : public BaseCommand {
 public:
  bool execute() override {
    if (runs_++ > 0) return false;
    markExecuted();
    return true;
  }
  bool undo() override { return true; }
  std::string getDescription() const override { return "once"; }

 private:
  int runs_ = 0;
};

// After an undo every member still answers canUndo; a failing rerun must undo only the members
// it ran again, not a later one whose old snapshot would overwrite a newer edit.
TEST(CommandGroup, FailedRerunUndoesOnlyWhatItRan) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("B1"), CellValue("b"));
  CommandGroup group("edit");
  group.add(std::make_unique<SetValueCommand>(sheet, A("A1"), CellValue("a2")));
  group.add(std::make_unique<SucceedsOnce>());
  group.add(std::make_unique<SetValueCommand>(sheet, A("B1"), CellValue("b2")));
  ASSERT_TRUE(group.execute());
  ASSERT_TRUE(group.undo());
  sheet.setCellValue(A("B1"), CellValue("edited since"));
  const std::string before = sheetState(sheet);
  ASSERT_FALSE(group.execute());
  EXPECT_EQ(sheetState(sheet), before);
}

}  // namespace
}  // namespace tablarium
