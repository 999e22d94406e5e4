// The grid's row map against the real engine on a large table with a filter keeping about half
// of the rows: building the map, its bytes per shown row, and lookups both ways. Baselines in
// the same run, interleaved with ours: the engine's own copy of its visible rows
// (ss_get_visible_rows into a ready buffer), the exported mappings, a plain array read, a binary
// search of the map and, for a few rows, the linear search the reverse lookup used to be.
//
// Usage: row_map_bench FILE.csv [column pattern]   (default: column 2, "%a%")
// Prints build_ms (cold: right after the filter changed, the engine rebuilding its visible rows
// too; warm: again with the engine's rows cached) beside the baselines, bytes_per_shown_row, and
// ns per lookup (median of rounds over 2^20 random rows each).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/grid_bench_support.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

using tablarium::bench::Median;

// Nanoseconds per call of f over the arguments; the sum keeps the calls alive.
template <class F>
double NsPerCall(const std::vector<int>& args, F&& f, long long& sink) {
  const auto start = Clock::now();
  long long sum = 0;
  for (const int a : args) sum += f(a);
  sink += sum;
  return Ms(start, Clock::now()) * 1e6 / static_cast<double>(args.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.csv [column pattern]\n", argv[0]);
    return 2;
  }
  const int column = argc > 3 ? std::atoi(argv[2]) : 2;
  const char* pattern = argc > 3 ? argv[3] : "%a%";
  Grid* grid = tablarium::bench::LoadGrid(argv[1]);
  if (grid == nullptr) return 1;
  SpreadsheetWrapper* engine = grid->spreadsheet->handle;
  const int rows = grid->rowCount;

  const auto refilter = [&] {
    if (ss_filter_apply_pattern(engine, column, pattern) != SS_OK) {
      std::fprintf(stderr, "filter failed: %s\n", ss_get_last_error(engine));
      std::exit(1);
    }
  };
  refilter();
  int32_t shown = 0;
  ss_get_visible_rows(engine, nullptr, 0, &shown);
  std::printf("filter column=%d pattern=%s shown_rows=%d (%.1f%%)\n", column, pattern, shown,
              100.0 * shown / std::max(1, rows));

  // Builds, interleaved: cold after each filter change, then warm.
  std::vector<double> coldBase, coldOurs, warmBase, warmOurs;
  std::vector<int32_t> copy;
  for (int round = 0; round < 3; ++round) {
    refilter();
    auto t0 = Clock::now();
    int32_t got = 0;
    ss_get_visible_rows(engine, nullptr, 0, &got);
    copy.resize(static_cast<size_t>(got));
    ss_get_visible_rows(engine, copy.data(), got, &got);
    coldBase.push_back(Ms(t0, Clock::now()));
    refilter();
    t0 = Clock::now();
    UpdateRowMapping(grid);
    coldOurs.push_back(Ms(t0, Clock::now()));
    for (int warm = 0; warm < 2; ++warm) {
      t0 = Clock::now();
      ss_get_visible_rows(engine, copy.data(), got, &got);
      warmBase.push_back(Ms(t0, Clock::now()));
      t0 = Clock::now();
      UpdateRowMapping(grid);
      warmOurs.push_back(Ms(t0, Clock::now()));
    }
  }
  if (grid->rowMap.filterActive == 0) {
    std::fprintf(stderr, "the row map did not build\n");
    return 1;
  }
  std::printf(
      "build_cold_ms=%.1f baseline_engine_copy_cold_ms=%.1f ratio=%.2f\n"
      "build_warm_ms=%.1f baseline_engine_copy_warm_ms=%.1f ratio=%.2f\n",
      Median(coldOurs), Median(coldBase), Median(coldOurs) / std::max(1e-3, Median(coldBase)),
      Median(warmOurs), Median(warmBase), Median(warmOurs) / std::max(1e-3, Median(warmBase)));

  // Uneven rows make the map keep its prefix sums too.
  Grid_SetRowHeight(grid, 1, 40);
  RowMap_RowTop(grid, grid->rowMap.logicalRowCount / 2);
  const RowMap& m = grid->rowMap;
  const double bytes = static_cast<double>(m.map.capacity() * sizeof(int) +
                                           m.shown.capacity() * sizeof(RowMap::ShownWord) +
                                           m.tops.capacity() * sizeof(int64_t));
  std::printf(
      "bytes_per_shown_row=%.2f (map %.2f, reverse index %.2f, prefix sums %.2f)\n",
      bytes / m.logicalRowCount,
      static_cast<double>(m.map.capacity() * sizeof(int)) / m.logicalRowCount,
      static_cast<double>(m.shown.capacity() * sizeof(RowMap::ShownWord)) / m.logicalRowCount,
      static_cast<double>(m.tops.capacity() * 8) / m.logicalRowCount);

  // Lookups over random rows, rounds interleaved.
  std::mt19937 random(42);
  std::vector<int> logical(1 << 20), physical(1 << 20);
  for (int& l : logical) l = static_cast<int>(random() % static_cast<unsigned>(m.logicalRowCount));
  for (int& p : physical) p = static_cast<int>(random() % static_cast<unsigned>(rows));
  std::vector<double> toPhys, toPhysArray, toPhysExport, toLog, toLogSearch, toLogExport;
  long long sink = 0;
  for (int round = 0; round < 5; ++round) {
    toPhys.push_back(NsPerCall(
        logical, [&](int l) { return RowMap_GetPhysicalRow(grid, l); }, sink));
    toPhysArray.push_back(NsPerCall(
        logical, [&](int l) { return m.map[static_cast<size_t>(l)]; }, sink));
    toPhysExport.push_back(NsPerCall(
        logical, [&](int l) { return ss_logical_to_physical_row(engine, l); }, sink));
    toLog.push_back(NsPerCall(
        physical, [&](int p) { return RowMap_GetLogicalRow(grid, p); }, sink));
    toLogSearch.push_back(NsPerCall(
        physical,
        [&](int p) {
          const auto it = std::lower_bound(m.map.begin(), m.map.end(), p);
          return it != m.map.end() && *it == p ? static_cast<int>(it - m.map.begin()) : -1;
        },
        sink));
    toLogExport.push_back(NsPerCall(
        physical, [&](int p) { return ss_physical_to_logical_row(engine, p); }, sink));
  }
  // The linear search the reverse lookup used to be, for a few rows only.
  std::vector<int> few(physical.begin(), physical.begin() + 64);
  const double linear = NsPerCall(
      few,
      [&](int p) {
        for (size_t i = 0; i < m.map.size(); ++i) {
          if (m.map[i] == p) return static_cast<int>(i);
        }
        return -1;
      },
      sink);
  std::printf(
      "logical_to_physical_ns=%.1f baseline_array_read_ns=%.1f baseline_export_ns=%.1f\n"
      "physical_to_logical_ns=%.1f baseline_binary_search_ns=%.1f baseline_export_ns=%.1f "
      "baseline_linear_search_ns=%.0f\n(sink %lld)\n",
      Median(toPhys), Median(toPhysArray), Median(toPhysExport), Median(toLog), Median(toLogSearch),
      Median(toLogExport), linear, sink % 10);
  Grid_Destroy(grid);
  return 0;
}
