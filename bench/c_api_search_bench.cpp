// Searches through the exported interface against the engine's own search on the same loaded
// sheet and index, one table in memory (so the 1 GB file fits): a rare text found without and
// with the column indexes, and a fuzzy lookup in the name column's fuzzy index. The interface and
// the engine run in turns (the order swapped every round), so load on a shared machine falls on
// both; medians and ranges are printed. Then the longest wait of a writer (another thread taking
// the writer side, as an edit does) during a find-all, the search holding the reader side for the
// whole engine find against ss_find_all reading in blocks; and during ss_replace_all of a rare text
// (the walk under the reader side, only the change under the writer side) against the walk under
// one writer hold. The grid's window reads beside an editing thread, alone and during find-alls.
// Last, what a fuzzy query costs right after an edit of its column and while the column's indexes
// are brought up to date.
//
// Usage: c_api_search_bench FILE [REPEATS] [FUZZY_REPEATS]
// Prints find_rare_ms=F find_rare_indexed_ms=G fuzzy_column_ms=Z, the engine's figures beside
// them, each as median [min..max] over the repeats, and the added share of the medians; the
// indexed find again by the calling thread's CPU time (301 repeats at least); the control line
// times the engine's fuzzy lookup against itself (the noise of the pairing).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/c_api_support.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace {

constexpr const char* kRare = "#23720";
constexpr const char* kFuzzy = "Priya O'Conor";
constexpr std::int32_t kNameColumn = 2;
constexpr std::uint8_t kDistance = 1;

struct Spread {
  double median = 0, min = 0, max = 0;
};

Spread spreadOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

using tablarium::bench::timeMs;

// `api` and `engine` measured in turns (tablarium::bench::pairedSamples).
template <class A, class E>
std::pair<Spread, Spread> paired(int repeats, A&& api, E&& engine) {
  auto [a, e] = tablarium::bench::pairedSamples(repeats, api, engine);
  return {spreadOf(std::move(a)), spreadOf(std::move(e))};
}

// As paired, timing the calling thread's CPU time: a busy machine moves it far less than wall
// time. Only for searches that run on the calling thread alone.
template <class A, class E>
std::pair<Spread, Spread> pairedCpu(int repeats, A&& api, E&& engine) {
  const auto threadSeconds = [] {
#ifdef _WIN32
    return tablarium::bench::cpuSeconds(false);
#else
    timespec t{};  // nanoseconds, where the thread's rusage counts in scheduler ticks
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
  };
  const auto cpuMs = [&](auto&& f) {
    const double t0 = threadSeconds();
    f();
    return (threadSeconds() - t0) * 1e3;
  };
  std::vector<double> a, e;
  for (int i = 0; i < repeats; ++i) {
    if (i % 2 == 0) a.push_back(cpuMs(api));
    e.push_back(cpuMs(engine));
    if (i % 2 != 0) a.push_back(cpuMs(api));
  }
  return {spreadOf(std::move(a)), spreadOf(std::move(e))};
}

void print(const char* name, const std::pair<Spread, Spread>& p) {
  const auto& [api, engine] = p;
  std::printf("%s=%.3f [%.3f..%.3f] engine=%.3f [%.3f..%.3f] added=%+.1f%%\n", name, api.median,
              api.min, api.max, engine.median, engine.min, engine.max,
              100.0 * (api.median / engine.median - 1.0));
}

using tablarium::bench::finished;

bool load(SpreadsheetWrapper* h, const char* path) {
  SS_LoadParams params{};
  params.path = path;
  AsyncOperation* op = nullptr;
  return ss_load_csv_async(h, &params, &op) == 0 && finished(op);
}

