// Inner join of two sheets of 100,000 rows on one key column through the query language, against
// reading both key columns cell by cell in the same run. Each sheet holds a key in column A (a
// number, each key on one row of each side, in a different order) and a text in column B.
// Prints one line per step, best of five:
//   step=S ms=T ratio=R
// ratio is T over the baseline's time. "join" computes the joined rows without an output sheet;
// "join+write" also writes the 100,001 output lines of four cells. Usage: dsl_join_bench [ROWS]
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

double bestMs(const std::function<void()>& step) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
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
  const double baseline = bestMs([&] {
    for (const Sheet* s : {&left, &right})
      for (std::uint64_t r = 0; r < rows; ++r)
        sink += s->getCellValue(CellAddress(r, 0)).asNumber();
  });
  DSLInterpreter interpreter(book);
  const double join =
      bestMs([&] { interpreter.execute("join [ o: Orders.A c: Customers.A on: o.A = c.A ]"); });
  const double write = bestMs([&] {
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
  std::printf("step=read_both_key_columns ms=%.1f ratio=1.00\n", baseline);
  std::printf("step=join ms=%.1f ratio=%.2f\n", join, join / baseline);
  std::printf("step=join+write ms=%.1f ratio=%.2f\n", write, write / baseline);
  return 0;
}
