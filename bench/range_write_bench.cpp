// The facade's range writes beside the exported interface's range write, in the same run:
//   c_range      ss_set_range_values of ROWS x 3 numbers into a new table (the baseline);
//   paste        Spreadsheet::copy of ROWS x 3 stored numbers and Spreadsheet::paste of it beside;
//   range_value  Spreadsheet::setRangeValue of one text over ROWS x 3 cells.
// Each line gives the milliseconds, the cells per second, the ratio to the baseline and the
// process's peak resident memory so far (run one path per process for its own peak).
//
// Usage: range_write_bench [c_range|paste|range_value] [ROWS ...]   (default: all three paths,
//        30000 100000 300000 rows)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "c_api/tablarium.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

double timeMs(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a timed step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cRangeWrite(std::int32_t rows) {
  SpreadsheetWrapper* h = ss_create();
  std::vector<SS_CellValue> values(static_cast<std::size_t>(rows) * 3);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = SS_CellValue{};
    values[i].type = SS_VALUE_NUMBER;
    values[i].number = static_cast<double>(i);
  }
  const SS_Range range{0, 0, rows - 1, 2};
  const double ms = timeMs([&] {
    const std::int32_t rc =
        ss_set_range_values(h, &range, values.data(), static_cast<std::int32_t>(values.size()));
    if (rc != 0) std::fprintf(stderr, "ss_set_range_values: %d %s\n", rc, ss_get_last_error(h));
    return rc == 0;
  });
  ss_destroy(h);
  return ms;
}

std::string lastRowRange(const char* from, char lastColumn, std::int32_t rows) {
  return std::string(from) + ":" + lastColumn + std::to_string(rows);
}

double facadePaste(std::int32_t rows) {
  Spreadsheet book;
  Sheet& sheet = *book.getActiveSheet();
  // The source goes in without index upkeep: only the paste is timed.
  sheet.setAutoIndexing(false);
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < 3; ++c)
      (void)sheet.setCellValue(CellAddress(r, c), CellValue(static_cast<double>(r * 3 + c)));
  sheet.setAutoIndexing(true);
  if (!book.copy(lastRowRange("A1", 'C', rows)).isOk()) std::exit(1);
  return timeMs([&] { return book.paste("E1", 0).isOk(); });
}

double facadeRangeValue(std::int32_t rows) {
  Spreadsheet book;
  return timeMs(
      [&] { return book.setRangeValue(lastRowRange("A1", 'C', rows), CellValue("x")).isOk(); });
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  int first = 1;
  if (argc > 1 && (argv[1][0] < '0' || argv[1][0] > '9')) only = argv[first++];
  std::vector<std::int32_t> sizes;
  for (int i = first; i < argc; ++i) sizes.push_back(static_cast<std::int32_t>(std::atoi(argv[i])));
  if (sizes.empty()) sizes = {30000, 100000, 300000};
  if (ss_initialize() != 0) return 1;
  for (const std::int32_t rows : sizes) {
    const double cells = static_cast<double>(rows) * 3;
    const double base = only.empty() || only == "c_range" ? cRangeWrite(rows) : 0.0;
    const auto line = [&](const char* name, double ms) {
      std::printf("rows=%d %-12s %10.1f ms %12.0f cells/s ratio_to_c_range=%.2f peak_rss_mb=%.0f\n",
                  rows, name, ms, cells / (ms / 1000.0), base > 0 ? ms / base : 0.0,
                  static_cast<double>(tablarium::bench::residentBytes().second) / 1048576.0);
      std::fflush(stdout);
    };
    if (base > 0) line("c_range", base);
    if (only.empty() || only == "paste") line("paste", facadePaste(rows));
    if (only.empty() || only == "range_value") line("range_value", facadeRangeValue(rows));
  }
  return 0;
}
