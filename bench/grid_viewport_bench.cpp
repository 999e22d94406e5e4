// The grid's viewport path against the real engine: a scroll request until the visible cells'
// texts are in the grid's cache (loader thread, hand-back, swap), and the same visible range
// fetched directly with ss_get_range_values in the same run (the baseline). Jumps anywhere and
// steps of one page, without and with a filter, while a background index build runs.
//
// Usage: grid_viewport_bench FILE.csv   (e.g. gen_csv.py --size 1G)
// Scroll requests come 8 ms apart, as frames do: the loader lets one request through every 5 ms.
// Prints per case: cache_p50_us, cache_p99_us, direct_p50_us, direct_p99_us, ratio_p99; then
// screen_fetch_p50_us/p99 (60 rows x 30 columns fetched and converted to UTF-16) and the bytes
// a row of the grid's row array, row map and checkpoints take, with the cache's size.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/grid_bench_support.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex signalLock;
std::condition_variable signalled;

void Notify(Grid*) {
  std::lock_guard<std::mutex> hold(signalLock);
  signalled.notify_all();
}

uint32_t Tick() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

bool Covered(Grid* grid, const CellRange& visible) {
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  const ViewportCache& c = grid->viewport;
  return c.valid != 0 && RangeCovers({c.startRow, c.endRow, c.startCol, c.endCol}, visible);
}

// From the request to the visible texts in the cache, as the table window does it.
double ScrollToVisible(Grid* grid, float w, float h) {
  const CellRange visible = CalculateVisibleRangeNoPadding(grid, w, h);
  const auto start = Clock::now();
  while (!Covered(grid, visible)) {
    AsyncLoad_Request(grid, w, h, Tick());
    while (grid->loader.asyncActive != 0) {
      std::unique_lock<std::mutex> wait(signalLock);
      signalled.wait_for(wait, std::chrono::microseconds(200), [grid] {
        std::lock_guard<std::mutex> hold(grid->loader.lock);
        return !grid->loader.finished.empty();
      });
      wait.unlock();
      AsyncLoad_Complete(grid, Tick());
      if (Covered(grid, visible)) break;
    }
  }
  const double us = Micros(start, Clock::now());
  // Let the padded follow-up finish so that it does not overlap the next sample.
  while (grid->loader.asyncActive != 0) {
    std::unique_lock<std::mutex> wait(signalLock);
    signalled.wait_for(wait, std::chrono::microseconds(200));
    wait.unlock();
    AsyncLoad_Complete(grid, Tick());
  }
  return us;
}

double DirectFetch(Grid* grid, const CellRange& v, std::vector<SS_CellValue>& buffer) {
  const auto start = Clock::now();
  const size_t cells =
      static_cast<size_t>(v.endRow - v.startRow) * static_cast<size_t>(v.endCol - v.startCol);
  buffer.resize(cells);
  int32_t count = 0;
  if (grid->rowMap.filterActive != 0) {
    for (int r = v.startRow; r < v.endRow; ++r) {
      const int p = grid->rowMap.map[static_cast<size_t>(r)];
      const SS_Range one{p, v.startCol, p, v.endCol - 1};
      int32_t got = 0;
      ss_get_range_values(grid->spreadsheet->handle, &one, buffer.data() + count,
                          static_cast<int32_t>(cells) - count, &got);
      count += got;
    }
  } else {
    const SS_Range all{v.startRow, v.startCol, v.endRow - 1, v.endCol - 1};
    ss_get_range_values(grid->spreadsheet->handle, &all, buffer.data(), static_cast<int32_t>(cells),
                        &count);
  }
  return Micros(start, Clock::now());
}

