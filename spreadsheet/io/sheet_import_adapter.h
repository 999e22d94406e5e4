#pragma once
// The Sheet as the target of a CSV import or a cell-list read: the adapter that gives it the
// CsvImportTarget interface. It holds a reference; the sheet must outlive it.
#include "spreadsheet/io/csv_import_target.h"

namespace tablarium {

class Sheet;

class SheetImportAdapter final : public CsvImportTarget {
 public:
  explicit SheetImportAdapter(Sheet& sheet) : sheet_(sheet) {}

  ISheet& cells() override;
  Result<void> placeCellValue(const CellAddress& address, const CellValue& value) override;
  void setCellFormula(const CellAddress& address, std::string_view formula) override;
  bool isAutoIndexing() const override;
  void setAutoIndexing(bool on) override;
  void clearAll() override;
  void setHeaderRow(bool on, std::uint64_t row) override;
  void setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) override;
  void setSourceByteOrderMark(bool on) override;
  // Into a sheet that held nothing when the import began, an empty field changes nothing and
  // sends no notification, so it is not written; and the rows go straight into the store, in
  // the background, while the sheet has nothing a per-cell write would tell
  // (Sheet::storeImportedRowsInBackground, else Sheet::storeImportedRows).
  void beginImport() override;
  void endImport() override;
  void storeBatch(ConvertedBatch& batch) override;
  bool storePreparedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                         const PreparedRows& rows) override;
  bool handOverPreparedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                            std::shared_ptr<const PreparedRows> rows) override;

 private:
  void storeRun(std::uint64_t firstRow, std::uint64_t firstColumn, const ConvertedRows& run);

  Sheet& sheet_;
  bool startedEmpty_ = false;
  bool background_ = false;
  // The row after the last rows handed to the background write.
  std::uint64_t nextBackgroundRow_ = 0;
};

}  // namespace tablarium
