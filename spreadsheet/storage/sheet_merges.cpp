// Sheet: merged regions through the sheet (addresses untranslated).
#include <algorithm>
#include <utility>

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

// A region keeps only what its stored cells held: an empty address has nothing to give back, and
// a region over whole columns then costs what the sheet stores there, not what it spans.
std::vector<CellAddress> Sheet::storedAddressesIn(const CellRange& range) const {
  std::vector<CellAddress> stored;
  stored.reserve(storedBound(range));
  forEachStoredIn(range, [&](const CellAddress& logical, const CellAddress&) {
    stored.push_back(logical);
    return true;
  });
  return stored;
}

bool Sheet::addMergedRegion(const CellRange& range, const Cell& mainCell) {
  MergedRegion::CellMap cells;
  MergedRegion::TypeMap types;
  const std::vector<CellAddress> stored = storedAddressesIn(range);
  cells.reserve(stored.size());
  types.reserve(stored.size());
  for (const CellAddress& a : stored) {
    if (a == range.start) continue;
    CellValue v = getCellValue(a);
    if (!v.isEmpty()) {
      types.emplace(a, static_cast<std::int32_t>(v.getType()));
      cells.emplace(a, Cell(std::move(v)));
    }
  }
  if (!mergedRegions_.add(range, mainCell, std::move(cells), std::move(types))) return false;
  regionsChanged(range, false);
  return true;
}

bool Sheet::mergeCells(const CellRange& range) {
  const Cell mainCell = getCellWithCache(range.start);
  MergedRegion::CellMap cells;
  MergedRegion::TypeMap types;
  // One type per column: inferring it reads up to a hundred cells.
  std::unordered_map<std::int32_t, std::int32_t> columnType;
  const std::vector<CellAddress> stored = storedAddressesIn(range);
  for (const CellAddress& a : stored) {
    cells.emplace(a, getCellWithCache(a));
    auto it = columnType.find(a.col.asInt());
    if (it == columnType.end()) {
      it =
          columnType.emplace(a.col.asInt(), static_cast<std::int32_t>(getColumnType(a.col.value())))
              .first;
    }
    types.emplace(a, it->second);
  }
  if (!mergedRegions_.add(range, mainCell, std::move(cells), std::move(types))) return false;
  bumpRevision();
  for (const CellAddress& a : stored)
    if (a != range.start) clearCell(a);
  regionsChanged(range, true);
  return true;
}

bool Sheet::unmergeCells(const CellRange& range) {
  const std::size_t before = mergedRegions_.regions().size();
  const MergedRegions::Removed kept = mergedRegions_.removeAt(range);
  if (mergedRegions_.regions().size() == before) return false;
  regionsChanged(range, false);
  // Written as edits, so that an index built while they were cleared learns them again.
  for (const auto& [address, cell] : kept.cells) writeCell(address, cell);
  return true;
}

MergedRegion::CellMap Sheet::removeMergedRegionAt(const CellRange& range) {
  const MergedRegion* region = mergedRegions_.find(range.start);
  if (region == nullptr || region->range != range) return {};
  const Cell mainCell = region->mainCell;
  MergedRegions::Removed removed = mergedRegions_.removeAt(range);
  try {
    regionsChanged(range, false);
  } catch (...) {
    // Listeners that could not hear of it keep seeing the region: it stays.
    mergedRegions_.add(range, mainCell, std::move(removed.cells), std::move(removed.types));
    throw;
  }
  return std::move(removed.cells);
}

// Only the regions changed here; cells written meanwhile reported themselves.
void Sheet::regionsChanged(const CellRange& range, bool refreshFormats) {
  bumpRevision();
  SheetChange change = rangeChange(range);
  change.storedChanged = false;
  change.regionsChanged = refreshFormats;
  report(change);
}

}  // namespace tablarium
