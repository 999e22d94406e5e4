/*
 * Keeps the list of merged regions in step with the sheet. add refuses overlaps, and the line
 * edits shift regions without making them overlap, so find may stop at its first hit. Row and
 * column edits share insertLines and deleteLines, where a flag names the axis. Both build a new
 * list with shifted ranges and preserved cells and put it in place at the end, so a failure on the
 * way leaves the old list whole.
 */
#include "spreadsheet/storage/merged_regions.h"

#include <algorithm>
#include <utility>

namespace tablarium {

namespace {

constexpr std::int64_t kMaxRegionIdx = kMaxIndex;

std::int64_t lineOf(const CellAddress& a, bool columns) noexcept {
  return columns ? a.col.asInt() : a.row.asInt();
}

// Expects a line that fits 32 bits: insertLines checks against the largest index first, and
// deletions never raise a line.
CellAddress withLine(const CellAddress& a, bool columns, std::int64_t line) noexcept {
  const auto v = static_cast<std::int32_t>(line);
  return columns ? CellAddress(a.row, ColumnIndex(v)) : CellAddress(RowIndex(v), a.col);
}

// Moves the keys of a preserved map along with the sheet's cells; `move` gives the new line or
// -1 for a dropped one.
template <class Map, class Move>
Map remap(const Map& in, bool columns, Move move) {
  // A fresh map, because shifting keys in place could run into neighbours not moved yet: row 5
  // going to 6 would meet the old row 6.
  Map out;
  out.reserve(in.size());
  for (const auto& [a, v] : in) {
    const std::int64_t to = move(lineOf(a, columns));
    if (to >= 0) out.emplace(withLine(a, columns, to), v);
  }
  return out;
}

}  // namespace

MergedRegion::MergedRegion(const CellRange& r, const Cell& main, CellMap cells, TypeMap types)
    : range(r),
      mainCell(Cell::copyFrom(main)),
      preservedData(std::move(cells)),
      preservedTypes(std::move(types)) {
  if (mainCell.style.textColor == Color(0, 0, 0, 0)) mainCell.style.textColor = Color(0, 0, 0, 255);
  if (mainCell.style.backgroundColor == Color(0, 0, 0, 0))
    mainCell.style.backgroundColor = Color(255, 255, 255, 255);
  mainCell.style.horizontalAlign = Alignment::Center;
  mainCell.style.verticalAlign = Alignment::Middle;
}

bool MergedRegions::add(const CellRange& range, const Cell& mainCell, MergedRegion::CellMap cells,
                        MergedRegion::TypeMap types) {
  for (const auto& r : regions_) {
    if (r.range.intersects(range)) return false;
  }
  regions_.emplace_back(range, mainCell, std::move(cells), std::move(types));
  return true;
}

const MergedRegion* MergedRegions::find(const CellAddress& a) const noexcept {
  for (const auto& r : regions_) {
    if (r.contains(a)) return &r;
  }
  return nullptr;
}

MergedRegions::Removed MergedRegions::removeAt(const CellRange& range) {
  Removed out;
  auto it = std::find_if(regions_.begin(), regions_.end(),
                         [&](const MergedRegion& r) { return r.range == range; });
  if (it == regions_.end()) return out;
  // The maps are moved out first, since erasing destroys the region that holds them.
  out.cells = std::move(it->preservedData);
  out.types = std::move(it->preservedTypes);
  regions_.erase(it);
  return out;
}

void MergedRegions::insertLines(bool columns, std::uint64_t first, std::uint64_t count) {
  if (count == 0 || first > static_cast<std::uint64_t>(kMaxRegionIdx)) return;
  const auto a = static_cast<std::int64_t>(first);
  // Check every region before changing any.
  for (const auto& r : regions_) {
    // Compares by subtraction because adding a huge count to the line could wrap. Regions ending
    // before the insertion point do not move and are not checked.
    if (lineOf(r.range.end, columns) >= a &&
        count > static_cast<std::uint64_t>(kMaxRegionIdx - lineOf(r.range.end, columns))) {
      detail::throwIndexTooLarge(columns);
    }
  }
  // Used just for regions that reach the insertion point, for which the check above has bounded
  // count.
  const auto n = static_cast<std::int64_t>(count);
  std::vector<MergedRegion> next;
  next.reserve(regions_.size());
  for (const auto& r : regions_) {
    MergedRegion m = r;
    const std::int64_t s = lineOf(r.range.start, columns);
    const std::int64_t e = lineOf(r.range.end, columns);
    if (e < a) {
      next.push_back(std::move(m));
      continue;
    }
    // Inserting 2 rows at 4 turns a region over rows 2 to 5 into 2 to 7, as it starts earlier;
    // inserting them at 2 moves it whole to 4 to 7.
    const std::int64_t ns = s < a ? s : s + n;
    m.range =
        CellRange(withLine(r.range.start, columns, ns), withLine(r.range.end, columns, e + n));
    // Every preserved line is at most e, so none passes the largest index.
    auto move = [&](std::int64_t line) { return line >= a ? line + n : line; };
    m.preservedData = remap(r.preservedData, columns, move);
    m.preservedTypes = remap(r.preservedTypes, columns, move);
    next.push_back(std::move(m));
  }
  regions_ = std::move(next);
}

void MergedRegions::deleteLines(bool columns, std::uint64_t first, std::uint64_t count) {
  if (count == 0 || first > static_cast<std::uint64_t>(kMaxRegionIdx)) return;
  const auto a = static_cast<std::int64_t>(first);
  // Last deleted line, capped at the largest index so that n counts lines within the limit. With
  // first two below the largest index and a count of 10, n is 3.
  const std::int64_t l = count - 1 > static_cast<std::uint64_t>(kMaxRegionIdx - a)
                             ? kMaxRegionIdx
                             : a + static_cast<std::int64_t>(count) - 1;
  const std::int64_t n = l - a + 1;
  std::vector<MergedRegion> next;
  next.reserve(regions_.size());
  for (const auto& r : regions_) {
    const std::int64_t s = lineOf(r.range.start, columns);
    const std::int64_t e = lineOf(r.range.end, columns);
    if (a <= s && e <= l) continue;  // wholly deleted
    MergedRegion m = r;
    if (e < a) {
      next.push_back(std::move(m));
      continue;
    }
    std::int64_t ns = s;
    std::int64_t ne = e;
    // The four cases, with rows 3 to 5 deleted (n is 3): 4 to 8 becomes 3 to 5, 1 to 4 becomes 1
    // to 2, 1 to 9 becomes 1 to 6, and 7 to 9 becomes 4 to 6.
    if (s >= a && s <= l) {  // starts inside, ends below (e > l here)
      ns = a;
      ne = e - n;
    } else if (s < a && e <= l) {
      ne = a - 1;
    } else if (s < a) {  // e > l: the deleted lines lie inside
      ne = e - n;
    } else {  // s > l
      ns = s - n;
      ne = e - n;
    }
    m.range = CellRange(withLine(r.range.start, columns, ns), withLine(r.range.end, columns, ne));
    // Follows the same shift as the range above, so preserved cells keep their place in the
    // region; -1 makes remap drop the entry.
    auto move = [&](std::int64_t line) -> std::int64_t {
      if (line < a) return line;
      if (line <= l) return -1;
      return line - n;
    };
    m.preservedData = remap(r.preservedData, columns, move);
    m.preservedTypes = remap(r.preservedTypes, columns, move);
    next.push_back(std::move(m));
  }
  regions_ = std::move(next);
}

void MergedRegions::insertRows(std::uint64_t first, std::uint64_t count) {
  insertLines(false, first, count);
}
void MergedRegions::deleteRows(std::uint64_t first, std::uint64_t count) {
  deleteLines(false, first, count);
}
void MergedRegions::insertColumns(std::uint64_t first, std::uint64_t count) {
  insertLines(true, first, count);
}
void MergedRegions::deleteColumns(std::uint64_t first, std::uint64_t count) {
  deleteLines(true, first, count);
}

}  // namespace tablarium
