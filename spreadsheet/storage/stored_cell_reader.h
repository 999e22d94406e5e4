#pragma once
// StoredCellReader: reads a sheet's stored cells as the store holds them, without evaluating
// formulas and without the sheet's cell records: the walks of a column, what a column holds, one
// stored value, and reading many values of one column in place. Columns are logical (shown)
// ones unless a name says "stored". Made by Sheet::storedCells(); it reads the sheet's store and
// column order, so it must not outlive the sheet, and nothing may write to the sheet while a walk
// runs.
#include <cstdint>
#include <functional>
#include <utility>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/storage/column_order.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {

class StoredCellReader {
 public:
  StoredCellReader(const SparseStorage& storage, const ColumnOrder& order) noexcept
      : storage_(storage), order_(order) {}

  // The stored cells of a column within the rows, rows ascending, texts as views of the store's
  // bytes; a formula cell gives its stored value and formula id. Stops when visit returns false.
  void forEachCellView(
      std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
      const std::function<bool(std::uint64_t row, const StoredCellView& cell)>& visit) const;
  // The same cells a block at a time, for walks of whole columns.
  SparseStorage::ColumnCursor columnCursor(std::uint64_t column, std::uint64_t firstRow,
                                           std::uint64_t lastRow) const {
    return {storage_,
            column > static_cast<std::uint64_t>(kMaxIndex) ? column : physicalColumn(column),
            firstRow, lastRow};
  }
  // What a column holds within the rows, from the store's slot tags (no text read).
  ColumnContents columnContents(std::uint64_t column, std::uint64_t firstRow,
                                std::uint64_t lastRow) const;
  // The stored value at an address, a formula's last value not evaluated again; Empty where
  // nothing is stored.
  CellValue value(const CellAddress& address) const;
  // The last stored row and physical column.
  std::pair<std::uint64_t, std::uint64_t> bounds() const { return storage_.getBounds(); }

  // For reading many stored values of one column in place: the store's column of a column, then
  // peekValue, and prefetch (of the slot, or with `text` of its text) on it.
  std::uint32_t storedColumnOf(std::uint64_t column) const noexcept {
    return static_cast<std::uint32_t>(order_.physicalOf(column));
  }
  void peekValue(std::uint32_t row, std::uint32_t storedColumn, StoredValueView& out) const {
    storage_.peekValue(row, storedColumn, out);
  }
  void prefetch(std::uint32_t row, std::uint32_t storedColumn, bool text) const noexcept;
  // The same on one stored column, for many of its rows in ascending order.
  SparseStorage::ColumnPeek columnPeek(std::uint32_t storedColumn) const noexcept {
    return {storage_, storedColumn};
  }
  // The one cell forEachCellView(column, row, row) would hand over, without a callback; a value
  // other than a text is decoded into `decoded`. False where nothing is stored.
  bool cellView(std::uint64_t row, std::uint64_t column, StoredCellView& view,
                CellValue& decoded) const;

 private:
  // The store's column of a column up to kMaxIndex.
  std::uint64_t physicalColumn(std::uint64_t column) const;

  const SparseStorage& storage_;
  const ColumnOrder& order_;
};

}  // namespace tablarium
