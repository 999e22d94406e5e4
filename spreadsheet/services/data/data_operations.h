#pragma once
// Whole-range data operations on one sheet, without commands or undo: fills, auto-fill, column
// split and join, duplicate removal, column statistics and an in-place sort of a range.
#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"

namespace tablarium {

// The sort service's ordering of values (sort_order.h) with a direction: empty values last when
// ascending and first when descending; different types by their CellType number; NaN after every
// other number in either direction, so the order stays a strict weak ordering. Callers keep ties in
// row order with a stable sort.
struct SortValueOrder {
  bool ascending = true;
  bool operator()(const CellValue& a, const CellValue& b) const;
};

// Whether a comes before b.
bool compareValues(const CellValue& a, const CellValue& b, bool ascending);

struct ColumnStatistics {
  std::uint64_t rowCount = 0;
  std::uint64_t emptyCount = 0;
  std::uint64_t numericCount = 0;
  double sum = 0.0;
  double average = 0.0;
};

class DataOperations {
 public:
  static constexpr std::int32_t kDown = 0;
  static constexpr std::int32_t kRight = 1;
  static constexpr std::int32_t kSeries = 1;

  // The sheet must outlive this object; the settings' column limit bounds split and join.
  DataOperations(ICellStorage& sheet, const TableSettings& settings)
      : sheet_(sheet), settings_(settings) {}

  // Copies each column's first cell (value, formula, style, metadata) down the range; a column
  // whose first cell is empty is left alone.
  void fillDown(const CellRange& range);
  void fillRight(const CellRange& range);
  // Writes `count` cells past the range's last row (kDown) or column (kRight): copies of the
  // last cell, or in series mode a linear continuation of its last two numbers. Other
  // directions do nothing.
  void autoFill(const CellRange& range, std::int32_t direction, std::uint64_t count,
                std::int32_t mode);
  // False, changing nothing, for no targets or a column at or above the column limit.
  bool splitColumn(std::uint64_t sourceColumn, const std::string& delimiter,
                   const std::vector<std::uint64_t>& targetColumns);
  bool joinColumns(const std::vector<std::uint64_t>& sourceColumns, const std::string& separator,
                   std::uint64_t targetColumn);
  // Keeps the first row of each key and packs the kept rows to the top; returns the number of
  // rows removed. Key columns outside the range's columns take no part.
  std::uint64_t removeDuplicates(const CellRange& range,
                                 const std::vector<std::uint64_t>& keyColumns);
  ColumnStatistics getColumnStatistics(std::uint64_t column) const;
  // Stable: rows with equal sort values keep their order.
  void sort(const CellRange& range, std::uint64_t sortColumn, bool ascending);

 private:
  struct RowCells {
    std::uint64_t row = 0;
    std::vector<std::pair<std::uint64_t, Cell>> cells;  // the non-empty cells, by column
  };
  RowCells readRow(const CellRange& range, std::uint64_t row) const;
  void writeBack(const CellRange& range, const std::vector<RowCells>& rows);
  bool columnInLimit(std::uint64_t column) const { return column < settings_.maxColumns; }

  ICellStorage& sheet_;
  TableSettings settings_;
};

}  // namespace tablarium
