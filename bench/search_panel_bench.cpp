// The search panel's searches on a loaded, indexed table, each against the export it calls,
// measured in turns in the same run (the order swapped every round): the synchronous exact search
// in one column and the typo search (one typo) from the panel's call to hits stored and ready for
// drawing, against ss_find_in_column / ss_fuzzy_search_in_column with the same arguments; and
// SearchAll of a common value from its start to its first 10,000 hits collected, against
// ss_find_all_async, completion polled every millisecond and ss_async_get_search_results.
//
// Usage: search_panel_bench FILE [REPEATS] [ALL_REPEATS]
// Prints for each: panel p50/p99 [max], export p50/p99 [max], ratio of the p99s, hit counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/c_api_support.h"
#include "c_api/tablarium.h"
#include "frontend/common/model/logger.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/search_panel.h"

namespace {

// Each comparison runs one query along two paths against the same engine: through the search box
// of a grid, and through the C export on the handle that grid holds. The setup order matters:
// load, mark the data ready, size the grid, build the indexes, wait for them to settle, then open
// the box and time. Both paths share the grid, its engine and its indexes, so a ratio shows what
// the panel adds. Exit code 1 means setup failed, 2 bad usage, 3 a panel search without a usable
// hit and 4 an asynchronous search that did not start.
constexpr int kNameColumn = 2;
constexpr int kStatusColumn = 7;
constexpr const wchar_t* kExact = L"Priya O'Connor";
// One n fewer than kExact, so a single added letter turns it into the stored name; that fits the
// typoCount of 1 set in panelSearch.
constexpr const wchar_t* kTypo = L"Priya O'Conor";
constexpr const wchar_t* kCommon = L"shipped";

using tablarium::bench::timeMs;

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
};

// Takes the samples by value because sorting reorders them. The index is q times the count,
// rounded down and capped at the last element: 200 samples give index 100 for p50 and 198 for p99,
// while 20 samples give index 19 for p99, which is also the maximum. The list must not be empty.
Figures figuresOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  return {at(0.5), at(0.99), ms.back()};
}

// The two sample sets are sorted separately, so the printed ratios divide one percentile by
// another and are not percentiles of per-round ratios. A ratio above 1 means the panel was slower.
template <class A, class B>
void paired(const char* name, int repeats, A&& panel, B&& direct) {
  auto [a, b] = tablarium::bench::pairedSamples(repeats, panel, direct);
  const Figures p = figuresOf(a), d = figuresOf(b);
  std::printf(
      "%s: panel p50=%.3f p99=%.3f max=%.3f ms | export p50=%.3f p99=%.3f max=%.3f ms | "
      "ratio_p99=%.2f ratio_p50=%.2f (n=%d)\n",
      name, p.p50, p.p99, p.max, d.p50, d.p99, d.max, p.p99 / d.p99, p.p50 / d.p50, repeats);
}

using tablarium::bench::finished;

