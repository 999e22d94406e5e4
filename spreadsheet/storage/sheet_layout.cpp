/*
 * Keeps row heights and column widths sparsely: a line without an entry reads as the default size,
 * and a shift builds a separate map, leaving the layout untouched until take() moves it in.
 */
#include "spreadsheet/storage/sheet_layout.h"

#include "spreadsheet/storage/keyed_shift.h"

namespace tablarium {

float SheetLayout::rowHeight(std::uint64_t row) const {
  const auto it = rowHeights_.find(row);
  return it == rowHeights_.end() ? kDefaultRowHeight : it->second;
}

float SheetLayout::columnWidth(std::uint64_t physicalColumn) const {
  const auto it = columnWidths_.find(physicalColumn);
  return it == columnWidths_.end() ? kDefaultColumnWidth : it->second;
}

void SheetLayout::copySizesFrom(const SheetLayout& other) {
  columnWidths_ = other.columnWidths_;
  rowHeights_ = other.rowHeights_;
}

SheetLayout::ShiftedSizes SheetLayout::shifted(bool columns, bool inserts, std::uint64_t at,
                                               std::uint64_t count) const {
  const Sizes& sizes = columns ? columnWidths_ : rowHeights_;
  return {columns, inserts ? keyed_shift::forInsert(sizes, at, count)
                           : keyed_shift::forDelete(sizes, at, count)};
}

void SheetLayout::restoreSizes(bool columns, std::uint64_t first, std::uint64_t last,
                               const std::vector<std::pair<std::uint64_t, float>>& sizes) {
  Sizes& map = columns ? columnWidths_ : rowHeights_;
  map.erase(map.lower_bound(first), map.upper_bound(last));
  for (const auto& [line, size] : sizes) map[line] = size;
}

}  // namespace tablarium
