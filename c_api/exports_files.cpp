// Loading, saving and exporting files synchronously, and the visible-rows CSV writer.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "c_api/export_frame.h"
#include "c_api/file_stamp_record.h"
#include "c_api/handle.h"
#include "c_api/index_cache_store.h"
#include "c_api/tablarium.h"
#include "c_api/table_load.h"
#include "c_api/text_copy.h"
#include "c_api/visible_rows.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/log.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/api/spreadsheet_persistence_helper.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::pathFromUtf8(path), ec);
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
  return ec ? path : platform::pathToUtf8(abs);
}

// The CSV load inside the writer hold the caller already has. `old` receives the replaced table
// for destruction after the hold ends.
SS_Error loadCsvLocked(SpreadsheetWrapper* h, const std::string& path, TableObjects& old) {
  const std::uint64_t load = askLoad(h);
  if (!fileExists(path)) return fail(h, SS_ERROR_FILE_NOT_FOUND, "File not found: " + path);
  TableObjects fresh;
  const ImportOutcome outcome = importTable(*h->persistence, path, nullptr, {}, fresh);
  h->searchCache.reset();
  if (outcome.code != SS_OK) return fail(h, outcome.code, outcome.message);
  if (fresh.navigation == nullptr)
    return fail(h, SS_ERROR_INTERNAL, "Failed to create navigation engine");
  if (!fresh.cacheEngine) return fail(h, SS_ERROR_INTERNAL, "Failed to create CacheEngine");
  // Only now: a load that fails keeps the table as it was, its index builds too.
  stopIndexTasks(h);
  old = installTable(h, std::move(fresh), absolutePath(path), load);
  return SS_OK;
}

// The package load inside the writer hold the caller already has: the package is read and made
// into a whole new table before anything of the old one changes. The path is not kept: it names
// no CSV file whose index cache entry could serve this table.
SS_Error loadPackageLocked(SpreadsheetWrapper* h, const std::string& path, TableObjects& old) {
  const std::uint64_t load = askLoad(h);
  Result<LoadedWorkbook> loaded = h->persistence->load(path);
  if (!loaded.isOk()) return fail(h, SS_ERROR_FILE_IO, loaded.error().message);
  std::string refusal;
  std::shared_ptr<Workbook> workbook = makeWorkbook(loaded.value(), refusal);
  if (workbook == nullptr) return fail(h, SS_ERROR_FILE_IO, refusal);
  TableObjects fresh = bindWorkbook(std::move(workbook));
  if (fresh.activeSheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "Failed to get active sheet");
  if (fresh.navigation == nullptr)
    return fail(h, SS_ERROR_INTERNAL, "Failed to create navigation engine");
  if (!fresh.cacheEngine) return fail(h, SS_ERROR_INTERNAL, "Failed to create CacheEngine");
  stopIndexTasks(h);
  old = installTable(h, std::move(fresh), std::string(), load);
  return SS_OK;
}

// The rows the filters (or the collection) leave visible, in the order they are written.
std::vector<std::uint64_t> visibleRows(SpreadsheetWrapper* h, const Sheet& sheet) {
  std::vector<std::uint64_t> rows;
  forEachVisibleRow(h, sheet.getUsedRange().end.row.value() + 1, h->table.filterService.get(),
                    [&](std::uint64_t r) { rows.push_back(r); });
  return rows;
}

// Marks a CSV write of the handle running for ss_save_progress until it ends, however it ends.
struct SaveProgressScope {
  WriteProgress& progress;
  explicit SaveProgressScope(WriteProgress& p) : progress(p) {
    progress.done.store(0);
    progress.total.store(0);
  }
  ~SaveProgressScope() { progress.total.store(0); }
  SaveProgressScope(const SaveProgressScope&) = delete;
  SaveProgressScope& operator=(const SaveProgressScope&) = delete;
};

// The stamp record of a write; void when the write gave none.
void putStamp(const platform::FileStamp& s, SS_FileStamp* out) {
  if (out != nullptr) *out = stampRecord(s);
}

// Writes the visible rows, each line as the whole-table writer writes it, replacing the file
// through a temporary file.
SS_Error saveVisible(SpreadsheetWrapper* h, const Sheet& sheet, const std::string& path,
                     platform::FileStamp& written) {
  try {
    writeGridCsvRows(sheet, path, visibleRows(h, sheet), &written, &h->saveProgress);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_FILE_IO, "Failed to write CSV file: ", e.what());
    return SS_ERROR_FILE_IO;
  }
  return SS_OK;
}

