#pragma once
// A grid with an engine holding a small CSV table, for the model tests that edit through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace tablarium::frontend::testing {

// Loads `csv` into a new grid's engine and grows the grid to it (at least cols x rows).
inline GridPtr MakeEngineGrid(const std::string& csv, int cols = 0, int rows = 0) {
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

// The display text of a sheet cell (physical row), read past any filter.
inline std::string SheetText(Grid* grid, int row, int col) {
  SS_CellValue v{};
  const SS_Range one{row, col, row, col};
  int32_t got = 0;
  if (ss_get_range_values(grid->spreadsheet->handle, &one, &v, 1, &got) != SS_OK) return "<error>";
  char number[40];
  return CellValueDisplayText(v, number);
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

}  // namespace tablarium::frontend::testing
