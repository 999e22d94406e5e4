#include "frontend/table/model/structure_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/visible_range.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace structure_edit_test {

using tablarium::frontend::Utf8ToWide;
using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;
using tablarium::frontend::testing::SheetRows;
using tablarium::frontend::testing::SheetText;
using Lines = std::vector<std::string>;

const char kTable[] = "a0,b0,c0\na1,b1,c1\na2,b2,c2\na3,b3,c3\n";

// A saved file's text; the line end is the platform's, so it reads as LF here.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string lines = text.str();
  std::erase(lines, '\r');
  return lines;
}

// The grid's arrays agree with each other and name columns by position.
void ExpectArraysInStep(const Grid* grid, int cols, int rows) {
  EXPECT_EQ(grid->colCount, cols);
  EXPECT_EQ(grid->columns.size(), static_cast<size_t>(cols));
  EXPECT_EQ(grid->filterTexts.size(), static_cast<size_t>(cols));
  EXPECT_EQ(grid->rowCount, rows);
  EXPECT_EQ(grid->rows.size(), static_cast<size_t>(rows));
  for (int r = 0; r < grid->rowCount; ++r)
    EXPECT_EQ(grid->rows[static_cast<size_t>(r)].number, r + 1);
  for (int c = 0; c < grid->colCount; ++c) {
    wchar_t name[4];
    FormatColumnName(c, name, 4);
    EXPECT_STREQ(grid->columns[static_cast<size_t>(c)].name, name);
  }
}

TEST(StructureEdit, InsertDeleteAndMoveAtTheEdges) {
  const struct {
    const char* name;
    std::function<bool(Grid*)> edit;
    bool done;
    int cols, rows;
    Lines sheet;  // the sheet afterwards, three columns wide
  } cases[] = {
      {"insert row at 0",
       [](Grid* g) { return Grid_InsertRows(g, 0, 1); },
       true,
       3,
       5,
       {",,", "a0,b0,c0", "a1,b1,c1", "a2,b2,c2", "a3,b3,c3"}},
      {"insert rows at the end",
       [](Grid* g) { return Grid_InsertRows(g, 4, 2); },
       true,
       3,
       6,
       {"a0,b0,c0", "a1,b1,c1", "a2,b2,c2", "a3,b3,c3"}},
      {"insert row past the end",
       [](Grid* g) { return Grid_InsertRows(g, 5, 1); },
       false,
       3,
       4,
       {}},
      {"insert 1001 rows", [](Grid* g) { return Grid_InsertRows(g, 0, 1001); }, false, 3, 4, {}},
      {"insert 0 rows", [](Grid* g) { return Grid_InsertRows(g, 0, 0); }, false, 3, 4, {}},
      {"delete first row",
       [](Grid* g) { return Grid_DeleteRows(g, 0, 1); },
       true,
       3,
       3,
       {"a1,b1,c1", "a2,b2,c2", "a3,b3,c3"}},
      {"delete rows past the end are cut",
       [](Grid* g) { return Grid_DeleteRows(g, 2, 5); },
       true,
       3,
       2,
       {"a0,b0,c0", "a1,b1,c1"}},
      {"delete row past the end",
       [](Grid* g) { return Grid_DeleteRows(g, 4, 1); },
       false,
       3,
       4,
       {}},
      {"insert column at 0",
       [](Grid* g) { return Grid_InsertColumns(g, 0, 1); },
       true,
       4,
       4,
       {",a0,b0", ",a1,b1", ",a2,b2", ",a3,b3"}},
      {"insert column at the end",
       [](Grid* g) { return Grid_InsertColumns(g, 3, 1); },
       true,
       4,
       4,
       {"a0,b0,c0", "a1,b1,c1", "a2,b2,c2", "a3,b3,c3"}},
      {"insert column past the end",
       [](Grid* g) { return Grid_InsertColumns(g, 4, 1); },
       false,
       3,
       4,
       {}},
      {"delete last column",
       [](Grid* g) { return Grid_DeleteColumns(g, 2, 1); },
       true,
       2,
       4,
       {"a0,b0,", "a1,b1,", "a2,b2,", "a3,b3,"}},
      {"delete columns past the end are cut",
       [](Grid* g) { return Grid_DeleteColumns(g, 1, 9); },
       true,
       1,
       4,
       {"a0,,", "a1,,", "a2,,", "a3,,"}},
      {"move first column last",
       [](Grid* g) { return MoveColumn(g, 0, 2); },
       true,
       3,
       4,
       {"b0,c0,a0", "b1,c1,a1", "b2,c2,a2", "b3,c3,a3"}},
      {"move last column first",
       [](Grid* g) { return MoveColumn(g, 2, 0); },
       true,
       3,
       4,
       {"c0,a0,b0", "c1,a1,b1", "c2,a2,b2", "c3,a3,b3"}},
      {"move onto itself", [](Grid* g) { return MoveColumn(g, 1, 1); }, false, 3, 4, {}},
      {"move past the end", [](Grid* g) { return MoveColumn(g, 0, 3); }, false, 3, 4, {}},
  };
  const Lines unchanged{"a0,b0,c0", "a1,b1,c1", "a2,b2,c2", "a3,b3,c3"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr grid = MakeCsvGrid(kTable, 3, 4);
    EXPECT_EQ(c.edit(grid.get()), c.done);
    ExpectArraysInStep(grid.get(), c.cols, c.rows);
    EXPECT_EQ(SheetRows(grid.get(), 3), c.done ? c.sheet : unchanged);
  }
}