// Polls without a time limit and stops at any answer other than 1. The 10 ms step can add about
// that much to index_ms.
void waitIdle(SpreadsheetWrapper* h) {
  while (ss_is_index_rebuilding(h) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_panel_bench FILE [REPEATS] [ALL_REPEATS]\n");
    return 2;
  }
  // A count that is not a number reads as 0 and is raised to 2, like any smaller value.
  const int repeats = argc > 2 ? std::max(2, std::atoi(argv[2])) : 200;
  const int allRepeats = argc > 3 ? std::max(2, std::atoi(argv[3])) : 20;
  tablarium::platform::setLogEnabled(false);
  if (SpreadsheetWrapper_GlobalInit() != 1) return 1;
  Grid* grid = Grid_Create(17, 0);
  if (grid == nullptr || !Grid_AttachEngine(grid)) return 1;
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  SS_LoadParams params{};
  params.path = argv[1];
  AsyncOperation* op = nullptr;
  const double loadMs = timeMs([&] {
    if (ss_load_csv_async(h, &params, &op) != 0 || !finished(op)) std::exit(1);
  });
  // The load went straight through the export and not through the grid, so the flag is set by hand
  // before the row count is read.
  grid->spreadsheet->csvDataReady = 1;
  const int rows = SpreadsheetWrapper_GetLastRow(grid->spreadsheet);
  if (!EnsureGridSize(grid, 17, rows)) return 1;
  const double indexMs = timeMs([&] {
    if (ss_build_all_indexes_async(h, &op) != 0 || !finished(op)) std::exit(1);
    if (ss_build_hmt_index(h, kNameColumn) != 0) std::exit(1);
    // Waiting here keeps a running rebuild from competing with the searches timed below.
    waitIdle(h);
  });
  const auto [rss, peak] = tablarium::bench::residentBytes();
  std::printf("loaded rows=%d load_ms=%.0f index_ms=%.0f rss_mb=%.0f peak_mb=%.0f\n", rows, loadMs,
              indexMs, static_cast<double>(rss) / 1048576.0, static_cast<double>(peak) / 1048576.0);
  std::printf("indexes: name column=%d hmt=%d status column=%d\n",
              ss_has_column_index(h, kNameColumn), ss_has_hmt_index(h, kNameColumn),
              ss_has_column_index(h, kStatusColumn));

  SearchBox& box = grid->searchBox;
  grid->currentCol = kNameColumn;
  OpenSearchBox(grid, 12.0f);
  // Every export below writes into this one buffer, so it must be at least as long as the largest
  // capacity passed to any of them. The count n is shared too and holds only the latest call's
  // result.
  std::vector<SS_SearchHit> hits(kAsyncSearchCapacity);
  int32_t n = 0;

  // The synchronous searches: every panel call searches anew (a query it has not seen).
  const auto panelSearch = [&](const wchar_t* query, int mode) {
    box.searchMode = mode;
    box.typoCount = 1;
    TextEdit_SetText(box.query, query);
    // Forgetting the last text makes a repeated query count as new; otherwise later rounds could
    // time a skipped search.
    box.lastSearchText.clear();
    const SearchEffects e = PerformSearch(grid);
    // Stops the run when nothing was found, so that an empty search is never timed as a fast one.
    if (box.searchResultsCount == 0 || !e.scrollToCell) std::exit(3);
  };
  const std::string exact = tablarium::frontend::WideToUtf8(kExact);
  const std::string typo = tablarium::frontend::WideToUtf8(kTypo);
  // The base for sub and oc as well, so a change here also reaches the substring probe and the
  // SearchAll comparison.
  SS_SearchOptions o{};
  o.whole_cell = true;
  o.search_values = true;
  o.start_row = 0;
  o.start_col = o.end_col = kNameColumn;
  o.end_row = -1;
  panelSearch(kExact, SEARCH_MODE_EXACT);
  ss_find_in_column(h, exact.c_str(), kNameColumn, &o, hits.data(), kSyncSearchCapacity, &n);
  std::printf("hits: exact panel=%d export=%d\n", box.searchResultsCount, n);
  paired(
      "exact_column_ms", repeats, [&] { panelSearch(kExact, SEARCH_MODE_EXACT); },
      [&] {
        ss_find_in_column(h, exact.c_str(), kNameColumn, &o, hits.data(), kSyncSearchCapacity, &n);
      });
  {
    SS_SearchOptions sub = o;
    sub.whole_cell = false;
    std::vector<double> ms, used;
    // Ten samples, so the p50 printed is the sixth smallest. These figures stand alone, with no
    // panel side to compare.
    for (int i = 0; i < 10; ++i) {
      ms.push_back(timeMs(
          [&] { ss_find_in_column(h, exact.c_str(), kNameColumn, &sub, hits.data(), 4096, &n); }));
      SS_Range r{};
      used.push_back(timeMs([&] { ss_get_used_range(h, &r); }));
    }
    std::printf("probe: substring export p50=%.3f ms hits=%d; used range p50=%.4f ms\n",
                figuresOf(ms).p50, n, figuresOf(used).p50);
  }
  panelSearch(kTypo, SEARCH_MODE_TYPOS);
  ss_fuzzy_search_in_column(h, typo.c_str(), kNameColumn, 0.7, 1, 1, hits.data(),
                            kSyncSearchCapacity, &n);
  std::printf("hits: typo panel=%d export=%d\n", box.searchResultsCount, n);
  paired(
      "typo_column_ms", repeats, [&] { panelSearch(kTypo, SEARCH_MODE_TYPOS); },
      [&] {
        ss_fuzzy_search_in_column(h, typo.c_str(), kNameColumn, 0.7, 1, 1, hits.data(),
                                  kSyncSearchCapacity, &n);
      });

  // SearchAll of a common value: from the start to the first 10,000 hits in the panel.
  box.selectedColumn = kStatusColumn;
  // The typo rounds left the box in typo mode, so it has to be set back before SearchAll.
  box.searchMode = SEARCH_MODE_EXACT;
  const std::string common = tablarium::frontend::WideToUtf8(kCommon);
  SS_SearchOptions oc = o;
  oc.start_col = oc.end_col = kStatusColumn;
  int collected = 0;
  paired(
      "search_all_first_10000_ms", allRepeats,
      [&] {
        TextEdit_SetText(box.query, kCommon);
        SearchAll(grid, 0);
        while (box.asyncSearchHandle != nullptr) {
          SearchBox_Poll(grid);
          // Checks the handle again after the poll, so that a search that has just finished is not
          // charged another millisecond of sleep.
          if (box.asyncSearchHandle != nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        collected = box.searchResultsCount;
      },
      [&] {
        AsyncOperation* search = nullptr;
        if (ss_find_all_async(h, common.c_str(), &oc, &search) != 0) std::exit(4);
        while (ss_async_is_complete(search) == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The hits must be copied out before the operation is destroyed on the next line; each
        // round starts a new operation and has to release it.
        ss_async_get_search_results(search, hits.data(), kAsyncSearchCapacity, &n);
        ss_async_destroy(search);
      });
  std::printf("hits: search_all panel=%d export=%d\n", collected, n);
  CloseSearchBox(grid);
  Grid_Destroy(grid);
  return 0;
}
