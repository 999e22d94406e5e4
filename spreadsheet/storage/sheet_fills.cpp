/*
 * Spreads what a range already holds over neighbouring cells. fillDown and fillRight first collect
 * the source row's or column's stored records, then copy them over the rest of the range. autoFill
 * instead reads the range's values line by line, has autoFillValue work out each further value,
 * and writes it outside the range until the count or the sheet's bound is reached. Nothing is kept
 * between calls.
 */
#include "spreadsheet/storage/sheet_fills.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Fills stop before the sheet's limit, or past the last stored row (column) when the sheet
// stores data beyond it.
std::int64_t rowBound(const Sheet& sheet) {
  // The bound is exclusive, and the stored extent is a last index, hence the + 1: a limit of 100
  // with a last stored row of 149 gives 150, so row 149 can still be filled.
  return std::max(static_cast<std::int64_t>(sheet.getMaxRows()),
                  static_cast<std::int64_t>(sheet.getStorageExtent().first) + 1);
}

std::int64_t columnBound(const Sheet& sheet) {
  return std::max(static_cast<std::int64_t>(sheet.getMaxColumns()),
                  static_cast<std::int64_t>(sheet.getStorageExtent().second) + 1);
}

// The value number i of an auto fill from the collected values.
CellValue autoFillValue(const std::vector<CellValue>& values, std::int64_t i, int mode) {
  // Happens when the range holds only the header row; the targets are then written with empty
  // values.
  if (values.empty()) return CellValue();
  const CellValue& last = values.back();
  if (mode == DataOpsStub::Series && last.isNumber()) {
    // A single value, or a first pair that is not two numbers, counts on by 1.
    double step = 1.0;
    if (values.size() >= 2 && values[0].isNumber() && values[1].isNumber()) {
      step = values[1].toDouble() - values[0].toDouble();
    }
    // The step comes from the first two values but counting starts at the last: 2, 4, 10 gives 12
    // for i = 0 and 14 for i = 1.
    return CellValue(static_cast<double>(i + 1) * step + last.toDouble());
  }
  if (mode == DataOpsStub::RepeatPattern)
    return values[static_cast<std::size_t>(i) % values.size()];
  // A series whose last value is not a number ends up here too and repeats it.
  return last;
}

}  // namespace

// The fills copy stored records between logical addresses and notify like the sheet's own
// writes, so the conditional formatting and the column indexes follow them.
void DataOpsStub::fillDown(const CellRange& range) {
  if (sheet_ == nullptr || range.rowCount() == 1) return;
  std::int64_t source = range.start.row.asInt();
  if (sheet_->isHeaderRow(static_cast<std::uint64_t>(source))) ++source;
  if (source > range.end.row.asInt()) return;
  // One entry per column, pushed even when the source cell stores nothing, so that an entry's
  // position is its column's offset: in a range over columns 2 to 4, column 3 uses records[1].
  std::vector<std::optional<OptimizedCell>> records;
  for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
    records.push_back(sheet_->storedRecord(CellAddress(source, c)));
  }
  for (std::int64_t r = source + 1; r <= range.end.row.asInt(); ++r) {
    // The header row can also lie further down in the range, not just at its start.
    if (sheet_->isHeaderRow(static_cast<std::uint64_t>(r))) continue;
    for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
      sheet_->copyRecordTo(CellAddress(r, c),
                           records[static_cast<std::size_t>(c - range.start.col.asInt())]);
    }
  }
}

void DataOpsStub::fillRight(const CellRange& range) {
  if (sheet_ == nullptr || range.columnCount() == 1) return;
  const std::int64_t source = range.start.col.asInt();
  std::vector<std::optional<OptimizedCell>> records;
  for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r) {
    records.push_back(sheet_->storedRecord(CellAddress(r, source)));
  }
  // Starts one past the source column, which is thus never rewritten.
  for (std::int64_t c = source + 1; c <= range.end.col.asInt(); ++c) {
    for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r) {
      sheet_->copyRecordTo(CellAddress(r, c),
                           records[static_cast<std::size_t>(r - range.start.row.asInt())]);
    }
  }
}

void DataOpsStub::autoFill(const CellRange& range, int direction, std::int64_t count, int mode) {
  if (sheet_ == nullptr) return;
  // A direction outside the four enumerators matches neither branch, so nothing is written.
  if (direction == Up || direction == Down) {
    const bool down = direction == Down;
    const std::int64_t bound = rowBound(*sheet_);
    for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
      std::int64_t first = range.start.row.asInt();
      if (down && sheet_->isHeaderRow(static_cast<std::uint64_t>(first))) ++first;
      std::vector<CellValue> values;
      for (std::int64_t r = first; r <= range.end.row.asInt(); ++r) {
        // Header text stays out of the values, so it neither sets the step nor gets repeated.
        if (!sheet_->isHeaderRow(static_cast<std::uint64_t>(r)))
          values.push_back(sheet_->getCellValue(CellAddress(r, c)));
      }
      for (std::int64_t i = 0; i < count; ++i) {
        // Going up past row 0 fails here with the index error.
        const std::int64_t target = down ? std::int64_t{range.end.row.asInt()} + i + 1
                                         : range.start.row.minus(i + 1).asInt();
        if (target >= bound) break;
        // The skipped row still uses up its i: after a last value of 5 with step 1, a header at i
        // = 1 leaves 6 before it and 8 after it.
        if (sheet_->isHeaderRow(static_cast<std::uint64_t>(target))) continue;
        sheet_->setCellValue(CellAddress(target, c), autoFillValue(values, i, mode));
      }
    }
  } else if (direction == Left || direction == Right) {
    const bool right = direction == Right;
    const std::int64_t bound = columnBound(*sheet_);
    // Each row is a series of its own, the header row included.
    for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r) {
      std::vector<CellValue> values;
      for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
        values.push_back(sheet_->getCellValue(CellAddress(r, c)));
      }
      // Going left past column 0 throws while the first row is being filled, so the rows after it
      // stay unfilled.
      for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t target = right ? std::int64_t{range.end.col.asInt()} + i + 1
                                          : range.start.col.minus(i + 1).asInt();
        if (target >= bound) break;
        sheet_->setCellValue(CellAddress(r, target), autoFillValue(values, i, mode));
      }
    }
  }
}

void DataOpsStub::sortRange(const CellRange&, std::uint64_t, bool) {}

}  // namespace tablarium
