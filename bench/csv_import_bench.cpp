// Imports a CSV file as a load does (type detection, then the bulk import with the detected
// column types) and prints one line:
//   rows=R cells=C seconds=S mb_per_s=M peak_rss_mb=P bytes_per_cell=B
// bytes_per_cell is the growth of resident memory that stays after the import, per stored cell.
// The rows go straight into a fresh SparseStorage.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace {

using namespace tablarium;

// Resident and peak resident set in bytes (Linux).
std::pair<std::uint64_t, std::uint64_t> residentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::uint64_t rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stoull(line.substr(6)) * 1024;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stoull(line.substr(6)) * 1024;
  }
  return {rss, peak};
}

// A fresh store: nothing to remove, so empty fields are skipped.
class StorageSink : public ImportSink {
 public:
  explicit StorageSink(SparseStorage& storage) : storage_(storage) {}
  void begin(std::uint64_t expectedRows) override { storage_.reserve(expectedRows, 0); }
  void storeBatch(ConvertedBatch& batch) override {
    // Column by column: consecutive rows of one column share the store's blocks.
    rows_.clear();
    std::size_t width = 0;
    batch.forEachRow([&](std::uint64_t row, std::span<CellValue> values) {
      rows_.push_back({static_cast<std::uint32_t>(row), values});
      width = std::max(width, values.size());
    });
    const auto firstColumn = static_cast<std::uint32_t>(batch.startColumn());
    for (std::size_t f = 0; f < width; ++f) {
      for (auto& [row, values] : rows_) {
        if (f >= values.size() || values[f].isEmpty()) continue;
        storage_.setCellValue(row, firstColumn + static_cast<std::uint32_t>(f), std::move(values[f]));
      }
    }
  }

 private:
  SparseStorage& storage_;
  std::vector<std::pair<std::uint32_t, std::span<CellValue>>> rows_;
};

// CPU seconds of the calling thread and of the whole process: the calling thread does the
// serial part (reading records, storing), the pool the rest. Less sensitive to a busy machine
// than the wall clock.
double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  platform::setLogEnabled(false);
  const std::uint64_t fileBytes = std::filesystem::file_size(platform::pathFromUtf8(path));
  const std::uint64_t rssBefore = residentBytes().first;

  auto storage = std::make_unique<SparseStorage>();
  const double threadCpuBefore = cpuSeconds(RUSAGE_THREAD);
  const double processCpuBefore = cpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  CSVTypeDetector detector;
  const DetectionResult detection = detector.detect(path, ',', 100);
  BulkImportOptions options;
  options.columnTypes = detection.columnTypes;
  StorageSink sink(*storage);
  const BulkImportStats stats = CsvBulkImporter::run(path, sink, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const auto [rssAfter, peak] = residentBytes();
  const std::uint64_t cells = storage->getCellCount();
  const double bytesPerCell =
      cells ? static_cast<double>(rssAfter > rssBefore ? rssAfter - rssBefore : 0) / static_cast<double>(cells)
            : 0.0;
  std::printf("rows=%llu cells=%llu seconds=%.3f mb_per_s=%.1f peak_rss_mb=%.1f bytes_per_cell=%.2f\n",
              static_cast<unsigned long long>(stats.rowsStored), static_cast<unsigned long long>(cells),
              seconds, static_cast<double>(fileBytes) / 1e6 / seconds, static_cast<double>(peak) / 1048576.0,
              bytesPerCell);
  std::printf("calling_thread_cpu_s=%.3f process_cpu_s=%.3f\n", cpuSeconds(RUSAGE_THREAD) - threadCpuBefore,
              cpuSeconds(RUSAGE_SELF) - processCpuBefore);
  return 0;
}
