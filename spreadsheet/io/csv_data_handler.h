#pragma once
// The CSV handler: bulk import of grid files, the grid and cell-list writers and the cell-list
// reader, with the handler's four settings.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/io/cell_list_bulk_reader.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_import_target.h"

namespace tablarium {

class Sheet;

class CSVDataHandler {
 public:
  CSVDataHandler() = default;
  virtual ~CSVDataHandler() = default;

  // Grid CSV of A1 to the end of the used range; fails with "Sheet is null" without a sheet.
  virtual void writeCellList(const ISheet& sheet, const std::string& path);
  virtual void writeGrid(const ISheet* sheet, const std::string& path);
  virtual void readCellList(CsvImportTarget& sheet, const std::string& path);
  virtual void writeUsedRange(const ISheet& sheet, const std::string& path, bool formulas);
  // Reads a grid file into the sheet from (startRow, startColumn); field f of every record is
  // converted by columnTypes[f] when there is one, else by inference. The record that starts at
  // byte `headerAt` of the file, when given, keeps its fields as texts.
  virtual BulkImportStats importBulk(CsvImportTarget& sheet, const std::string& path,
                                     std::uint64_t startRow, std::uint64_t startColumn,
                                     const std::vector<CellType>& columnTypes,
                                     const std::atomic<std::uint8_t>* cancel,
                                     ImportProgressCallback progress,
                                     std::optional<std::uint64_t> headerAt = std::nullopt);
  virtual void setDelimiter(char delimiter) { delimiter_ = delimiter; }

  // The same for a Sheet.
  void readCellList(Sheet& sheet, const std::string& path);
  // The cell list's bytes handed to `write` in order (a package member being deflated).
  void writeCellList(const ISheet& sheet, const platform::ChunkWriter& write);
  // A cell list whose bytes `produce` writes into room the reader gives (a package member being
  // inflated).
  void readCellList(Sheet& sheet, const CellListRoomProducer& produce);
  BulkImportStats importBulk(Sheet& sheet, const std::string& path, std::uint64_t startRow,
                             std::uint64_t startColumn, const std::vector<CellType>& columnTypes,
                             const std::atomic<std::uint8_t>* cancel,
                             ImportProgressCallback progress);

  virtual void setHasHeader(bool hasHeader) { hasHeader_ = hasHeader; }
  virtual void setMaxRows(std::uint64_t maxRows) { maxRows_ = maxRows; }
  virtual void setMaxColumns(std::uint64_t maxColumns) { maxColumns_ = maxColumns; }

  char delimiter() const noexcept { return delimiter_; }
  bool hasHeader() const noexcept { return hasHeader_; }
  std::uint64_t maxRows() const noexcept { return maxRows_; }
  std::uint64_t maxColumns() const noexcept { return maxColumns_; }

  std::vector<std::string> splitCsvLine(std::string_view line) const;

 private:
  char delimiter_ = ',';
  bool hasHeader_ = true;
  std::uint64_t maxRows_ = 0;
  std::uint64_t maxColumns_ = 0;
};

}  // namespace tablarium
