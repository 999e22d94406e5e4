/*
 * Reads stored cells by translating the caller's logical column to the store's physical one and
 * then handing the work to the store. Column numbers arrive as 64-bit values, so the reads that
 * take one check it against kMaxIndex before physicalColumn narrows it. The prefetch path takes a
 * stored column and skips the translation.
 */
#include "spreadsheet/storage/stored_cell_reader.h"

namespace tablarium {

// Needs column <= kMaxIndex, since the cast keeps only 32 bits: 4294967296 would become column 0.
// Columns from ColumnOrder::kSize up keep their number.
std::uint64_t StoredCellReader::physicalColumn(std::uint64_t column) const {
  const auto logical = static_cast<std::int32_t>(column);
  return static_cast<std::uint64_t>(column < ColumnOrder::kSize ? order_.physicalColumn(logical)
                                                                : logical);
}

void StoredCellReader::forEachCellView(
    std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
    const std::function<bool(std::uint64_t row, const StoredCellView& cell)>& visit) const {
  if (column > static_cast<std::uint64_t>(kMaxIndex)) return;
  storage_.forEachCellViewInColumn(
      physicalColumn(column), firstRow, lastRow,
      [&](std::uint32_t row, const StoredCellView& cell) { return visit(row, cell); });
}

bool StoredCellReader::cellView(std::uint64_t row, std::uint64_t column, StoredCellView& view,
                                CellValue& decoded) const {
  constexpr auto kMax = static_cast<std::uint64_t>(kMaxIndex);
  if (column > kMax || row > kMax) return false;
  const std::uint64_t physical = physicalColumn(column);
  // Tested again after the mapping, as the call below narrows the result to 32 bits.
  if (physical > kMax) return false;
  return storage_.viewCell(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(physical),
                           view, decoded);
}

ColumnContents StoredCellReader::columnContents(std::uint64_t column, std::uint64_t firstRow,
                                                std::uint64_t lastRow) const {
  if (column > static_cast<std::uint64_t>(kMaxIndex)) return {};
  return storage_.columnContents(physicalColumn(column), firstRow, lastRow);
}

CellValue StoredCellReader::value(const CellAddress& address) const {
  const CellAddress physical(address.row, ColumnIndex(order_.physicalColumn(address.col.asInt())));
  return storage_.getCellValue(physical);
}

void StoredCellReader::prefetch(std::uint32_t row, std::uint32_t storedColumn,
                                bool text) const noexcept {
  // Finding a text's address reads the slot's tag and payload, so this helps most once the slot
  // itself has been prefetched.
  if (text) {
    storage_.prefetchText(row, storedColumn);
  } else {
    storage_.prefetchSlot(row, storedColumn);
  }
}

}  // namespace tablarium
