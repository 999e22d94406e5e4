// Sorts every data row of a loaded CSV file by a text column, then by a text and a number
// column, undoing each, and prints one line per step:
//   op=O ms=T extra_mb=M bytes_per_row=B cpu_ms=C
// cpu_ms is the calling thread's CPU time: on a shared machine it moves less than ms does.
// extra_mb is the peak of heap bytes in use during the step above what was in use before it
// (counted by this program's operator new), so it covers the sort's keys, the new order, the
// flat buffer the rows of each column pass through and what the undo step keeps. A baseline line
// measured in the same run sorts the same text keys copied out of the sheet into (text, row) pairs
// with std::sort: what a sort costs before any cell moves. Usage: sort_bench FILE.csv
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/api/services/sort_service.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAlloc(void* p) {
  if (p == nullptr) return;
  const auto now = liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void noteFree(void* p) {
  if (p != nullptr) liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  void* p = std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) &
                                                                ~(static_cast<std::size_t>(a) - 1));
  if (p == nullptr) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}

namespace {

using namespace tablarium;

struct Step {
  double ms;
  double extraMb;
  double cpuMs;
};

double threadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

template <class F>
Step measure(F&& f) {
  const std::int64_t before = liveBytes.load();
  peakBytes.store(before);
  const double cpuBefore = threadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  f();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {ms, static_cast<double>(peakBytes.load() - before) / 1048576.0,
          threadCpuMs() - cpuBefore};
}

void print(const char* op, const Step& s, std::uint64_t rows) {
  std::printf("op=%s ms=%.0f extra_mb=%.1f bytes_per_row=%.1f cpu_ms=%.0f\n", op, s.ms, s.extraMb,
              s.extraMb * 1048576.0 / static_cast<double>(rows), s.cpuMs);
}

std::uint64_t columnNamed(const Sheet& sheet, const std::string& name) {
  const auto names = sheet.getHeaderNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  std::fprintf(stderr, "no column %s\n", name.c_str());
  std::exit(1);
}

void check(const Result<void>& r, const char* what) {
  if (!r.isOk()) {
    std::fprintf(stderr, "%s: %s\n", what, r.errorText().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  platform::setLogEnabled(false);
  auto sheet = std::make_unique<Sheet>("Sheet1");
  sheet->setAutoIndexing(false);
  PersistenceService persistence;
  check(persistence.importCSV(*sheet, argv[1], true, true, nullptr, {}), "load");
  const CellRange used = sheet->getUsedRange();
  const std::uint64_t first = sheet->getFirstDataRow();
  const CellRange data(CellAddress(RowIndex(static_cast<std::int32_t>(first)), used.start.col),
                       used.end);
  const auto rows = static_cast<std::uint64_t>(data.rowCount());
  const std::uint64_t text = columnNamed(*sheet, "name");
  const std::uint64_t city = columnNamed(*sheet, "city");
  const std::uint64_t amount = columnNamed(*sheet, "amount");
  std::printf("rows=%llu columns=%lld cells=%llu\n", static_cast<unsigned long long>(rows),
              static_cast<long long>(data.columnCount()),
              static_cast<unsigned long long>(sheet->getStoredCellCount()));

  // Baseline: the keys alone, copied out and sorted in memory.
  const Step baseline = measure([&] {
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    keys.reserve(rows);
    for (std::uint64_t i = 0; i < rows; ++i) {
      keys.emplace_back(
          foldCase(sheet->storedCells()
                       .value(CellAddress(RowIndex(static_cast<std::int32_t>(first + i)),
                                          ColumnIndex(static_cast<std::int32_t>(text))))
                       .toString()),
          static_cast<std::uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
  });
  print("baseline_sort_copied_text_keys", baseline, rows);

  HistoryService history;
  history.initialize();
  SortService sorter(&history);
  sorter.initialize();
  sorter.setSheet(sheet.get());
  print("sort_text", measure([&] { check(sorter.sortByColumn(data, text, 0), "sort"); }), rows);
  print("undo_text", measure([&] { check(history.undo(), "undo"); }), rows);
  print("sort_text_number", measure([&] {
          check(sorter.sort(data, {{city, 0, true}, {amount, 1, true}}), "sort");
        }),
        rows);
  print("undo_text_number", measure([&] { check(history.undo(), "undo"); }), rows);
  return 0;
}
