/*
 * Keeps per-line layout data in sparse hash maps keyed by row or column number, where a missing
 * key stands for the default. Row and column edits share the same templates: insert, delete and
 * move rebuild a map under a key function, while swap exchanges two entries in place. Records and
 * visibility live in separate maps, so a structural edit must run on both with the same arguments.
 * The sets of existing lines stand apart from this and are filled by resetExtent alone.
 */
#include "spreadsheet/storage/sheet_structure_model.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tablarium {

namespace {

// Each rebuild maps every key once; the maps stay small (one entry per customised line), so
// walking them beats walking the line numbers between two positions.
template <class Map, class KeyMap>
void remapKeys(Map& m, KeyMap&& newKey) {
  // Keys go into a second map because shifting in place could collide: 5 becoming 6 would meet the
  // old 6 before it had moved on. The key function must give each kept key its own target, since
  // emplace ignores a second entry for the same key and that record would be lost.
  Map out;
  out.reserve(m.size());
  for (auto& [k, v] : m) {
    std::uint64_t to = 0;
    if (newKey(k, to)) out.emplace(to, std::move(v));
  }
  m = std::move(out);
}

template <class Map>
void insertLines(Map& m, std::uint64_t first, std::uint64_t count) {
  remapKeys(m, [&](std::uint64_t k, std::uint64_t& to) {
    if (k < first) {
      to = k;
      return true;
    }
    // A key pushed past the largest number would wrap onto a small one: drop it instead.
    if (k > std::numeric_limits<std::uint64_t>::max() - count) return false;
    // Inserting 2 lines at 3 leaves key 2 alone and turns 3 into 5 and 7 into 9.
    to = k + count;
    return true;
  });
}

template <class Map>
void deleteLines(Map& m, std::uint64_t first, std::uint64_t count) {
  remapKeys(m, [&](std::uint64_t k, std::uint64_t& to) {
    if (k < first) {
      to = k;
      return true;
    }
    // Here k is at least first, so the subtraction cannot wrap, and comparing the distance avoids
    // computing first + count, which could overflow. Deleting 2 lines at 3 drops 3 and 4, and 5
    // becomes 3.
    if (k - first < count) return false;
    to = k - count;
    return true;
  });
}

template <class Map>
void moveLine(Map& m, std::uint64_t from, std::uint64_t to) {
  // Moving 2 to 5 sends 2 to 5 and pulls 3, 4, 5 back to 2, 3, 4. Moving 5 to 2 sends 5 to 2 and
  // pushes 2, 3, 4 up to 3, 4, 5. No two keys share a target, so no record is lost.
  remapKeys(m, [&](std::uint64_t k, std::uint64_t& out) {
    if (k == from) {
      out = to;
    } else if (from < to && k > from && k <= to) {
      out = k - 1;
    } else if (from > to && k >= to && k < from) {
      out = k + 1;
    } else {
      out = k;
    }
    return true;
  });
}

template <class Map>
void swapLines(Map& m, std::uint64_t a, std::uint64_t b) {
  auto ia = m.find(a);
  auto ib = m.find(b);
  if (ia != m.end() && ib != m.end()) {
    std::swap(ia->second, ib->second);
  } else if (ia != m.end()) {
    // Only a has an entry. Extracting the node lets its key change without copying the value, and
    // the insert cannot be refused because b was just found absent. Afterwards a has no entry and
    // reads as default.
    auto node = m.extract(ia);
    node.key() = b;
    m.insert(std::move(node));
  } else if (ib != m.end()) {
    auto node = m.extract(ib);
    node.key() = a;
    m.insert(std::move(node));
  }
}

template <class Map>
std::vector<std::uint64_t> hiddenKeys(const Map& m) {
  std::vector<std::uint64_t> out;
  out.reserve(m.size());
  for (const auto& [k, info] : m) {
    if (!info.isVisible) out.push_back(k);
  }
  return out;
}

VisibilityInfo lookupVisibility(const SheetStructure::VisibilityMap& m, std::uint64_t k) {
  const auto it = m.find(k);
  return it == m.end() ? VisibilityInfo::visible() : it->second;
}

void storeVisibility(SheetStructure::VisibilityMap& m, std::uint64_t k,
                     const VisibilityInfo& info) {
  if (info.isVisible) {
    // Visible is the default, so it is stored as absence; erasing a key that is not there does
    // nothing.
    m.erase(k);
  } else {
    m.insert_or_assign(k, info);
  }
}

}  // namespace

ColumnMetadata& SheetStructure::columnRecord(std::uint64_t column) {
  // An existing record is left untouched, and a new one starts from the ColumnMetadata defaults.
  // Use the reference at once: a later rebuild of the map destroys the record it points to.
  return columns_.try_emplace(column).first->second;
}

void SheetStructure::setColumnWidth(std::uint64_t column, float width) {
  if (columnInside(column)) columnRecord(column).width = width;
}

