// Size of a CellValue and the cost of copying the values the sheet stores by the million.
// Prints "sizeof_CellValue=N" first; a std::string copy of the same text is the baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace {

using tablarium::CellValue;

// Longer than the 15 characters libstdc++ keeps inside a std::string, so with that library each
// baseline copy allocates.
const std::string kText20 = "Customer name 123456";  // 20 bytes
const std::string kText40 = "A longer text value that needs a buffer";

// The caller builds the source once, outside the timing; each pass pays for one copy construction
// and the destruction of that copy.
template <class T>
void copyLoop(benchmark::State& state, const T& source) {
  for (auto _ : state) {
    T copy(source);
    // Without these two barriers the optimiser could drop the unused copy and time an empty loop.
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
}

void BM_CopyNumber(benchmark::State& state) {
  copyLoop(state, CellValue(1234.5678));
}
void BM_CopyText20(benchmark::State& state) {
  copyLoop(state, CellValue(kText20));
}
void BM_CopyText40Shared(benchmark::State& state) {
  copyLoop(state, CellValue(kText40));
}
void BM_CopyDateTime(benchmark::State& state) {
  copyLoop(state, CellValue(tablarium::DateTime{{2024, 3, 7}, {9, 5, 0}}));
}
void BM_CopyStdString20Baseline(benchmark::State& state) {
  copyLoop(state, kText20);
}

// A column of a million cells filled by copies, as an import stores them.
void BM_FillColumnText20(benchmark::State& state) {
  const CellValue v(kText20);
  for (auto _ : state) {
    // A pass also allocates the vector, then destroys all its cells and frees it.
    std::vector<CellValue> column(1000000, v);
    benchmark::DoNotOptimize(column.data());
  }
  // Counts cells, not passes: 10 iterations report 10,000,000 items.
  state.SetItemsProcessed(state.iterations() * 1000000);
  state.counters["bytes_per_cell"] = static_cast<double>(sizeof(CellValue));
}

void BM_MakeText20(benchmark::State& state) {
  for (auto _ : state) {
    // Starts from raw characters, where the copy loops start from a finished CellValue.
    CellValue v{std::string_view(kText20)};
    benchmark::DoNotOptimize(v);
  }
}

void BM_DisplayNumberAuto(benchmark::State& state) {
  const CellValue v(1234.5678);
  std::string out;
  for (auto _ : state) {
    // Text is appended, so without this the string would grow every pass; clearing normally keeps
    // the capacity for reuse.
    out.clear();
    v.appendDisplayText(out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_DisplayNumberDecimal2(benchmark::State& state) {
  // Same number as in BM_DisplayNumberAuto, so the two differ only in precision.
  const CellValue v(1234.5678, tablarium::NumberPrecision::Decimal2);
  std::string out;
  for (auto _ : state) {
    out.clear();
    v.appendDisplayText(out);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_CopyNumber);
BENCHMARK(BM_CopyText20);
BENCHMARK(BM_CopyText40Shared);
BENCHMARK(BM_CopyDateTime);
BENCHMARK(BM_CopyStdString20Baseline);
BENCHMARK(BM_MakeText20);
BENCHMARK(BM_FillColumnText20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayNumberAuto);
BENCHMARK(BM_DisplayNumberDecimal2);

}  // namespace

int main(int argc, char** argv) {
  std::printf("sizeof_CellValue=%zu\n", sizeof(CellValue));
  // Keeps the size line ahead of the results even when stdout is a pipe.
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; anything left over ends the run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
