#pragma once
// What the front-end benchmarks share: a grid with an engine holding a CSV file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"

namespace tablarium::bench {

// The middle sample (the upper one of an even count); 0 without samples.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Loads the file into a new grid's engine and grows the grid to the table; prints the size and
// the load time. Null (with the reason printed) on failure.
inline Grid* LoadGrid(const char* path) {
  Grid* grid = Grid_Create(0, 0);
  if (grid == nullptr || !Grid_AttachEngine(grid)) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  if (ss_load_csv(grid->spreadsheet->handle, path) != SS_OK) {
    std::fprintf(stderr, "load failed: %s\n", ss_get_last_error(grid->spreadsheet->handle));
    Grid_Destroy(grid);
    return nullptr;
  }
  grid->spreadsheet->csvDataReady = 1;
  const int rows = SpreadsheetWrapper_GetLastRow(grid->spreadsheet);
  const int cols = SpreadsheetWrapper_GetLastColumn(grid->spreadsheet);
  if (!EnsureGridSize(grid, cols, rows)) {
    Grid_Destroy(grid);
    return nullptr;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("rows=%d cols=%d load_s=%.1f\n", rows, cols, took.count());
  return grid;
}

}  // namespace tablarium::bench
