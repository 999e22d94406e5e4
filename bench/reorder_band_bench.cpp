// The undo of a large row insert made across many row swaps, through the exported interface: a
// table of ROWS rows by 2 columns, INSERTED empty rows put in at row 3, then SWAPS swaps, then the
// undo of the insert, timed. Three runs per size:
//   inside:  swap k exchanges the k-th inserted row with the k-th row below the inserted ones,
//            so every swap has one line in the rows the undo takes away;
//   outside: swap k exchanges the k-th and the (SWAPS + k)-th rows below them (the baseline);
//   none:    no swap at all.
// Prints one line per run:
//   rows=R inserted=N swaps=S where=inside|outside|none swaps_ms=W undo_ms=U undone=yes|no
// An undo that costs O(log n) per reorder it follows takes about as long inside as outside.
//
// Given a CSV file instead, a small insert on that table: 100 rows put in at row 3, then 0, 10 or
// 100 swaps, each between an inserted row and a row below them chosen at random (inside), or
// between two rows below them (outside, the baseline), then the undo of the insert and its redo,
// timed. The undo takes each swap out of the inserted rows' way, so such a swap becomes a move
// over the rows between; it and the redo should cost about what the insert's own undo and redo
// cost, however many swaps there are. Prints one line per run:
//   file rows=R inserted=100 swaps=S where=inside|outside|none undo_ms=U redo_ms=D ok=yes|no
//
// The figures stand beside a baseline only when both builds run on the same machine in the same
// session: build this program at the base commit as well and run the two one after the other.
//
// Usage: reorder_band_bench [ROWS]   (default 200000; sizes 100000 and 400000 inserted rows by
// 20000 and 40000 swaps)
//        reorder_band_bench FILE.csv [REPEATS]   (default 1)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "c_api/tablarium.h"
#include "platform/log.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Where { Inside, Outside, None };

const char* nameOf(Where where) {
  switch (where) {
    case Where::Inside:
      return "inside";
    case Where::Outside:
      return "outside";
    case Where::None:
      break;
  }
  return "none";
}

// One run on a table loaded fresh from `path`; false when a call failed.
bool run(const std::string& path, long rows, int inserted, int swaps, Where where) {
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return false;
  if (ss_load_csv(h, path.c_str()) != 0 || ss_insert_rows(h, 2, inserted) != 0) {
    std::fprintf(stderr, "setup failed: %s\n", ss_get_last_error(h));
    ss_destroy(h);
    return false;
  }
  const int past = 2 + inserted;  // the first row below the inserted ones
  const Clock::time_point swapStart = Clock::now();
  for (int k = 0; k < swaps && where != Where::None; ++k) {
    const int a = where == Where::Inside ? 2 + k : past + k;
    const int b = where == Where::Inside ? past + k : past + swaps + k;
    if (ss_swap_rows(h, a, b) != 0) {
      std::fprintf(stderr, "swap %d failed: %s\n", k, ss_get_last_error(h));
      ss_destroy(h);
      return false;
    }
  }
  const double swapMs = msSince(swapStart);
  const Clock::time_point undoStart = Clock::now();
  const bool undone = ss_undo(h) == 0;
  const double undoMs = msSince(undoStart);
  std::printf("rows=%ld inserted=%d swaps=%d where=%s swaps_ms=%.1f undo_ms=%.1f undone=%s\n", rows,
              inserted, where == Where::None ? 0 : swaps, nameOf(where), swapMs, undoMs,
              undone ? "yes" : "no");
  std::fflush(stdout);
  ss_destroy(h);
  return undone;
}

// One run of the small insert on the file's table; false when a call failed.
bool runOnFile(const char* path, int swaps, Where where, std::uint32_t seed) {
  constexpr int kAt = 3;
  constexpr int kInserted = 100;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return false;
  SS_Range used{};
  if (ss_load_csv(h, path) != 0 || ss_get_used_range(h, &used) != 0 ||
      ss_insert_rows(h, kAt, kInserted) != 0) {
    std::fprintf(stderr, "setup failed: %s\n", ss_get_last_error(h));
    ss_destroy(h);
    return false;
  }
  const int rows = used.end_row + 1;
  const int past = kAt + kInserted;  // the first old row below the inserted ones
  std::mt19937 random(seed);
  const auto pick = [&](int count) {
    return static_cast<int>(random() % static_cast<std::uint32_t>(count));
  };
  const auto below = [&] { return past + pick(rows - kAt); };
  for (int k = 0; k < swaps && where != Where::None; ++k) {
    const int a = where == Where::Inside ? kAt + pick(kInserted) : below();
    const int b = below();
    if (ss_swap_rows(h, a, b) != 0) {
      std::fprintf(stderr, "swap %d failed: %s\n", k, ss_get_last_error(h));
      ss_destroy(h);
      return false;
    }
  }
  const Clock::time_point undoStart = Clock::now();
  const bool undone = ss_undo(h) == 0;
  const double undoMs = msSince(undoStart);
  const Clock::time_point redoStart = Clock::now();
  const bool redone = undone && ss_redo(h) == 0;
  const double redoMs = msSince(redoStart);
  std::printf("file rows=%d inserted=%d swaps=%d where=%s undo_ms=%.1f redo_ms=%.1f ok=%s\n", rows,
              kInserted, where == Where::None ? 0 : swaps, nameOf(where), undoMs, redoMs,
              redone ? "yes" : "no");
  std::fflush(stdout);
  ss_destroy(h);
  return redone;
}

bool isNumber(const char* text) {
  return *text != '\0' && std::string(text).find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  tablarium::platform::setLogEnabled(false);
  if (argc > 1 && !isNumber(argv[1])) {
    if (ss_initialize() != 0) return 1;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
    bool ok = true;
    for (int r = 0; r < repeats; ++r) {
      const auto seed = static_cast<std::uint32_t>(r + 1);
      ok = runOnFile(argv[1], 0, Where::None, seed) && ok;
      for (const int swaps : {10, 100}) {
        ok = runOnFile(argv[1], swaps, Where::Outside, seed) && ok;
        ok = runOnFile(argv[1], swaps, Where::Inside, seed) && ok;
      }
    }
    return ok ? 0 : 1;
  }
  const long rows = argc > 1 ? std::atol(argv[1]) : 200000;
  if (rows < 100000) return 2;  // the outside swaps need 2 x 40000 rows below the inserted ones
  if (ss_initialize() != 0) return 1;

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tablarium_reorder_band_" + std::to_string(getpid()) + ".csv");
  {
    std::ofstream out(path, std::ios::binary);
    for (long r = 0; r < rows; ++r) out << 'a' << r << ",b" << r << '\n';
  }
  bool ok = true;
  for (const int inserted : {100000, 400000}) {
    ok = run(path.string(), rows, inserted, 0, Where::None) && ok;
    for (const int swaps : {20000, 40000}) {
      ok = run(path.string(), rows, inserted, swaps, Where::Outside) && ok;
      ok = run(path.string(), rows, inserted, swaps, Where::Inside) && ok;
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return ok ? 0 : 1;
}
