// Structure commands: each changes the sheet, undo brings back exactly the state before (cells
// with formulas, styles and imported text, heights, widths, merges), redo the state after.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace structure_commands_test {

using testing::A;
using testing::R;
using testing::sheetState;

std::string shown(const Sheet& sheet, const char* cell) {
  return sheet.getCellValue(A(cell)).toString();
}

struct Case {
  const char* description;
  std::function<std::unique_ptr<ICommand>(Sheet&)> make;
  std::function<bool(const Sheet&)> changed;  // what the command must have done
};

TEST(StructureCommands, ExecuteUndoRedo) {
  const Case cases[] = {
      {"Insert 3 row(s) at 5",
       [](Sheet& s) { return std::make_unique<InsertRowsCommand>(s, 4, 3); },
       [](const Sheet& s) { return shown(s, "A8") == "r4c0" && !s.hasValue(A("A5")); }},
      {"Delete 2 row(s) from 2",
       [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 1, 2); },
       [](const Sheet& s) { return shown(s, "A2") == "r3c0" && s.getRowHeight(2) == 20.0f; }},
      {"Insert 1 column(s) at B",
       [](Sheet& s) { return std::make_unique<InsertColumnsCommand>(s, 1, 1); },
       [](const Sheet& s) { return shown(s, "C1") == "r0c1" && s.getColumnWidth(2) == 120.0f; }},
      {"Delete 2 column(s) from B",
       [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 1, 2); },
       [](const Sheet& s) { return shown(s, "B1") == "r0c3" && s.getColumnWidth(1) == 80.0f; }},
      {"Delete 1 column(s) from G",  // an empty column
       [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 6, 1); },
       [](const Sheet& s) { return shown(s, "D1") == "r0c3"; }},
      {"Move column A to C", [](Sheet& s) { return std::make_unique<MoveColumnCommand>(s, 0, 2); },
       [](const Sheet& s) { return shown(s, "C1") == "r0c0" && shown(s, "A1") == "r0c1"; }},
      {"Clear row 2", [](Sheet& s) { return std::make_unique<ClearRowCommand>(s, 1); },
       [](const Sheet& s) { return !s.hasValue(A("B2")) && shown(s, "B3") == "r2c1"; }},
      {"Clear column C", [](Sheet& s) { return std::make_unique<ClearColumnCommand>(s, 2); },
       [](const Sheet& s) { return !s.hasValue(A("C3")) && shown(s, "D1") == "r0c3"; }},
      {"Resize column B",
       [](Sheet& s) { return std::make_unique<SetColumnWidthCommand>(s, 1, 42.0f); },
       [](const Sheet& s) { return s.getColumnWidth(1) == 42.0f; }},
      {"Resize row 3", [](Sheet& s) { return std::make_unique<SetRowHeightCommand>(s, 2, 7.5f); },
       [](const Sheet& s) { return s.getRowHeight(2) == 7.5f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Sheet sheet("S");
    testing::fillMixedSheet(sheet);
    ASSERT_TRUE(sheet.mergeCells(R("B5:C6")));
    const std::string before = sheetState(sheet);
    std::unique_ptr<ICommand> command = c.make(sheet);
    EXPECT_EQ(command->getDescription(), c.description);
    ASSERT_TRUE(command->execute());
    EXPECT_TRUE(command->canUndo());
    EXPECT_TRUE(c.changed(sheet));
    const std::string after = sheetState(sheet);
    ASSERT_TRUE(command->undo());
    EXPECT_EQ(sheetState(sheet), before);
    ASSERT_TRUE(command->execute());
    EXPECT_EQ(sheetState(sheet), after);
    ASSERT_TRUE(command->undo());
    EXPECT_EQ(sheetState(sheet), before);
  }
}

TEST(StructureCommands, DeletedRowsKeepOnlyTheirBand) {
  Sheet sheet("S");
  for (int r = 0; r < 1000; ++r) {
    for (int c = 0; c < 5; ++c) sheet.setCellValue(CellAddress(r, c), CellValue(r + 0.5));
  }
  sheet.setRowHeight(11, 35.0f);
  DeleteRowsCommand command(sheet, 10, 2);
  ASSERT_TRUE(command.execute());
  ASSERT_TRUE(command.removed().has_value());
  EXPECT_EQ(command.removed()->records.size(), 10u);
  ASSERT_EQ(command.removed()->sizes.size(), 1u);  // only the height that is not the default
  EXPECT_EQ(command.removed()->sizes[0].second, 35.0f);
  command.undo();
  EXPECT_EQ(sheet.getRowHeight(11), 35.0f);
  EXPECT_EQ(sheet.getRowHeight(10), 20.0f);
  EXPECT_EQ(sheet.getCellValue(CellAddress(11, 4)).toString(), "11.5");
}

TEST(StructureCommands, UndoneMoveLeavesTheOrderUnmodified) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("D1"), CellValue("d"));
  MoveColumnCommand move(sheet, 0, 3);
  ASSERT_TRUE(move.execute());
  EXPECT_TRUE(sheet.isColumnOrderModified());
  move.undo();
  EXPECT_FALSE(sheet.isColumnOrderModified());
  EXPECT_TRUE(sheet.getColumnOrder().empty());
  EXPECT_EQ(shown(sheet, "D1"), "d");
}

TEST(StructureCommands, MovesThatMoveNothing) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  MoveColumnCommand same(sheet, 2, 2);
  EXPECT_TRUE(same.execute());
  EXPECT_FALSE(same.canUndo());  // nothing moved, nothing to undo in a batch
  EXPECT_TRUE(same.undo());
  MoveColumnCommand past(sheet, 0, Sheet::kMaxColumns);
  EXPECT_FALSE(past.execute());
  EXPECT_FALSE(past.canUndo());
  EXPECT_FALSE(past.undo());
  EXPECT_EQ(shown(sheet, "A1"), "a");
}

}  // namespace structure_commands_test
}  // namespace tablarium
