#pragma once
// CSV import into the active sheet and text exports of it: delimited text and an HTML table.
// Excel and JSON exist only as refusals with fixed messages.
//
// Holds the sheet service and the data service, owns neither; reads the active sheet afresh on
// every call. One caller at a time.
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class DataService;
class SheetService;

struct ExportOptions {
  bool includeHeader = false;  // a "Column A, Column B, ..." line first
  std::string delimiter = ",";
  std::string encoding;  // carried, never read
  // A1:A1 (the all-zero range) stands for the sheet's used range.
  CellRange range;
  bool exportFormulas = false;  // a formula cell's text instead of its value
};

class IImportExportService : public IService {
 public:
  virtual Result<void> importCSV(const std::string& path) = 0;
  virtual Result<void> exportCSV(const std::string& path, ExportOptions options) = 0;
  virtual Result<void> importExcel(const std::string& path) = 0;
  virtual Result<void> exportExcel(const std::string& path) = 0;
  virtual Result<void> importFromString(const std::string& text) = 0;
  virtual Result<std::string> exportToString(const std::string& format, ExportOptions options) = 0;
};

// Ready-checked operations answer "ImportExportService not ready" until initialised.
class ImportExportService : public IImportExportService {
 public:
  ImportExportService(SheetService* sheets, DataService* data) noexcept
      : sheets_(sheets), data_(data) {}

  void initialize() override { ready_ = true; }
  void dispose() override { ready_ = false; }
  bool isReady() const override { return ready_ && sheets_ != nullptr && data_ != nullptr; }

  // Into the active sheet, keeping what it holds, with type detection. "File not found: " +
  // path, "No active sheet", "Failed to import CSV file: " + reason, or the import's own error.
  Result<void> importCSV(const std::string& path) override;
  // The delimited text of exportToString("csv"), written through a temporary file so a failed
  // write leaves the old file.
  Result<void> exportCSV(const std::string& path, ExportOptions options) override;
  Result<void> importExcel(const std::string& path) override;
  Result<void> exportExcel(const std::string& path) override;
  Result<void> importFromString(const std::string& text) override;
  // "csv" in any case; any other format: "Unsupported export format: " + format.
  Result<std::string> exportToString(const std::string& format, ExportOptions options) override;
  // No readiness check. The first row of the range is the header row (th cells).
  Result<std::string> exportHTML(const CellRange& range) const;
  Result<void> importJSON(const std::string& path) const;
  Result<std::string> exportJSON(const std::string& path) const;
  // Lines joined by line feeds, none after the last. Fields holding the delimiter, a quote or a
  // line break are quoted with inner quotes doubled.
  Result<std::string> exportText(const ExportOptions& options) const;

 private:
  SheetService* sheets_;
  DataService* data_;
  bool ready_ = false;
};

}  // namespace tablarium
