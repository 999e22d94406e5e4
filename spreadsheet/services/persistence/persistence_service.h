#pragma once
// The engine's file service: the entry points for reading a CSV file into one sheet and writing
// one sheet as CSV. (Workbook packages are added with the package format.)
//
// Ownership and threads: the service owns only its CSV handler, remade for every call, and its
// settings; it keeps no sheet beyond a call. Calls on one service must not overlap (each replaces
// the handler), except exportSheetCSV, which may run beside other exports and readers of the
// sheet; a call runs on the caller's thread and uses the shared task pool inside. Otherwise the
// sheet must not be touched by anyone else during a call, except for setting the cancel flag.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_stamp.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/core/write_progress.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_data_handler.h"
#include "spreadsheet/io/csv_import_target.h"
#include "spreadsheet/services/persistence/package_manifest.h"
#include "spreadsheet/services/persistence/package_records.h"

namespace tablarium {

class Sheet;

class PersistenceService {
 public:
  // Fixes the work folder's name (the temporary folder, "spreadsheet_" and a random UUID);
  // creates no folder.
  PersistenceService();

  // Grid CSV of the sheet; `written`, when given, receives the stamp of the bytes written, and
  // `progress` counts the rows written (writeGridCsv).
  // Failures: "Sheet is null", "Failed to export sheet: " + reason.
  Result<void> exportSheetCSV(const ISheet* sheet, const std::string& path,
                              platform::FileStamp* written = nullptr,
                              WriteProgress* progress = nullptr);
  // Reads the file into the sheet: a cell list when the file is one, else the bulk import with
  // detected column types (detectTypes), which then marks the header row and column types.
  // Failures: "File not found: " + path (the sheet untouched), "Failed to import CSV: " + reason.
  // A cancelled import is no failure; what was stored stays.
  Result<void> importCSV(CsvImportTarget& sheet, const std::string& path, bool clearFirst,
                         bool detectTypes, const std::atomic<std::uint8_t>* cancel,
                         ImportProgressCallback progress);
  // The same for a Sheet, as the loads call it.
  Result<void> importCSV(Sheet& sheet, const std::string& path, bool clearFirst, bool detectTypes,
                         const std::atomic<std::uint8_t>* cancel, ImportProgressCallback progress);
  bool isCellListFile(const std::string& path) const;

  const std::string& workFolder() const noexcept { return workFolder_; }
  bool syncIndexesOnSave() const noexcept { return syncIndexesOnSave_; }
  void setSyncIndexesOnSave(bool on) noexcept { syncIndexesOnSave_ = on; }
  std::uint8_t compressionOption() const noexcept { return compressionOption_; }
  void setCompressionOption(std::uint8_t option) noexcept { compressionOption_ = option; }

 private:
  std::unique_ptr<CSVDataHandler> csvHandler_;
  std::string workFolder_;
  bool syncIndexesOnSave_ = true;
  std::uint8_t compressionOption_ = 0;

  // --- workbook packages ---
 public:
  // Writes the workbook as a package (".nxl" appended unless the path ends with it) through a
  // temporary file renamed over the target, so a failed save keeps the old file.
  Result<void> save(const PackageWorkbook& workbook, const std::string& path);
  // Reads a package back; a package that is damaged or past the size limits fails whole.
  Result<LoadedWorkbook> load(const std::string& path);
  // The manifest only.
  Result<PackageManifest> readFileInfo(const std::string& path);
  // The index manager each sheet a load creates gets, and sheets without one get on save (empty:
  // a sheet keeps the one it is built with).
  void setIndexManagerFactory(IndexManagerFactory factory) { indexFactory_ = std::move(factory); }

 private:
  IndexManagerFactory indexFactory_;
};

}  // namespace tablarium
