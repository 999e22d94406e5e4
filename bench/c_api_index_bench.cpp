// Window reads while the fuzzy index of a large text column builds in the background. The
// baseline is the same reads with no build running, measured first in the same run; an editor
// thread writes cells throughout, as the grid's user would.
// Usage: c_api_index_bench FILE [COLUMN]
// Prints: viewport_p99_idle_us=I viewport_p99_during_build_us=P build_s=B
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "c_api/tablarium.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Reads {
  Reads(SpreadsheetWrapper* handle, int32_t last) : h(handle), maxStart(last) {}
  SpreadsheetWrapper* h;
  int32_t maxStart;
  std::mt19937 rng{11};
  std::vector<SS_CellValue> window = std::vector<SS_CellValue>(50 * 20);
  std::vector<double> micros;

  void one() {
    std::uniform_int_distribution<int32_t> start(0, maxStart);
    const int32_t r = start(rng);
    SS_Range range{r, 0, r + 49, 19};
    int32_t n = 0;
    const auto t = Clock::now();
    ss_get_range_values(h, &range, window.data(), 1000, &n);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  double p99() {
    std::sort(micros.begin(), micros.end());
    return micros.empty() ? 0.0 : micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: c_api_index_bench FILE [COLUMN]\n");
    return 2;
  }
  const int32_t column = argc > 2 ? std::atoi(argv[2]) : 2;
  if (ss_initialize() != 0) return 1;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr || ss_load_csv(h, argv[1]) != 0) {
    std::fprintf(stderr, "load failed: %s\n", h != nullptr ? ss_get_last_error(h) : "");
    return 1;
  }
  // The fuzzy index needs the column's compact text index.
  if (ss_build_column_index(h, column) != 0 || ss_remove_hmt_index(h, column) != 0) {
    std::fprintf(stderr, "column index failed: %s\n", ss_get_last_error(h));
    return 1;
  }
  // Background indexing started by the load would weigh on both figures: let it end first.
  while (ss_is_index_rebuilding(h) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int32_t lastRow = 0;
  ss_get_last_row(h, &lastRow);
  const int32_t maxStart = std::max(1, lastRow - 50);

  std::atomic<bool> stop{false};
  std::thread editor([&] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> row(1, maxStart);
    while (!stop.load()) {
      ss_set_cell_number(h, row(rng), 0, 1.5);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  Reads idle{h, maxStart};
  for (int i = 0; i < 5000; ++i) idle.one();

  Reads during{h, maxStart};
  AsyncOperation* op = nullptr;
  const auto t0 = Clock::now();
  if (ss_build_hmt_index_async(h, column, &op) != 0) return 1;
  while (ss_async_is_complete(op) == 0) during.one();
  const double buildSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const int32_t result = ss_async_get_result(op);
  ss_async_destroy(op);
  stop.store(true);
  editor.join();
  if (result != 0 || ss_has_hmt_index(h, column) != 1) {
    std::fprintf(stderr, "fuzzy build failed (%d)\n", result);
    return 1;
  }
  std::printf(
      "viewport_p99_idle_us=%.1f viewport_p99_during_build_us=%.1f build_s=%.3f reads=%zu\n",
      idle.p99(), during.p99(), buildSeconds, during.micros.size());
  ss_destroy(h);
  ss_shutdown();
  return 0;
}
