// What a person waits for around the index cache's store and a close during index builds:
//  (a) a cell edit right after a CSV save of a large indexed table (the save hands its indexes
//      to a store that runs after it returned), against the same edit with no store running,
//      and a second save right after the first, against a lone save;
//  (b) ss_destroy while the background rebuild of one big text column after an edit runs,
//      against ss_destroy once it ended.
// The tables are made in-process in a temporary folder, whose cache folder the handle uses.
// Usage: cache_store_bench [ROWS_A=2000000] [ROWS_B=4000000]
// Prints one line per figure, milliseconds, the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "c_api/tablarium.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

int32_t indexState(SpreadsheetWrapper* h) {
  SS_IndexManagerStatus st{};
  ss_get_indexing_status(h, &st);
  return st.state;
}

bool building(SpreadsheetWrapper* h) {
  const int32_t state = indexState(h);
  return state == 1 || state == 2 || ss_is_index_rebuilding(h) == 1;
}

void waitForIndexes(SpreadsheetWrapper* h) {
  while (building(h)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Eight columns: texts of several spreads, numbers, a boolean.
void writeWide(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "name,amount,city,active,price,word,code,count\n";
  for (long r = 0; r < rows; ++r) {
    out << "name" << r % 50000 << ',' << static_cast<double>(r) * 0.25 << ",city" << r % 997 << ','
        << (r % 3 == 0 ? "true" : "false") << ',' << static_cast<double>(r % 10007) * 1.5 << ",word"
        << r * 7919 % 200003 << ",C" << r % 31 << ',' << r % 1000 << '\n';
  }
}

// One text column of mostly distinct texts, the longest build a column has.
void writeTall(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "label\n";
  for (long r = 0; r < rows; ++r) out << "label " << r * 2654435761L % 1000003 << " x" << r << '\n';
}

SpreadsheetWrapper* open(const fs::path& path) {
  SpreadsheetWrapper* h = ss_create();
  if (h == nullptr || ss_load_csv(h, path.string().c_str()) != 0) {
    std::fprintf(stderr, "load failed: %s\n", h != nullptr ? ss_get_last_error(h) : "");
    std::exit(1);
  }
  return h;
}

void saveAndEdit(const fs::path& dir, long rows) {
  const fs::path source = dir / "wide.csv";
  writeWide(source, rows);
  SpreadsheetWrapper* h = open(source);
  // Every column indexed, as after a load's builds; the entry the build stores is cleared.
  if (ss_build_all_indexes(h) != 0) std::exit(1);
  ss_cache_clear(h);
  waitForIndexes(h);
  const std::string saved = (dir / "saved.csv").string();
  std::vector<double> quiet, afterSave, loneSave, saveAfterSave;
  SS_IndexCacheStats stats{};
  for (int run = 0; run < 3; ++run) {
    // No store running.
    ss_cache_get_stats(h, &stats);
    waitForIndexes(h);
    auto t = Clock::now();
    ss_set_cell_text(h, 1 + run, 0, "quiet");
    quiet.push_back(msSince(t));
    waitForIndexes(h);

    t = Clock::now();
    if (ss_export_csv(h, saved.c_str()) != 0) std::exit(1);
    loneSave.push_back(msSince(t));
    // As a person's next key comes: the store is at work by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t = Clock::now();
    ss_set_cell_text(h, 10 + run, 0, "after save");
    afterSave.push_back(msSince(t));
    ss_cache_get_stats(h, &stats);  // waits for the store
    waitForIndexes(h);

    // The second save's own work is the lone save's: what it adds is the wait for the first.
    if (ss_export_csv(h, saved.c_str()) != 0) std::exit(1);
    t = Clock::now();
    if (ss_export_csv(h, saved.c_str()) != 0) std::exit(1);
    saveAfterSave.push_back(msSince(t));
    ss_cache_get_stats(h, &stats);
    ss_cache_clear(h);
  }
  std::printf("rows_a=%ld edit_quiet_ms=%.2f edit_after_save_ms=%.2f\n", rows, median(quiet),
              median(afterSave));
  std::printf("rows_a=%ld save_alone_ms=%.1f save_after_save_ms=%.1f\n", rows, median(loneSave),
              median(saveAfterSave));
  ss_destroy(h);
}

void closeDuringBuilds(const fs::path& dir, long rows) {
  const fs::path source = dir / "tall.csv";
  writeTall(source, rows);
  std::vector<double> during, after;
  int seenRunning = 0;
  for (int run = 0; run < 3; ++run) {
    SpreadsheetWrapper* h = open(source);
    // An edit of the indexed column rebuilds its indexes in the background from a copy.
    if (ss_build_column_index(h, 0) != 0) std::exit(1);
    waitForIndexes(h);
    ss_set_cell_text(h, 5, 0, "edited");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const bool running = building(h);
    auto t = Clock::now();
    ss_destroy(h);
    during.push_back(msSince(t));
    seenRunning += running ? 1 : 0;

    h = open(source);
    if (ss_build_column_index(h, 0) != 0) std::exit(1);
    ss_set_cell_text(h, 5, 0, "edited");
    waitForIndexes(h);
    t = Clock::now();
    ss_destroy(h);
    after.push_back(msSince(t));
  }
  std::printf("rows_b=%ld close_during_build_ms=%.1f close_after_build_ms=%.1f seen_building=%d\n",
              rows, median(during), median(after), seenRunning);
}

}  // namespace

int main(int argc, char** argv) {
  const long rowsA = argc > 1 ? std::atol(argv[1]) : 2000000;
  const long rowsB = argc > 2 ? std::atol(argv[2]) : 4000000;
  const fs::path dir = fs::temp_directory_path() / "tablarium_cache_store_bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "cache");
  setenv("XDG_CACHE_HOME", (dir / "cache").string().c_str(), 1);
  if (ss_initialize() != 0) return 1;
  saveAndEdit(dir, rowsA);
  closeDuringBuilds(dir, rowsB);
  ss_shutdown();
  fs::remove_all(dir);
  return 0;
}
