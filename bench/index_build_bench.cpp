// Loads a CSV file as opening a file does, then indexes every column as the post-load indexing
// does (a background batch of every column, a text column's fuzzy index built in its own task),
// saves the indexes to the on-disk cache and reads them back into a fresh manager. Prints:
//   bytes_per_row range=.. text_keys=.. boolean=.. chunks=.. substring=.. chunk_texts=.. fuzzy=..
//   columns=C build_s=B load_s=L sheet_mb=S extra_peak_mb=X cache_save_s=W cache_load_s=R
//   copy_s=C kept_mb=K load_cpu_s=LC build_cpu_s=BC cache_save_cpu_s=WC cache_load_cpu_s=RC
//   serialize_s=Z cache_file_read_s=F blob_mb=M
// sheet_mb is the resident growth the loaded sheet keeps; extra_peak_mb the peak resident growth
// above that while indexing; kept_mb what the indexes keep once built; copy_s the time the
// column copies take, summed over the columns (several are copied at once). bytes_per_row is what
// each kind of index holds itself (chunk lists without the column texts they share, which
// chunk_texts counts), per sheet row. The *_cpu_s figures are the process's CPU seconds over the
// same stretches (all threads). serialize_s is the part of the save that makes the blob (blob_mb
// long), cache_file_read_s the part of the cache load before the indexes are read (the file is
// checked while they are). The load is the baseline the build is measured against. Linux only
// (memory from /proc).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/builds/loaded_table_builds.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;

