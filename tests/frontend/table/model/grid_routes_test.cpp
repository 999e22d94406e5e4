// Every way the grid changes the table, followed by the frames that come after it: the grid then
// shows what the engine gives, the rows it shows, a formula that depends on the changed cell
// and the cells that moved.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace grid_routes_test {

using tablarium::frontend::Utf8ToWide;
using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;
using tablarium::frontend::testing::SheetText;

constexpr float kViewW = 700, kViewH = 600;  // every row and column of the table

// D2 and D4 hold formulas over column C; C2 is the cell the edits change.
const char kTable[] =
    "name,flag,n,twice\n"
    "a,keep,5,\n"
    "b,drop,6,\n"
    "c,keep,7,\n"
    "d,keep,8,\n"
    "e,drop,9,\n"
    "f,keep,10,\n";

GridPtr RouteGrid() {
  GridPtr grid = MakeCsvGrid(kTable, 6, 7);
  EngineWrapper* w = grid->spreadsheet;
  EXPECT_EQ(SpreadsheetWrapper_SetCellFormula(w, 3, 1, L"=C2*2"), 1);
  EXPECT_EQ(SpreadsheetWrapper_SetCellFormula(w, 3, 3, L"=C2+C4"), 1);
  EXPECT_EQ(SpreadsheetWrapper_Recalculate(w), 1);
  ss_clear_history(w->handle);
  Debouncing_UpdateMode(grid.get());
  return grid;
}