TEST(StructureEdit, RowRecordsFollowTheirPhysicalRows) {
  GridPtr grid = MakeCsvGrid(kTable, 3, 4);
  ASSERT_TRUE(Grid_SetRowHeight(grid.get(), 2, 50));
  RebuildRowCheckpoints(grid.get());
  ASSERT_TRUE(Checkpoints_Current(grid.get()));
  ASSERT_TRUE(Grid_InsertRows(grid.get(), 1, 1));
  EXPECT_EQ(grid->rows[3].height, 50);
  EXPECT_EQ(grid->rows[1].height, 29);
  EXPECT_FALSE(Checkpoints_Current(grid.get()));  // built before the rows moved
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), 29 * 3 + 1), 3);
  ASSERT_TRUE(Checkpoints_Current(grid.get()));
  ASSERT_TRUE(Grid_DeleteRows(grid.get(), 0, 2));
  EXPECT_EQ(grid->rows[1].height, 50);
  EXPECT_FALSE(Checkpoints_Current(grid.get()));
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), 29 + 49), 1);
  EXPECT_EQ(Grid_RowAtOffset(grid.get(), 29 + 50), 2);
}

// Rows 0..7, visible under the filter: 0 (header), 1, 3, 4, 7.
const char kFiltered[] = "id,flag\n1,keep\n2,drop\n3,keep\n4,keep\n5,drop\n6,drop\n7,keep\n";

GridPtr FilteredGrid() {
  GridPtr grid = MakeCsvGrid(kFiltered, 2, 8);
  EXPECT_EQ(ss_filter_apply_pattern(grid->spreadsheet->handle, 1, "keep"), SS_OK);
  UpdateRowMapping(grid.get());
  EXPECT_EQ(grid->rowMap.map, (std::vector<int>{0, 1, 3, 4, 7}));
  return grid;
}

// The map follows the engine's visible rows of the moment.
void ExpectMapIsTheEngines(Grid* grid) {
  RowMap_Sync(grid);
  int32_t count = 0;
  ASSERT_EQ(ss_get_visible_rows(grid->spreadsheet->handle, nullptr, 0, &count), SS_OK);
  std::vector<int> visible(static_cast<size_t>(count));
  ASSERT_EQ(ss_get_visible_rows(grid->spreadsheet->handle, visible.data(), count, &count), SS_OK);
  EXPECT_EQ(grid->rowMap.map, visible);
  EXPECT_EQ(grid->rowMap.logicalRowCount, count);
}