float SheetStructure::getColumnWidth(std::uint64_t column) const {
  const auto it = columns_.find(column);
  return it == columns_.end() ? ColumnMetadata{}.width : it->second.width;
}

void SheetStructure::setColumnFont(std::uint64_t column, const std::string& fontFamily) {
  if (columnInside(column)) columnRecord(column).fontFamily = fontFamily;
}

std::string SheetStructure::getColumnFont(std::uint64_t column) const {
  const auto it = columns_.find(column);
  return it == columns_.end() ? settings_.defaultFontFamily : it->second.fontFamily;
}

CellType SheetStructure::getColumnType(std::uint64_t column) const {
  const auto it = columns_.find(column);
  return it == columns_.end() ? settings_.defaultColumnType : it->second.type;
}

void SheetStructure::setColumnType(std::uint64_t column, CellType type) {
  if (columnInside(column)) columnRecord(column).type = type;
}

bool SheetStructure::moveColumn(std::uint64_t from, std::uint64_t to) {
  if (from == to) return true;
  if (!columnInside(from) || !columnInside(to)) return false;
  // The limits are checked before either map changes, so a refused move leaves both as they were.
  // Without the second call a hidden mark would stay at the old position while the width and font
  // moved away.
  moveLine(columns_, from, to);
  moveLine(columnVisibility_, from, to);
  return true;
}

bool SheetStructure::swapColumns(std::uint64_t a, std::uint64_t b) {
  if (a == b) return true;
  if (!columnInside(a) || !columnInside(b)) return false;
  swapLines(columns_, a, b);
  swapLines(columnVisibility_, a, b);
  return true;
}

void SheetStructure::insertColumns(std::uint64_t first, std::uint64_t count) {
  if (count == 0 || !columnInside(first)) return;
  insertLines(columns_, first, count);
  insertLines(columnVisibility_, first, count);
}

void SheetStructure::deleteColumns(std::uint64_t first, std::uint64_t count) {
  // Only the start is checked against the limit; a count reaching past the last column just drops
  // every record from first on.
  if (count == 0 || !columnInside(first)) return;
  deleteLines(columns_, first, count);
  deleteLines(columnVisibility_, first, count);
}

void SheetStructure::setFixedWidths(const std::vector<std::uint64_t>& columns) {
  for (const std::uint64_t c : columns) setColumnWidth(c, kFixedColumnWidth);
}

void SheetStructure::setRowHeight(std::uint64_t row, float height) {
  if (rowInside(row)) rows_.try_emplace(row).first->second.height = height;
}

float SheetStructure::getRowHeight(std::uint64_t row) const {
  const auto it = rows_.find(row);
  return it == rows_.end() ? RowMetadata::defaultHeight() : it->second.height;
}

void SheetStructure::insertRows(std::uint64_t first, std::uint64_t count) {
  if (count == 0 || !rowInside(first)) return;
  insertLines(rows_, first, count);
  insertLines(rowVisibility_, first, count);
}

void SheetStructure::deleteRows(std::uint64_t first, std::uint64_t count) {
  if (count == 0 || !rowInside(first)) return;
  deleteLines(rows_, first, count);
  deleteLines(rowVisibility_, first, count);
}

void SheetStructure::setRowVisibility(std::uint64_t row, const VisibilityInfo& info) {
  storeVisibility(rowVisibility_, row, info);
}

void SheetStructure::setColumnVisibility(std::uint64_t column, const VisibilityInfo& info) {
  storeVisibility(columnVisibility_, column, info);
}

VisibilityInfo SheetStructure::getRowVisibility(std::uint64_t row) const {
  return lookupVisibility(rowVisibility_, row);
}

VisibilityInfo SheetStructure::getColumnVisibility(std::uint64_t column) const {
  return lookupVisibility(columnVisibility_, column);
}

std::vector<std::uint64_t> SheetStructure::getHiddenRows() const {
  return hiddenKeys(rowVisibility_);
}

std::vector<std::uint64_t> SheetStructure::getHiddenColumns() const {
  return hiddenKeys(columnVisibility_);
}

void SheetStructure::resetExtent(std::uint64_t rowCount, std::uint64_t columnCount) {
  // Clearing first lets a smaller extent replace a larger one. Widths, heights and visibility are
  // kept.
  rowSet_.clear();
  columnSet_.clear();
  const std::uint64_t rows = std::min(rowCount, settings_.maxRows);
  const std::uint64_t columns = std::min(columnCount, settings_.maxColumns);
  rowSet_.reserve(static_cast<std::size_t>(rows));
  for (std::uint64_t r = 0; r < rows; ++r) rowSet_.insert(r);
  columnSet_.reserve(static_cast<std::size_t>(columns));
  for (std::uint64_t c = 0; c < columns; ++c) columnSet_.insert(c);
}

}  // namespace tablarium
