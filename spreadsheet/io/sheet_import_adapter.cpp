#include "spreadsheet/io/sheet_import_adapter.h"

#include <algorithm>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {

ISheet& SheetImportAdapter::cells() {
  return sheet_;
}
Result<void> SheetImportAdapter::placeCellValue(const CellAddress& address,
                                                const CellValue& value) {
  return sheet_.placeCellValue(address, value);
}
void SheetImportAdapter::setCellFormula(const CellAddress& address, std::string_view formula) {
  sheet_.placeCellFormula(address, formula);
}
bool SheetImportAdapter::isAutoIndexing() const {
  return sheet_.isAutoIndexing();
}
void SheetImportAdapter::setAutoIndexing(bool on) {
  sheet_.setAutoIndexing(on);
}
void SheetImportAdapter::clearAll() {
  sheet_.clearAll();
}
void SheetImportAdapter::setHeaderRow(bool on, std::uint64_t row) {
  sheet_.setHeaderRow(on, row);
}
void SheetImportAdapter::setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) {
  sheet_.setColumnTypeSpec(column, spec);
}
void SheetImportAdapter::setSourceByteOrderMark(bool on) {
  sheet_.setSourceByteOrderMark(on);
}
void SheetImportAdapter::beginImport() {
  nextBackgroundRow_ = 0;
  startedEmpty_ = sheet_.getStoredCellCount() == 0;
  background_ = startedEmpty_ && sheet_.beginBackgroundImport();
}

void SheetImportAdapter::endImport() {
  background_ = false;
  sheet_.finishBackgroundImport();
}

bool SheetImportAdapter::storePreparedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                                           const PreparedRows& rows) {
  return sheet_.storeImportedRows(firstRow, firstColumn, rows);
}

bool SheetImportAdapter::handOverPreparedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                                              std::shared_ptr<const PreparedRows> rows) {
  // Rows not below every row handed over (a cell list need not come in order), or a refusal,
  // end the background write: these rows and the rest go the ways below.
  if (background_ && firstRow >= nextBackgroundRow_) {
    const std::uint64_t next = firstRow + rows->rowCount();
    if (sheet_.storeImportedRowsInBackground(firstRow, firstColumn, rows)) {
      nextBackgroundRow_ = std::max(nextBackgroundRow_, next);
      return true;
    }
    background_ = false;
  } else if (background_) {
    background_ = false;
    sheet_.finishBackgroundImport();
  }
  return sheet_.storeImportedRows(firstRow, firstColumn, *rows);
}

void SheetImportAdapter::storeBatch(ConvertedBatch& batch) {
  if (!startedEmpty_) {
    CsvImportTarget::storeBatch(batch);
    return;
  }
  const std::uint64_t firstColumn = batch.startColumn();
  if (background_) {
    batch.forEachSharedRun([&](std::uint64_t firstRow, std::shared_ptr<const ConvertedRows> run) {
      // A refused run ends the background write; it and the rest go the ways below.
      if (background_ && sheet_.storeImportedRowsInBackground(firstRow, firstColumn, run)) return;
      background_ = false;
      storeRun(firstRow, firstColumn, *run);
    });
    return;
  }
  batch.forEachRun([&](std::uint64_t firstRow, const ConvertedRows& run) {
    storeRun(firstRow, firstColumn, run);
  });
}

void SheetImportAdapter::storeRun(std::uint64_t firstRow, std::uint64_t firstColumn,
                                  const ConvertedRows& run) {
  if (sheet_.storeImportedRows(firstRow, firstColumn, run)) return;
  run.forEachRow(firstRow, [&](std::uint64_t row, std::span<CellValue> values) {
    for (std::size_t f = 0; f < values.size(); ++f) {
      // A field of blanks is kept with its blanks, as the store path keeps it.
      if (values[f].isEmpty() && values[f].rawText().empty()) continue;
      try {
        (void)sheet_.placeCellValue(CellAddress(row, firstColumn + f), values[f]);
      } catch (const std::exception&) {
        // An address beyond the index range: this field is not stored, the import goes on.
      }
    }
  });
}

}  // namespace tablarium
