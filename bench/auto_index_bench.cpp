// Single-cell edits with the automatic index manager's background worker on, on a large table and
// on a small one in the same run: an edit only marks its column, so it should cost the same on
// both. Each table is loaded from a CSV file; the sheet's own index upkeep is switched off, so the
// automatic manager alone looks after the sheet's index manager. Edits take the writer side of a
// reader/writer lock, the worker's column copies the reader side (its read access). Prints, per
// table, worker and rows edited:
//   table=T rows=R worker=W rows_edited=P edits=N edit_ms=E per_edit_us=U rebuilds=B
//   rows_copied=C
// worker=off: no manager during the edits (the baseline), then, untimed, one rebuild of the column
// by the worker, so that its rounds start as the others do, after a rebuild; worker=idle: on with
// a delay of 2 s, so it rebuilds after the edits; worker=busy: a delay of 1 ms, so it copies and
// rebuilds while they run (E includes waiting for its copy steps). rows_edited=near: the first
// 1,000 data rows in both tables (the same memory traffic; only the column's length differs);
// spread: rows all over the table (a large table then also pays the store's cache misses, see
// worker=off); spread_cold: the same, each round also started with a 256 MB buffer written. Each
// figure is the median of several rounds; then ratio_W_P=E(large)/E(small), and for the large table
// upkeep_W_P=E(worker W)/E(no manager).
//
// Usage: auto_index_bench LARGE.csv SMALL.csv   (gen_csv.py --size 1G and --rows 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/auto_index_manager.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;
constexpr std::uint64_t kEdits = 10'000;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Table {
  const char* name;
  std::unique_ptr<Sheet> sheet;
  std::shared_mutex hold;
  std::uint64_t column = 0;
};

struct Round {
  double editMs = 0;
  std::uint64_t rebuilds = 0;
  std::uint64_t rowsCopied = 0;
};

enum class Worker { Off, Idle, Busy };

// Reads and writes a buffer far larger than the caches.
void emptyCaches() {
  static std::vector<std::uint64_t> junk(std::size_t{1} << 25);  // 256 MB
  for (std::size_t i = 0; i < junk.size(); i += 8) junk[i] += i;
}

Round editRound(Table& t, Worker worker, bool spread, int round) {
  Sheet& sheet = *t.sheet;
  AutoIndexManager manager(sheet.getIndexManager(), sheet);
  manager.setReadAccess([&t](const std::function<void()>& step) {
    std::shared_lock reader(t.hold);
    step();
    return true;
  });
  AutoIndexConfig config;
  config.enabled = worker != Worker::Off;
  config.maxRebuildsPerFlush = 10;
  config.batchSize = 1'000'000;  // the caller's flush stays out: the worker rebuilds
  config.delayMs = worker == Worker::Busy ? 1 : 2000;
  config.background = worker != Worker::Off;
  config.memoryLimitMb = 1 << 20;
  manager.configure(config);
  const std::uint64_t first = sheet.getFirstDataRow();
  const std::uint64_t rows =
      spread ? sheet.storedCells().bounds().first - first + 1 : std::uint64_t{1000};
  const auto start = Clock::now();
  for (std::uint64_t i = 0; i < kEdits; ++i) {
    const CellAddress a(first + (i * 7919 + static_cast<std::uint64_t>(round)) % rows, t.column);
    const CellValue value(static_cast<double>(i % 97));
    std::unique_lock writer(t.hold);
    const CellValue old = sheet.getCellValue(a);
    sheet.setCellValue(a, value).value();
    if (worker != Worker::Off) manager.onCellChanged(a, old, value);
  }
  Round r;
  r.editMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (worker == Worker::Off) {
    // Untimed, the column is rebuilt as the worker does after the other rounds: every timed
    // round then starts right after one rebuild, whose copy and build push the edited rows out
    // of the caches.
    config.enabled = true;
    config.background = true;
    config.delayMs = 1;
    manager.configure(config);
    const CellAddress a(first, t.column);
    const CellValue value = sheet.getCellValue(a);
    manager.onCellChanged(a, value, value);
  }
  // Let the worker finish the rebuild the edits asked for before it stops.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (manager.dirtyCount() != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  config.background = false;
  manager.configure(config);
  // The index build it started runs on the index manager's pool: finished before the next round.
  if (auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet.getIndexManager().get())) {
    adapter->getAsyncManager().waitForRebuilds();
  }
  r.rebuilds = manager.getIndexStats(t.column).rebuildCount;
  r.rowsCopied = manager.rowsCopied();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LARGE.csv SMALL.csv\n", argv[0]);
    return 2;
  }
  Table tables[2] = {{"large", std::make_unique<Sheet>("Large"), {}, 0},
                     {"small", std::make_unique<Sheet>("Small"), {}, 0}};
  for (int i = 0; i < 2; ++i) {
    Table& t = tables[i];
    if (!bench::loadCsv(*t.sheet, argv[1 + i])) return 1;
    t.sheet->setAutoIndexing(false);
    const auto names = t.sheet->getHeaderNames();
    t.column = static_cast<std::uint64_t>(std::find(names.begin(), names.end(), "quantity") -
                                          names.begin());
  }
  const char* workerNames[] = {"off", "idle", "busy"};
  const char* rowsNames[] = {"near", "spread", "spread_cold"};
  for (int rowsMode = 0; rowsMode < 3; ++rowsMode) {
    const bool spread = rowsMode > 0;
    double offMs = 0;
    for (const Worker worker : {Worker::Off, Worker::Idle, Worker::Busy}) {
      const char* workerName = workerNames[static_cast<int>(worker)];
      const char* rowsName = rowsNames[rowsMode];
      double ms[2] = {};
      for (int i = 0; i < 2; ++i) {
        Table& t = tables[i];
        std::vector<double> times;
        Round last;
        for (int round = 0; round < kRounds; ++round) {
          if (rowsMode == 2) emptyCaches();
          last = editRound(t, worker, spread, round);
          times.push_back(last.editMs);
        }
        ms[i] = median(times);
        const std::uint64_t rows = t.sheet->storedCells().bounds().first;
        std::printf(
            "table=%s rows=%llu worker=%s rows_edited=%s edits=%llu edit_ms=%.2f "
            "per_edit_us=%.3f rebuilds=%llu rows_copied=%llu\n",
            t.name, static_cast<unsigned long long>(rows), workerName, rowsName,
            static_cast<unsigned long long>(kEdits), ms[i], 1000.0 * ms[i] / kEdits,
            static_cast<unsigned long long>(last.rebuilds),
            static_cast<unsigned long long>(last.rowsCopied));
        std::fflush(stdout);
      }
      std::printf("ratio_%s_%s=%.2f\n", workerName, rowsName, ms[0] / ms[1]);
      if (worker == Worker::Off) {
        offMs = ms[0];
      } else {
        std::printf("upkeep_%s_%s=%.2f\n", workerName, rowsName, ms[0] / offMs);
      }
    }
  }
  return 0;
}