// Starts a new peak from the current resident size.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mb(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const std::filesystem::path file = platform::pathFromUtf8(path);
  platform::setLogEnabled(false);
  const std::uint64_t rssBefore = bench::residentBytes().first;

  auto sheet = std::make_unique<Sheet>("Sheet1");
  PersistenceService service;
  // The digest is taken once, beside the load rather than after it.
  auto digest = std::async(std::launch::async, [&] { return IndexCacheManager::fileHash(file); });
  const double loadCpu = bench::processCpuSeconds();
  const auto loadStart = std::chrono::steady_clock::now();
  const Result<void> loaded = service.importCSV(*sheet, path, true, true, nullptr, {});
  const double loadSeconds = secondsSince(loadStart);
  const double loadCpuSeconds = bench::processCpuSeconds() - loadCpu;
  if (!loaded.isOk()) {
    std::fprintf(stderr, "%s\n", loaded.errorText().c_str());
    return 1;
  }
  const std::uint64_t rssLoaded = bench::residentBytes().first;
  resetPeak();

  auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
  if (adapter == nullptr) {
    std::fprintf(stderr, "the sheet's index manager is not the adapter\n");
    return 1;
  }
  const std::uint64_t columns = sheet->getUsedRange().end.col.value() + 1;
  const std::uint64_t rows = sheet->getUsedRange().end.row.value() + 1;
  const double buildCpu = bench::processCpuSeconds();
  const auto buildStart = std::chrono::steady_clock::now();
  const std::uint64_t batch = adapter->getAsyncManager().beginBatch(columns);
  // As the post-load indexing does: from the first data row, a fuzzy index for the columns
  // typed as text.
  const std::uint64_t firstRow = sheet->getFirstDataRow();
  std::vector<bool> text(columns, false);
  for (std::uint64_t c = 0; c < columns; ++c) {
    text[c] =
        sheet->hasColumnTypeSpec(c) && sheet->getColumnTypeSpec(c)->getType() == CellType::Text;
  }
  double copySeconds = 0;
  std::mutex copyTimes;
  queueColumnBuilds(*adapter, batch, textColumnsFirst(text), text, firstRow,
                    [&](const std::vector<std::uint64_t>& group,
                        std::vector<std::shared_ptr<const CompactColumn>>& copies) {
                      const auto copyStart = std::chrono::steady_clock::now();
                      // In the load's steps, which it takes under the reader side one by one.
                      copies.clear();
                      for (const std::uint64_t c : group) {
                        CompactColumn::Steps steps(firstRow, rows - 1);
                        bool more = true;
                        while (more) {
                          more = steps.read(*sheet, c, kCopyRowsPerHold);
                          steps.add();
                        }
                        copies.push_back(std::make_shared<const CompactColumn>(steps.finish()));
                      }
                      const double took = secondsSince(copyStart);
                      std::lock_guard<std::mutex> hold(copyTimes);
                      copySeconds += took;
                      return true;
                    },
                    {});
  AsyncIndexManager& manager = adapter->getAsyncManager();
  while (isInProgress(manager.getStatus())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double buildSeconds = secondsSince(buildStart);
  const double buildCpuSeconds = bench::processCpuSeconds() - buildCpu;
  const std::uint64_t peak = bench::residentBytes().second;
  platform::releaseFreeMemory();
  const std::uint64_t rssKept = bench::residentBytes().first;

  // What each kind of index holds itself, per row of the sheet.
  std::uint64_t range = 0, keys = 0, booleans = 0, chunks = 0, filters = 0, chunkTexts = 0;
  manager.withIndexes([&](const IndexManager& live) {
    for (const auto& [c, index] : live.rangeIndexes()) range += index.memoryBytes();
    for (const auto& [c, index] : live.textIndexes()) keys += index.memoryBytes();
    for (const auto& [c, index] : live.boolIndexes())
      booleans += (index.trueCount() + index.falseCount()) * sizeof(IndexRow);
    for (const auto& [c, list] : live.chunkLists()) {
      for (const MTreeIndex& chunk : list) chunks += chunk.memoryBytes();
      if (!list.empty() && list.front().texts()) chunkTexts += list.front().texts()->memoryBytes();
    }
    for (const auto& [c, filter] : live.substringFilters()) filters += filter->memoryBytes();
  });
  const std::uint64_t fuzzy = manager.fuzzyMemoryBytes();
  auto perRow = [rows](std::uint64_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(rows);
  };
  std::printf(
      "bytes_per_row range=%.1f text_keys=%.1f boolean=%.1f chunks=%.1f substring=%.1f "
      "chunk_texts=%.1f fuzzy=%.1f\n",
      perRow(range), perRow(keys), perRow(booleans), perRow(chunks), perRow(filters),
      perRow(chunkTexts), perRow(fuzzy));

  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("index_build_bench_" + std::to_string(getpid()));
  IndexCacheManager cache(root);
  const std::string hash = digest.get();
  const double saveCpu = bench::processCpuSeconds();
  const auto saveStart = std::chrono::steady_clock::now();
  IndexBytes blob = adapter->serialize();
  const double serializeSeconds = secondsSince(saveStart);
  cache.saveIndexes(file, hash, blob, 0, static_cast<std::int64_t>(columns));
  const double saveSeconds = secondsSince(saveStart);
  const double saveCpuSeconds = bench::processCpuSeconds() - saveCpu;
  const double blobMb = mb(blob.size());
  // A real save lets the blob go once it is written.
  IndexBytes().swap(blob);
  platform::releaseFreeMemory();

  AsyncIndexManagerAdapter restored(1);
  const double readCpu = bench::processCpuSeconds();
  const auto readStart = std::chrono::steady_clock::now();
  // As opening a file does: the bytes are read while they are checked, then taken.
  IndexManager read;
  double fileReadSeconds = 0;
  const bool ok = cache.readIndexes(file, hash, [&](const std::uint8_t* data, std::size_t size) {
    fileReadSeconds = secondsSince(readStart);
    return read.deserialize(data, size);
  });
  if (ok) restored.getAsyncManager().adopt(std::move(read));
  const double readSeconds = secondsSince(readStart);
  const double readCpuSeconds = bench::processCpuSeconds() - readCpu;
  std::filesystem::remove_all(root);
  if (!ok) {
    std::fprintf(stderr, "cache read back failed\n");
    return 1;
  }

  std::printf(
      "columns=%llu build_s=%.3f load_s=%.3f sheet_mb=%.1f extra_peak_mb=%.1f cache_save_s=%.3f "
      "cache_load_s=%.3f copy_s=%.3f kept_mb=%.1f load_cpu_s=%.2f build_cpu_s=%.2f "
      "cache_save_cpu_s=%.2f cache_load_cpu_s=%.2f serialize_s=%.3f cache_file_read_s=%.3f "
      "blob_mb=%.1f\n",
      static_cast<unsigned long long>(columns), buildSeconds, loadSeconds,
      mb(rssLoaded > rssBefore ? rssLoaded - rssBefore : 0),
      mb(peak > rssLoaded ? peak - rssLoaded : 0), saveSeconds, readSeconds, copySeconds,
      mb(rssKept > rssLoaded ? rssKept - rssLoaded : 0), loadCpuSeconds, buildCpuSeconds,
      saveCpuSeconds, readCpuSeconds, serializeSeconds, fileReadSeconds, blobMb);
  return 0;
}
