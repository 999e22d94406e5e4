// Saves and loads a workbook package of one sheet read from a CSV file, and prints
//   save_s=S load_s=L package_mb=P csv_import_s=C save_cpu_s=.. load_cpu_s=.. csv_import_cpu_s=..
// C is the CSV import of the same file in the same run (the baseline: opening the CSV), so the
// figures are compared as ratios: L / C and S / C. The CPU seconds are the process's over each
// step (every thread): on a busy machine they tell work from waiting better than wall times.
//   package_bench FILE.csv KEEP.nxl     the same, keeping the saved package at KEEP.nxl
//   package_bench --open PACKAGE.nxl N  opens the package N times (default 3), one line each, for
//                                       a profiler to see the open alone
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSecondsSince(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

int openOnly(const std::string& path, int times) {
  PersistenceService service;
  for (int k = 0; k < times; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    Result<LoadedWorkbook> loaded = service.load(path);
    const double seconds = secondsSince(start);
    const double cpu = cpuSecondsSince(cpuStart);
    if (!loaded.isOk()) {
      std::fprintf(stderr, "load: %s\n", loaded.errorText().c_str());
      return 1;
    }
    std::printf(
        "load_s=%.3f load_cpu_s=%.3f cells=%llu\n", seconds, cpu,
        static_cast<unsigned long long>(loaded.value().sheets.front()->getStoredCellCount()));
    // The indexes the open left to build in the background end before the next open starts.
    for (const auto& sheet : loaded.value().sheets)
      if (AsyncIndexManager* manager = sheet->getIndexManager()->backgroundManager())
        manager->waitForRebuilds();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::setLogEnabled(false);
  if (argc >= 3 && std::string(argv[1]) == "--open")
    return openOnly(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.csv [KEEP.nxl] | --open PACKAGE.nxl [TIMES]\n", argv[0]);
    return 2;
  }
  const std::string csv = argv[1];
  PersistenceService service;

  auto sheet = std::make_unique<Sheet>("Sheet1");
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  const Result<void> imported = service.importCSV(*sheet, csv, true, true, nullptr, {});
  const double importSeconds = secondsSince(start);
  const double importCpu = cpuSecondsSince(cpuStart);
  if (!imported.isOk()) {
    std::fprintf(stderr, "import: %s\n", imported.errorText().c_str());
    return 1;
  }

  const bool keep = argc == 3;
  const auto package =
      keep ? platform::pathFromUtf8(argv[2])
           : platform::tempDirectory() / ("package_bench_" + platform::randomUuid() + ".nxl");
  const std::string packagePath = platform::pathToUtf8(package);
  start = std::chrono::steady_clock::now();
  cpuStart = std::clock();
  const Result<void> saved = service.save(PackageWorkbook{{sheet.get()}, {}}, packagePath);
  const double saveSeconds = secondsSince(start);
  const double saveCpu = cpuSecondsSince(cpuStart);
  if (!saved.isOk()) {
    std::fprintf(stderr, "save: %s\n", saved.errorText().c_str());
    return 1;
  }
  const double packageMb = static_cast<double>(std::filesystem::file_size(package)) / 1048576.0;
  const std::uint64_t cells = sheet->getStoredCellCount();
  sheet.reset();

  start = std::chrono::steady_clock::now();
  cpuStart = std::clock();
  const Result<LoadedWorkbook> loaded = service.load(packagePath);
  const double loadSeconds = secondsSince(start);
  const double loadCpu = cpuSecondsSince(cpuStart);
  if (!keep) std::filesystem::remove(package);
  if (!loaded.isOk()) {
    std::fprintf(stderr, "load: %s\n", loaded.errorText().c_str());
    return 1;
  }
  if (loaded.value().sheets.front()->getStoredCellCount() != cells) {
    std::fprintf(
        stderr, "load: %llu cells back of %llu\n",
        static_cast<unsigned long long>(loaded.value().sheets.front()->getStoredCellCount()),
        static_cast<unsigned long long>(cells));
    return 1;
  }
  std::printf(
      "save_s=%.3f load_s=%.3f package_mb=%.1f csv_import_s=%.3f save_cpu_s=%.3f load_cpu_s=%.3f "
      "csv_import_cpu_s=%.3f\n",
      saveSeconds, loadSeconds, packageMb, importSeconds, saveCpu, loadCpu, importCpu);
  return 0;
}
