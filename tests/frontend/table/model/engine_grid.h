#pragma once
// Grids with an engine holding a small table, for the model tests that read and edit through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace tablarium::frontend::testing {

// Row 0 is a header; column 0 holds "keep" in the rows of `kept` and "drop" elsewhere, column 1
// "r<row>", further columns "c<column>r<row>". Written cell by cell, history cleared.
inline GridPtr MakeKeepDropGrid(int rows, const std::vector<int>& kept, int cols = 3) {
  GridPtr grid = MakeTallGrid(cols, 0);
  if (grid == nullptr || !Grid_AttachEngine(grid.get())) return nullptr;
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      std::string text;
      if (r == 0) {
        text = "h" + std::to_string(c);
      } else if (c == 0) {
        text = std::find(kept.begin(), kept.end(), r) != kept.end() ? "keep" : "drop";
      } else if (c == 1) {
        text = "r" + std::to_string(r);
      } else {
        text = "c" + std::to_string(c) + "r" + std::to_string(r);
      }
      if (ss_set_cell_text(h, r, c, text.c_str()) != SS_OK) return nullptr;
    }
  }
  ss_clear_history(h);
  grid->spreadsheet->csvDataReady = 1;
  if (!EnsureGridSize(grid.get(), cols, rows)) return nullptr;
  return grid;
}

// Shows the header and the kept rows of a MakeKeepDropGrid table.
inline bool FilterKept(Grid* grid) {
  if (SpreadsheetWrapper_ApplyFilter(grid->spreadsheet, 0, L"keep") == 0) return false;
  return RowMap_Active(grid);
}

// Loads `csv` into a new grid's engine and grows the grid to it (at least cols x rows).
inline GridPtr MakeCsvGrid(const std::string& csv, int cols = 0, int rows = 0) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("tablarium_grid_" + std::to_string(std::random_device{}()) + ".csv");
  {
    std::ofstream out(file, std::ios::binary);
    out << csv;
  }
  GridPtr grid = MakeTallGrid(cols, 0);
  EXPECT_TRUE(Grid_AttachEngine(grid.get()));
  EXPECT_EQ(ss_load_csv(grid->spreadsheet->handle, file.string().c_str()), SS_OK);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  grid->spreadsheet->csvDataReady = 1;
  EXPECT_TRUE(EnsureGridSize(grid.get(), SpreadsheetWrapper_GetLastColumn(grid->spreadsheet),
                             SpreadsheetWrapper_GetLastRow(grid->spreadsheet)));
  EXPECT_TRUE(EnsureGridSize(grid.get(), cols, rows));
  return grid;
}

// The display text of a sheet cell at a physical row, read past any filter. Row first, as the
// engine's exports take them.
inline std::string SheetText(Grid* grid, int physicalRow, int column) {
  SS_CellValue value{};
  const SS_Range one{physicalRow, column, physicalRow, column};
  int32_t got = 0;
  if (ss_get_range_values(grid->spreadsheet->handle, &one, &value, 1, &got) != SS_OK || got != 1) {
    return "<error>";
  }
  char number[40];
  return CellValueDisplayText(value, number);
}

// Every row of the sheet as its cells joined by commas, cols columns wide.
inline std::vector<std::string> SheetRows(Grid* grid, int cols) {
  int32_t last = -1;
  ss_get_last_row(grid->spreadsheet->handle, &last);
  std::vector<std::string> rows;
  for (int r = 0; r <= last; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) line += (c > 0 ? "," : "") + SheetText(grid, r, c);
    rows.push_back(line);
  }
  return rows;
}

// The engine's selection list as it reports it.
inline std::vector<SS_Range> EngineRanges(Grid* grid) {
  int32_t count = 0;
  ss_get_selection_count(grid->spreadsheet->handle, &count);
  std::vector<SS_Range> ranges(static_cast<size_t>(count));
  int32_t got = 0;
  if (count > 0) ss_get_selection_ranges(grid->spreadsheet->handle, ranges.data(), count, &got);
  ranges.resize(static_cast<size_t>(got));
  return ranges;
}

}  // namespace tablarium::frontend::testing

inline bool operator==(const SS_Range& a, const SS_Range& b) {
  return a.start_row == b.start_row && a.start_col == b.start_col && a.end_row == b.end_row &&
         a.end_col == b.end_col;
}
