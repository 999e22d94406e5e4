/*
 * Keeps a sheet as an ordered map from address to cell, so that code written against ISheet or
 * CsvImportTarget can run without a workbook and a test can look straight into the public fields.
 * Nothing here evaluates formulas: the formula text sits in one map and the value it should show
 * in a second one, and reads join the two. MapSheetSink writes converted import batches into such
 * a sheet, while MapSheetTarget owns one and notes the settings an import asks for. Questions
 * about names, limits and merges get fixed answers.
 */
#pragma once
// A plain ISheet over a map, for the writer and reader tests: formula cells read as the
// result the test gives them.
#include <map>
#include <string>
#include <vector>

#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_import_target.h"

namespace tablarium::testing {

class MapSheet : public ISheet {
 public:
  CellValue getCellValue(const CellAddress& a) const override {
    const auto it = cells.find(a);
    if (it == cells.end()) return CellValue();
    if (it->second.hasFormula()) {
      // A formula with no entry in results reads as empty rather than failing, which is how cells
      // stored through MapSheetTarget::setCellFormula read until a test supplies a result.
      const auto r = results.find(a);
      return r == results.end() ? CellValue() : r->second;
    }
    return it->second.data.value;
  }
  Cell getCell(const CellAddress& a) const override {
    const auto it = cells.find(a);
    return it == cells.end() ? Cell() : it->second;
  }
  CellRange getUsedRange() const override {
    // The maxima start at 0, so an empty sheet gives A1:A1, and the range starts at A1 wherever
    // the data begins. Cells at (4, 1) and (2, 3) give (0, 0) to (4, 3), a corner that itself
    // holds nothing.
    std::int32_t maxRow = 0, maxCol = 0;
    for (const auto& [a, c] : cells) {
      maxRow = std::max(maxRow, a.row.asInt());
      maxCol = std::max(maxCol, a.col.asInt());
    }
    return CellRange(CellAddress(0, 0), CellAddress(maxRow, maxCol));
  }
  bool hasValue(const CellAddress& a) const override { return cells.count(a) != 0; }
  Result<void> setCellValue(const CellAddress& a, const CellValue& v) override {
    // An empty value removes the entry instead of storing a blank, so hasValue turns false and the
    // used range can shrink.
    if (v.isEmpty()) {
      cells.erase(a);
    } else {
      cells[a].data.value = v;
    }
    return Result<void>::ok();
  }
  Result<void> setCell(const CellAddress& a, const Cell& c) override {
    cells[a] = c;
    return Result<void>::ok();
  }
  Result<void> clearCell(const CellAddress& a) override {
    cells.erase(a);
    return Result<void>::ok();
  }
  Result<void> clearRange(const CellRange&) override { return Result<void>::ok(); }
  std::string getName() const override { return "Sheet1"; }
  Result<void> setName(std::string_view) override { return Result<void>::ok(); }
  std::int64_t getId() const override { return 1; }
  bool isValidAddress(const CellAddress&) const override { return true; }
  std::uint64_t getMaxRows() const override { return 1048576; }
  std::uint64_t getMaxColumns() const override { return 16384; }
  bool isMerged(const CellAddress&) const override { return false; }
  CellRange getMergedRange(const CellAddress& a) const override { return CellRange(a, a); }
  CellAddress getMergeOrigin(const CellAddress& a) const override { return a; }

  void set(std::int32_t row, std::int32_t col, CellValue v) {
    setCellValue(CellAddress(row, col), v);
  }
  // Fills both maps, because getCellValue takes a formula cell's value from results.
  void setFormula(std::int32_t row, std::int32_t col, const std::string& formula,
                  CellValue result) {
    cells[CellAddress(row, col)].setFormula(formula);
    results[CellAddress(row, col)] = std::move(result);
  }

  std::map<CellAddress, Cell> cells;
  std::map<CellAddress, CellValue> results;
};

// Stores imported rows into a MapSheet as a fresh sheet would hold them.
class MapSheetSink : public ImportSink {
 public:
  // Keeps a reference, so the sheet must outlive the sink.
  explicit MapSheetSink(MapSheet& sheet) : sheet_(sheet) {}
  void storeBatch(ConvertedBatch& batch) override {
    batch.forEachRow([&](std::uint64_t row, std::span<CellValue> values) {
      for (std::size_t f = 0; f < values.size(); ++f) {
        // The index counts from the batch's first column: with startColumn 2, the value at f = 2
        // lands in column 4.
        sheet_.setCellValue(CellAddress(row, batch.startColumn() + f), values[f]);
      }
    });
  }

 private:
  MapSheet& sheet_;
};

// Records what the entry points ask of the sheet beyond its cells.
class MapSheetTarget : public CsvImportTarget {
 public:
  ISheet& cells() override { return sheet; }
  void setCellFormula(const CellAddress& a, std::string_view f) override {
    sheet.cells[a].setFormula(f);
  }
  bool isAutoIndexing() const override { return autoIndexing; }
  void setAutoIndexing(bool on) override {
    autoIndexing = on;
    // The history shows a switch off and on again, which the final state alone would hide.
    autoIndexingCalls.push_back(on);
  }
  void clearAll() override {
    sheet.cells.clear();
    ++cleared;
  }
  void setHeaderRow(bool on, std::uint64_t row) override {
    // A header row of -1 means none, since 0 is a real row.
    headerRow = on ? static_cast<int>(row) : -1;
  }
  void setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) override {
    types[column] = spec.getType();
  }

  std::string text(std::int32_t row, std::int32_t col) const {
    return sheet.getCellValue(CellAddress(row, col)).toString();
  }

  MapSheet sheet;
  bool autoIndexing = true;
  std::vector<bool> autoIndexingCalls;
  int cleared = 0;
  int headerRow = -1;
  std::map<std::uint64_t, CellType> types;
};

}  // namespace tablarium::testing
