/*
 * Moves single sheets between memory and CSV files and turns exceptions into error results. An
 * export goes straight to the grid writer and leaves the service's state alone. An import picks
 * its way by the file's content: a cell list is read by the handler as it is, while other files go
 * through optional type detection, a bulk import and then the marking of types. The Sheet overload
 * only wraps the sheet in an adapter and joins the same path.
 */
#include "spreadsheet/services/persistence/persistence_service.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/uuid.h"
#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/io/sheet_import_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// A file system error counts as "not there": the error code form returns false instead of
// throwing, and the catch covers the path conversion.
bool fileExists(const std::string& path) {
  try {
    std::error_code ec;
    return std::filesystem::exists(platform::pathFromUtf8(path), ec);
  } catch (...) {
    return false;  // a name the system cannot even form
  }
}

}  // namespace

// The random part keeps the work folders of several services apart, in this process or another.
PersistenceService::PersistenceService()
    : csvHandler_(std::make_unique<CSVDataHandler>()),
      workFolder_(platform::pathToUtf8(platform::tempDirectory() /
                                       ("spreadsheet_" + platform::randomUuid()))) {}

Result<void> PersistenceService::exportSheetCSV(const ISheet* sheet, const std::string& path,
                                                platform::FileStamp* written,
                                                WriteProgress* progress) {
  if (sheet == nullptr) return Result<void>::err("Sheet is null");
  try {
    // No handler state is used: exports may run side by side on one service.
    writeGridCsv(*sheet, path, written, progress);
    return Result<void>::ok();
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Failed to export sheet: ") + e.what());
  }
}

Result<void> PersistenceService::importCSV(CsvImportTarget& sheet, const std::string& path,
                                           bool clearFirst, bool detectTypes,
                                           const std::atomic<std::uint8_t>* cancel,
                                           ImportProgressCallback progress) {
  if (!fileExists(path)) return Result<void>::err("File not found: " + path);
  try {
    // Clearing comes after the existence check, so a wrong path leaves the cells alone; a read
    // that fails later does not bring them back.
    if (clearFirst) sheet.clearAll();
    // This way ignores detectTypes, the cancel flag and the progress callback.
    if (isCellListFile(path)) {
      csvHandler_ = std::make_unique<CSVDataHandler>();
      csvHandler_->readCellList(sheet, path);
      return Result<void>::ok();
    }
    DetectionResult detection;
    if (detectTypes) detection = CSVTypeDetector().detect(path, ',', 100);
    csvHandler_ = std::make_unique<CSVDataHandler>();
    // Detection that finds no columns falls through to the plain import, just as if it had not
    // been asked for.
    if (detectTypes && !detection.columnTypes.empty()) {
      // The column types are those of the data rows: a header keeps its texts.
      std::optional<std::uint64_t> headerAt;
      if (detection.hasHeader) headerAt = detection.headerOffset;
      csvHandler_->importBulk(sheet, path, 0, 0, detection.columnTypes, cancel, progress, headerAt);
      // Runs after the import, when the cells it marks are in the sheet.
      CSVTypeDetector().applyTypesToSheet(sheet, detection);
    } else {
      csvHandler_->importBulk(sheet, path, 0, 0, {}, cancel, progress);
    }
    return Result<void>::ok();
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Failed to import CSV: ") + e.what());
  }
}

Result<void> PersistenceService::importCSV(Sheet& sheet, const std::string& path, bool clearFirst,
                                           bool detectTypes,
                                           const std::atomic<std::uint8_t>* cancel,
                                           ImportProgressCallback progress) {
  // The adapter lives on the stack for this one call, which is enough because the import keeps no
  // reference to its target afterwards.
  SheetImportAdapter target(sheet);
  return importCSV(static_cast<CsvImportTarget&>(target), path, clearFirst, detectTypes, cancel,
                   progress);
}

bool PersistenceService::isCellListFile(const std::string& path) const {
  // The qualified name reaches the free function; without it the call would find this member and
  // recurse without end.
  return tablarium::isCellListFile(path);
}

}  // namespace tablarium
