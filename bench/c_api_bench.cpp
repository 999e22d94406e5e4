// The exported interface on a large file: an asynchronous load against the engine's own import of
// the same file (the baseline, measured first in the same run), then the grid's 50 x 20 window
// reads, random and sequential, while a second thread edits cells; last the whole open a person
// waits for before search is fast: the load with indexing, until every index is built.
// Usage: c_api_bench FILE [READS [SECONDS]] (window reads, 5000 by default, stopped after
// SECONDS, 120 by default)
// Prints: load_s=L import_s=I viewport_median_us=M viewport_p99_us=P, then a line with the reads
// and edits made, then indexed_load_s=X data_in_s=D indexing_s=B whole_per_load=R load_cpu_s=C
// indexed_cpu_s=CI: D is when the indexed load's data was in (its callback said so), B the rest,
// R = X / L, and the CPU seconds are the process's over the plain and the indexed load; last
// load_again_s=L2 load_again_cpu_s=C2 whole_per_load_again=X/L2, the plain load run again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "c_api/tablarium.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Notes when the load's callback first reports the data in.
struct DataIn {
  Clock::time_point start;
  std::atomic<double> seconds{0.0};
};

void onLoadStatus(SS_CSVLoadStatus* status, void* user) {
  auto* in = static_cast<DataIn*>(user);
  if (status->csv_data_ready && in->seconds.load() == 0.0)
    in->seconds.store(secondsSince(in->start));
}

struct LoadRun {
  bool ok = false;
  double seconds = 0;
  double cpu = 0;  // the process's
};

// An asynchronous load into a handle of its own, released after.
LoadRun timedLoad(const char* path, int32_t flags, DataIn* dataIn) {
  LoadRun run;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return run;
  SS_LoadParams params{};
  params.path = path;
  params.flags = flags;
  if (dataIn != nullptr) {
    params.callback = onLoadStatus;
    params.user_data = dataIn;
  }
  AsyncOperation* op = nullptr;
  const double cpu0 = tablarium::bench::cpuSeconds(true);
  const auto t0 = Clock::now();
  if (dataIn != nullptr) dataIn->start = t0;
  if (ss_load_csv_async(h, &params, &op) != 0) {
    std::fprintf(stderr, "%s\n", ss_get_last_error(h));
    ss_destroy(h);
    return run;
  }
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.seconds = secondsSince(t0);
  run.cpu = tablarium::bench::cpuSeconds(true) - cpu0;
  run.ok = ss_async_get_result(op) == 0;
  ss_async_destroy(op);
  if (!run.ok) std::fprintf(stderr, "load failed: %s\n", ss_get_last_error(h));
  ss_destroy(h);
  return run;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: c_api_bench FILE [READS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int reads = argc > 2 ? std::atoi(argv[2]) : 5000;
  const double readSeconds = argc > 3 ? std::atof(argv[3]) : 120.0;

  // Baseline: the engine's own import into a sheet, released before the interface's load.
  double importSeconds;
  {
    auto sheet = std::make_unique<tablarium::Sheet>("Sheet1");
    const auto t0 = Clock::now();
    if (!tablarium::bench::loadCsv(*sheet, path)) return 1;
    importSeconds = secondsSince(t0);
  }

  if (ss_initialize() != 0) return 1;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return 1;
  SS_LoadParams params{};
  params.path = path;
  AsyncOperation* op = nullptr;
  const double loadCpu0 = tablarium::bench::cpuSeconds(true);
  const auto t0 = Clock::now();
  if (ss_load_csv_async(h, &params, &op) != 0) {
    std::fprintf(stderr, "%s\n", ss_get_last_error(h));
    return 1;
  }
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double loadSeconds = secondsSince(t0);
  const double loadCpu = tablarium::bench::cpuSeconds(true) - loadCpu0;
  const int32_t result = ss_async_get_result(op);
  ss_async_destroy(op);
  if (result != 0) {
    std::fprintf(stderr, "load failed: %s\n", ss_get_last_error(h));
    return 1;
  }
  int32_t lastRow = 0;
  ss_get_last_row(h, &lastRow);
  const int32_t maxStart = std::max(1, lastRow - 50);

  std::atomic<bool> stop{false};
  std::atomic<int> edits{0};
  std::thread editor([&] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> row(1, maxStart);
    while (!stop.load()) {
      ss_set_cell_number(h, row(rng), 0, 1.5);
      edits.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::vector<SS_CellValue> window(50 * 20);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(reads));
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> start(0, maxStart);
  int32_t sequential = 0;
  const auto readStart = Clock::now();
  for (int i = 0; i < reads && secondsSince(readStart) < readSeconds; ++i) {
    // Half random jumps, half scrolling down a screen at a time.
    int32_t r;
    if (i % 2 == 0) {
      r = start(rng);
    } else {
      r = sequential;
      sequential = (sequential + 50) % maxStart;
    }
    SS_Range range{r, 0, r + 49, 19};
    int32_t n = 0;
    const auto t = Clock::now();
    ss_get_range_values(h, &range, window.data(), 1000, &n);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  stop.store(true);
  editor.join();
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2];
  const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  std::printf("load_s=%.3f import_s=%.3f viewport_median_us=%.1f viewport_p99_us=%.1f\n",
              loadSeconds, importSeconds, median, p99);
  std::printf("reads=%zu edits=%d\n", micros.size(), edits.load());
  ss_destroy(h);

  // The first table is gone before the second load: a large file would not fit twice.
  DataIn dataIn;
  const LoadRun indexed = timedLoad(path, SS_LOAD_BUILD_INDEXES, &dataIn);
  if (!indexed.ok) return 1;
  // The plain load once more, after as many loads as the indexed one: the first one in the
  // process also pays for memory the later ones find already mapped.
  const LoadRun again = timedLoad(path, 0, nullptr);
  if (!again.ok) return 1;
  std::printf(
      "indexed_load_s=%.3f data_in_s=%.3f indexing_s=%.3f whole_per_load=%.2f load_cpu_s=%.2f "
      "indexed_cpu_s=%.2f\n",
      indexed.seconds, dataIn.seconds.load(), indexed.seconds - dataIn.seconds.load(),
      indexed.seconds / loadSeconds, loadCpu, indexed.cpu);
  std::printf("load_again_s=%.3f load_again_cpu_s=%.2f whole_per_load_again=%.2f\n", again.seconds,
              again.cpu, indexed.seconds / again.seconds);
  ss_shutdown();
  return 0;
}
