// Creates and destroys 1,000 workbook facades (as every load and every table handle does) and
// prints one line:
//   facade_create_us=N sheet_create_us=M ratio=R
// N is the median time of one create+destroy of a facade; M the same for one bare Sheet, the
// part of a facade nothing can avoid, measured in the same run; R = N / M. Medians of several
// rounds of 1,000 each. A second line checks that no thread was started (Linux only).
//
// Usage: facade_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;
constexpr int kPerRound = 1000;

double microsPerItem(const std::function<void()>& makeAndDrop) {
  const auto start = Clock::now();
  for (int i = 0; i < kPerRound; ++i) makeAndDrop();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kPerRound;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long threads() {
#ifdef __linux__
  long n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
#else
  return -1;
#endif
}

}  // namespace

int main() {
  const long before = threads();
  const std::function<void()> makeSheet = [] { auto s = std::make_unique<Sheet>("Sheet1"); };
  const std::function<void()> makeFacade = [] { auto b = std::make_unique<Spreadsheet>(); };
  (void)microsPerItem(makeSheet);  // warm-up: the allocator's first growth is nobody's cost
  (void)microsPerItem(makeFacade);
  std::vector<double> sheets, facades;
  for (int r = 0; r < kRounds; ++r) {  // interleaved, so a busy moment hits both
    sheets.push_back(microsPerItem(makeSheet));
    facades.push_back(microsPerItem(makeFacade));
  }
  const double sheet = median(sheets);
  const double facade = median(facades);
  std::printf("facade_create_us=%.2f sheet_create_us=%.2f ratio=%.2f\n", facade, sheet,
              facade / sheet);
  std::printf("threads_before=%ld threads_after=%ld\n", before, threads());
  return 0;
}
