// Structure commands: each changes the sheet, undo brings back exactly the state before (cells
// with formulas, styles and imported text, heights, widths, merges), redo the state after.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/history/command_history.h"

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

// Numbers in A2:E10 (row r, column c holds 10 r + c) and formulas that reach into, stop at the
// edge of, or lie beside the rows and columns the edits below take or add.
void fillFormulaSheet(Sheet& sheet) {
  for (int r = 1; r < 10; ++r) {
    for (int c = 0; c < 5; ++c) sheet.setCellValue(CellAddress(r, c), CellValue(10.0 * r + c));
  }
  const std::pair<const char*, const char*> formulas[] = {
      {"G12", "=B3*C3"},          // into row 3 and column C
      {"G13", "=SUM(B2:B7)"},     // its first and last rows are edges
      {"G14", "=SUM(A4:E4)"},     // its first and last columns are edges
      {"G15", "=SUM(B2:D9)"},     // a block
      {"G16", "=$B$8+B9*2"},      // absolute and relative
      {"G17", "=SUM(C2:C3)+A1"},  // a small range and a cell above everything
      {"G18", "=F2+H9"},          // beside the data on both sides
      {"E3", "=B3*C3"},           // a formula inside the rows and columns that go
      {"D12", "=SUM(D2:D10)"},    // below the data
      {"A12", "=E10-A2"},         // the data's far corners
  };
  for (const auto& [cell, formula] : formulas) sheet.setCellFormula(A(cell), formula);
}

// Every formula with its text and the value it shows.
std::map<std::string, std::string> formulaTexts(const Sheet& sheet) {
  std::map<std::string, std::string> out;
  for (const auto& [address, cell] : sheet.getAllCells()) {
    if (!cell.hasFormula()) continue;
    out[address.toString()] = cell.getFormula() + " = " + sheet.getCellValue(address).toString();
  }
  return out;
}

TEST(StructureCommands, UndoPutsBackEveryFormulaTheEditRewrote) {
  struct Edit {
    const char* description;
    std::function<std::unique_ptr<ICommand>(Sheet&)> make;
    const char* cell;  // a formula the edit must rewrite, where it is after the edit
    const char* text;  // and its text then
  };
  const Edit edits[] = {
      {"Delete 1 row(s) from 2",
       [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 1, 1); }, "G12", "=SUM(B2:B6)"},
      {"Delete 1 row(s) from 7",
       [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 6, 1); }, "G12", "=SUM(B2:B6)"},
      {"Delete 1 row(s) from 3",
       [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 2, 1); }, "G11",
       "=#REF!*#REF!"},
      {"Delete 6 row(s) from 2",
       [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 1, 6); }, "G7", "=SUM(#REF!)"},
      {"Delete 2 row(s) from 9",
       [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 8, 2); }, "D10", "=SUM(D2:D8)"},
      {"Insert 1 row(s) at 2",
       [](Sheet& s) { return std::make_unique<InsertRowsCommand>(s, 1, 1); }, "G14", "=SUM(B3:B8)"},
      {"Insert 2 row(s) at 8",
       [](Sheet& s) { return std::make_unique<InsertRowsCommand>(s, 7, 2); }, "G18",
       "=$B$10+B11*2"},
      {"Delete 1 column(s) from C",
       [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 2, 1); }, "F12",
       "=B3*#REF!"},
      {"Delete 1 column(s) from A",
       [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 0, 1); }, "F14",
       "=SUM(A4:D4)"},
      {"Delete 1 column(s) from E",
       [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 4, 1); }, "F14",
       "=SUM(A4:D4)"},
      {"Delete 3 column(s) from B",
       [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 1, 3); }, "D15",
       "=SUM(#REF!)"},
      {"Insert 1 column(s) at C",
       [](Sheet& s) { return std::make_unique<InsertColumnsCommand>(s, 2, 1); }, "H12", "=B3*D3"},
      {"Insert 2 column(s) at A",
       [](Sheet& s) { return std::make_unique<InsertColumnsCommand>(s, 0, 2); }, "I14",
       "=SUM(C4:G4)"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.description);
    Sheet sheet("S");
    fillFormulaSheet(sheet);
    const std::string before = sheetState(sheet);
    const auto formulasBefore = formulaTexts(sheet);
    CommandHistory history(10);
    std::unique_ptr<ICommand> command = e.make(sheet);
    ASSERT_EQ(command->getDescription(), e.description);
    ASSERT_TRUE(history.execute(std::move(command)));
    EXPECT_EQ(sheet.getCellFormula(A(e.cell)), e.text);
    const std::string after = sheetState(sheet);
    const auto formulasAfter = formulaTexts(sheet);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(formulaTexts(sheet), formulasBefore);
    EXPECT_EQ(sheetState(sheet), before);
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(formulaTexts(sheet), formulasAfter);
    EXPECT_EQ(sheetState(sheet), after);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(formulaTexts(sheet), formulasBefore);
  }
}