void RunCase(Grid* grid, const char* name, bool jumps, float w, float h) {
  std::mt19937 random(1234);
  std::vector<double> cached, direct;
  std::vector<SS_CellValue> buffer;
  const int rows = Grid_LogicalRowCount(grid);
  const int samples = 300;
  grid->scrollY = 0;
  {
    std::lock_guard<std::mutex> hold(grid->loader.lock);
    grid->viewport.valid = 0;  // each case starts with nothing cached
  }
  for (int i = 0; i < samples; ++i) {
    if (jumps) {
      grid->scrollY = 29.0 * static_cast<double>(random() % static_cast<unsigned>(rows));
    } else {
      grid->scrollY += h;
    }
    grid->scrollY = std::min(grid->scrollY, Grid_ContentHeight(grid) - h);
    // Requests come a frame apart, never within the loader's 5 ms throttle.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    // The engine keeps recently read cells: whichever path reads a range second finds it warm,
    // so the order alternates.
    const CellRange visible = CalculateVisibleRangeNoPadding(grid, w, h);
    if (i % 2 == 0) {
      cached.push_back(ScrollToVisible(grid, w, h));
      direct.push_back(DirectFetch(grid, visible, buffer));
    } else {
      direct.push_back(DirectFetch(grid, visible, buffer));
      cached.push_back(ScrollToVisible(grid, w, h));
    }
  }
  const double c99 = Percentile(cached, 0.99), d99 = Percentile(direct, 0.99);
  std::printf(
      "%-22s cache_p50_us=%.0f cache_p99_us=%.0f direct_p50_us=%.0f direct_p99_us=%.0f "
      "ratio_p50=%.2f ratio_p99=%.2f\n",
      name, Percentile(cached, 0.5), c99, Percentile(direct, 0.5), d99,
      Percentile(cached, 0.5) / std::max(1.0, Percentile(direct, 0.5)), c99 / std::max(1.0, d99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  Grid* grid = tablarium::bench::LoadGrid(argv[1]);
  if (grid == nullptr) return 1;
  SpreadsheetWrapper* engine = grid->spreadsheet->handle;
  const int rows = grid->rowCount, cols = grid->colCount;
  Debouncing_UpdateMode(grid);
  grid->loader.notify = Notify;

  // One screen: 60 rows of 29 DIP, 30 columns of 100 DIP (as many as the file has).
  const float w = 30 * 100.0f, h = 60 * 29.0f;
  {
    std::vector<double> times;
    std::vector<std::wstring> texts;
    std::mt19937 random(99);
    for (int i = 0; i < 300; ++i) {
      const int start = static_cast<int>(random() % static_cast<unsigned>(rows - 60));
      const CellRange screen{start, start + 60, 0, std::min(cols, 30)};
      const auto t0 = Clock::now();
      ViewportCache_Fetch(grid->spreadsheet, screen, false, nullptr, nullptr, texts);
      times.push_back(Micros(t0, Clock::now()));
    }
    std::printf("screen_fetch_cells=%dx%d screen_fetch_p50_us=%.0f screen_fetch_p99_us=%.0f\n", 60,
                std::min(cols, 30), Percentile(times, 0.5), Percentile(times, 0.99));
  }

  AsyncOperation* build = nullptr;
  const bool building = ss_build_all_indexes_async(engine, &build) == SS_OK;
  std::printf("background_index_build=%s\n", building ? "running" : "not started");
  RunCase(grid, "jumps", true, w, h);
  RunCase(grid, "pages", false, w, h);

  // A filter on the name column keeping about half the rows; the row map holds them.
  int32_t count = 0;
  if (ss_filter_apply_pattern(engine, 2, "%a%") == SS_OK &&
      ss_get_visible_rows(engine, nullptr, 0, &count) == SS_OK && count > 120) {
    grid->rowMap.map.resize(static_cast<size_t>(count));
    ss_get_visible_rows(engine, grid->rowMap.map.data(), count, &count);
    grid->rowMap.logicalRowCount = count;
    grid->rowMap.filterActive = 1;
    std::printf("filtered_rows=%d\n", count);
    RunCase(grid, "jumps_filtered", true, w, h);
    RunCase(grid, "pages_filtered", false, w, h);
  }
  std::printf("index_build_done=%d\n", building ? ss_async_is_complete(build) : 0);
  if (building) ss_async_destroy(build);

  RebuildRowCheckpoints(grid);
  const double rowBytes =
      static_cast<double>(grid->rows.capacity() * sizeof(GridRow) +
                          grid->rowMap.map.capacity() * sizeof(int) +
                          grid->checkpoints.checkpoints.capacity() * sizeof(int64_t)) /
      static_cast<double>(rows);
  size_t cacheBytes = 0;
  for (const std::wstring& text : grid->viewport.values) {
    cacheBytes += sizeof(std::wstring) + text.capacity() * sizeof(wchar_t);
  }
  std::printf(
      "row_bytes_per_row=%.2f (row %zu B, row map while filtered, checkpoints) "
      "cache_bytes=%zu\n",
      rowBytes, sizeof(GridRow), cacheBytes);
  Grid_Destroy(grid);
  return 0;
}
