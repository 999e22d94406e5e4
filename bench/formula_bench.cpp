// Formula evaluation cost on a column of 100,000 stored numbers, A1 to A100000.
//   BM_SumWholeColumn/stored_walk:   =SUM(A1:A1048576) with a sheet that lists its stored cells
//                                    (what the Sheet offers); one step per stored cell.
//   BM_SumWholeColumn/address_walk:  the same formula on a sheet without that walk: every one of
//                                    the 1,048,576 addresses is read; the baseline.
//   BM_RunningTotal:                 B(i) = B(i-1) + A(i) over 200 rows, read from the bottom;
//                                    each link parsed once and evaluated once per read.
//   BM_MillionRows/running_total:    C(i) = C(i-1) + A(i) over 1,000,000 rows, the last one read;
//                                    cells are made from their address on each read, as a sheet
//                                    copies them out of its store. The sheet's revision changes
//                                    before each read, so nothing is kept between reads.
//   BM_MillionRows/read_again:       the same read repeated at one revision: the values of the
//                                    first read are reused.
//   BM_MillionRows/sum_baseline:     =SUM(A1:A1000000) on the same sheet, every address read once:
//                                    the cost of reading the rows at all, the baseline.
// Time per iteration is ns per evaluation; "cells/s" counts stored cells summed.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/i_sheet_revision.h"
#include "spreadsheet/formula/stored_cell_walk.h"
#include "spreadsheet/services/data/formula_evaluator.h"
#include "tests/support/sheet_stub.h"

namespace {

using namespace tablarium;

constexpr int kStoredRows = 100000;

// A hash map of cells, reads not counted; rows of column A are also kept in order for the
// stored-cell walk.
class BenchSheet : public testing::SheetStub<> {
 public:
  BenchSheet() : SheetStub("Bench") {}
  void put(const CellAddress& a, Cell cell) { cells_[a] = std::move(cell); }

  CellValue getCellValue(const CellAddress& a) const override { return getCell(a).getValue(); }
  Cell getCell(const CellAddress& a) const override {
    const auto it = cells_.find(a);
    return it == cells_.end() ? Cell() : it->second;
  }
  CellRange getUsedRange() const override {
    return CellRange(CellAddress(0, 0), CellAddress(kStoredRows, 1));
  }
  bool hasValue(const CellAddress& a) const override { return cells_.contains(a); }
  Result<void> setCellValue(const CellAddress&, const CellValue&) override {
    return Result<void>::ok();
  }
  Result<void> setCell(const CellAddress&, const Cell&) override { return Result<void>::ok(); }
  Result<void> clearCell(const CellAddress&) override { return Result<void>::ok(); }

 protected:
  std::unordered_map<CellAddress, Cell> cells_;
};

// Column A held as a row-ordered array, as a column index would list it.
class WalkingBenchSheet : public BenchSheet, public IStoredCellWalk {
 public:
  void putColumnA(int row, const CellValue& v) {
    put(CellAddress(row, 0), Cell(v));
    columnA_.push_back({row, v});
  }
  void forEachStoredCellInRange(const CellRange& range,
                                const StoredCellVisitor& visit) const override {
    if (range.start.col.asInt() > 0) return;
    for (const auto& [row, value] : columnA_) {
      if (row < range.start.row.asInt()) continue;
      if (row > range.end.row.asInt()) break;
      if (!visit(CellAddress(row, 0), value, {})) return;
    }
  }

