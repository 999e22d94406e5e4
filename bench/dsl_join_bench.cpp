// Inner join of two sheets of 100,000 rows on one key column through the query language, against
// reading both key columns cell by cell in the same run. Each sheet holds a key in column A (a
// number, each key on one row of each side, in a different order) and a text in column B.
// Prints one line per step, best of five after one untimed run:
//   step=S ms=T ratio=R cpu_ms=C cpu_ratio=Q
// ratio is T over the baseline's time; cpu_ms is the thread's CPU time (user and system, page
// faults included), which moves less than ms on a shared machine, and cpu_ratio its ratio. "join"
// computes the joined rows without an output sheet; "join+write" also writes the 100,001 output
// lines of four cells. Usage: dsl_join_bench [ROWS]
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/log.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/dsl/dsl_interpreter.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;

namespace {

// One untimed run first: the first runs of a step fault in the heap it grows (on this virtual
// machine a page fault costs far more than the work on the page), which the later ones reuse.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Timing {
  double ms = 1e300;
  double cpu = 1e300;
};

Timing best(const std::function<void()>& step) {
  step();
  Timing out;
  for (int i = 0; i < 5; ++i) {
    const double c0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    step();
    const auto t1 = std::chrono::steady_clock::now();
    out.cpu = std::min(out.cpu, cpuMs() - c0);
    out.ms = std::min(out.ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return out;
}

void print(const char* step, const Timing& t, const Timing& base) {
  std::printf("step=%s ms=%.1f ratio=%.2f cpu_ms=%.1f cpu_ratio=%.2f\n", step, t.ms, t.ms / base.ms,
              t.cpu, t.cpu / base.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  platform::setLogEnabled(false);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  Spreadsheet book;
  Sheet& left = book.getOrCreateSheet("Orders");
  Sheet& right = book.getOrCreateSheet("Customers");
  // Column indexes would be built on other threads while the steps are timed.
  for (const char* name : {"Orders", "Customers", "Joined"})
    book.getOrCreateSheet(name).setAutoIndexing(false);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const double key = static_cast<double>(r);
    left.setCellValue(CellAddress(r, 0), CellValue(key));
    left.setCellValue(CellAddress(r, 1), CellValue("order " + std::to_string(r)));
    const double other = static_cast<double>((r * 7919) % rows);
    right.setCellValue(CellAddress(r, 0), CellValue(other));
    right.setCellValue(CellAddress(r, 1), CellValue("customer " + std::to_string(r)));
  }

  double sink = 0;
  const Timing baseline = best([&] {
    for (const Sheet* s : {&left, &right})
      for (std::uint64_t r = 0; r < rows; ++r)
        sink += s->getCellValue(CellAddress(r, 0)).asNumber();
  });
  DSLInterpreter interpreter(book);
  const Timing join =
      best([&] { interpreter.execute("join [ o: Orders.A c: Customers.A on: o.A = c.A ]"); });
  const Timing write = best([&] {
    interpreter.execute("join [ o: Orders.A c: Customers.A on: o.A = c.A to: Joined.A1 ]");
  });
  const Sheet& out = *book.getSheetByName("Joined").value();
  if (out.getStorageExtent().first != rows) {
    std::fprintf(stderr, "joined %llu rows, expected %llu\n",
                 static_cast<unsigned long long>(out.getStorageExtent().first),
                 static_cast<unsigned long long>(rows));
    return 1;
  }
  std::printf("rows=%llu (check %g)\n", static_cast<unsigned long long>(rows), sink);
  print("read_both_key_columns", baseline, baseline);
  print("join", join, baseline);
  print("join+write", write, baseline);

  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const Timing keptJoin =
      best([&] { interpreter.execute("join [ o: Orders.A c: Customers.A on: o.A = c.A ]"); });
  const Timing keptWrite = best([&] {
    interpreter.execute("join [ o: Orders.A c: Customers.A on: o.A = c.A to: Joined.A1 ]");
  });
  print("join,kept_heap", keptJoin, baseline);
  print("join+write,kept_heap", keptWrite, baseline);
  return 0;
}
