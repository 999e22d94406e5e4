// Find-all and column filters on a loaded CSV file. Prints one line per case:
//   op=O indexed=I ms=T hits=H
// with indexed=0 the same-run baseline (every column read from the store), indexed=1 with the
// sheet's own index manager holding an index of every column. A first find also learns what each
// column holds (cached until the sheet changes); that one-off cost is its own line (op ending in
// _first). Then the filter cases (hits = rows hidden) and hidden_bytes_per_row=B for a filter that
// hides half the rows. After the build, substring_filter_bytes_per_row=B: the substring
// pre-filters' bytes per row of each column that has one, and substring_filter_build_ms=T, the
// time building them again takes (their share of index_build_ms). After each indexed find,
// whether the pre-filters answered: prefilter_columns=N columns they narrowed and
// prefilter_rows_read=R rows of those columns read (the rest left out unread).
//
// `search_bench FILE number [R [indexed]]` times the number find alone, R rounds (default 5;
// with `indexed` only the indexed find, for a profile): per round
//   op=find_number indexed=I ms=T cpu_ms=C hits=H
// (cpu_ms the process's CPU time, all threads), then the last round's time per column:
//   op=find_number_column column=NAME indexed=I ms=T cpu_ms=C hits=H range_index=A distinct_texts=D
// (A 1 when the column's range index answered, D 1 when its distinct texts did).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;

// Runs f (which returns the hit count) and prints its line.
template <class F>
void timed(const char* op, int indexed, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t hits = f();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("op=%s indexed=%d ms=%.2f hits=%llu\n", op, indexed, ms,
              static_cast<unsigned long long>(hits));
}

