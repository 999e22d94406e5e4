// Loads a CSV file into a new Sheet exactly as opening a file does (cell-list check, type
// detection, bulk import, header and column types applied) and prints one line:
//   rows=R cells=C seconds=S mb_per_s=M peak_rss_mb=P bytes_per_cell=B
// then the save of the loaded table with the grid writer to a temporary file:
//   save_s=S saved_bytes=N save_per_load=R peak_per_file=R
// bytes_per_cell is the growth of resident memory that stays after the load, per stored cell.
// A second line gives the CPU seconds of the calling thread (which stores every cell) and of the
// process, and the seconds of the same import with nothing stored, measured in the same run:
// the baseline that shows what storing costs. A third line gives the file's bytes alone: read in
// 1 MB pieces, and written back in 1 MB pieces through the same atomic replace the save uses, so
// the system's share of the import and the save shows (under Wine beside native).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counts rows and drops them.
class NullSink : public ImportSink {
 public:
  void storeBatch(ConvertedBatch&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  platform::setLogEnabled(false);
  const std::uint64_t fileBytes = std::filesystem::file_size(platform::pathFromUtf8(path));
  const std::uint64_t rssBefore = bench::residentBytes().first;

  auto sheet = std::make_unique<Sheet>("Sheet1");
  PersistenceService service;
  const double threadCpuBefore = bench::cpuSeconds(false);
  const double processCpuBefore = bench::cpuSeconds(true);
  const auto start = std::chrono::steady_clock::now();
  const Result<void> loaded = service.importCSV(*sheet, path, true, true, nullptr, {});
  const double seconds = secondsSince(start);
  const double threadCpu = bench::cpuSeconds(false) - threadCpuBefore;
  const double processCpu = bench::cpuSeconds(true) - processCpuBefore;
  if (!loaded.isOk()) {
    std::fprintf(stderr, "%s\n", loaded.errorText().c_str());
    return 1;
  }
  const auto [rssAfter, peak] = bench::residentBytes();
  const CellRange used = sheet->getUsedRange();
  const std::uint64_t cells = sheet->getStoredCellCount();
  const double bytesPerCell =
      cells ? static_cast<double>(rssAfter > rssBefore ? rssAfter - rssBefore : 0) /
                  static_cast<double>(cells)
            : 0.0;
  std::printf(
      "rows=%llu cells=%llu seconds=%.3f mb_per_s=%.1f peak_rss_mb=%.1f bytes_per_cell=%.2f\n",
      static_cast<unsigned long long>(used.end.row.value() + 1),
      static_cast<unsigned long long>(cells), seconds,
      static_cast<double>(fileBytes) / 1e6 / seconds, static_cast<double>(peak) / 1048576.0,
      bytesPerCell);

  // Saving the loaded table with the grid writer, to a temporary file.
  const std::filesystem::path saved =
      platform::tempDirectory() / ("csv_import_bench_" + platform::randomUuid() + ".csv");
  const auto saveStart = std::chrono::steady_clock::now();
  writeGridCsv(*sheet, platform::pathToUtf8(saved));
  const double saveSeconds = secondsSince(saveStart);
  std::error_code ec;
  const std::uint64_t savedBytes = std::filesystem::file_size(saved, ec);
  std::filesystem::remove(saved, ec);
  std::printf("save_s=%.3f saved_bytes=%llu save_per_load=%.2f peak_per_file=%.2f\n", saveSeconds,
              static_cast<unsigned long long>(savedBytes), saveSeconds / seconds,
              static_cast<double>(peak) / static_cast<double>(fileBytes));
  sheet.reset();

  BulkImportOptions options;
  options.columnTypes = CSVTypeDetector().detect(path, ',', 100).columnTypes;
  NullSink none;
  const auto baselineStart = std::chrono::steady_clock::now();
  CsvBulkImporter::run(path, none, options);
  std::printf("calling_thread_cpu_s=%.3f process_cpu_s=%.3f import_without_storing_s=%.3f\n",
              threadCpu, processCpu, secondsSince(baselineStart));

  constexpr std::size_t kPiece = 1 << 20;
  std::string bytes(static_cast<std::size_t>(fileBytes), '\0');
  const auto readStart = std::chrono::steady_clock::now();
  {
    const platform::InputFile in(platform::pathFromUtf8(path));
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      in.readAt(at, bytes.data() + at, std::min(kPiece, bytes.size() - at));
  }
  const double readSeconds = secondsSince(readStart);
  const auto writeStart = std::chrono::steady_clock::now();
  platform::atomicReplace(saved, [&](const platform::ChunkWriter& write) {
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      write(std::string_view(bytes).substr(at, kPiece));
  });
  const double writeSeconds = secondsSince(writeStart);
  std::filesystem::remove(saved, ec);
  std::printf("read_only_s=%.3f write_only_s=%.3f\n", readSeconds, writeSeconds);
  return 0;
}