// The column indexes and the name column's fuzzy index, built on the loaded sheet.
bool buildIndexes(SpreadsheetWrapper* h) {
  AsyncOperation* op = nullptr;
  if (ss_build_all_indexes_async(h, &op) != 0 || !finished(op)) return false;
  if (ss_has_hmt_index(h, kNameColumn) != 1 && ss_build_hmt_index(h, kNameColumn) != 0)
    return false;
  while (ss_is_index_rebuilding(h) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ss_has_hmt_index(h, kNameColumn) == 1;
}

// The longest wait of a writer for the handle's data lock while `work` runs, a millisecond
// between tries. (Timing ss_set_cell_text instead would add the edit's own index upkeep.)
template <class F>
double writerWaitMaxMs(SpreadsheetWrapper* h, F&& work) {
  std::atomic<bool> done{false};
  double worst = 0;
  std::thread writer([&] {
    while (!done.load()) {
      const double waited = timeMs(
          [&] { std::unique_lock<tablarium::capi::WriterPreferringLock> hold(h->dataLock); });
      worst = std::max(worst, waited);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  work();
  done.store(true);
  writer.join();
  return worst;
}

struct ViewportFigures {
  double p50 = 0, p99 = 0, max = 0;
  std::size_t reads = 0;
  int finds = 0;
  double editMaxMs = 0;
};

// The grid's 50 x 20 window reads while another thread edits a cell every 2 ms, as c_api_bench
// measures them, during `finds` calls of ss_find_all on a third thread (none: for as long as one
// find takes, 300 ms at least).
ViewportFigures viewportWithWriter(SpreadsheetWrapper* h, int finds) {
  int32_t lastRow = 0;
  ss_get_last_row(h, &lastRow);
  const int32_t maxStart = std::max(1, lastRow - 50);
  std::atomic<bool> stop{false};
  ViewportFigures out;
  std::thread editor([&] {
    int32_t row = 1;
    while (!stop.load()) {
      out.editMaxMs = std::max(out.editMaxMs, timeMs([&] { ss_set_cell_number(h, row, 0, 1.5); }));
      row = row % maxStart + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread finder([&] {
    std::vector<SS_SearchHit> hits(64);
    int32_t n = 0;
    if (finds == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < finds; ++i) ss_find_all(h, kRare, nullptr, hits.data(), 64, &n);
    out.finds = finds;
    stop.store(true);
  });
  std::vector<SS_CellValue> window(50 * 20);
  std::vector<double> micros;
  int32_t r = 0;
  while (!stop.load()) {
    SS_Range range{r, 0, r + 49, 19};
    int32_t n = 0;
    micros.push_back(timeMs([&] { ss_get_range_values(h, &range, window.data(), 1000, &n); }) *
                     1000.0);
    r = (r + 50) % maxStart;
  }
  finder.join();
  editor.join();
  std::sort(micros.begin(), micros.end());
  out.reads = micros.size();
  if (!micros.empty()) {
    out.p50 = micros[micros.size() / 2];
    out.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    out.max = micros.back();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tablarium;
  if (argc < 2) {
    std::fprintf(stderr, "usage: c_api_search_bench FILE [REPEATS] [FUZZY_REPEATS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const int fuzzyRepeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 301;

  platform::setLogEnabled(false);
  if (ss_initialize() != 0) return 1;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return 1;
  std::vector<SS_SearchHit> hits(4096);
  int32_t n = 0;
  if (!load(h, path)) return 1;
  {
    const auto [rss, peak] = bench::residentBytes();
    std::printf("loaded: rss_mb=%.0f\n", static_cast<double>(rss) / 1048576.0);
    (void)peak;
  }
  // The engine's search of the handle's own sheet under the reader side, as the interface runs it.
  const auto engineFind = [&] {
    std::shared_lock<capi::WriterPreferringLock> hold(h->dataLock);
    return h->table.searchEngine->find(kRare, false, false).size();
  };
  std::size_t engineHits = 0;
  const auto rare = paired(
      repeats, [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); },
      [&] { engineHits = engineFind(); });
  print("find_rare_ms", rare);
  std::printf("hits: find_rare=%d engine=%zu\n", n, engineHits);

  // The edit's own cost with nothing else running; the engine's find under one hold; the blocks.
  const double idleWaitMs =
      writerWaitMaxMs(h, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  const double wholeHoldWaitMs = writerWaitMaxMs(h, [&] { engineFind(); });
  const double blocksWaitMs =
      writerWaitMaxMs(h, [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); });
  std::printf("writer_wait_max_ms idle=%.2f whole_hold=%.2f blocks=%.2f\n", idleWaitMs,
              wholeHoldWaitMs, blocksWaitMs);
  {
    const ViewportFigures idle = viewportWithWriter(h, 0);
    const ViewportFigures during = viewportWithWriter(h, 8);
    std::printf(
        "viewport_with_writer_us: idle p50=%.0f p99=%.0f max=%.0f (reads=%zu) | during %d finds "
        "p50=%.0f p99=%.0f max=%.0f (reads=%zu) edit_max_ms=%.2f\n",
        idle.p50, idle.p99, idle.max, idle.reads, during.finds, during.p50, during.p99, during.max,
        during.reads, during.editMaxMs);
  }
  // A replace-all that changes the rare text and back: the writer waits for the change only.
  int32_t replaced = 0;
  double replaceMs = 0;
  const double replaceWaitMs = writerWaitMaxMs(h, [&] {
    replaceMs = timeMs([&] {
      SS_SearchOptions o{};
      o.case_sensitive = true;
      ss_replace_all(h, kRare, "#2372X", &o, &replaced);
    });
  });
  int32_t restored = 0;
  SS_SearchOptions o{};
  o.case_sensitive = true;
  ss_replace_all(h, "#2372X", kRare, &o, &restored);
  // As it was: every cell of the used range read under one hold of the writer side (the cells
  // only collected here, nothing changed).
  std::size_t wholeHoldFound = 0;
  const double replaceWholeHoldWaitMs = writerWaitMaxMs(h, [&] {
    std::unique_lock<capi::WriterPreferringLock> hold(h->dataLock);
    const Sheet& sheet = *h->table.activeSheet;
    const std::string find(kRare);
    sheet.getUsedRange().forEachCell([&](const CellAddress& a) -> int {
      const Cell cell = sheet.getCellAt(a);
      if (!cell.isEmpty() && cell.data.value.toString().find(find) != std::string::npos)
        ++wholeHoldFound;
      return 0;
    });
  });
  std::printf(
      "replace_all_ms=%.1f replaced=%d restored=%d writer_wait_max_ms=%.2f "
      "(one writer hold over the walk: writer_wait_max_ms=%.2f found=%zu)\n",
      replaceMs, replaced, restored, replaceWaitMs, replaceWholeHoldWaitMs, wholeHoldFound);

  const double buildMs = timeMs([&] {
    if (!buildIndexes(h)) std::exit(1);
  });
  {
    const auto [rss, peak] = bench::residentBytes();
    std::printf("indexed: build_ms=%.0f rss_mb=%.0f peak_rss_mb=%.0f\n", buildMs,
                static_cast<double>(rss) / 1048576.0, static_cast<double>(peak) / 1048576.0);
  }
  const auto rareIndexed = paired(
      repeats, [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); },
      [&] { engineHits = engineFind(); });
  print("find_rare_indexed_ms", rareIndexed);
  std::printf("hits: find_rare_indexed=%d engine=%zu\n", n, engineHits);
  print("find_rare_indexed_thread_cpu_ms",
        pairedCpu(
            std::max(repeats, 301), [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); },
            [&] { engineHits = engineFind(); }));

  auto* index =
      dynamic_cast<AsyncIndexManagerAdapter*>(h->table.activeSheet->getIndexManager().get());
  if (index == nullptr) return 1;
  const auto fuzzy = paired(
      fuzzyRepeats,
      [&] {
        ss_fuzzy_search_in_column(h, kFuzzy, kNameColumn, 0.5, SS_FUZZY_MODE_BALANCED, kDistance,
                                  hits.data(), 4096, &n);
      },
      [&] {
        std::shared_lock<capi::WriterPreferringLock> hold(h->dataLock);
        engineHits = index->getAsyncManager()
                         .fuzzySearch(static_cast<std::uint64_t>(kNameColumn), kFuzzy, kDistance)
                         .size();
      });
  print("fuzzy_column_ms", fuzzy);
  std::printf("hits: fuzzy=%d engine=%zu\n", n, engineHits);
  // The engine against itself, measured the same way: how far two equal searches differ here.
  const auto engineFuzzy = [&] {
    std::shared_lock<capi::WriterPreferringLock> hold(h->dataLock);
    index->getAsyncManager().fuzzySearch(static_cast<std::uint64_t>(kNameColumn), kFuzzy,
                                         kDistance);
  };
  print("fuzzy_column_control_ms", paired(fuzzyRepeats, engineFuzzy, engineFuzzy));

  // A fuzzy query right after an edit of its column, and the queries while the column's indexes
  // are brought up to date behind it.
  const auto fuzzyQuery = [&] {
    ss_fuzzy_search_in_column(h, kFuzzy, kNameColumn, 0.5, SS_FUZZY_MODE_BALANCED, kDistance,
                              hits.data(), 4096, &n);
  };
  const double editMs = timeMs([&] { ss_set_cell_text(h, 5, kNameColumn, "Priya O'Connell"); });
  const double firstMs = timeMs(fuzzyQuery);
  std::vector<double> after;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    after.push_back(timeMs(fuzzyQuery));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Spread next = spreadOf(std::move(after));
  std::printf(
      "fuzzy_after_edit: edit_ms=%.3f first_query_ms=%.3f next_2s_ms=%.3f [%.3f..%.3f] hits=%d\n",
      editMs, firstMs, next.median, next.min, next.max, n);
  ss_destroy(h);
  ss_shutdown();
  return 0;
}
