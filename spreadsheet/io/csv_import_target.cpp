#include "spreadsheet/io/csv_import_target.h"

namespace tablarium {

void CsvImportTarget::storeBatch(ConvertedBatch& batch) {
  const std::uint64_t firstColumn = batch.startColumn();
  batch.forEachRow([&](std::uint64_t row, std::span<CellValue> values) {
    for (std::size_t f = 0; f < values.size(); ++f) {
      try {
        (void)placeCellValue(CellAddress(row, firstColumn + f), values[f]);
      } catch (const std::exception&) {
        // An address beyond the index range: this field is not stored, the import goes on.
      }
    }
  });
}

void SheetImportSink::begin(std::uint64_t) {
  wasAutoIndexing_ = target_.isAutoIndexing();
  target_.setAutoIndexing(false);
  target_.beginImport();
}

void SheetImportSink::finish() noexcept {
  try {
    target_.endImport();  // after complete() this has nothing left to wait for
  } catch (...) {
  }
  try {
    target_.setAutoIndexing(wasAutoIndexing_);
  } catch (...) {
  }
}

}  // namespace tablarium