bool hasAnyIndex(const IIndexManager& index, std::uint64_t lastColumn) {
  for (std::uint64_t c = 0; c <= lastColumn; ++c)
    if (index.hasIndex(c)) return true;
  return false;
}

// The indexes, serialised when the store asks for them on its thread, once the file is written:
// beside the write they took a core and memory bandwidth from it (a save under Wine took 1.3-1.6
// times the write alone). The background manager gives them a column at a time, so that edits
// made meanwhile wait for one column's copy at most.
IndexCacheStore::Serialise serialiseIndexes(std::shared_ptr<IIndexManager> index) {
  return [index](const std::function<bool()>& stop) -> std::optional<std::vector<std::uint8_t>> {
    if (const AsyncIndexManager* background = index->backgroundManager())
      return background->serializeInSteps(stop);
    if (stop()) return std::nullopt;
    return index->serialize();
  };
}

// Writes the sheet under the reader side of the data lock, so reads go on meanwhile; with an
// index to keep, `entry` is what the cache store finishes after the export returned (the
// indexes and the file's digest).
SS_Error writeSheet(SpreadsheetWrapper* h, Sheet* sheet, const std::string& path,
                    std::optional<IndexCacheStore::Pending>& entry, platform::FileStamp& written) {
  const std::shared_ptr<IIndexManager> index = sheet->getIndexManager();
  const CellRange bounds = sheet->getDataBounds();
  const bool keep = h->indexCache && h->indexCache->isEnabled() && index &&
                    hasAnyIndex(*index, bounds.end.col.value());
  std::optional<IndexCacheStore::Pending> pending;
  if (keep) {
    pending.emplace();
    pending->file = platform::pathFromUtf8(path);
    pending->serialise = serialiseIndexes(index);
    pending->writes = h->dataLock.writes();
    pending->rows = static_cast<std::int64_t>(bounds.end.row.value() + 1);
    pending->columns = static_cast<std::int64_t>(bounds.end.col.value() + 1);
  }
  const Result<void> r = h->persistence->exportSheetCSV(sheet, path, &written, &h->saveProgress);
  if (!r.isOk()) return fail(h, SS_ERROR_FILE_IO, r.error().message);
  // Serialised after this hold, the indexes are those of the written sheet only when nothing
  // was written since, which the store checks.
  if (pending) {
    pending->lock = &h->dataLock;
    pending->written = written;
  }
  entry = std::move(pending);
  return SS_OK;
}

// Runs write(sheet) under the reader side of the data lock once the sheet's column order is
// committed (the writers read the store's own columns): a column order changed meanwhile is
// committed again, at most a few times.
template <class Write>
SS_Error writeInColumnOrder(SpreadsheetWrapper* h, Write write) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    {
      ReadHold hold(h);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) return SS_ERROR_INTERNAL;
      if (!sheet->isColumnOrderModified()) return write(sheet);
    }
    WriteHold hold(h);
    Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr) return SS_ERROR_INTERNAL;
    if (sheet->isColumnOrderModified() && !sheet->commitColumnOrder())
      return fail(h, SS_ERROR_OPERATION_FAILED, "Failed to commit column order before CSV export");
  }
  return fail(h, SS_ERROR_OPERATION_FAILED, "The column order kept changing during CSV export");
}

// A file write of the handle stops a store still running and waits for its step to end: the
// store reads the file it digests, and an export's own entry supersedes it (the table was
// written since, or the export writes the same content again).
void waitForCacheStore(SpreadsheetWrapper* h) {
  IndexCacheStore::Hold wait(h->indexCacheStore, true);
}

SS_Error exportCsv(SpreadsheetWrapper* h, const char* path, SS_FileStamp* stamp = nullptr) {
  putStamp({}, stamp);
  if (anyNull(h, path)) return SS_ERROR_NULL_POINTER;
  std::optional<IndexCacheStore::Pending> entry;
  platform::FileStamp written;
  const SaveProgressScope running(h->saveProgress);
  const SS_Error e = guarded(h, SS_ERROR_INTERNAL, {}, [&] {
    waitForCacheStore(h);
    return writeInColumnOrder(
        h, [&](Sheet* sheet) { return writeSheet(h, sheet, path, entry, written); });
  });
  if (e == SS_OK) putStamp(written, stamp);
  // The file is written: the indexes and the digest are finished on the store's thread.
  if (e == SS_OK && entry) {
    try {
      h->indexCacheStore.storeLater(h->indexCache, std::move(*entry));
    } catch (const std::exception& x) {
      TBL_LOG("[Cache] ", "Warning: Failed to update cache after export: ", x.what());
    }
  }
  return e;
}

}  // namespace

