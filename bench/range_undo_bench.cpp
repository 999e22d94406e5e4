// The undo of a range write over a filled table, through the exported interface alone, so that
// one build of this program runs against two builds of the library (LD_LIBRARY_PATH picks which)
// in the same run: ROWS x 4 cells (a number, a number with places, a short text and a text too
// long to sit in its slot) are filled and the history cleared, one text is written over all of
// them with ss_set_range_value, then ss_undo puts them back.
// Prints the undo's milliseconds and its extra peak resident memory: the kernel's high-water mark
// during the undo (reset just before it) less the resident set before it. Run one undo per
// process, pinned to one core (taskset -c N), several times per library.
//
// Usage: range_undo_bench [ROWS]   (default 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "c_api/tablarium.h"

namespace {

// VmRSS and VmHWM in bytes.
void residentOf(long long& rss, long long& peak) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atoll(line.c_str() + 6) * 1024;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atoll(line.c_str() + 6) * 1024;
  }
}

bool check(SpreadsheetWrapper* h, int32_t rc, const char* what) {
  if (rc == 0) return true;
  std::fprintf(stderr, "%s: %d %s\n", what, rc, ss_get_last_error(h));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (rows <= 0 || ss_initialize() != 0) return 1;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return 1;
  constexpr int32_t kChunk = 4096;
  std::vector<SS_CellValue> values(static_cast<std::size_t>(kChunk) * 4);
  for (int32_t first = 0; first < rows; first += kChunk) {
    const int32_t n = std::min(kChunk, rows - first);
    for (int32_t r = 0; r < n; ++r) {
      SS_CellValue* v = &values[static_cast<std::size_t>(r) * 4];
      const int32_t row = first + r;
      v[0] = SS_CellValue{};
      v[0].type = SS_VALUE_NUMBER;
      v[0].number = row;
      v[1] = SS_CellValue{};
      v[1].type = SS_VALUE_NUMBER;
      v[1].number = row * 0.25;
      v[2] = SS_CellValue{};
      v[2].type = SS_VALUE_TEXT;
      std::snprintf(v[2].text, sizeof v[2].text, "k%d", row % 1000);
      v[3] = SS_CellValue{};
      v[3].type = SS_VALUE_TEXT;
      std::snprintf(v[3].text, sizeof v[3].text, "a longer text of row %d", row);
    }
    const SS_Range range{first, 0, first + n - 1, 3};
    if (!check(h, ss_set_range_values(h, &range, values.data(), n * 4), "fill")) return 1;
  }
  ss_clear_history(h);
  const SS_Range all{0, 0, rows - 1, 3};
  if (!check(h, ss_set_range_value(h, &all, SS_VALUE_TEXT, "written", 0, false), "write")) return 1;

  long long rssBefore = 0, peak = 0;
  residentOf(rssBefore, peak);
  // Resets the high-water mark to the resident set, so that the next reading is the undo's peak.
  const bool reset = std::ofstream("/proc/self/clear_refs") << "5" && true;
  residentOf(rssBefore, peak);
  const auto start = std::chrono::steady_clock::now();
  if (!check(h, ss_undo(h), "undo")) return 1;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  long long rssAfter = 0;
  residentOf(rssAfter, peak);

  SS_CellValue v{};
  if (!check(h, ss_get_cell(h, rows - 1, 3, &v), "read") ||
      std::strstr(v.text, "longer") == nullptr) {
    std::fprintf(stderr, "the undo did not put the cells back\n");
    return 1;
  }
  std::printf("rows=%d undo_ms=%.1f extra_peak_mb=%.1f%s\n", rows, ms,
              static_cast<double>(peak - rssBefore) / 1e6,
              reset ? "" : " (high-water mark not reset: peak since start)");
  ss_destroy(h);
  return 0;
}