TEST(StructureEdit, LogicalRowsUnderAFilterAndTheMapFollows) {
  {
    GridPtr grid = FilteredGrid();
    ASSERT_TRUE(Grid_InsertRows(grid.get(), 2, 1));  // logical 2 is sheet row 3
    EXPECT_EQ(SheetText(grid.get(), 3, 0), "");
    EXPECT_EQ(SheetText(grid.get(), 4, 0), "3");
    ExpectArraysInStep(grid.get(), 2, 9);
    ExpectMapIsTheEngines(grid.get());
    // The shown rows move with the insert, and the inserted row shows.
    EXPECT_EQ(grid->rowMap.map, (std::vector<int>{0, 1, 3, 4, 5, 8}));
  }
  {
    GridPtr grid = FilteredGrid();
    ASSERT_TRUE(Grid_InsertRows(grid.get(), 5, 1));  // after the last visible row, sheet row 7
    EXPECT_EQ(SheetText(grid.get(), 7, 0), "7");
    EXPECT_EQ(SheetText(grid.get(), 8, 0), "");
    EXPECT_FALSE(Grid_InsertRows(grid.get(), 7, 1));  // beyond the visible rows
  }
  {
    GridPtr grid = FilteredGrid();
    grid->currentCol = 1;
    grid->currentRow = 7;
    // Logical rows 1 and 2 are sheet rows 1 and 3, not adjacent: only row 1 goes.
    ASSERT_TRUE(Grid_DeleteRows(grid.get(), 1, 2));
    EXPECT_EQ(SheetText(grid.get(), 1, 0), "2");
    EXPECT_EQ(SheetText(grid.get(), 2, 0), "3");
    ExpectArraysInStep(grid.get(), 2, 7);
    ExpectMapIsTheEngines(grid.get());
    EXPECT_EQ(grid->rowMap.map, (std::vector<int>{0, 2, 3, 6}));
    EXPECT_EQ(grid->currentRow, 6);  // the current cell stays on "7"
  }
}

TEST(StructureEdit, MovingAColumnClearsFiltersAndCarriesTheSelection) {
  GridPtr grid = MakeCsvGrid("a,b,c,d,e\n1,2,3,4,5\n", 5, 2);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  ASSERT_EQ(ss_filter_apply_pattern(h, 0, "1"), SS_OK);
  grid->filterTexts[0] = L"1";
  grid->columns[0].filterApplied = 1;
  UpdateRowMapping(grid.get());
  grid->currentCol = 2;  // C
  grid->currentRow = 1;
  ASSERT_TRUE(MoveColumn(grid.get(), 1, 3));  // B to D
  EXPECT_EQ(SheetRows(grid.get(), 5)[0], "a,c,d,b,e");
  EXPECT_EQ(grid->currentCol, 1);
  SS_FilterStats stats{};
  ASSERT_EQ(ss_filter_get_stats(h, &stats), SS_OK);
  EXPECT_FALSE(stats.any_filter_active);
  EXPECT_EQ(grid->rowMap.filterActive, 0);
  EXPECT_TRUE(grid->filterTexts[0].empty());
  EXPECT_EQ(grid->columns[0].filterApplied, 0);
  ExpectArraysInStep(grid.get(), 5, 2);

  // The header drag ends in a move onto the column under the pointer.
  grid->multiSelection = MultiSelection{0, 0, 1, 1, 1, 0};
  grid->columnDrag = ColumnDrag{1, 0, -1, 0};
  Grid_UpdateColumnDrag(grid.get(), 20);  // over the row headers: ignored
  EXPECT_EQ(grid->columnDrag.targetColumn, -1);
  Grid_UpdateColumnDrag(grid.get(), grid->rowHeaderWidth + 250);
  EXPECT_EQ(grid->columnDrag.targetColumn, 2);
  EXPECT_TRUE(Grid_EndColumnDrag(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 5)[0], "c,d,a,b,e");
  EXPECT_EQ(grid->multiSelection.startCol, 2);
  EXPECT_EQ(grid->multiSelection.endCol, 0);
  EXPECT_EQ(grid->columnDrag.active, 0);
  EXPECT_EQ(grid->columnDrag.sourceColumn, -1);

  // A save writes the columns in their new order.
  const auto file = std::filesystem::temp_directory_path() / "tablarium_save_moved.csv";
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(grid.get(), file.wstring().c_str()));
  EXPECT_EQ(ReadFile(file), "c,d,a,b,e\n3,4,1,2,5\n");
  std::filesystem::remove(file);
}

