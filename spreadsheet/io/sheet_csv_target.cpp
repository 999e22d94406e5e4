#include "spreadsheet/io/sheet_csv_target.h"

namespace tablarium {

void SheetCsvTarget::storeBatch(ConvertedBatch& batch) {
  if (!startedEmpty_) {
    CsvSheetTarget::storeBatch(batch);
    return;
  }
  const std::uint64_t firstColumn = batch.startColumn();
  batch.forEachRun([&](std::uint64_t firstRow, const ConvertedRows& run) {
    if (sheet_.storeImportedRows(firstRow, firstColumn, run)) return;
    run.forEachRow(firstRow, [&](std::uint64_t row, std::span<CellValue> values) {
      for (std::size_t f = 0; f < values.size(); ++f) {
        if (values[f].isEmpty()) continue;
        try {
          (void)sheet_.setCellValue(CellAddress(row, firstColumn + f), values[f]);
        } catch (const std::exception&) {
          // An address beyond the index range: this field is not stored, the import goes on.
        }
      }
    });
  });
}

}  // namespace tablarium
