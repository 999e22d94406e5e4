// The grid's read path: a 50 x 20 window scrolled over a loaded table, read through the data
// service with the 10,000-entry cell-value cache the exported interface attaches, and the same
// windows read straight from the sheet cell by cell in the same run (the baseline).
//
// Usage: viewport_bench FILE.csv   (e.g. one written by gen_csv.py --rows 1000000)
// The scroll is sequential pages from the top, then random jumps; each window is read through
// both paths one after the other, so both see the same machine load. Prints:
//   median_us=M p99_us=P cache_entries_max=E alloc_per_read=A
//   sheet_median_us=S sheet_p99_us=Q sheet_alloc_per_read=B reads=N rows=R
// E is the most entries the cache held after any read; A and B count heap allocations per
// window read.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/log.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kWindowRows = 50;
constexpr std::uint64_t kWindowColumns = 20;
constexpr std::uint64_t kCacheLimit = 10'000;
constexpr int kSequentialPages = 4'000;
constexpr int kRandomJumps = 4'000;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  Sheet sheet("Sheet1");
  if (!bench::loadCsv(sheet, argv[1])) return 1;
  const std::uint64_t rows = sheet.getUsedRange().end.row.value() + 1;
  if (rows < kWindowRows) {
    std::fprintf(stderr, "the table has fewer rows than a window\n");
    return 1;
  }

  HistoryService history;
  history.initialize();
  DataService service(history);
  service.initialize();
  service.setSheet(&sheet);
  CacheEngine cache(sheet, kCacheLimit);
  service.setCacheEngine(&cache);

  std::vector<std::uint64_t> starts;
  const std::uint64_t lastStart = rows - kWindowRows;
  for (int i = 0; i < kSequentialPages; ++i)
    starts.push_back(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(i) * kWindowRows, lastStart));
  std::mt19937_64 random(42);
  for (int i = 0; i < kRandomJumps; ++i) starts.push_back(random() % (lastStart + 1));

  std::vector<double> serviceUs, sheetUs;
  serviceUs.reserve(starts.size());
  sheetUs.reserve(starts.size());
  std::uint64_t serviceAllocs = 0, sheetAllocs = 0, entriesMax = 0, checksum = 0;
  std::vector<CellValue> direct;
  for (const std::uint64_t top : starts) {
    const CellRange window(CellAddress(top, std::uint64_t{0}),
                           CellAddress(top + kWindowRows - 1, kWindowColumns - 1));

    std::uint64_t before = allocations.load(std::memory_order_relaxed);
    Clock::time_point t = Clock::now();
    // What a caller without the service would do: one vector per window, one read per cell.
    direct = std::vector<CellValue>();
    direct.reserve(kWindowRows * kWindowColumns);
    window.forEachCell([&](const CellAddress& a) {
      direct.push_back(sheet.getCellValue(a));
      return 0;
    });
    sheetUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    sheetAllocs += allocations.load(std::memory_order_relaxed) - before;

    before = allocations.load(std::memory_order_relaxed);
    t = Clock::now();
    const Result<std::vector<CellValue>> read = service.getRangeValues(window);
    serviceUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    serviceAllocs += allocations.load(std::memory_order_relaxed) - before;

    if (!read.isOk() || read.value().size() != direct.size()) {
      std::fprintf(stderr, "read failed at row %llu\n", static_cast<unsigned long long>(top));
      return 1;
    }
    for (std::size_t i = 0; i < direct.size(); ++i) {
      if (read.value()[i] != direct[i]) {
        std::fprintf(stderr, "values differ at row %llu\n", static_cast<unsigned long long>(top));
        return 1;
      }
    }
    checksum += read.value().front().toString().size();
    const CacheStatistics stats = cache.getStatistics();
    entriesMax = std::max(entriesMax, stats.valueEntries + stats.formulaEntries);
  }

  const double reads = static_cast<double>(starts.size());
  std::printf("median_us=%.1f p99_us=%.1f cache_entries_max=%llu alloc_per_read=%.2f\n",
              percentile(serviceUs, 0.5), percentile(serviceUs, 0.99),
              static_cast<unsigned long long>(entriesMax),
              static_cast<double>(serviceAllocs) / reads);
  std::printf(
      "sheet_median_us=%.1f sheet_p99_us=%.1f sheet_alloc_per_read=%.2f reads=%zu rows=%llu "
      "checksum=%llu\n",
      percentile(sheetUs, 0.5), percentile(sheetUs, 0.99), static_cast<double>(sheetAllocs) / reads,
      starts.size(), static_cast<unsigned long long>(rows),
      static_cast<unsigned long long>(checksum));
  return 0;
}