TEST(StructureEdit, UndoAndRedoKeepTheGridCoveringTheTable) {
  GridPtr grid = MakeCsvGrid(kTable, 3, 4);
  EXPECT_FALSE(Grid_Undo(grid.get()));
  ASSERT_TRUE(Grid_DeleteColumns(grid.get(), 1, 1));
  ASSERT_TRUE(Grid_DeleteRows(grid.get(), 0, 1));
  ExpectArraysInStep(grid.get(), 2, 3);
  grid->currentCol = grid->currentRow = 1;
  ASSERT_TRUE(Grid_Undo(grid.get()));
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 3), (Lines{"a0,b0,c0", "a1,b1,c1", "a2,b2,c2", "a3,b3,c3"}));
  ExpectArraysInStep(grid.get(), 3, 4);  // the restored row and column are shown again
  EXPECT_EQ(grid->currentCol, -1);       // undo clears the selection
  EXPECT_TRUE(Grid_CanRedo(grid.get()));
  ASSERT_TRUE(Grid_Redo(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 3)[0], "a0,c0,");
  EXPECT_FALSE(Grid_CanUndo(nullptr));
}

// Undoing a column delete put the grid's new record at the end: widths and filter texts sat one
// column off, and a filter text stood under the wrong column.
TEST(StructureEdit, UndoAndRedoKeepColumnAndRowRecordsWithTheirColumnsAndRows) {
  GridPtr grid = MakeCsvGrid(kTable, 3, 4);
  const auto widths = [&] {
    std::vector<float> w;
    for (const GridColumn& c : grid->columns) w.push_back(c.width);
    return w;
  };
  for (int c = 0; c < 3; ++c)
    grid->columns[static_cast<size_t>(c)].width = 60.0f + 10.0f * static_cast<float>(c);
  grid->filterTexts = {L"fa", L"fb", L"fc"};
  ASSERT_TRUE(Grid_DeleteColumns(grid.get(), 1, 1));
  ASSERT_TRUE(ss_set_cell_text(grid->spreadsheet->handle, 0, 0, "x") == SS_OK);  // not ours
  ASSERT_TRUE(Grid_Undo(grid.get()));  // the cell edit: the records stay
  EXPECT_EQ(widths(), (std::vector<float>{60, 80}));
  ASSERT_TRUE(Grid_Undo(grid.get()));  // the delete: B comes back where it was
  EXPECT_EQ(widths(), (std::vector<float>{60, 70, 80}));
  EXPECT_EQ(grid->filterTexts, (std::vector<std::wstring>{L"fa", L"fb", L"fc"}));
  ExpectArraysInStep(grid.get(), 3, 4);
  ASSERT_TRUE(Grid_Redo(grid.get()));
  ASSERT_TRUE(Grid_Redo(grid.get()));
  EXPECT_EQ(widths(), (std::vector<float>{60, 80}));
  EXPECT_EQ(grid->filterTexts, (std::vector<std::wstring>{L"fa", L"fc"}));

  // An insert undone leaves no extra record; redone, the new column is where the engine has it.
  ASSERT_TRUE(Grid_InsertColumns(grid.get(), 0, 1));
  EXPECT_EQ(widths(), (std::vector<float>{100, 60, 80}));
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(widths(), (std::vector<float>{60, 80}));
  ASSERT_TRUE(Grid_Redo(grid.get()));
  EXPECT_EQ(widths(), (std::vector<float>{100, 60, 80}));
  EXPECT_EQ(grid->filterTexts, (std::vector<std::wstring>{L"", L"fa", L"fc"}));
  ExpectArraysInStep(grid.get(), 3, 4);

  // Rows keep their heights the same way.
  Grid_SetRowHeight(grid.get(), 2, 50);
  ASSERT_TRUE(Grid_DeleteRows(grid.get(), 1, 1));
  EXPECT_EQ(grid->rows[1].height, 50);
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(grid->rows[1].height, 29);
  EXPECT_EQ(grid->rows[2].height, 50);
  ExpectArraysInStep(grid.get(), 3, 4);
}

// Filters and column steps. Each step, its undo and its redo must leave every drawn filter text
// filtering the column it is drawn under, and no criterion acting without a text: after an undone
// drag a criterion stayed where the column had been, and an undone delete brought a text back
// without its criterion.
const char kCities[] =
    "id,city,h2,h3\nr1,Oslo,a,b\nr2,Lyon,c,d\nr3,Oslo,e,f\nr4,Paris,g,h\nr5,Lyon,i,j\n";

