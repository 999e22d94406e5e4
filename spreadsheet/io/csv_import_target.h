#pragma once
// What reading a CSV file or a cell list needs of a sheet beyond its ISheet cell access, as one
// small interface, so the readers do not depend on the whole Sheet class. The Sheet is reached
// through an adapter implementing it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/io/csv_bulk_import.h"

namespace tablarium {

class CsvImportTarget {
 public:
  virtual ~CsvImportTarget() = default;

  virtual ISheet& cells() = 0;
  // Stores one value of the file. A file's rows are all stored, also past the sheet's row limit,
  // so a target that checks writes against its table stores these without that check.
  virtual Result<void> placeCellValue(const CellAddress& address, const CellValue& value) {
    return cells().setCellValue(address, value);
  }
  virtual void setCellFormula(const CellAddress& address, std::string_view formula) = 0;
  virtual bool isAutoIndexing() const = 0;
  virtual void setAutoIndexing(bool on) = 0;
  virtual void clearAll() = 0;
  virtual void setHeaderRow(bool on, std::uint64_t row) = 0;
  virtual void setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) = 0;
  // Whether the file read began with a byte order mark, for the save; a sheet may ignore it.
  virtual void setSourceByteOrderMark(bool /*on*/) {}

  // Called when an import's rows are about to arrive.
  virtual void beginImport() {}
  // Called after an import's last batch, on every way out: a target that stores in the
  // background waits there for all of it and passes a failure on.
  virtual void endImport() {}
  // Stores one converted batch of an import. Every value goes through placeCellValue,
  // empty ones too, and a failed write is passed over; a sheet with a faster path for a fresh
  // import may take it here.
  virtual void storeBatch(ConvertedBatch& batch);
  // Stores finished rows from (firstRow, firstColumn) on in one write, as per-cell writes of their
  // non-empty values would; false, with nothing written, when the sheet takes no such write now.
  virtual bool storePreparedRows(std::uint64_t /*firstRow*/, std::uint64_t /*firstColumn*/,
                                 const PreparedRows& /*rows*/) {
    return false;
  }
  // The same for rows the target may keep: between beginImport and endImport a target may store
  // them in the background, so a per-cell write meanwhile must wait for endImport.
  virtual bool handOverPreparedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                                    std::shared_ptr<const PreparedRows> rows) {
    return storePreparedRows(firstRow, firstColumn, *rows);
  }
};

// The import's sink for a sheet: auto-indexing off while rows arrive, back as it was on every
// way out.
class SheetImportSink final : public ImportSink {
 public:
  explicit SheetImportSink(CsvImportTarget& target) : target_(target) {}
  void begin(std::uint64_t expectedRows) override;
  void storeBatch(ConvertedBatch& batch) override { target_.storeBatch(batch); }
  void complete() override { target_.endImport(); }
  void finish() noexcept override;

 private:
  CsvImportTarget& target_;
  bool wasAutoIndexing_ = true;
};

}  // namespace tablarium
