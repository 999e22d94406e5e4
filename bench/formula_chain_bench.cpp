// Writing a running total through the exported interface, against writing formulas that reference
// no formula (the baseline, measured first in the same run). Each part starts a new table whose
// column A holds the numbers 1 .. ROWS.
//   plain: B(i) = A(i)*2 written row by row, each formula written as its own undo step.
//   chain: B1 = A1, then B(i) = B(i-1)+A(i) written row by row the same way; then the first read
//          of the last B (nothing of the chain is cached by the interface then).
//   fill:  B1 = A1, B2 = B1+A2, then one fill-down of B2 over B3 .. B(ROWS); then the first read
//          of the last B.
// Usage: formula_chain_bench [ROWS] (100000 by default)
// Prints one line per part (seconds, and for the reads the value against the expected total),
// then chain_vs_plain: the chain's write time over the baseline's.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "c_api/tablarium.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string cell(char column, int row0) {
  return column + std::to_string(row0 + 1);
}

SpreadsheetWrapper* tableWithNumbers(int rows) {
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return nullptr;
  for (int r = 0; r < rows; ++r) ss_set_cell_number(h, r, 0, static_cast<double>(r + 1));
  return h;
}

bool writeFormula(SpreadsheetWrapper* h, int row0, const std::string& formula) {
  if (ss_set_cell_formula(h, row0, 1, formula.c_str()) == 0) return true;
  std::fprintf(stderr, "write of B%d failed: %s\n", row0 + 1, ss_get_last_error(h));
  return false;
}

// Reads the last B, timed, and prints it against the running total of 1 .. rows.
void readLast(SpreadsheetWrapper* h, int rows, const char* part) {
  SS_CellValue v{};
  const auto t0 = Clock::now();
  const int32_t rc = ss_get_cell(h, rows - 1, 1, &v);
  const double seconds = secondsSince(t0);
  const double expected = static_cast<double>(rows) * (rows + 1) / 2.0;
  std::printf("%s_first_read_s=%.4f rc=%d value=%.0f expected=%.0f %s\n", part, seconds, rc,
              v.number, expected, v.type == 2 && v.number == expected ? "ok" : "WRONG");
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (rows < 3) {
    std::fprintf(stderr, "usage: formula_chain_bench [ROWS >= 3]\n");
    return 2;
  }
  if (ss_initialize() != 0) return 1;

  double plainSeconds = 0.0;
  {
    SpreadsheetWrapper* h = tableWithNumbers(rows);
    if (h == nullptr) return 1;
    const auto t0 = Clock::now();
    for (int r = 0; r < rows; ++r) {
      if (!writeFormula(h, r, "=" + cell('A', r) + "*2")) return 1;
    }
    plainSeconds = secondsSince(t0);
    std::printf("plain_write_s=%.4f rows=%d\n", plainSeconds, rows);
    ss_destroy(h);
  }

  double chainSeconds = 0.0;
  {
    SpreadsheetWrapper* h = tableWithNumbers(rows);
    if (h == nullptr) return 1;
    const auto t0 = Clock::now();
    if (!writeFormula(h, 0, "=A1")) return 1;
    for (int r = 1; r < rows; ++r) {
      if (!writeFormula(h, r, "=" + cell('B', r - 1) + "+" + cell('A', r))) return 1;
    }
    chainSeconds = secondsSince(t0);
    std::printf("chain_write_s=%.4f rows=%d\n", chainSeconds, rows);
    readLast(h, rows, "chain");
    ss_destroy(h);
  }

  {
    SpreadsheetWrapper* h = tableWithNumbers(rows);
    if (h == nullptr) return 1;
    if (!writeFormula(h, 0, "=A1") || !writeFormula(h, 1, "=B1+A2")) return 1;
    const auto t0 = Clock::now();
    if (ss_fill_down(h, 1, 1, rows - 1, 1) != 0) {
      std::fprintf(stderr, "fill down failed: %s\n", ss_get_last_error(h));
      return 1;
    }
    std::printf("fill_down_s=%.4f rows=%d\n", secondsSince(t0), rows);
    readLast(h, rows, "fill");
    ss_destroy(h);
  }

  std::printf("chain_vs_plain=%.2f\n", chainSeconds / plainSeconds);
  ss_shutdown();
  return 0;
}
