#include "spreadsheet/storage/column_copy.h"

#include <algorithm>
#include <iterator>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {

bool ColumnCopy::step(const Sheet& sheet, std::uint64_t column, std::uint64_t& rows) {
  if (!started || bulkRevision != sheet.bulkRevision() || firstRow != sheet.getFirstDataRow()) {
    started = true;
    firstRow = nextRow = sheet.getFirstDataRow();
    bulkRevision = sheet.bulkRevision();
    values.clear();
  }
  const auto [lastRow, lastColumn] = sheet.storedCells().bounds();
  const bool none = column > lastColumn || firstRow > lastRow;
  if (!none && nextRow <= lastRow) {
    if (rows == 0) return false;
    // Growing step by step would now and then move the whole copy while the writers wait. The
    // room is what the column holds, though: a lone cell far down must not ask for every row
    // above it at once.
    const std::uint64_t room =
        std::min(lastRow - firstRow + 1, sheet.storedCountOfColumn(column) + rows);
    if (values.capacity() < room) values.reserve(static_cast<std::size_t>(room));
    const std::uint64_t to = std::min(lastRow, nextRow + rows - 1);
    ColumnValues part = sheet.getColumnDataForIndex(column, nextRow, to);
    values.resize(static_cast<std::size_t>(nextRow - firstRow));
    values.insert(values.end(), std::make_move_iterator(part.begin()),
                  std::make_move_iterator(part.end()));
    rows -= to - nextRow + 1;
    nextRow = to + 1;
    if (nextRow <= lastRow) return false;
  }
  // The rows past a shrunken end go; should they come back, a later step reads them.
  nextRow = none ? firstRow : std::min(nextRow, lastRow + 1);
  values.resize(static_cast<std::size_t>(nextRow - firstRow));
  return true;
}

void ColumnCopy::patch(const Sheet& sheet, std::uint64_t column, std::uint64_t row) {
  if (!started || row < firstRow || row >= nextRow) return;
  const auto at = static_cast<std::size_t>(row - firstRow);
  if (at < values.size())
    values[at] = std::move(sheet.getColumnDataForIndex(column, row, row).front());
}

}  // namespace tablarium