// What the table window does between messages: each frame asks the loader when it wants to,
// and the loader's results are completed as they come back.
void Frames(Grid* grid, uint32_t& now) {
  for (int frame = 0; frame < 3; ++frame) {
    now += 1000;  // past the debouncing delay
    if (Frame_WantsLoad(grid, kViewW, kViewH, now)) AsyncLoad_Request(grid, kViewW, kViewH, now);
    grid->debouncing.lastRequestTick = now;
    for (int wait = 0; grid->loader.asyncActive != 0 && wait < 20000; ++wait) {
      AsyncLoad_Complete(grid, now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// The sheet rows the engine shows, in order.
std::vector<int> EngineShownRows(Grid* grid) {
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  SS_FilterStats stats{};
  std::vector<int> rows;
  if (ss_filter_get_stats(h, &stats) == SS_OK && stats.any_filter_active) {
    int32_t count = 0;
    ss_get_visible_rows(h, nullptr, 0, &count);
    rows.resize(static_cast<size_t>(count));
    ss_get_visible_rows(h, rows.data(), count, &count);
    return rows;
  }
  int32_t last = -1;
  ss_get_last_row(h, &last);
  for (int r = 0; r <= last; ++r) rows.push_back(r);
  return rows;
}

int EngineColumns(Grid* grid) {
  int32_t last = -1;
  ss_get_last_column(grid->spreadsheet->handle, &last);
  return last + 1;
}

// The engine's texts of the rows it shows, one line each.
std::vector<std::string> EngineTexts(Grid* grid) {
  std::vector<std::string> lines;
  for (const int row : EngineShownRows(grid)) {
    std::string line;
    for (int c = 0; c < EngineColumns(grid); ++c) line += SheetText(grid, row, c) + "|";
    lines.push_back(line);
  }
  return lines;
}

void ExpectShowsTheEngine(Grid* grid, const char* route) {
  const std::vector<int> engineRows = EngineShownRows(grid);
  ASSERT_GE(RowMap_GetLogicalRowCount(grid), static_cast<int>(engineRows.size())) << route;
  std::vector<int> shown;
  for (size_t l = 0; l < engineRows.size(); ++l) {
    shown.push_back(RowMap_GetPhysicalRow(grid, static_cast<int>(l)));
  }
  EXPECT_EQ(shown, engineRows) << route;
  EXPECT_FALSE(ViewportCache_Behind(grid)) << route;
  const int columns = std::min(grid->colCount, EngineColumns(grid));
  for (const int row : engineRows) {
    for (int c = 0; c < columns; ++c) {
      ASSERT_TRUE(IsCellInViewportCache(grid, c, row)) << route << " " << c << "," << row;
      EXPECT_EQ(GetCellValue(grid, c, row), Utf8ToWide(SheetText(grid, row, c)))
          << route << ": column " << c << ", row " << row;
    }
  }
}

struct Route {
  const char* name;
  std::function<void(Grid*)> prepare;  // done and drawn before the route, when given
  std::function<bool(Grid*)> act;
  // The edited cell's text right after the route, before any frame, when it shows at once.
  int column = -1, row = -1;
  const wchar_t* atOnce = nullptr;
};

bool EditInCell(Grid* grid, int column, int row, const wchar_t* text) {
  if (!InlineEditor_Begin(grid, column, row)) return false;
  TextEdit_SetText(grid->inlineEditor.edit, text);
  return InlineEditor_Close(grid, true).saved;
}

bool Structure(Grid* grid, int command, int logicalRow, int column) {
  return ContextMenu_RunGridCommand(grid, MenuChoice{command, logicalRow, column});
}

TEST(GridRoutes, AfterEachRouteTheGridShowsWhatTheEngineGives) {
  const Route routes[] = {
      {"in-cell edit", nullptr, [](Grid* g) { return EditInCell(g, 2, 1, L"7"); }, 2, 1, L"7"},
      {"Delete", nullptr,
       [](Grid* g) {
         SetSingleSelection(g, 2, 1);
         // The key leaves the clearing to the window, which clears the selection's cells.
         return OnGridKeyDown(g, kKeyDelete, false, false, kViewH, 0).action ==
                    GridAction::kDeleteSelection &&
                Grid_DeleteSelectedCells(g, CellBlock{2, 1, 2, 1});
       }},
      {"paste", nullptr,
       [](Grid* g) {
         return Clipboard_Paste(g, PasteTarget{2, 1, 1, 1}, L"9") == PasteCheck::kOk;
       }},
      {"cut", nullptr,
       [](Grid* g) {
         SetSingleSelection(g, 2, 1);
         std::string text;
         return Clipboard_BuildBlockText(g, CellBlock{2, 1, 2, 1}, ClipFormat::kPlain, text) &&
                text == "5" && Grid_DeleteSelectedCells(g, CellBlock{2, 1, 2, 1});
       }},
      {"undo", [](Grid* g) { EditInCell(g, 2, 1, L"100"); }, [](Grid* g) { return Grid_Undo(g); }},
      {"redo",
       [](Grid* g) {
         uint32_t now = 5000;
         EditInCell(g, 2, 1, L"100");
         Frames(g, now);
         Grid_Undo(g);
       },
       [](Grid* g) { return Grid_Redo(g); }},
      {"row insert", nullptr, [](Grid* g) { return Structure(g, kMenuInsertRowBefore, 1, 0); }},
      {"row delete", nullptr, [](Grid* g) { return Structure(g, kMenuDeleteRow, 2, 0); }},
      {"column insert", nullptr,
       [](Grid* g) { return Structure(g, kMenuInsertColumnBefore, 1, 0); }},
      {"column delete", nullptr, [](Grid* g) { return Structure(g, kMenuDeleteColumn, 1, 0); }},
      {"filter row", nullptr,
       [](Grid* g) {
         g->filtersVisible = 1;
         g->activeFilterColumn = 1;
         g->filterTexts[1] = L"keep";
         return OnGridKeyDown(g, kKeyReturn, false, false, kViewH, 0).handled;
       }},
      {"collection", nullptr,
       [](Grid* g) {
         SelectLogicalRowSpan(g, 2, 3);
         return Collection_AddSelectedRows(g) && Collection_ToggleFilter(g);
       }},
      {"replace", nullptr,
       [](Grid* g) {
         TextEdit_SetText(g->replaceBox.find, L"5");
         TextEdit_SetText(g->replaceBox.replace, L"50");
         g->replaceBox.targetColumn = 2;
         return PerformReplaceAll(g).count == 1;
       }},
      {"formula panel", nullptr,
       [](Grid* g) {
         OpenFormulaBox(g, 2, 1);
         TextEdit_SetText(g->formulaBox.field, L"=C3*10");
         return FormulaBox_Calculate(g) == FormulaCalculation::kWritten;
       }},
  };
  for (const Route& route : routes) {
    GridPtr grid = RouteGrid();
    Grid* g = grid.get();
    uint32_t now = 1000;
    if (route.prepare) route.prepare(g);
    Frames(g, now);
    ExpectShowsTheEngine(g, route.name);
    const std::vector<std::string> before = EngineTexts(g);
    ASSERT_TRUE(route.act(g)) << route.name;
    // Each route changes what is shown, so a cache left as it was would differ.
    EXPECT_NE(EngineTexts(g), before) << route.name;
    if (route.atOnce != nullptr) {
      EXPECT_EQ(GetCellValue(g, route.column, route.row), route.atOnce) << route.name;
    }
    Frames(g, now);
    ExpectShowsTheEngine(g, route.name);
  }
}

}  // namespace grid_routes_test
