// Makes REORDERS row swaps, row moves and column swaps (a third each, in turn) on a sheet of 100
// rows by 4 columns whose history holds one cell edit, timed in blocks of BLOCK, then undoes the
// edit across all of them. Prints one line per block and one for the undo:
//   reorders=N block_ms=B us_per_reorder=U
//   undo_across=N undo_ms=M change_notices=C
// A reorder's own work is the same in every block (rows move within the same 100), so a flat
// us_per_reorder says that keeping the reorders for the history costs the same however many came
// before. change_notices counts what the sheet told its listeners during the undo.
//
// The figures stand beside a baseline only when both builds run on the same machine in the same
// session: build this program at the base commit as well and run the two one after the other.
// A block that takes longer than LIMIT_S seconds ends the run early (the line says stopped=yes).
//
// Usage: reorder_bench [REORDERS [BLOCK [LIMIT_S]]]   (defaults 100000 10000 120)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/log.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr std::uint64_t kRows = 100;
constexpr std::uint64_t kColumns = 4;

}  // namespace

int main(int argc, char** argv) {
  const long reorders = argc > 1 ? std::atol(argv[1]) : 100000;
  const long block = argc > 2 ? std::atol(argv[2]) : 10000;
  const double limitMs = (argc > 3 ? std::atof(argv[3]) : 120.0) * 1000.0;
  if (reorders <= 0 || block <= 0) return 2;
  platform::setLogEnabled(false);

  Sheet sheet("S");
  for (std::uint64_t r = 0; r < kRows; ++r) {
    for (std::uint64_t c = 0; c < kColumns; ++c)
      sheet.setCellValue(CellAddress(r, c),
                         CellValue("r" + std::to_string(r) + "c" + std::to_string(c)));
  }
  CommandHistory history(100);
  history.execute(std::make_unique<SetValueCommand>(
      sheet, CellAddress(std::uint64_t{5}, std::uint64_t{1}), CellValue("edited")));

  // A fixed sequence of lines, the same in every build.
  std::uint64_t state = 12345;
  const auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  long made = 0;
  bool stopped = false;
  while (made < reorders && !stopped) {
    const long count = std::min(block, reorders - made);
    const Clock::time_point start = Clock::now();
    for (long k = 0; k < count; ++k, ++made) {
      switch (made % 3) {
        case 0:
          sheet.swapRows(next(kRows), next(kRows));
          break;
        case 1:
          sheet.moveRow(next(kRows), next(kRows));
          break;
        default:
          sheet.swapColumns(next(kColumns), next(kColumns));
          break;
      }
    }
    const double ms = msSince(start);
    stopped = ms > limitMs && made < reorders;
    std::printf("reorders=%ld block_ms=%.1f us_per_reorder=%.3f%s\n", made, ms,
                ms * 1000.0 / static_cast<double>(count), stopped ? " stopped=yes" : "");
    std::fflush(stdout);
  }

  long notices = 0;
  sheet.addChangeListener([&](const SheetChange&) { ++notices; });
  const Clock::time_point start = Clock::now();
  const bool undone = history.undo();
  std::printf("undo_across=%ld undo_ms=%.1f change_notices=%ld undone=%s\n", made, msSince(start),
              notices, undone ? "yes" : "no");
  return 0;
}
