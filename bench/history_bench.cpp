// Deletes one row near the top of a sheet loaded from a CSV file through the engine's import,
// undoes and redoes it through the history, and prints one line:
//   delete_ms=A undo_ms=B redo_ms=C captured_bytes=D store_shift_ms=E
// E is the bare store's own deletion of one row (every row below it shifts) on a store holding
// the same values, measured in the same run: the floor any row deletion pays. Each figure is the
// median of several rounds. A second line gives the stored cell count, the bare store's
// insertion of one row, and whether every undo gave back the deleted row's cells exactly.
//
// Usage: history_bench FILE.csv   (made by tools/gen_csv.py --rows 1000000: 17 columns)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/log.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr std::uint64_t kRow = 10;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The row's cells with their file texts, as a save would see them.
std::vector<std::string> rowContents(const Sheet& sheet, std::uint64_t row, std::uint64_t columns) {
  std::vector<std::string> out;
  for (std::uint64_t c = 0; c < columns; ++c) {
    const CellAddress a(row, c);
    const Cell cell = sheet.getCell(a);
    out.push_back(cellTypeName(cell.data.value.getType()) + ":" + cell.data.value.toString() + "|" +
                  sheet.getCellSourceText(a).value_or(""));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  auto sheet = std::make_unique<Sheet>("Sheet1");
  if (!bench::loadCsv(*sheet, argv[1])) return 1;
  const std::uint64_t columns = sheet->getStorageExtent().second + 1;
  const std::uint64_t storedCells = sheet->getStoredCellCount();

  HistoryService history;
  history.initialize();
  const std::vector<std::string> original = rowContents(*sheet, kRow, columns);
  const std::vector<std::string> next = rowContents(*sheet, kRow + 1, columns);
  std::vector<double> deletes, undos, redos;
  std::uint64_t captured = 0;
  bool exact = true;
  for (int round = 0; round < kRounds; ++round) {
    auto command = std::make_unique<DeleteRowsCommand>(*sheet, kRow, 1);
    const DeleteRowsCommand* kept = command.get();
    auto start = Clock::now();
    if (!history.execute(std::move(command)).isOk()) return 1;
    deletes.push_back(msSince(start));
    captured = kept->removed()->capturedBytes();
    exact = exact && rowContents(*sheet, kRow, columns) == next;
    start = Clock::now();
    if (!history.undo().isOk()) return 1;
    undos.push_back(msSince(start));
    exact = exact && rowContents(*sheet, kRow, columns) == original;
    start = Clock::now();
    if (!history.redo().isOk()) return 1;
    redos.push_back(msSince(start));
    exact = exact && rowContents(*sheet, kRow, columns) == next;
    if (!history.undo().isOk()) return 1;
    exact = exact && rowContents(*sheet, kRow, columns) == original;
  }

  // The bare store with the sheet's values, cell for cell.
  SparseStorage store;
  for (std::uint64_t c = 0; c < columns; ++c) {
    std::vector<CellValue> values = sheet->getColumnValuesFromTop(c);
    for (std::size_t r = 0; r < values.size(); ++r) {
      if (!values[r].isEmpty()) {
        store.setCellValue(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c),
                           std::move(values[r]));
      }
    }
  }
  sheet.reset();
  std::vector<double> shifts, inserts;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    store.deleteRows(kRow, 1);
    shifts.push_back(msSince(start));
    start = Clock::now();
    store.insertRows(kRow, 1);
    inserts.push_back(msSince(start));
  }

  std::printf("delete_ms=%.2f undo_ms=%.2f redo_ms=%.2f captured_bytes=%llu store_shift_ms=%.2f\n",
              median(deletes), median(undos), median(redos),
              static_cast<unsigned long long>(captured), median(shifts));
  std::printf("stored_cells=%llu store_insert_ms=%.2f undo_exact=%d\n",
              static_cast<unsigned long long>(storedCells), median(inserts), exact ? 1 : 0);
  return exact ? 0 : 1;
}
