/*
 * Edits blocks of cells in a sheet: filling, splitting and joining columns, removing duplicate
 * rows and sorting, plus statistics for one column. The fills write straight to the sheet from a
 * source cell. Duplicate removal and sorting instead read all rows into memory with readRow,
 * choose or reorder them, and hand the result to writeBack, which clears the range and lays the
 * rows out from the top. That order matters, because the clearing destroys the cells the rows were
 * read from.
 */
#include "spreadsheet/services/data/data_operations.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "spreadsheet/services/data/sort_order.h"

namespace tablarium {
namespace {

CellAddress at(std::uint64_t row, std::uint64_t column) {
  return CellAddress(RowIndex(row), ColumnIndex(column));
}

bool isWhole(double v) {
  // The finite test is needed because floor of infinity equals infinity and would pass as whole.
  return std::isfinite(v) && std::floor(v) == v;
}

std::string_view stripped(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool SortValueOrder::operator()(const CellValue& a, const CellValue& b) const {
  // NaN stays after the numbers either way; the rest is the sort service's order, reversed.
  if (a.getType() == CellType::Number && b.getType() == CellType::Number) {
    const bool nx = std::isnan(a.toDouble());
    const bool ny = std::isnan(b.toDouble());
    // True only for a number before a NaN, whatever the direction; two NaNs compare as equal. An
    // ordinary comparison with NaN would break the strict ordering that sorting requires.
    if (nx || ny) return !nx && ny;
  }
  const int r = compareSortValues(a, b, false);
  // Equal values give false in both directions, so a stable sort keeps ties in their original
  // order even when descending.
  return ascending ? r < 0 : r > 0;
}

bool compareValues(const CellValue& a, const CellValue& b, bool ascending) {
  return SortValueOrder{ascending}(a, b);
}

// Copies the top row of the range into the rows below it, column by column. A range of one row has
// nothing to fill.
void DataOperations::fillDown(const CellRange& range) {
  if (range.rowCount() <= 1) return;
  for (std::uint64_t c = range.start.col.value(); c <= range.end.col.value(); ++c) {
    const Cell source = sheet_.getCell(at(range.start.row.value(), c));
    // An empty top cell skips its column, so the cells below it keep their contents rather than
    // being cleared.
    if (source.isEmpty()) continue;
    for (std::uint64_t r = range.start.row.value() + 1; r <= range.end.row.value(); ++r) {
      sheet_.setCell(at(r, c), Cell::copyFrom(source));
    }
  }
}

// The counterpart of fillDown: the leftmost column is the source, and a row whose first cell is
// empty is left alone.
void DataOperations::fillRight(const CellRange& range) {
  if (range.columnCount() <= 1) return;
  for (std::uint64_t r = range.start.row.value(); r <= range.end.row.value(); ++r) {
    const Cell source = sheet_.getCell(at(r, range.start.col.value()));
    if (source.isEmpty()) continue;
    for (std::uint64_t c = range.start.col.value() + 1; c <= range.end.col.value(); ++c) {
      sheet_.setCell(at(r, c), Cell::copyFrom(source));
    }
  }
}

// Extends the range by count cells past its end, overwriting what is there. Each line continues
// from its last cell, either as plain copies or, in series mode, as numbers rising by a step. An
// unknown direction or a count of 0 does nothing.
void DataOperations::autoFill(const CellRange& range, std::int32_t direction, std::uint64_t count,
                              std::int32_t mode) {
  if (count == 0 || (direction != kDown && direction != kRight)) return;
  const bool down = direction == kDown;
  const bool series = mode == kSeries;
  // Lines run along the fill: columns when filling down, rows when filling right.
  const std::uint64_t firstLine = down ? range.start.col.value() : range.start.row.value();
  const std::uint64_t lastLine = down ? range.end.col.value() : range.end.row.value();
  const std::uint64_t first = down ? range.start.row.value() : range.start.col.value();
  const std::uint64_t last = down ? range.end.row.value() : range.end.col.value();
  // Maps a line and a position along it to an address, so the rest of the method need not know the
  // direction.
  const auto cellAt = [&](std::uint64_t line, std::uint64_t pos) {
    return down ? at(pos, line) : at(line, pos);
  };
  for (std::uint64_t line = firstLine; line <= lastLine; ++line) {
    double step = 1.0;
    // Requiring two cells also keeps last - 1 from wrapping below zero, the positions being
    // unsigned.
    if (series && last > first) {
      const Cell prev = sheet_.getCell(cellAt(line, last - 1));
      const Cell lastCell = sheet_.getCell(cellAt(line, last));
      if (!prev.isEmpty() && !lastCell.isEmpty() && prev.getValue().isNumber() &&
          lastCell.getValue().isNumber()) {
        // Only the last two cells set the step: 2 and 5 give 3, so the fill continues 8, 11. If
        // either is empty or not a number the step stays 1, and a lone 7 continues 8, 9.
        step = lastCell.getValue().asNumber() - prev.getValue().asNumber();
      }
    }
    const Cell source = sheet_.getCell(cellAt(line, last));
    if (source.isEmpty()) continue;
    for (std::uint64_t i = 1; i <= count; ++i) {
      // The copy comes first, so a series cell starts from the source and has only its value
      // replaced. Text in a series is simply repeated.
      Cell copy = Cell::copyFrom(source);
      if (series && source.getValue().isNumber()) {
        const double v = source.getValue().asNumber();
        // Computed from the source each time instead of adding to the previous result, so rounding
        // errors do not build up along the fill.
        const double next = v + static_cast<double>(i) * step;
        // Integer precision is kept only if both start and step are whole; 1 with a step of 0.5
        // yields ordinary numbers.
        copy.setValue(isWhole(v) && isWhole(step) ? CellValue(next, NumberPrecision::Integer)
                                                  : CellValue(next));
      }
      sheet_.setCell(cellAt(line, last + i), copy);
    }
  }
}

// Writes part i of each source text into targetColumns[i], so the order of the targets matters.
// All columns are checked before anything changes, and a false result leaves the sheet untouched.
bool DataOperations::splitColumn(std::uint64_t sourceColumn, const std::string& delimiter,
                                 const std::vector<std::uint64_t>& targetColumns) {
  if (targetColumns.empty() || !columnInLimit(sourceColumn)) return false;
  for (std::uint64_t t : targetColumns) {
    if (!columnInLimit(t)) return false;
  }
  const auto all = sheet_.getAllCells();
  // The texts are taken out before any target is cleared, because the source column may itself be
  // a target.
  std::vector<std::pair<std::uint64_t, std::string>> sources;
  for (const auto& [address, cell] : all) {
    if (address.col.value() == sourceColumn && !cell.isEmpty()) {
      sources.emplace_back(address.row.value(), cell.getValue().toString());
    }
  }
  std::sort(sources.begin(), sources.end());
  std::unordered_set<std::uint64_t> targets(targetColumns.begin(), targetColumns.end());
  // Clears the target columns over the whole sheet, including rows that have no source text.
  for (const auto& [address, cell] : all) {
    if (targets.contains(address.col.value())) sheet_.clearCell(address);
  }
  for (const auto& [row, text] : sources) {
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    if (delimiter.empty()) {
      parts.push_back(rest);  // an empty delimiter splits nothing
    } else {
      // Each delimiter found ends one part and the remainder becomes the last, so "a,,b" gives
      // "a", an empty part and "b".
      for (std::size_t p; (p = rest.find(delimiter)) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, p));
        rest.remove_prefix(p + delimiter.size());
      }
      parts.push_back(rest);
    }
    // Parts beyond the number of targets are dropped. An empty part still uses up its target,
    // which stays blank, so later parts keep their columns.
    for (std::size_t i = 0; i < parts.size() && i < targetColumns.size(); ++i) {
      const std::string_view part = stripped(parts[i]);
      if (!part.empty()) sheet_.setCell(at(row, targetColumns[i]), Cell(CellValue(part)));
    }
  }
  return true;
}

bool DataOperations::joinColumns(const std::vector<std::uint64_t>& sourceColumns,
                                 const std::string& separator, std::uint64_t targetColumn) {
  if (sourceColumns.empty() || !columnInLimit(targetColumn)) return false;
  for (const auto& [address, cell] : sheet_.getAllCells()) {
    if (address.col.value() == targetColumn) sheet_.clearCell(address);
  }
  const CellRange used = sheet_.getUsedRange();
  for (std::uint64_t r = used.start.row.value(); r <= used.end.row.value(); ++r) {
    std::string joined;
    // Tracks whether a cell has been taken rather than whether the text is non-empty, since a
    // non-empty cell may still yield empty text. With "-" as separator, "a", an empty cell and "c"
    // join as "a-c".
    bool any = false;
    for (std::uint64_t c : sourceColumns) {
      const Cell cell = sheet_.getCell(at(r, c));
      if (cell.isEmpty()) continue;
      if (any) joined += separator;
      joined += cell.getValue().toString();
      any = true;
    }
    if (any) sheet_.setCell(at(r, targetColumn), Cell(CellValue(joined)));
  }
  return true;
}

// Stores the non-empty cells with their sheet column numbers. Gaps are not recorded, which works
// because writeBack clears the range first.
DataOperations::RowCells DataOperations::readRow(const CellRange& range, std::uint64_t row) const {
  RowCells out{row, {}};
  for (std::uint64_t c = range.start.col.value(); c <= range.end.col.value(); ++c) {
    Cell cell = sheet_.getCell(at(row, c));
    if (!cell.isEmpty()) out.cells.emplace_back(c, std::move(cell));
  }
  return out;
}

// Places rows by their position in the vector and ignores the row number they carry. With fewer
// rows than the range holds, the remaining rows at the bottom end up blank.
void DataOperations::writeBack(const CellRange& range, const std::vector<RowCells>& rows) {
  sheet_.clearRange(range);
  std::uint64_t row = range.start.row.value();
  for (const RowCells& r : rows) {
    for (const auto& [c, cell] : r.cells) sheet_.setCell(at(row, c), cell);
    ++row;
  }
}

std::uint64_t DataOperations::removeDuplicates(const CellRange& range,
                                               const std::vector<std::uint64_t>& keyColumns) {
  if (keyColumns.empty()) return 0;
  std::unordered_set<std::string> seen;
  std::vector<RowCells> kept;
  std::uint64_t duplicates = 0;
  for (std::uint64_t r = range.start.row.value(); r <= range.end.row.value(); ++r) {
    std::string key;
    bool firstPart = true;
    for (std::uint64_t c : keyColumns) {
      if (c < range.start.col.value() || c > range.end.col.value()) continue;
      // The separator keeps neighbouring parts apart: without it, "a" with "bc" and "ab" with "c"
      // would form the same key.
      if (!firstPart) key.push_back('\0');
      key += sheet_.getCellValue(at(r, c)).toString();
      firstPart = false;
    }
    // The insert fails when the key is already known, so the first row with a given key stays and
    // later ones are dropped. From five rows with two repeats, three move to the top, two blank
    // rows follow, and the result is 2.
    if (!seen.insert(key).second) {
      ++duplicates;
      continue;
    }
    kept.push_back(readRow(range, r));
  }
  writeBack(range, kept);
  return duplicates;
}

// Covers the rows of the used range. Values of 2, empty, "x" and 4 give a rowCount of 4, one
// empty, two numeric, a sum of 6 and an average of 3; text counts only towards the rows.
ColumnStatistics DataOperations::getColumnStatistics(std::uint64_t column) const {
  ColumnStatistics s;
  const CellRange used = sheet_.getUsedRange();
  for (std::uint64_t r = used.start.row.value(); r <= used.end.row.value(); ++r) {
    ++s.rowCount;
    const Cell cell = sheet_.getCell(at(r, column));
    if (cell.isEmpty()) {
      ++s.emptyCount;
    } else if (cell.getValue().isNumber()) {
      ++s.numericCount;
      s.sum += cell.getValue().asNumber();
    }
  }
  // Guards the division, so a column without numbers reports an average of 0.
  s.average = s.numericCount == 0 ? 0.0 : s.sum / static_cast<double>(s.numericCount);
  return s;
}

void DataOperations::sort(const CellRange& range, std::uint64_t sortColumn, bool ascending) {
  struct Keyed {
    RowCells row;
    CellValue sortValue;
  };
  const bool inRange = sortColumn >= range.start.col.value() && sortColumn <= range.end.col.value();
  std::vector<Keyed> rows;
  for (std::uint64_t r = range.start.row.value(); r <= range.end.row.value(); ++r) {
    // The sort value begins as a default CellValue and keeps it when the row has no cell in the
    // sort column. If that column lies outside the range all rows keep it, and the stable sort
    // leaves their order unchanged.
    Keyed k{readRow(range, r), CellValue()};
    if (inRange) {
      for (const auto& [c, cell] : k.row.cells) {
        if (c == sortColumn) k.sortValue = cell.getValue();
      }
    }
    rows.push_back(std::move(k));
  }
  const SortValueOrder order{ascending};
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const Keyed& a, const Keyed& b) { return order(a.sortValue, b.sortValue); });
  std::vector<RowCells> sorted;
  sorted.reserve(rows.size());
  // Moving the rows out is possible because each sort value is a separate copy and is no longer
  // needed.
  for (Keyed& k : rows) sorted.push_back(std::move(k.row));
  writeBack(range, sorted);
}

}  // namespace tablarium
