// Inserting one row at the top of a sheet of 10 million stored cells (1,000,000 rows by 10
// columns), against the bare store doing the same move in the same run.
//
// Figures: time per insertion; items/s counts stored cells moved per second. The ratio of the
// sheet's time to the store's is the price of the sheet's own upkeep (heights, merges, formulas).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {
namespace {

constexpr std::int32_t kRows = 1'000'000;
constexpr std::int32_t kColumns = 10;
constexpr std::int64_t kCells = static_cast<std::int64_t>(kRows) * kColumns;

CellValue valueAt(std::int32_t row, std::int32_t column) {
  if (column % 3 == 2) return CellValue("item-" + std::to_string(row % 5000));
  return CellValue(static_cast<double>(row) * 0.5 + column);
}

// formulaEvery: every n-th row of the last column holds a formula instead (0: none).
std::unique_ptr<Sheet> makeSheet(std::int32_t formulaEvery) {
  auto sheet = std::make_unique<Sheet>("Bench");
  sheet->setAutoIndexing(false);
  for (std::int32_t r = 0; r < kRows; ++r) {
    for (std::int32_t c = 0; c < kColumns; ++c) {
      const CellAddress a(r, c);
      if (formulaEvery > 0 && c == kColumns - 1 && r % formulaEvery == 0) {
        Cell cell;
        cell.setFormula("=A" + std::to_string(r + 1) + "*2");
        sheet->putCell(a, cell);
      } else {
        sheet->putCell(a, Cell(valueAt(r, c)));
      }
    }
  }
  for (std::uint64_t r = 0; r < 1000; ++r) sheet->setRowHeight(r * 97, 24.0f);
  return sheet;
}

void BM_StoreInsertRowAtTop(benchmark::State& state) {
  SparseStorage store;
  for (std::int32_t r = 0; r < kRows; ++r) {
    for (std::int32_t c = 0; c < kColumns; ++c)
      store.setCellValue(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c),
                         valueAt(r, c));
  }
  for (auto _ : state) store.insertRows(0, 1);
  state.SetItemsProcessed(state.iterations() * kCells);
  if (store.getCellCount() != static_cast<std::uint64_t>(kCells)) state.SkipWithError("cells lost");
}

void BM_SheetInsertRowAtTop(benchmark::State& state) {
  const auto formulaEvery = static_cast<std::int32_t>(state.range(0));
  const std::unique_ptr<Sheet> sheet = makeSheet(formulaEvery);
  std::int64_t inserted = 0;
  for (auto _ : state) {
    sheet->insertRows(0, 1);
    ++inserted;
  }
  state.SetItemsProcessed(state.iterations() * kCells);
  state.counters["formulas"] = formulaEvery > 0 ? static_cast<double>(kRows / formulaEvery) : 0.0;
  // The first formula still points at the first value, wherever the rows went.
  if (formulaEvery > 0 && sheet->getCellFormula(CellAddress(inserted, kColumns - 1)) !=
                              "=A" + std::to_string(inserted + 1) + "*2") {
    state.SkipWithError("formula not rewritten");
  }
  if (sheet->getStoredCellCount() != static_cast<std::uint64_t>(kCells))
    state.SkipWithError("cells lost");
}

BENCHMARK(BM_StoreInsertRowAtTop)->Unit(benchmark::kMillisecond);
// No formulas; then one formula cell in every 100 rows (10,000 formulas).
BENCHMARK(BM_SheetInsertRowAtTop)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tablarium

BENCHMARK_MAIN();