 private:
  std::vector<std::pair<std::int32_t, CellValue>> columnA_;
};

template <class Sheet>
void fillColumn(Sheet& sheet) {
  for (int r = 0; r < kStoredRows; ++r) {
    const CellValue v(static_cast<double>(r % 1000) + 0.5);
    if constexpr (std::is_same_v<Sheet, WalkingBenchSheet>) {
      sheet.putColumnA(r, v);
    } else {
      sheet.put(CellAddress(r, 0), Cell(v));
    }
  }
}

template <class Sheet>
void BM_SumWholeColumn(benchmark::State& state) {
  Sheet sheet;
  fillColumn(sheet);
  const FormulaEvaluator evaluator;
  const CellAddress at(0, 2);
  for (auto _ : state) {
    CellValue v = evaluator.evaluate("=SUM(A1:A1048576)", sheet, at);
    benchmark::DoNotOptimize(v);
  }
  const CellValue check = evaluator.evaluate("=SUM(A1:A1048576)", sheet, at);
  if (!check.isNumber() || check.asNumber() != 50000000.0) state.SkipWithError("wrong sum");
  state.SetItemsProcessed(state.iterations() * kStoredRows);
}
BENCHMARK_TEMPLATE(BM_SumWholeColumn, WalkingBenchSheet)
    ->Name("BM_SumWholeColumn/stored_walk")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SumWholeColumn, BenchSheet)
    ->Name("BM_SumWholeColumn/address_walk")
    ->Unit(benchmark::kMicrosecond);

void BM_RunningTotal(benchmark::State& state) {
  constexpr int kRows = 200;
  BenchSheet sheet;
  for (int r = 0; r < kRows; ++r) {
    sheet.put(CellAddress(r, 0), Cell(CellValue(std::int64_t{1})));
    Cell total;
    const std::string row = std::to_string(r + 1);
    std::string formula = r == 0 ? std::string("=A1") : "=B" + std::to_string(r) + "+A" + row;
    total.setFormula(formula);
    sheet.put(CellAddress(r, 1), std::move(total));
  }
  const FormulaEvaluator evaluator;
  const std::string bottom = sheet.getCell(CellAddress(kRows - 1, 1)).getFormula();
  for (auto _ : state) {
    CellValue v = evaluator.evaluate(bottom, sheet, CellAddress(kRows - 1, 1));
    benchmark::DoNotOptimize(v);
  }
  const CellValue check = evaluator.evaluate(bottom, sheet, CellAddress(kRows - 1, 1));
  if (!check.isNumber() || check.asNumber() != kRows) state.SkipWithError("wrong total");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RunningTotal)->Unit(benchmark::kMicrosecond);

constexpr int kMillion = 1000000;

// A(i) = i and C(i) = C(i-1) + A(i), made from the address: nothing stored.
class RunningTotalSheet : public BenchSheet, public ISheetRevision {
 public:
  std::uint64_t revision() const override { return revision_; }
  void touch() { ++revision_; }

  Cell getCell(const CellAddress& a) const override {
    const int row = a.row.asInt() + 1;
    Cell cell;
    if (row > kMillion) return cell;
    if (a.col.asInt() == 0) {
      cell.setValue(CellValue(std::int64_t{row}));
    } else if (a.col.asInt() == 2) {
      cell.setFormula(row == 1 ? std::string("=A1")
                               : "=C" + std::to_string(row - 1) + "+A" + std::to_string(row));
    }
    return cell;
  }
  CellRange getUsedRange() const override {
    return CellRange(CellAddress(0, 0), CellAddress(kMillion - 1, 2));
  }

 private:
  std::uint64_t revision_ = 0;
};

void BM_MillionRows(benchmark::State& state, const char* formula, bool sameRevision) {
  RunningTotalSheet sheet;
  const FormulaEvaluator evaluator;
  const CellAddress at(kMillion - 1, 3);
  if (sameRevision) benchmark::DoNotOptimize(evaluator.evaluate(formula, sheet, at));
  for (auto _ : state) {
    if (!sameRevision) sheet.touch();
    CellValue v = evaluator.evaluate(formula, sheet, at);
    benchmark::DoNotOptimize(v);
  }
  const CellValue check = evaluator.evaluate(formula, sheet, at);
  if (!check.isNumber() || check.asNumber() != 500000500000.0) state.SkipWithError("wrong total");
  state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK_CAPTURE(BM_MillionRows, running_total, "=C1000000", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_MillionRows, read_again, "=C1000000", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MillionRows, sum_baseline, "=SUM(A1:A1000000)", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
