// Range operations over the whole sheet (A1:XFD1048576) of a 1,000,000-row table, each beside
// the same operation on a 10-cell range (A1:B5) in the same run, for scale. One line each:
//   op=NAME whole_ms=A whole_extra_mb=B small_ms=C small_extra_mb=D
// extra_mb is the largest growth of the heap (every operator new of the process counted) during
// the operation above what it held when the operation began. The table is 1,000,000 rows of a
// number, a text and a number, built in memory; each operation runs on it as it stands and is
// undone (when it changes the cells) before the next, so every one meets the same table.
//
// A last line loads a 610-byte package whose metadata merges A1:XFD1048576, beside the same
// package merging A1:B5.
//
// Usage: whole_range_bench [ROWS]   (default 1000000)
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/zip_archive.h"
#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/api/services/style_service.h"
#include "spreadsheet/api/services/validation_service.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

// GCC takes the free() inside the replaced operator delete for a mismatch once both are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Heap accounting: the bytes live now and the most live since the last reset.
std::atomic<std::int64_t> heapLive{0};
std::atomic<std::int64_t> heapPeak{0};

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::int64_t live = heapLive.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                            static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = heapPeak.load(std::memory_order_relaxed);
  while (live > peak && !heapPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heapLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

const CellRange kWhole(CellAddress(0, 0), CellAddress(1048575, 16383));
const CellRange kSmall(CellAddress(0, 0), CellAddress(4, 1));

struct Figure {
  double ms = 0;
  double extraMb = 0;
};

Figure measure(const std::function<void()>& run) {
  const std::int64_t before = heapLive.load();
  heapPeak.store(before);
  const Clock::time_point start = Clock::now();
  run();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms, static_cast<double>(heapPeak.load() - before) / (1024.0 * 1024.0)};
}

void report(const char* name, const std::function<void(const CellRange&)>& op,
            const std::function<void()>& after = {}) {
  const Figure whole = measure([&] { op(kWhole); });
  if (after) after();
  const Figure small = measure([&] { op(kSmall); });
  if (after) after();
  std::printf("op=%s whole_ms=%.2f whole_extra_mb=%.2f small_ms=%.3f small_extra_mb=%.2f\n", name,
              whole.ms, whole.extraMb, small.ms, small.extraMb);
  std::fflush(stdout);
}

std::string mergePackage(const std::filesystem::path& folder, const char* range) {
  const std::filesystem::path path = folder / (std::string("merge_") + range[3] + ".nxl");
  std::ofstream out(path, std::ios::binary);
  platform::ZipWriter zip(
      [&](std::string_view b) { out.write(b.data(), static_cast<std::streamsize>(b.size())); });
  zip.add("manifest.json", platform::kZipDeflate, R"({"sheetCount":1,"sheetNames":["A"]})");
  zip.add("metadata.json", platform::kZipDeflate,
          std::string(R"({"sheets":[{"name":"A","mergedCells":[{"range":")") + range + R"("}]}]})");
  zip.add("data/sheet0.csv", platform::kZipDeflate, "ROW,COL,VALUE,FORMULA,TYPE\n0,0,hi,,TEXT\n");
  zip.finish();
  out.close();
  return platform::pathToUtf8(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  platform::setLogEnabled(false);
  Sheet sheet("Bench");
  sheet.setIndexManager(nullptr);
  for (std::uint64_t r = 0; r < rows; ++r) {
    (void)sheet.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r)));
    (void)sheet.setCellValue(CellAddress(r, 1), CellValue("row " + std::to_string(r % 1000)));
    (void)sheet.setCellValue(CellAddress(r, 2), CellValue(static_cast<double>(r % 97)));
  }
  std::printf("rows=%llu stored_cells=%llu\n", static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(sheet.getMemoryStats().storedCells));

  HistoryService history;
  history.initialize();
  const auto undo = [&] { (void)history.undo(); };

  MergeService merges(&history);
  merges.initialize();
  merges.setSheet(&sheet);
  report(
      "merge", [&](const CellRange& r) { (void)merges.mergeCells(r); }, undo);

  ClipboardService clipboard(nullptr);
  clipboard.initialize();
  clipboard.setSheet(&sheet);
  report(
      "copy", [&](const CellRange& r) { (void)clipboard.copy(r); }, [&] { clipboard.clear(); });

  report(
      "range_set_empty",
      [&](const CellRange& r) {
        (void)history.execute(std::make_unique<SetRangeCommand>(sheet, r, CellValue()));
      },
      undo);

  StyleService styles;
  CellStyleInfo bold;
  bold.bold = true;
  report(
      "range_style", [&](const CellRange& r) { (void)styles.setRangeStyle(r, bold); },
      [&] { (void)styles.clearStyles(kWhole); });

  ValidationService validation(nullptr);
  validation.initialize();
  validation.setSheet(&sheet);
  ValidationRule numbers;
  numbers.type = ValidationRule::Type::Number;
  numbers.minValue = 0;
  numbers.maxValue = 50;
  report(
      "validation_rule", [&](const CellRange& r) { (void)validation.setValidation(r, numbers); },
      [&] { validation.clearAll(); });
  // Column C holds 0..96: about half of its cells fail the rule.
  (void)validation.setValidation(CellRange(CellAddress(0, 2), CellAddress(1048575, 2)), numbers);
  std::size_t wholeFailures = 0;
  report("validation_report", [&](const CellRange& r) {
    const std::size_t n = validation.validateRange(r).value().size();
    if (r == kWhole) wholeFailures = n;
  });
  std::printf("validation_report_entries_whole=%zu\n", wholeFailures);

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("whole_range_bench_" + std::to_string(rows));
  std::filesystem::create_directories(folder);
  const std::string wholePackage = mergePackage(folder, "A1:XFD1048576");
  const std::string smallPackage = mergePackage(folder, "A1:B5");
  PersistenceService persistence;
  const auto load = [&](const std::string& path) {
    return measure([&] {
      if (!persistence.load(path).isOk()) std::fprintf(stderr, "load failed: %s\n", path.c_str());
    });
  };
  const Figure whole = load(wholePackage);
  const Figure small = load(smallPackage);
  std::printf(
      "op=package_merge_load package_bytes=%llu whole_ms=%.2f whole_extra_mb=%.2f small_ms=%.3f "
      "small_extra_mb=%.2f\n",
      static_cast<unsigned long long>(std::filesystem::file_size(wholePackage)), whole.ms,
      whole.extraMb, small.ms, small.extraMb);
  std::filesystem::remove_all(folder);
  return 0;
}
