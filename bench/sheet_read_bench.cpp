// What a cell read costs through Sheet::getCellValue.
//
// Every iteration is one read, so the Time column is the time per read.
// - SumOverWholeColumn: a cell holding =SUM(A1:A1048576) over a column of 100,000 stored numbers
//   (the range walk visits stored cells only); items_per_second counts the stored cells summed.
// - PlainCells: 1,000,000 plain cells (100,000 rows by 10 columns), read one after the other in
//   row order. StoreBaseline reads the same cells straight from a SparseStorage, so the
//   difference is what the sheet adds (column order, slow-read timing).
// - ClockPairs: what timing one read costs with the tick counter the sheet uses, against two
//   readings of the engine's monotonic clock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/log.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_read_ticks.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace {

using namespace tablarium;

constexpr std::int32_t kSumRows = 100'000;
constexpr std::int32_t kPlainRows = 100'000;
constexpr std::int32_t kPlainColumns = 10;
constexpr std::int64_t kPlainCells = std::int64_t{kPlainRows} * kPlainColumns;

CellValue plainValue(std::int32_t r, std::int32_t c) {
  return CellValue(static_cast<double>(r) * 16 + c);
}

void SumOverWholeColumn(benchmark::State& state) {
  Sheet sheet("Bench");
  sheet.setAutoIndexing(false);  // filling, not indexing, is what the set-up is for
  for (std::int32_t r = 0; r < kSumRows; ++r)
    sheet.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r)));
  const CellAddress sumCell(0, 1);
  sheet.setCellFormula(sumCell, "=SUM(A1:A1048576)");
  const double expected = static_cast<double>(kSumRows) * (kSumRows - 1) / 2;
  if (sheet.getCellValue(sumCell).asNumber() != expected) state.SkipWithError("wrong sum");
  for (auto _ : state) benchmark::DoNotOptimize(sheet.getCellValue(sumCell));
  state.SetItemsProcessed(state.iterations() * kSumRows);
}
BENCHMARK(SumOverWholeColumn)->Unit(benchmark::kMicrosecond);

std::unique_ptr<Sheet> plainSheet() {
  auto sheet = std::make_unique<Sheet>("Bench");
  sheet->setAutoIndexing(false);
  for (std::int32_t r = 0; r < kPlainRows; ++r) {
    for (std::int32_t c = 0; c < kPlainColumns; ++c)
      sheet->setCellValue(CellAddress(r, c), plainValue(r, c));
  }
  return sheet;
}

// Reads the next cell of the grid per call, row by row.
template <class Read>
void readGrid(benchmark::State& state, Read&& read) {
  std::int32_t r = 0;
  std::int32_t c = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(read(CellAddress(r, c)));
    if (++c == kPlainColumns) {
      c = 0;
      if (++r == kPlainRows) r = 0;
    }
  }
  state.counters["cells"] = kPlainCells;
}

void PlainCells(benchmark::State& state) {
  const std::unique_ptr<Sheet> sheet = plainSheet();
  readGrid(state, [&](const CellAddress& a) { return sheet->getCellValue(a); });
}
BENCHMARK(PlainCells)->Iterations(static_cast<benchmark::IterationCount>(kPlainCells) * 5);

void StoreBaseline(benchmark::State& state) {
  SparseStorage store;
  for (std::int32_t r = 0; r < kPlainRows; ++r) {
    for (std::int32_t c = 0; c < kPlainColumns; ++c)
      store.setCellValue(CellAddress(r, c), plainValue(r, c));
  }
  readGrid(state, [&](const CellAddress& a) {
    const auto record = store.tryGetCell(a);
    return record ? record->value : CellValue();
  });
}
BENCHMARK(StoreBaseline)->Iterations(static_cast<benchmark::IterationCount>(kPlainCells) * 5);

void ClockPairs_ReadTicks(benchmark::State& state) {
  for (auto _ : state) {
    const std::uint64_t a = detail::ReadTicks::now();
    const std::uint64_t b = detail::ReadTicks::now();
    benchmark::DoNotOptimize(detail::ReadTicks::mayExceed(a, b, 10));
  }
}
BENCHMARK(ClockPairs_ReadTicks);

void ClockPairs_MonotonicNow(benchmark::State& state) {
  for (auto _ : state) {
    const platform::MonotonicTime a = platform::monotonicNow();
    const platform::MonotonicTime b = platform::monotonicNow();
    benchmark::DoNotOptimize(b - a);
  }
}
BENCHMARK(ClockPairs_MonotonicNow);

}  // namespace

BENCHMARK_MAIN();