template <class F>
double millis(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::uint64_t columnNamed(const Sheet& sheet, const std::string& name) {
  const auto names = sheet.getHeaderNames();
  return static_cast<std::uint64_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The number find alone, `rounds` times, and its time per column.
void numberFind(Sheet& sheet, const std::shared_ptr<IIndexManager>& indexes, int rounds,
                bool indexedOnly) {
  SearchEngine plain(&sheet, nullptr, nullptr);
  SearchEngine indexed(&sheet, indexes, nullptr);
  const std::string query = "42";
  // What each column holds is learnt once, outside the rounds.
  plain.find(query, false, false);
  indexed.find(query, false, false);
  for (int round = 0; round < rounds; ++round) {
    for (int withIndex = indexedOnly ? 1 : 0; withIndex < 2; ++withIndex) {
      SearchEngine& engine = withIndex == 1 ? indexed : plain;
      const double cpu0 = bench::processCpuSeconds();
      std::uint64_t hits = 0;
      const double ms = millis([&] { hits = engine.find(query, false, false).size(); });
      std::printf("op=find_number indexed=%d ms=%.2f cpu_ms=%.0f hits=%llu\n", withIndex, ms,
                  (bench::processCpuSeconds() - cpu0) * 1e3, static_cast<unsigned long long>(hits));
    }
  }
  if (indexedOnly) return;
  const auto names = sheet.getHeaderNames();
  for (std::uint64_t c = 0; c < names.size(); ++c) {
    for (int withIndex = 0; withIndex < 2; ++withIndex) {
      SearchEngine& engine = withIndex == 1 ? indexed : plain;
      bool fromIndex = false;
      std::uint64_t hits = 0;
      const double cpu0 = bench::processCpuSeconds();
      const double ms = millis([&] {
        hits = engine.findInColumn(query, false, false, c, 0, ~std::uint64_t{0}, fromIndex).size();
      });
      const double cpuMs = (bench::processCpuSeconds() - cpu0) * 1e3;
      const FindStats stats = engine.lastFindStats();
      std::printf(
          "op=find_number_column column=%s indexed=%d ms=%.2f cpu_ms=%.1f hits=%llu "
          "range_index=%llu distinct_texts=%llu\n",
          names[c].c_str(), withIndex, ms, cpuMs, static_cast<unsigned long long>(hits),
          static_cast<unsigned long long>(stats.numberIndexColumns),
          static_cast<unsigned long long>(stats.distinctTextColumns));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool numberOnly = argc >= 3 && std::string(argv[2]) == "number";
  if (argc != 2 && !numberOnly) {
    std::fprintf(stderr, "usage: %s FILE.csv [number [ROUNDS [indexed]]]\n", argv[0]);
    return 2;
  }
  Sheet sheet("Sheet1");
  if (!bench::loadCsv(sheet, argv[1])) return 1;
  const std::uint64_t rows = sheet.getUsedRange().end.row.value();  // data rows under the header
  const std::shared_ptr<IIndexManager> indexes = sheet.getIndexManager();
  const double buildMs = millis([&] {
    const std::uint64_t last = sheet.getUsedRange().end.col.value();
    for (std::uint64_t c = 0; c <= last; ++c) {
      indexes->buildIndex(c, sheet.getColumnDataForIndex(c), kIndexHintDetect);
    }
  });
  std::printf("rows=%llu index_build_ms=%.0f\n", static_cast<unsigned long long>(rows), buildMs);
  if (numberOnly) {
    if (auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(indexes.get()))
      adapter->getAsyncManager().waitForRebuilds();
    numberFind(sheet, indexes, argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5,
               argc >= 5 && std::string(argv[4]) == "indexed");
    return 0;
  }
  if (auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(indexes.get())) {
    adapter->getAsyncManager().waitForRebuilds();
    std::uint64_t bytes = 0;
    std::uint64_t columns = 0;
    double filterMs = 0.0;
    for (std::uint64_t c = 0; c <= sheet.getUsedRange().end.col.value(); ++c) {
      if (const auto filter = adapter->getAsyncManager().substringFilter(c)) {
        bytes += filter->memoryBytes();
        ++columns;
        // The pre-filters' share of the build: the same filter again from the same values.
        const ColumnValues values = sheet.getColumnDataForIndex(c);
        filterMs += millis([&] { return SubstringFilter(values).rowCount(); });
      }
    }
    std::printf(
        "substring_filter_columns=%llu substring_filter_bytes_per_row=%.3f "
        "substring_filter_build_ms=%.0f\n",
        static_cast<unsigned long long>(columns),
        columns == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(columns * rows),
        filterMs);
  }

  SearchEngine plain(&sheet, nullptr, nullptr);
  SearchEngine indexed(&sheet, indexes, nullptr);
  // A rare text (one order's note), a common one and a number.
  struct Query {
    const char* op;
    std::string text;
  };
  const Query queries[] = {
      {"find_rare", "#23720"}, {"find_common", "shipped"}, {"find_number", "42"}};
  bool first = true;
  for (const Query& q : queries) {
    if (first) {
      const std::string op = std::string(q.op) + "_first";
      timed(op.c_str(), 0, [&] { return plain.find(q.text, false, false).size(); });
      timed(op.c_str(), 1, [&] { return indexed.find(q.text, false, false).size(); });
      first = false;
    }
    timed(q.op, 0, [&] { return plain.find(q.text, false, false).size(); });
    timed(q.op, 1, [&] { return indexed.find(q.text, false, false).size(); });
    const FindStats stats = indexed.lastFindStats();
    std::printf("op=%s prefilter_columns=%llu prefilter_rows_read=%llu\n", q.op,
                static_cast<unsigned long long>(stats.preFilteredColumns),
                static_cast<unsigned long long>(stats.preFilteredRowsRead));
  }

  const std::uint64_t category = columnNamed(sheet, "category");
  const std::uint64_t quantity = columnNamed(sheet, "quantity");
  const std::uint64_t id = columnNamed(sheet, "id");
  // hits = rows hidden after the change.
  const auto filterCase = [&](FilterService& filters, int withIndex, const char* op,
                              std::uint64_t column, const FilterCriteria& c) {
    timed((std::string(op) + "_apply").c_str(), withIndex, [&] {
      filters.setFilter(column, c).value();
      return filters.getFilterStats().hiddenCount;
    });
    timed((std::string(op) + "_clear").c_str(), withIndex, [&] {
      filters.clearFilter(column).value();
      return filters.getFilterStats().hiddenCount;
    });
  };
  FilterService walked;
  FilterService fromIndex(nullptr, indexes);
  fromIndex.setUseIndexes(true);
  for (FilterService* filters : {&walked, &fromIndex}) {
    const int withIndex = filters == &fromIndex ? 1 : 0;
    filters->initialize();
    filters->setSheet(&sheet);
    filters->setAutoFilter(CellRange(CellAddress(0, 0), sheet.getUsedRange().end)).value();
    filterCase(*filters, withIndex, "filter_text", category,
               FilterCriteria{FilterType::Contains, {std::string("music")}});
    filterCase(*filters, withIndex, "filter_number", quantity,
               FilterCriteria{FilterType::GreaterThan, {10.0}});
  }

  walked.setFilter(id, FilterCriteria{FilterType::LessOrEqual, {static_cast<double>(rows / 2)}})
      .value();
  const FilterStats stats = walked.getFilterStats();
  std::printf("hidden_rows=%llu hidden_bytes_per_row=%.3f\n",
              static_cast<unsigned long long>(stats.hiddenCount),
              static_cast<double>(walked.hiddenRowsMemoryBytes()) / static_cast<double>(rows));
  return 0;
}