// Edits on top of each other, each rewriting what the one before wrote (#REF! included, and a
// text two cells share): undone one by one, each gives back the state before it, and redone, the
// state after it.
TEST(StructureCommands, StackedEditsUndoAndRedoStepByStep) {
  const std::function<std::unique_ptr<ICommand>(Sheet&)> edits[] = {
      [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 2, 1); },
      [](Sheet& s) { return std::make_unique<InsertColumnsCommand>(s, 1, 2); },
      [](Sheet& s) { return std::make_unique<MoveColumnCommand>(s, 0, 5); },
      [](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, 3, 1); },
      [](Sheet& s) { return std::make_unique<InsertRowsCommand>(s, 0, 1); },
      [](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, 4, 3); },
  };
  Sheet sheet("S");
  fillFormulaSheet(sheet);
  CommandHistory history(10);
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> states{
      {sheetState(sheet), formulaTexts(sheet)}};
  for (const auto& edit : edits) {
    ASSERT_TRUE(history.execute(edit(sheet)));
    states.push_back({sheetState(sheet), formulaTexts(sheet)});
    ASSERT_NE(states.back().second, states[states.size() - 2].second);
  }
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    SCOPED_TRACE("undone down to state " + std::to_string(i));
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(formulaTexts(sheet), states[i].second);
    EXPECT_EQ(sheetState(sheet), states[i].first);
  }
  for (std::size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE("redone up to state " + std::to_string(i));
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(formulaTexts(sheet), states[i].second);
    EXPECT_EQ(sheetState(sheet), states[i].first);
  }
}

// A formula written after the edit is the person's own: the edit's undo leaves it.
TEST(StructureCommands, UndoLeavesAFormulaChangedSinceTheEdit) {
  Sheet sheet("S");
  fillFormulaSheet(sheet);
  DeleteRowsCommand remove(sheet, 1, 1);
  ASSERT_TRUE(remove.execute());
  ASSERT_EQ(sheet.getCellFormula(A("G12")), "=SUM(B2:B6)");
  sheet.setCellFormula(A("G12"), "=SUM(B2:B3)");
  ASSERT_TRUE(remove.undo());
  EXPECT_EQ(sheet.getCellFormula(A("G13")), "=SUM(B3:B4)");
  EXPECT_EQ(sheet.getCellFormula(A("G12")), "=B3*C3");
}

// A moved column takes the references to it along: every formula reads the data it read before,
// and undo puts the order and every text back. Ranges across columns keep the columns of their
// corners only (G14 and G15 here), since what they read need not stay side by side.
TEST(StructureCommands, MovedColumnKeepsFormulasOnTheirData) {
  struct Move {
    std::uint64_t from, to;
  };
  const Move moves[] = {{2, 4}, {4, 1}, {0, 6}, {6, 0}, {1, 2}};
  for (const Move& m : moves) {
    SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.to));
    Sheet sheet("S");
    fillFormulaSheet(sheet);
    const std::string before = sheetState(sheet);
    const auto formulasBefore = formulaTexts(sheet);
    // Where each logical column shows after the move.
    const auto moved = [&](std::uint64_t c) -> std::uint64_t {
      if (c == m.from) return m.to;
      if (m.from < c && c <= m.to) return c - 1;
      if (m.to <= c && c < m.from) return c + 1;
      return c;
    };
    CommandHistory history(10);
    ASSERT_TRUE(history.execute(std::make_unique<MoveColumnCommand>(sheet, m.from, m.to)));
    std::vector<std::string> wrong;
    for (const auto& [address, cell] : sheet.getAllCells()) {
      if (!cell.hasFormula()) continue;
      std::uint64_t was = 0;
      while (moved(was) != address.col.value()) ++was;
      const CellAddress origin(address.row.value(), was);
      if (origin == A("G14") || origin == A("G15")) continue;
      const std::string value = sheet.getCellValue(address).toString();
      if (formulasBefore.at(origin.toString()).ends_with(" = " + value)) continue;
      wrong.push_back(origin.toString() + " now " + cell.getFormula() + " = " + value);
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    const auto formulasAfter = formulaTexts(sheet);
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(formulaTexts(sheet), formulasBefore);
    EXPECT_EQ(sheetState(sheet), before);
    EXPECT_FALSE(sheet.isColumnOrderModified());
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(formulaTexts(sheet), formulasAfter);
  }
}

}  // namespace structure_commands_test
}  // namespace tablarium
