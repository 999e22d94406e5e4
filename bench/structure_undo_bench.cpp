// Inserts one row at the top of a sheet of 200,000 formulas through the history, undoes and redoes
// it, and prints what the undo step holds:
//   formulas=N sheet_heap_bytes=S insert_heap_bytes=I undo_step_bytes=U insert_ms=A undo_ms=B
//   redo_ms=C exact=yes|no
// U is how much the heap shrinks when the history drops the step (the sheet stays as it is), so
// it counts every byte the step's record holds, allocator overhead included, whatever its layout.
// I is the heap's growth over the insert: U plus what the sheet itself kept. exact says whether
// every undo gave back every formula text and every redo the inserted state's texts.
//
// The figure stands beside a baseline only when both builds run on the same machine in the same
// session: build this program at the base commit as well and run the two one after the other.
//
// Usage: structure_undo_bench [FORMULAS]   (default 200000; glibc only: it reads mallinfo2)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

// Bytes the allocator has handed out and not had back, in every arena and in mapped chunks.
std::uint64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::uint64_t>(m.uordblks) + static_cast<std::uint64_t>(m.hblkhd);
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string formulaFor(std::uint64_t row) {
  // Relative references in three columns, an absolute one and a range: every one moves with a
  // row inserted above.
  const std::string r = std::to_string(row + 1);
  return "=IF(A" + r + ">100,ROUND(A" + r + "/3,2),A" + r + "*$D$1+SUM(A" + r + ":C" + r + "))";
}

// Does column B from `firstRow` on hold exactly `texts`?
bool formulasAre(const Sheet& sheet, std::uint64_t firstRow,
                 const std::vector<std::string>& texts) {
  for (std::uint64_t i = 0; i < texts.size(); ++i) {
    if (sheet.getCellFormula(CellAddress(firstRow + i, std::uint64_t{1})) != texts[i]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t formulas = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  platform::setLogEnabled(false);

  std::vector<std::string> original;
  original.reserve(formulas);
  for (std::uint64_t r = 0; r < formulas; ++r) original.push_back(formulaFor(r));

  const std::uint64_t heapStart = heapInUse();
  Sheet sheet("Sheet1");
  {
    // One batch: written cell by cell, the index upkeep grows with the square of the cells. The
    // formulas are stored unevaluated; the undo step keeps texts, not values.
    Sheet::CellBatch batch(sheet, CellRange(CellAddress(std::uint64_t{0}, std::uint64_t{0}),
                                            CellAddress(formulas, std::uint64_t{3})));
    batch.enterValue(CellAddress(std::uint64_t{0}, std::uint64_t{3}), CellValue(2.0));
    for (std::uint64_t r = 0; r < formulas; ++r) {
      batch.enterValue(CellAddress(r, std::uint64_t{0}), CellValue(static_cast<double>(r % 250)));
      batch.enterValue(CellAddress(r, std::uint64_t{2}), CellValue(static_cast<double>(r % 7)));
      Cell cell;
      cell.setFormula(original[r]);
      batch.setCell(CellAddress(r, std::uint64_t{1}), cell);
    }
  }
  const std::uint64_t sheetHeap = heapInUse() - heapStart;

  CommandHistory history(100);
  const std::uint64_t beforeInsert = heapInUse();
  auto start = Clock::now();
  if (!history.execute(std::make_unique<InsertRowsCommand>(sheet, 0, 1))) return 1;
  const double insertMs = msSince(start);
  const std::uint64_t insertHeap = heapInUse() - beforeInsert;

  std::vector<std::string> inserted;
  inserted.reserve(formulas);
  for (std::uint64_t r = 1; r <= formulas; ++r)
    inserted.push_back(sheet.getCellFormula(CellAddress(r, std::uint64_t{1})));
  bool exact = true;
  start = Clock::now();
  exact = history.undo() && exact;
  const double undoMs = msSince(start);
  exact = exact && formulasAre(sheet, 0, original);
  start = Clock::now();
  exact = history.redo() && exact;
  const double redoMs = msSince(start);
  exact = exact && formulasAre(sheet, 1, inserted);
  exact = exact && history.undo() && formulasAre(sheet, 0, original);
  exact = exact && history.redo() && formulasAre(sheet, 1, inserted);

  // The step as the history keeps it after a redo, dropped on its own.
  const std::uint64_t withStep = heapInUse();
  history.clear();
  const std::uint64_t undoStep = withStep - heapInUse();

  std::printf(
      "formulas=%llu sheet_heap_bytes=%llu insert_heap_bytes=%llu undo_step_bytes=%llu "
      "insert_ms=%.1f undo_ms=%.1f redo_ms=%.1f exact=%s\n",
      static_cast<unsigned long long>(formulas), static_cast<unsigned long long>(sheetHeap),
      static_cast<unsigned long long>(insertHeap), static_cast<unsigned long long>(undoStep),
      insertMs, undoMs, redoMs, exact ? "yes" : "no");
  return exact ? 0 : 1;
}