// The filter input of `column` given `text` and Enter, as a person types it.
void TypeFilter(Grid* grid, int column, const std::wstring& text) {
  grid->activeFilterColumn = column;
  grid->filterTextBeforeEdit = grid->filterTexts[static_cast<size_t>(column)];
  grid->filterTexts[static_cast<size_t>(column)] = text;
  OnGridKeyDown(grid, kKeyReturn, false, false, 600, 0);
  ASSERT_EQ(grid->activeFilterColumn, -1);
}

// The rows the grid shows, as the physical rows of its map (every row without one).
std::vector<int> ShownRows(Grid* grid) {
  UpdateRowMapping(grid);
  if (const std::vector<int>* shown = RowMap_ShownRows(grid)) return *shown;
  std::vector<int> all(SheetRows(grid, 1).size());
  for (size_t r = 0; r < all.size(); ++r) all[r] = static_cast<int>(r);
  return all;
}

// The engine's criteria against the drawn texts. The engine is first made to evaluate the
// criteria it holds again (a stale map of hidden rows can look right); the answer is a new table
// holding the cells as shown, filtered by the drawn texts alone. Every drawn text is in force
// (its header tinted) but those of the columns `untinted`, which filter nothing.
void ExpectFiltersAsDrawn(Grid* grid, int cols, const std::vector<int>& untinted = {}) {
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  ASSERT_EQ(ss_filter_clear_show_selected(h), SS_OK);  // evaluates every criterion again
  std::string csv;
  for (const std::string& line : SheetRows(grid, cols)) csv += line + "\n";
  GridPtr answer = MakeCsvGrid(csv, cols, 0);
  int texts = 0;
  for (int c = 0; c < cols; ++c) {
    const std::wstring& text = grid->filterTexts[static_cast<size_t>(c)];
    const bool inForce = std::find(untinted.begin(), untinted.end(), c) == untinted.end();
    EXPECT_EQ(grid->columns[static_cast<size_t>(c)].filterApplied, !text.empty() && inForce)
        << "column " << c;
    if (text.empty() || !inForce) continue;
    ++texts;
    ASSERT_EQ(SpreadsheetWrapper_ApplyFilter(answer->spreadsheet, c, text.c_str()), 1);
  }
  SS_FilterStats stats{};
  ASSERT_EQ(ss_filter_get_stats(h, &stats), SS_OK);
  EXPECT_EQ(stats.filter_count, texts);
  EXPECT_EQ(ShownRows(grid), ShownRows(answer.get()));
}

