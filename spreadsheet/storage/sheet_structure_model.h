#pragma once
// A self-contained layout model of a sheet: per-column records (width, font, type), per-row
// heights, hidden rows and columns with their reasons, and the sets of rows and columns that
// exist. Moving, swapping, inserting and deleting carry the records along. The Sheet keeps its
// own layout; nothing in the engine builds one of these.
//
// A missing record means the default. The settings are shared: whoever creates the model keeps
// them alive for its whole life. Not thread-safe; one caller at a time.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/shared_records.h"

namespace tablarium {

class SheetStructure {
 public:
  using ColumnMap = std::unordered_map<std::uint64_t, ColumnMetadata>;
  using RowMap = std::unordered_map<std::uint64_t, RowMetadata>;
  using VisibilityMap = std::unordered_map<std::uint64_t, VisibilityInfo>;
  using NumberSet = std::unordered_set<std::uint64_t>;

  static constexpr float kFixedColumnWidth = 120.0f;

  explicit SheetStructure(TableSettings& settings) noexcept : settings_(settings) {}
  virtual ~SheetStructure() = default;
  SheetStructure(const SheetStructure&) = delete;
  SheetStructure& operator=(const SheetStructure&) = delete;

  // Columns at or above the settings' maxColumns lie outside the table: setters ignore them.
  virtual void setColumnWidth(std::uint64_t column, float width);
  // The record's width, else the record default 100.0 (the settings' default is not consulted).
  virtual float getColumnWidth(std::uint64_t column) const;
  virtual void setColumnFont(std::uint64_t column, const std::string& fontFamily);
  virtual std::string getColumnFont(std::uint64_t column) const;
  virtual CellType getColumnType(std::uint64_t column) const;
  virtual void setColumnType(std::uint64_t column, CellType type);

  // The model holds no cells and no cursor: these answer the first cell.
  virtual CellRange usedRange() const { return CellRange(CellAddress(0, 0), CellAddress(0, 0)); }
  virtual CellAddress activeCell() const { return CellAddress(0, 0); }
  // Nothing to lay out or measure without cells.
  virtual void recalculateLayout() {}

  // False, with nothing changed, when either column lies outside the table.
  virtual bool moveColumn(std::uint64_t from, std::uint64_t to);
  virtual bool swapColumns(std::uint64_t a, std::uint64_t b);
  // Records at or after `first` shift; they may end up beyond the table limit.
  virtual void insertColumns(std::uint64_t first, std::uint64_t count);
  virtual void deleteColumns(std::uint64_t first, std::uint64_t count);
  // Every listed column inside the table gets kFixedColumnWidth.
  virtual void setFixedWidths(const std::vector<std::uint64_t>& columns);
  virtual void autoFitColumns() {}

  virtual void setRowHeight(std::uint64_t row, float height);
  virtual float getRowHeight(std::uint64_t row) const;
  virtual void autoFitRows() {}
  virtual void insertRows(std::uint64_t first, std::uint64_t count);
  virtual void deleteRows(std::uint64_t first, std::uint64_t count);

  // A visible info drops the entry; a hidden one replaces it. No limit check.
  virtual void setRowVisibility(std::uint64_t row, const VisibilityInfo& info);
  virtual void setColumnVisibility(std::uint64_t column, const VisibilityInfo& info);
  virtual VisibilityInfo getRowVisibility(std::uint64_t row) const;
  virtual VisibilityInfo getColumnVisibility(std::uint64_t column) const;
  // In no defined order.
  virtual std::vector<std::uint64_t> getHiddenRows() const;
  virtual std::vector<std::uint64_t> getHiddenColumns() const;

  // Marks rows 0..min(rowCount, maxRows)-1 and columns 0..min(columnCount, maxColumns)-1 as
  // existing: one set entry per line, so the limits bound what a count can make it allocate.
  virtual void resetExtent(std::uint64_t rowCount, std::uint64_t columnCount);
  virtual const NumberSet& getRowSet() const noexcept { return rowSet_; }
  virtual const NumberSet& getColumnSet() const noexcept { return columnSet_; }
  virtual TableSettings& getSettings() const noexcept { return settings_; }
  virtual void setDefaultColumnWidth(float width) { settings_.defaultColumnWidth = width; }

 private:
  bool columnInside(std::uint64_t c) const noexcept { return c < settings_.maxColumns; }
  bool rowInside(std::uint64_t r) const noexcept { return r < settings_.maxRows; }
  ColumnMetadata& columnRecord(std::uint64_t column);

  ColumnMap columns_;
  RowMap rows_;
  VisibilityMap rowVisibility_;
  VisibilityMap columnVisibility_;
  NumberSet rowSet_;
  NumberSet columnSet_;
  TableSettings& settings_;
};

}  // namespace tablarium
