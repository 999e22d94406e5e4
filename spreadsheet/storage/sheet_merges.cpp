// Sheet: merged regions through the sheet (addresses untranslated).
#include <algorithm>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {

bool Sheet::isMergeMainCell(const CellAddress& address) const {
  const MergedRegion* r = mergedRegions_.find(address);
  return r && r->isMainCell(address);
}

bool Sheet::isRangeFreeOfMerges(const CellRange& range) const {
  return std::none_of(mergedRegions_.regions().begin(), mergedRegions_.regions().end(),
                      [&](const MergedRegion& r) { return r.range.intersects(range); });
}

bool Sheet::addMergedRegion(const CellRange& range, const Cell& mainCell) {
  MergedRegion::CellMap cells;
  MergedRegion::TypeMap types;
  range.forEachCell([&](const CellAddress& a) {
    if (a == range.start) return 0;
    CellValue v = getCellValue(a);
    if (!v.isEmpty()) {
      types.emplace(a, static_cast<std::int32_t>(v.getType()));
      cells.emplace(a, Cell(std::move(v)));
    }
    return 0;
  });
  return bumpIf(mergedRegions_.add(range, mainCell, cells, types));
}

bool Sheet::mergeCells(const CellRange& range) {
  const Cell mainCell = getCellWithCache(range.start);
  MergedRegion::CellMap cells;
  MergedRegion::TypeMap types;
  // One type per column: inferring it reads up to a hundred cells.
  std::unordered_map<std::int32_t, std::int32_t> columnType;
  range.forEachCell([&](const CellAddress& a) {
    cells.emplace(a, getCellWithCache(a));
    auto it = columnType.find(a.col.asInt());
    if (it == columnType.end()) {
      it =
          columnType.emplace(a.col.asInt(), static_cast<std::int32_t>(getColumnType(a.col.value())))
              .first;
    }
    types.emplace(a, it->second);
    return 0;
  });
  if (!mergedRegions_.add(range, mainCell, cells, types)) return false;
  bumpRevision();
  range.forEachCell([&](const CellAddress& a) {
    if (a != range.start) clearCell(a);
    return 0;
  });
  cfManager_->refreshIntersecting(range);
  return true;
}

bool Sheet::unmergeCells(const CellRange& range) {
  const std::size_t before = mergedRegions_.regions().size();
  const MergedRegions::Removed kept = mergedRegions_.removeAt(range);
  bumpIf(mergedRegions_.regions().size() != before);
  if (kept.cells.empty()) return false;
  for (const auto& [address, cell] : kept.cells) putCell(address, cell);
  return true;
}

MergedRegion::CellMap Sheet::removeMergedRegionAt(const CellRange& range) {
  const std::size_t before = mergedRegions_.regions().size();
  MergedRegion::CellMap cells = mergedRegions_.removeAt(range).cells;
  bumpIf(mergedRegions_.regions().size() != before);
  return cells;
}

}  // namespace tablarium
