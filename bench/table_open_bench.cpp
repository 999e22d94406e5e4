// Opening a file as the table window does once the engine has it: the data reaches the grid
// (grid sized to the table, the first viewport read), every column is fitted, the scrollbars are
// laid out and the first frame's visible range is worked out; then the load's index builds.
//
// Usage: table_open_bench FILE.csv
// Prints rows, columns, the engine's load seconds, the fill's, the fit's and the first frame's
// milliseconds, and the index builds' seconds. Run it under /usr/bin/time -v for peak memory.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/grid_bench_support.h"
#include "frontend/table/model/async_loading.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/table_control.h"
#include "frontend/table/model/visible_range.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kWidth = 1600, kHeight = 1000;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void WindowSize(TableControl*, float* width, float* height) {
  *width = kWidth;
  *height = kHeight;
}

void FitAll(TableControl* table) {
  Grid_AutoFitAllColumns(table->grid);
}

std::atomic<bool> dataReady{false};

void OnLoad(SS_CSVLoadStatus* status, void*) {
  if (status->csv_data_ready) dataReady = true;
}

void WaitFor(const std::atomic<bool>& flag, AsyncOperation* op) {
  while (!flag && ss_async_is_complete(op) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_open_bench FILE.csv\n");
    return 2;
  }
  TableHost host = TableHost_Get();
  host.clientSizeDip = WindowSize;
  host.autoFitColumns = FitAll;
  TableHost_Set(host);
  Grid* grid = Grid_Create(0, 0);
  if (grid == nullptr || !Grid_AttachEngine(grid)) return 1;
  TableControl table;
  table.grid = grid;
  table.wrapper = grid->spreadsheet;
  const auto t0 = Clock::now();
  SS_LoadParams params{};
  params.path = argv[1];
  params.flags = SS_LOAD_BUILD_INDEXES | SS_LOAD_INDEXES_WHEN_ASKED;
  params.callback = OnLoad;
  AsyncOperation* op = nullptr;
  if (ss_load_csv_async(grid->spreadsheet->handle, &params, &op) != SS_OK || op == nullptr) {
    std::fprintf(stderr, "load failed: %s\n", ss_get_last_error(grid->spreadsheet->handle));
    return 1;
  }
  WaitFor(dataReady, op);
  if (!dataReady) {
    std::fprintf(stderr, "load failed: %d %s\n", ss_async_get_result(op),
                 ss_get_last_error(grid->spreadsheet->handle));
    return 1;
  }
  grid->spreadsheet->csvDataReady = 1;
  const auto t1 = Clock::now();
  if (!TableAsync_FillGrid(&table)) {
    std::fprintf(stderr, "fill failed\n");
    return 1;
  }
  const auto t2 = Clock::now();
  UpdateD2DScrollbars(grid, kWidth, kHeight);
  const CellRange visible = CalculateVisibleRange(grid, kWidth, kHeight);
  const auto t3 = Clock::now();
  ss_load_begin_indexing(op);
  const std::atomic<bool> never{false};
  WaitFor(never, op);
  const int32_t built = ss_async_get_result(op);
  ss_async_destroy(op);
  const auto t4 = Clock::now();
  std::printf(
      "rows=%d cols=%d load_s=%.2f fill_fit_ms=%.1f frame_ms=%.1f visible_cols=%d-%d "
      "index_s=%.2f index_rc=%d\n",
      grid->rowCount, grid->colCount, Ms(t0, t1) / 1000, Ms(t1, t2), Ms(t2, t3), visible.startCol,
      visible.endCol, Ms(t3, t4) / 1000, built);
  Grid_Destroy(grid);
  return 0;
}