extern "C" {

SS_API int32_t ss_load_csv(SpreadsheetWrapper* h, const char* path) {
  if (anyNull(h, path)) return SS_ERROR_NULL_POINTER;
  TableObjects old;
  const SS_Error e =
      underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL, .prefix = "CSV load failed: "},
                [&] { return loadCsvLocked(h, path, old); });
  disposeTable(std::move(old));
  return e;
}

SS_API int32_t ss_load_file(SpreadsheetWrapper* h, const char* path) {
  if (anyNull(h, path)) return SS_ERROR_NULL_POINTER;
  const std::string p(path);
  const std::size_t dot = p.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : p.substr(dot);
  TableObjects old;
  const SS_Error e = underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (ext == ".csv" || ext == ".txt") return loadCsvLocked(h, p, old);
    if (ext == ".nxl") return loadPackageLocked(h, p, old);
    return fail(h, SS_ERROR_FILE_IO, "Unsupported file format: " + ext + ". Supported: .csv, .nxl");
  });
  disposeTable(std::move(old));
  return e;
}

SS_API int32_t ss_save_file(SpreadsheetWrapper* h, const char* path) {
  if (anyNull(h, path)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return SS_ERROR_INTERNAL;
    waitForCacheStore(h);
    Sheet* sheet = h->table.activeSheet;
    if (sheet != nullptr && sheet->isColumnOrderModified() && !sheet->commitColumnOrder())
      return fail(h, SS_ERROR_OPERATION_FAILED, "Failed to commit column order before save");
    const Result<void> r =
        h->persistence->save(SpreadsheetPersistenceHelper::packageOf(*h->table.spreadsheet), path);
    if (!r.isOk()) return fail(h, SS_ERROR_FILE_IO, r.error().message);
    return SS_OK;
  });
}

SS_API int32_t ss_export_csv(SpreadsheetWrapper* h, const char* path) {
  return exportCsv(h, path);
}
SS_API int32_t ss_save_csv(SpreadsheetWrapper* h, const char* path) {
  return exportCsv(h, path);
}
SS_API int32_t ss_export_csv_stamped(SpreadsheetWrapper* h, const char* path, SS_FileStamp* out) {
  return exportCsv(h, path, out);
}

SS_API int32_t ss_get_file_info(SpreadsheetWrapper* h, const char* path, SS_FileInfo* out) {
  if (anyNull(h, path, out)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    Result<PackageManifest> r = h->persistence->readFileInfo(path);
    if (!r.isOk()) return fail(h, SS_ERROR_FILE_IO, r.error().message);
    const PackageManifest& m = r.value();
    copyText(out->file_path, path);
    copyText(out->version, m.version);
    out->sheet_count = static_cast<std::int64_t>(m.sheetCount);
    out->reserved0 = 0;
    out->reserved1 = 0;
    return SS_OK;
  });
}

SS_API int32_t ss_save_csv_visible_stamped(SpreadsheetWrapper* h, const char* path,
                                           SS_FileStamp* out) {
  putStamp({}, out);
  if (anyNull(h, path)) return SS_ERROR_NULL_POINTER;
  platform::FileStamp written;
  const SaveProgressScope running(h->saveProgress);
  const SS_Error e = guarded(h, SS_ERROR_INTERNAL, {}, [&] {
    waitForCacheStore(h);
    return writeInColumnOrder(
        h, [&](const Sheet* sheet) { return saveVisible(h, *sheet, path, written); });
  });
  if (e == SS_OK) putStamp(written, out);
  return e;
}

SS_API int32_t ss_save_csv_visible(SpreadsheetWrapper* h, const char* path) {
  return ss_save_csv_visible_stamped(h, path, nullptr);
}

SS_API int32_t ss_export_csv_filtered(SpreadsheetWrapper* h, const char* path) {
  return ss_save_csv_visible(h, path);
}

SS_API double ss_save_progress(SpreadsheetWrapper* h) {
  if (h == nullptr) return -1;
  const std::int64_t total = h->saveProgress.total.load();
  if (total <= 0) return -1;
  const std::int64_t done = h->saveProgress.done.load(std::memory_order_relaxed);
  return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

}  // extern "C"
