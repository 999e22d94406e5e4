#pragma once
// Walks over a range: address by address, row by row, for callers that visit every cell of a
// rule's range whether stored or not; or over the addresses that may hold a value, for callers
// whose range may span whole columns or the whole sheet.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class ISheet;

inline CellAddress addressAt(std::int64_t row, std::int64_t col) {
  return CellAddress(RowIndex(static_cast<std::int32_t>(row)),
                     ColumnIndex(static_cast<std::int32_t>(col)));
}

template <class Visit>
void forEachAddress(const CellRange& range, Visit&& visit) {
  for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r)
    for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c)
      visit(addressAt(r, c));
}

// The cells two ranges share; only meaningful when they intersect.
inline CellRange intersectionOf(const CellRange& a, const CellRange& b) {
  return CellRange(
      CellAddress(std::max(a.start.row, b.start.row), std::max(a.start.col, b.start.col)),
      CellAddress(std::min(a.end.row, b.end.row), std::min(a.end.col, b.end.col)));
}

// Takes `cut` out of every rectangle of `areas` (records with a `range` member), splitting each
// one it meets into up to four that keep the record's other fields. Order is not kept.
template <class Area>
void cutRectangles(std::vector<Area>& areas, const CellRange& cut) {
  if (std::none_of(areas.begin(), areas.end(),
                   [&](const Area& area) { return area.range.intersects(cut); }))
    return;
  std::vector<Area> kept;
  kept.reserve(areas.size());
  for (Area& area : areas) {
    const CellRange a = area.range;
    if (!a.intersects(cut)) {
      kept.push_back(std::move(area));
      continue;
    }
    const CellRange both = intersectionOf(a, cut);
    const auto piece = [&](std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
      if (r0 > r1 || c0 > c1) return;
      Area part = area;
      part.range = CellRange(addressAt(r0, c0), addressAt(r1, c1));
      kept.push_back(std::move(part));
    };
    const std::int64_t top = both.start.row.asInt(), bottom = both.end.row.asInt();
    piece(a.start.row.asInt(), a.start.col.asInt(), top - 1, a.end.col.asInt());
    piece(bottom + 1, a.start.col.asInt(), a.end.row.asInt(), a.end.col.asInt());
    piece(top, a.start.col.asInt(), bottom, both.start.col.asInt() - 1);
    piece(top, both.end.col.asInt() + 1, bottom, a.end.col.asInt());
  }
  areas = std::move(kept);
}

// The addresses of `range` that may hold a value in `sheet`, row by row, left to right, until
// visit returns false: its stored cells when the sheet can list them (IStoredCellWalk), else
// every address inside its used range (taken once, before the first visit). A whole-sheet range
// so costs what the sheet holds. Stored cells are gathered first, so visit may read and change
// the sheet.
void forEachFilledAddress(const ISheet& sheet, const CellRange& range,
                          const std::function<bool(const CellAddress&)>& visit);

}  // namespace tablarium
