// Searches through the exported interface against the engine's own search of the same file,
// measured first in the same run: a rare text found without and with the column indexes, and a
// fuzzy lookup in the name column's fuzzy index. Then the longest wait of a writer (another
// thread taking the writer side, as an edit does) during a find-all: the search holding the reader
// side for the whole engine find, as it did before it read in blocks, against ss_find_all. Usage:
// c_api_search_bench FILE [REPEATS] Prints: find_rare_ms=F find_rare_indexed_ms=G fuzzy_column_ms=Z
// and the baselines (the engine on a sheet of its own, and on the handle's own sheet and index in
// turns with the interface); writer_wait_max_ms idle=I whole_hold=W blocks=B (I: with no search
// running).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "spreadsheet/services/indexing/async_index_manager_adapter.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using Clock = std::chrono::steady_clock;

// The median of `repeats` runs of f, in milliseconds.
template <class F>
double medianMs(int repeats, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

constexpr const char* kRare = "#23720";
constexpr const char* kFuzzy = "Priya O'Conor";
constexpr std::uint64_t kNameColumn = 2;
constexpr std::uint8_t kDistance = 1;

int32_t load(SpreadsheetWrapper* h, const char* path, int32_t flags) {
  SS_LoadParams params{};
  params.path = path;
  params.flags = flags;
  AsyncOperation* op = nullptr;
  if (ss_load_csv_async(h, &params, &op) != 0) return -1;
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int32_t rc = ss_async_get_result(op);
  ss_async_destroy(op);
  return rc;
}

// The medians of `repeats` runs of f and of g, measured in turns.
template <class F, class G>
std::pair<double, double> pairedMs(int repeats, F&& f, G&& g) {
  std::vector<double> a, b;
  for (int i = 0; i < repeats; ++i) {
    a.push_back(medianMs(1, f));
    b.push_back(medianMs(1, g));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

void waitForIndexes(SpreadsheetWrapper* h) {
  while (ss_is_index_rebuilding(h) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The longest wait of a writer for the handle's data lock while `search` runs, a millisecond
// between tries. (Timing ss_set_cell_text instead would add the edit's own index upkeep.)
template <class F>
double writerWaitMaxMs(SpreadsheetWrapper* h, F&& search) {
  std::atomic<bool> done{false};
  double worst = 0;
  std::thread writer([&] {
    while (!done.load()) {
      const auto t0 = Clock::now();
      { std::unique_lock<tablarium::capi::WriterPreferringLock> hold(h->dataLock); }
      worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  search();
  done.store(true);
  writer.join();
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tablarium;
  if (argc < 2) {
    std::fprintf(stderr, "usage: c_api_search_bench FILE [REPEATS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  // Baselines: the engine's own search on its own sheet.
  double rareMs = 0, rareIndexedMs = 0, fuzzyMs = 0;
  std::size_t rareHits = 0, fuzzyHits = 0;
  {
    auto sheet = std::make_unique<Sheet>("Sheet1");
    if (!bench::loadCsv(*sheet, path)) return 1;
    SearchEngine plain(sheet.get(), nullptr, nullptr);
    rareMs = medianMs(repeats, [&] { rareHits = plain.find(kRare, false, false).size(); });
    auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
    if (adapter == nullptr) return 1;
    AsyncIndexManager& manager = adapter->getAsyncManager();
    const std::uint64_t columns = sheet->getUsedRange().end.col.value() + 1;
    for (std::uint64_t c = 0; c < columns; ++c)
      adapter->buildIndex(c, sheet->getColumnDataForIndex(c), kIndexHintDetect);
    std::vector<CellValue> names;
    const std::uint64_t rows = sheet->getUsedRange().end.row.value() + 1;
    for (std::uint64_t r = 0; r < rows; ++r)
      names.push_back(sheet->getCellValue(CellAddress(r, kNameColumn)));
    manager.buildHMTIndex(kNameColumn, names);
    manager.waitForRebuilds();  // no background build beside the measurements
    SearchEngine indexed(sheet.get(), sheet->getIndexManager(), nullptr);
    rareIndexedMs = medianMs(repeats, [&] { indexed.find(kRare, false, false); });
    fuzzyMs = medianMs(
        repeats, [&] { fuzzyHits = manager.fuzzySearch(kNameColumn, kFuzzy, kDistance).size(); });
    manager.waitForRebuilds();
  }

  if (ss_initialize() != 0) return 1;
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr) return 1;
  std::vector<SS_SearchHit> hits(4096);
  int32_t n = 0;
  if (load(h, path, 0) != 0) return 1;
  // Beside each interface figure, the engine's own search of the handle's own sheet (and index)
  // under the reader side, measured in turns with it.
  SearchEngine& engine = *h->table.searchEngine;
  const auto [apiRareMs, sameRareMs] = pairedMs(
      repeats, [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); },
      [&] {
        std::shared_lock<tablarium::capi::WriterPreferringLock> hold(h->dataLock);
        engine.find(kRare, false, false);
      });
  const int32_t apiRareHits = n;
  // The same sheet searched by an engine without the handle's row filter.
  SearchEngine unfiltered(h->table.activeSheet, nullptr, nullptr);
  const double unfilteredRareMs = medianMs(repeats, [&] { unfiltered.find(kRare, false, false); });
  if (load(h, path, SS_LOAD_BUILD_INDEXES) != 0) return 1;
  waitForIndexes(h);
  SearchEngine& indexedEngine = *h->table.searchEngine;
  const auto [apiRareIndexedMs, sameRareIndexedMs] = pairedMs(
      repeats, [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); },
      [&] {
        std::shared_lock<tablarium::capi::WriterPreferringLock> hold(h->dataLock);
        indexedEngine.find(kRare, false, false);
      });
  auto* handleIndex =
      dynamic_cast<AsyncIndexManagerAdapter*>(h->table.activeSheet->getIndexManager().get());
  if (handleIndex == nullptr) return 1;
  const auto [apiFuzzyMs, sameFuzzyMs] = pairedMs(
      repeats,
      [&] {
        ss_fuzzy_search_in_column(h, kFuzzy, static_cast<int32_t>(kNameColumn), 0.5,
                                  SS_FUZZY_MODE_BALANCED, kDistance, hits.data(), 4096, &n);
      },
      [&] {
        std::shared_lock<tablarium::capi::WriterPreferringLock> hold(h->dataLock);
        handleIndex->getAsyncManager().fuzzySearch(kNameColumn, kFuzzy, kDistance);
      });
  const int32_t apiFuzzyHits = n;
  // The edit's own cost, with nothing else running.
  const double idleWaitMs =
      writerWaitMaxMs(h, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  // The search as it was: the engine's find under one hold of the reader side.
  const double wholeHoldWaitMs = writerWaitMaxMs(h, [&] {
    std::shared_lock<tablarium::capi::WriterPreferringLock> hold(h->dataLock);
    h->table.searchEngine->find(kRare, false, false);
  });
  const double blocksWaitMs =
      writerWaitMaxMs(h, [&] { ss_find_all(h, kRare, nullptr, hits.data(), 4096, &n); });
  std::printf("find_rare_ms=%.2f fuzzy_column_ms=%.3f\n", apiRareMs, apiFuzzyMs);
  std::printf("find_rare_indexed_ms=%.2f\n", apiRareIndexedMs);
  std::printf(
      "engine_find_rare_ms=%.2f engine_find_rare_indexed_ms=%.2f engine_fuzzy_column_ms=%.3f\n",
      rareMs, rareIndexedMs, fuzzyMs);
  std::printf(
      "same_sheet_engine_find_rare_ms=%.2f same_sheet_engine_find_rare_indexed_ms=%.2f "
      "same_index_engine_fuzzy_column_ms=%.3f same_sheet_unfiltered_engine_find_rare_ms=%.2f\n",
      sameRareMs, sameRareIndexedMs, sameFuzzyMs, unfilteredRareMs);
  std::printf("writer_wait_max_ms idle=%.2f whole_hold=%.2f blocks=%.2f\n", idleWaitMs,
              wholeHoldWaitMs, blocksWaitMs);
  std::printf("hits: find_rare=%d (engine %zu) fuzzy=%d (engine %zu)\n", apiRareHits, rareHits,
              apiFuzzyHits, fuzzyHits);
  ss_destroy(h);
  ss_shutdown();
  return 0;
}