TEST(StructureEdit, FiltersFollowTheirColumnsThroughEveryColumnStepItsUndoAndRedo) {
  enum Step { kMove, kInsert, kDelete };
  const struct {
    const char* name;
    Step step;
    int a, b;                 // move: from, to; insert and delete: the position
    std::vector<int> before;  // columns filtered before the step
    int after;                // the column filtered after it (-1: none)
  } cases[] = {
      {"drag D onto A, then C filtered", kMove, 3, 0, {}, 2},
      {"drag A onto C, then C filtered", kMove, 0, 2, {}, 2},
      {"drag B onto D, B filtered first", kMove, 1, 3, {1}, -1},
      {"drag B onto C, B filtered first, D after", kMove, 1, 2, {1}, 3},
      {"insert at B, B filtered first", kInsert, 1, 0, {1}, -1},
      {"insert at B, then C filtered", kInsert, 1, 0, {}, 2},
      {"insert at B, then the new B filtered", kInsert, 1, 0, {}, 1},
      {"insert at A, D filtered first, B after", kInsert, 0, 0, {3}, 1},
      {"delete B, B filtered first", kDelete, 1, 0, {1}, -1},
      {"delete B, C filtered first", kDelete, 1, 0, {2}, -1},
      {"delete A, then A filtered", kDelete, 0, 0, {}, 0},
      {"delete C, B and D filtered first", kDelete, 2, 0, {1, 3}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr grid = MakeCsvGrid(kCities, 4, 6);
    Grid* g = grid.get();
    g->filtersVisible = 1;
    const auto cols = [g] { return g->colCount; };
    // A filter on the value row 3 shows in the column (two rows where it is a city); on an empty
    // column one that hides every row.
    const auto filter = [g](int column) {
      const std::wstring value = Utf8ToWide(SheetText(g, 3, column));
      TypeFilter(g, column, value.empty() ? L"x" : value);
    };
    for (const int column : c.before) filter(column);
    ExpectFiltersAsDrawn(g, cols());
    switch (c.step) {
      case kMove:
        g->columnDrag = ColumnDrag{1, c.a, -1, 0};
        ColumnDrag_SetTarget(g, c.b);
        ASSERT_TRUE(Grid_EndColumnDrag(g));
        break;
      case kInsert:
        ASSERT_TRUE(Grid_InsertColumns(g, c.a, 1));
        break;
      case kDelete:
        ASSERT_TRUE(Grid_DeleteColumns(g, c.a, 1));
        break;
    }
    ExpectFiltersAsDrawn(g, cols());
    if (c.after >= 0) filter(c.after);
    ExpectFiltersAsDrawn(g, cols());
    for (const bool undo : {true, false, true}) {
      SCOPED_TRACE(undo ? "undo" : "redo");
      ASSERT_TRUE(undo ? Grid_Undo(g) : Grid_Redo(g));
      ExpectFiltersAsDrawn(g, cols());
    }
    // Clearing every drawn text shows every row: no criterion is left behind.
    for (int col = 0; col < cols(); ++col) {
      if (!g->filterTexts[static_cast<size_t>(col)].empty()) TypeFilter(g, col, L"");
    }
    EXPECT_EQ(ShownRows(g), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ExpectFiltersAsDrawn(g, cols());
  }
}

// A text typed but not entered, or entered and refused, is no criterion: an undone or redone
// column step set again every drawn text, so one left by Escape, by a click into another input,
// or being typed when Undo came, hid rows nobody filtered; a text refused there was cleared.
// The filter input of `column` clicked and its text replaced by `text`, as a person types it.
void TypeWithoutEnter(Grid* grid, int column, const std::wstring& text) {
  const float x = grid->rowHeaderWidth + static_cast<float>(Grid_GetColumnLeft(grid, column)) + 10;
  OnGridMouseDown(grid, x, grid->inputBarHeight + grid->headerHeight + 5, false, false);
  ASSERT_EQ(grid->activeFilterColumn, column);
  OnGridKeyDown(grid, 'A', false, true, 600, 0);
  OnGridKeyDown(grid, kKeyDelete, false, false, 600, 0);
  for (const wchar_t ch : text) OnGridChar(grid, ch);
  ASSERT_EQ(grid->filterTexts[static_cast<size_t>(column)], text);
}

TEST(StructureEdit, AnUndoOrRedoSetsOnlyTheFiltersInForce) {
  enum Leave { kEscape, kOtherInput, kUndoWhileTyping };
  const struct {
    const char* name;
    std::wstring entered;  // B's filter before "Oslo" is typed into it
    Leave leave;
  } cases[] = {
      {"Escape", L"", kEscape},
      {"Escape over Lyon", L"Lyon", kEscape},
      {"a click into C's input", L"", kOtherInput},
      {"a click into C's input over Lyon", L"Lyon", kOtherInput},
      {"Undo while typing", L"", kUndoWhileTyping},
      {"Undo while typing over Lyon", L"Lyon", kUndoWhileTyping},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr grid = MakeCsvGrid(kCities, 4, 6);
    Grid* g = grid.get();
    g->filtersVisible = 1;
    if (!c.entered.empty()) TypeFilter(g, 1, c.entered);
    const std::vector<int> shown =
        c.entered.empty() ? std::vector<int>{0, 1, 2, 3, 4, 5} : std::vector<int>{0, 2, 5};
    const auto expectInForce = [&] {
      EXPECT_EQ(g->activeFilterColumn, -1);
      for (int col = 0; col < g->colCount; ++col) {
        EXPECT_EQ(g->filterTexts[static_cast<size_t>(col)], col == 1 ? c.entered : L"");
      }
      ExpectFiltersAsDrawn(g, g->colCount);
      EXPECT_EQ(ShownRows(g), shown);
    };
    if (c.leave == kUndoWhileTyping) {
      ASSERT_TRUE(Grid_InsertColumns(g, 3, 1));  // before D
      TypeWithoutEnter(g, 1, L"Oslo");
    } else {
      TypeWithoutEnter(g, 1, L"Oslo");
      if (c.leave == kEscape) {
        OnGridKeyDown(g, kKeyEscape, false, false, 600, 0);
        expectInForce();
      } else {
        TypeWithoutEnter(g, 2, L"e");  // still typed into C when the insert comes
        EXPECT_EQ(g->filterTexts[1], c.entered);
      }
      ASSERT_TRUE(Grid_InsertColumns(g, 3, 1));
      expectInForce();
    }
    for (const bool undo : {true, false, true}) {
      SCOPED_TRACE(undo ? "undo" : "redo");
      ASSERT_TRUE(undo ? Grid_Undo(g) : Grid_Redo(g));
      expectInForce();
    }
  }
}

TEST(StructureEdit, AFilterRefusedWhenSetAgainStaysDrawnUntinted) {
  GridPtr grid = MakeCsvGrid(kCities, 4, 6);
  Grid* g = grid.get();
  SpreadsheetWrapper* h = g->spreadsheet->handle;
  g->filtersVisible = 1;
  TypeFilter(g, 1, L"Oslo");
  EXPECT_EQ(ShownRows(g), (std::vector<int>{0, 1, 3}));
  ASSERT_TRUE(Grid_InsertColumns(g, 3, 1));
  // B declared a number column: "Oslo" no longer reads as its criterion.
  ASSERT_EQ(ss_set_column_type(h, 1, 2), SS_OK);
  ExpectFiltersAsDrawn(g, 4);
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    ASSERT_TRUE(undo ? Grid_Undo(g) : Grid_Redo(g));
    EXPECT_EQ(g->filterTexts[1], L"Oslo");
    ExpectFiltersAsDrawn(g, 4, {1});
    EXPECT_EQ(ShownRows(g), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
  // Enter refuses it too and leaves it so; once B takes text again, Enter puts it in force.
  g->activeFilterColumn = 1;
  g->filterTextBeforeEdit = g->filterTexts[1];
  EXPECT_TRUE(OnGridKeyDown(g, kKeyReturn, false, false, 600, 0).filterRefused);
  EXPECT_EQ(g->filterTexts[1], L"Oslo");
  ExpectFiltersAsDrawn(g, 4, {1});
  ASSERT_EQ(ss_set_column_type(h, 1, 1), SS_OK);
  TypeFilter(g, 1, L"Oslo");
  ExpectFiltersAsDrawn(g, 4);
  EXPECT_EQ(ShownRows(g), (std::vector<int>{0, 1, 3}));
}

TEST(StructureEdit, SaveWritesTheVisibleRowsWhileAnythingFilters) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto whole = dir / "tablarium_save_whole.csv";
  const auto shown = dir / "tablarium_save_shown.csv";
  GridPtr grid = FilteredGrid();
  EXPECT_TRUE(Grid_SavesVisibleRowsOnly(grid.get()));
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(grid.get(), shown.wstring().c_str()));
  EXPECT_EQ(ReadFile(shown), "id,flag\n1,keep\n3,keep\n4,keep\n7,keep\n");

  GridPtr plain = MakeCsvGrid(kFiltered, 2, 8);
  EXPECT_FALSE(Grid_SavesVisibleRowsOnly(plain.get()));
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(plain.get(), whole.wstring().c_str()));
  EXPECT_EQ(ReadFile(whole), kFiltered);
  plain->filtersVisible = 1;  // the filter row shown but empty: the visible rows, all of them
  EXPECT_TRUE(Grid_SavesVisibleRowsOnly(plain.get()));
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(plain.get(), shown.wstring().c_str()));
  EXPECT_EQ(ReadFile(shown), kFiltered);
  std::filesystem::remove(whole);
  std::filesystem::remove(shown);

  EXPECT_EQ(Utf16ToUtf8Alloc(nullptr), nullptr);
  EXPECT_STREQ(Utf16ToUtf8Alloc(L"\u00e9t\u00e9").get(), "\xc3\xa9t\xc3\xa9");
}

}  // namespace structure_edit_test
