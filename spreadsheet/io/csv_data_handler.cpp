/*
 * Carries out CSV reads and writes by passing the handler's settings to free functions and to the
 * bulk importer, which do the parsing and formatting. Each operation takes only some of the four
 * settings, so a setter affects just the calls that pass its value on. Overloads taking a Sheet
 * wrap it in a stack adapter and continue as reads into a CsvImportTarget. Settings are read at
 * the time of the call, so set them first.
 */
#include "spreadsheet/io/csv_data_handler.h"

#include <stdexcept>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/io/cell_list_bulk_reader.h"
#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/io/sheet_import_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

void CSVDataHandler::writeCellList(const ISheet& sheet, const std::string& path) {
  // Only hasHeader_ is passed on: setDelimiter has no effect on a cell list.
  writeCellListCsv(sheet, path, hasHeader_);
}

void CSVDataHandler::writeCellList(const ISheet& sheet, const platform::ChunkWriter& write) {
  writeCellListCsv(sheet, write, hasHeader_);
}

void CSVDataHandler::writeGrid(const ISheet* sheet, const std::string& path) {
  // Checked before the dereference, so a null sheet throws before the path is used.
  if (sheet == nullptr) throw InvalidValueException("Sheet is null");
  writeGridCsv(*sheet, path);
}

void CSVDataHandler::writeUsedRange(const ISheet& sheet, const std::string& path, bool formulas) {
  writeUsedRangeCsv(sheet, path, formulas, delimiter_);
}

void CSVDataHandler::readCellList(CsvImportTarget& sheet, const std::string& path) {
  CellListOptions options;
  options.hasHeader = hasHeader_;
  options.maxRows = maxRows_;
  options.maxColumns = maxColumns_;
  readCellListInto(path, options, sheet);
}

BulkImportStats CSVDataHandler::importBulk(CsvImportTarget& sheet, const std::string& path,
                                           std::uint64_t startRow, std::uint64_t startColumn,
                                           const std::vector<CellType>& columnTypes,
                                           const std::atomic<std::uint8_t>* cancel,
                                           ImportProgressCallback progress,
                                           std::optional<std::uint64_t> headerAt) {
  // hasHeader_ is not passed on here; a record is kept as text only through headerAt.
  BulkImportOptions options;
  options.delimiter = delimiter_;
  options.maxRows = maxRows_;
  options.maxColumns = maxColumns_;
  options.startRow = startRow;
  options.startColumn = startColumn;
  options.columnTypes = columnTypes;
  options.textRecordAt = headerAt;
  options.cancel = cancel;
  options.progress = progress;
  // The sink holds a reference to the target and remembers its auto-indexing state between begin
  // and finish, so each import needs its own.
  SheetImportSink sink(sheet);
  BulkImportStats stats = CsvBulkImporter::run(path, sink, options);
  // The mark is known only from the finished run; if run throws, the target is not told.
  sheet.setSourceByteOrderMark(stats.byteOrderMark);
  return stats;
}

void CSVDataHandler::readCellList(Sheet& sheet, const std::string& path) {
  SheetImportAdapter target(sheet);
  // The cast selects the virtual overload, so a subclass's override also serves Sheet callers.
  readCellList(static_cast<CsvImportTarget&>(target), path);
}

void CSVDataHandler::readCellList(Sheet& sheet, const CellListRoomProducer& produce) {
  CellListOptions options;
  options.hasHeader = hasHeader_;
  options.maxRows = maxRows_;
  options.maxColumns = maxColumns_;
  SheetImportAdapter target(sheet);
  readCellListInto(produce, options, target);
}

BulkImportStats CSVDataHandler::importBulk(Sheet& sheet, const std::string& path,
                                           std::uint64_t startRow, std::uint64_t startColumn,
                                           const std::vector<CellType>& columnTypes,
                                           const std::atomic<std::uint8_t>* cancel,
                                           ImportProgressCallback progress) {
  SheetImportAdapter target(sheet);
  // headerAt keeps its default, nullopt.
  return importBulk(static_cast<CsvImportTarget&>(target), path, startRow, startColumn, columnTypes,
                    cancel, progress);
}

std::vector<std::string> CSVDataHandler::splitCsvLine(std::string_view line) const {
  // With a comma, `a, "b,c" ,` gives three fields: `a`, `b,c` and an empty one. An empty line
  // gives one empty field.
  return splitCsvRecord(line, delimiter_);
}

}  // namespace tablarium
