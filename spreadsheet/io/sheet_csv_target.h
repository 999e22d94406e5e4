#pragma once
// The Sheet as the target of a CSV import or a cell-list read.
#include "spreadsheet/io/csv_sheet_target.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

class SheetCsvTarget final : public CsvSheetTarget {
 public:
  explicit SheetCsvTarget(Sheet& sheet) : sheet_(sheet) {}

  ISheet& cells() override { return sheet_; }
  void setCellFormula(const CellAddress& address, std::string_view formula) override {
    sheet_.setCellFormula(address, formula);
  }
  bool isAutoIndexing() const override { return sheet_.isAutoIndexing(); }
  void setAutoIndexing(bool on) override { sheet_.setAutoIndexing(on); }
  void clearAll() override { sheet_.clearAll(); }
  void setHeaderRow(bool on, std::uint64_t row) override { sheet_.setHeaderRow(on, row); }
  void setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) override {
    sheet_.setColumnTypeSpec(column, spec);
  }
  void setSourceByteOrderMark(bool on) override { sheet_.setSourceByteOrderMark(on); }
  // Into a sheet that held nothing when the import began, an empty field changes nothing and
  // sends no notification, so it is not written; and the rows go straight into the store while
  // the sheet has nothing a per-cell write would tell (Sheet::storeImportedRows).
  void beginImport() override { startedEmpty_ = sheet_.getStoredCellCount() == 0; }
  void storeBatch(ConvertedBatch& batch) override;

 private:
  Sheet& sheet_;
  bool startedEmpty_ = false;
};

}  // namespace tablarium
