// Sheet: snapshots of the stored records of a range, a list of cells or a band of rows or
// columns, and putting them back, for undo.
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {
namespace {

constexpr auto kLastIndex = static_cast<std::uint64_t>(kMaxIndex);

// The last line of a band, clamped to the largest index; first must not pass it.
std::uint64_t lastLine(std::uint64_t first, std::uint64_t count) noexcept {
  return count - 1 > kLastIndex - first ? kLastIndex : first + count - 1;
}

bool meetsBand(const CellRange& r, bool columns, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t s = columns ? r.start.col.value() : r.start.row.value();
  const std::uint64_t e = columns ? r.end.col.value() : r.end.row.value();
  return s <= last && e >= first;
}

CellRange bandRange(bool columns, std::uint64_t first, std::uint64_t last) {
  return columns ? CellRange(CellAddress(std::uint64_t{0}, first), CellAddress(kLastIndex, last))
                 : CellRange(CellAddress(first, std::uint64_t{0}), CellAddress(last, kLastIndex));
}

// The logical column that shows stored column `column`; records are kept by it, so that a
// commit of the order (a save makes one) before they are put back leaves them where they showed.
std::uint64_t shownColumnOf(const ColumnOrder& order, const ColumnOrder::PhysicalToLogical& inverse,
                            std::uint64_t column) {
  return static_cast<std::uint64_t>(
      order.logicalColumn(inverse, static_cast<std::int32_t>(column)));
}

}  // namespace

CellSnapshot Sheet::snapshotRange(const CellRange& range) const {
  CellSnapshot s;
  s.area = CellSnapshot::Area::Range;
  s.range = range;
  s.records.reserve(storedBound(range));
  forEachStoredIn(range, [&](const CellAddress& logical, const CellAddress& physical) {
    if (auto rec = takeRecordWithSourceText(physical)) s.records.push_back({logical, *rec});
    return true;
  });
  return s;
}

CellSnapshot Sheet::snapshotCells(const std::vector<CellAddress>& addresses) const {
  CellSnapshot s;
  s.area = CellSnapshot::Area::Cells;
  s.cells = addresses;
  for (const CellAddress& a : addresses) {
    if (auto rec = takeRecordWithSourceText(toPhysical(a))) s.records.push_back({a, *rec});
  }
  return s;
}

CellSnapshot Sheet::snapshotRows(std::uint64_t first, std::uint64_t count) const {
  CellSnapshot s;
  s.area = CellSnapshot::Area::Rows;
  s.first = first;
  s.count = count;
  if (count == 0 || first > kLastIndex) return s;
  const std::uint64_t last = lastLine(first, count);
  if (storage_->getCellCount() != 0) {
    const auto [lastRow, lastCol] = storage_->getBounds();
    const ColumnOrder::PhysicalToLogical inverse = columnOrder_.logicalColumns();
    // Column by column: a stored column costs one look-up, and only the band's blocks are read.
    for (std::uint64_t c = 0; first <= lastRow && c <= lastCol; ++c) {
      const std::uint64_t logical = shownColumnOf(columnOrder_, inverse, c);
      storage_->forEachInColumn(c, first, std::min(last, lastRow),
                                [&](std::uint32_t row, const CellValue&) {
                                  if (auto rec = takeRecordWithSourceText(CellAddress(row, c)))
                                    s.records.push_back({CellAddress(row, logical), *rec});
                                  return true;
                                });
    }
  }
  for (auto it = layout_.rowHeights().lower_bound(first);
       it != layout_.rowHeights().end() && it->first <= last; ++it) {
    s.sizes.emplace_back(it->first, it->second);
  }
  for (const MergedRegion& m : mergedRegions_.regions()) {
    if (meetsBand(m.range, false, first, last)) s.merges.push_back(m);
  }
  return s;
}

CellSnapshot Sheet::snapshotColumns(std::uint64_t first, std::uint64_t count) const {
  CellSnapshot s;
  s.area = CellSnapshot::Area::Columns;
  s.first = first;
  s.count = count;
  if (count == 0 || first > kLastIndex) return s;
  const std::uint64_t last = lastLine(first, count);
  if (storage_->getCellCount() != 0) {
    const std::uint64_t lastCol = storage_->getBounds().second;
    const ColumnOrder::PhysicalToLogical inverse = columnOrder_.logicalColumns();
    for (std::uint64_t c = first; c <= std::min(last, lastCol); ++c) {
      const std::uint64_t logical = shownColumnOf(columnOrder_, inverse, c);
      const std::vector<CellAddress> addresses = storage_->getColumnAddresses(c);
      // A whole column of a big file: growing the records one by one moved them many times.
      s.records.reserve(s.records.size() + addresses.size());
      for (const CellAddress& physical : addresses) {
        if (auto rec = takeRecordWithSourceText(physical))
          s.records.push_back({CellAddress(physical.row.value(), logical), *rec});
      }
    }
  }
  for (auto it = layout_.columnWidths().lower_bound(first);
       it != layout_.columnWidths().end() && it->first <= last; ++it) {
    s.sizes.emplace_back(it->first, it->second);
  }
  for (const MergedRegion& m : mergedRegions_.regions()) {
    if (meetsBand(m.range, true, first, last)) s.merges.push_back(m);
  }
  // Types, specifications and formats are sparse: only the band's entries are visited.
  std::map<std::uint64_t, CellSnapshot::ColumnRecords> declared;
  const auto entry = [&](std::uint64_t c) -> CellSnapshot::ColumnRecords& {
    CellSnapshot::ColumnRecords& r = declared[c];
    r.column = c;
    return r;
  };
  for (auto it = columnTypes_.lower_bound(first); it != columnTypes_.end() && it->first <= last;
       ++it)
    entry(it->first).type = it->second;
  for (auto it = columnFormats_.lower_bound(first); it != columnFormats_.end() && it->first <= last;
       ++it)
    entry(it->first).format = it->second;
  const ColumnTypeManager::SpecMap specs = columnTypeManager_.getAllSpecs();
  for (auto it = specs.lower_bound(first); it != specs.end() && it->first <= last; ++it)
    entry(it->first).spec = std::make_shared<ColumnTypeSpec>(*it->second);
  for (auto& [c, r] : declared) s.columnRecords.push_back(std::move(r));
  s.indexes = indexUpkeep_.indexesOf(first, last);
  return s;
}

void Sheet::restoreSnapshot(const CellSnapshot& s) {
  using Area = CellSnapshot::Area;
  if ((s.area == Area::Rows || s.area == Area::Columns) && (s.count == 0 || s.first > kLastIndex))
    return;
  // Taken before anything changes: when it cannot be had, nothing has.
  CellSnapshot found;
  switch (s.area) {
    case Area::Cells:
      found = snapshotCells(s.cells);
      break;
    case Area::Range:
      found = snapshotRange(s.range);
      break;
    case Area::Rows:
      found = snapshotRows(s.first, s.count);
      break;
    case Area::Columns:
      found = snapshotColumns(s.first, s.count);
      break;
  }
  try {
    putBack(s);
  } catch (...) {
    try {
      putBack(found);
    } catch (...) {
      throw PartlyRestored();
    }
    throw;
  }
}

void Sheet::putBack(const CellSnapshot& s) {
  using Area = CellSnapshot::Area;
  const bool band = s.area == Area::Rows || s.area == Area::Columns;
  bumpRevision();
  std::set<std::uint64_t> changedColumns;  // physical
  switch (s.area) {
    case Area::Cells:
      for (const CellAddress& a : s.cells) {
        const CellAddress physical = toPhysical(a);
        if (storage_->removeCell(physical)) changedColumns.insert(physical.col.value());
      }
      break;
    case Area::Range: {
      std::vector<CellAddress> stored;
      forEachStoredIn(s.range, [&](const CellAddress&, const CellAddress& physical) {
        stored.push_back(physical);
        return true;
      });
      for (const CellAddress& physical : stored) {
        storage_->removeCell(physical);
        changedColumns.insert(physical.col.value());
      }
      break;
    }
    case Area::Rows:
    case Area::Columns: {
      const bool columns = s.area == Area::Columns;
      const std::uint64_t last = lastLine(s.first, s.count);
      storage_->removeRange(bandRange(columns, s.first, last));
      break;
    }
  }
  for (const CellSnapshot::Record& r : s.records) {
    const CellAddress physical = toPhysical(r.address);
    if (failPutBackAfter_ != 0 && --failPutBackAfter_ == 0) {
      if (failPutBackTimes_ > 1) {
        --failPutBackTimes_;
        failPutBackAfter_ = failPutBackEvery_;
      }
      throw std::bad_alloc();
    }
    storeRecord(physical, r.cell);
    changedColumns.insert(physical.col.value());
  }
  if (band) {
    // After the records, which are most of the work: memory running out there leaves these alone.
    layout_.restoreSizes(s.area == Area::Columns, s.first, lastLine(s.first, s.count), s.sizes);
    for (const CellSnapshot::ColumnRecords& r : s.columnRecords) {
      if (r.type) columnTypes_[r.column] = *r.type;
      if (r.format) columnFormats_[r.column] = *r.format;
      if (r.spec) columnTypeManager_.setSpec(r.column, std::make_shared<ColumnTypeSpec>(*r.spec));
    }
    // A region the change cut or moved lies inside its old range again once the lines are back;
    // it gives way to the region as it was.
    for (const MergedRegion& m : s.merges) {
      std::vector<CellRange> inside;
      for (const MergedRegion& now : mergedRegions_.regions()) {
        if (now.range.intersects(m.range)) inside.push_back(now.range);
      }
      for (const CellRange& r : inside) mergedRegions_.removeAt(r);
      mergedRegions_.add(m.range, m.mainCell, m.preservedData, m.preservedTypes);
    }
    // Lines put back are cells at new addresses, as after the structure change this undoes.
    ++layoutRevision_;
    SheetChange change;
    change.kind = s.area == Area::Columns ? SheetChange::Kind::Columns : SheetChange::Kind::Rows;
    change.area = bandRange(s.area == Area::Columns, s.first, lastLine(s.first, s.count));
    change.firstColumn = s.area == Area::Columns ? s.first : 0;
    change.lastColumn = storage_->getBounds().second;
    change.regionsChanged = true;
    report(change);
    indexUpkeep_.restoreIndexes(s.indexes);
    return;
  }
  const std::vector<std::uint64_t> columns(changedColumns.begin(), changedColumns.end());
  SheetChange change;
  change.columns = &columns;
  change.index = SheetChange::Index::Rebuild;
  change.valuesChanged = true;
  if (s.area == Area::Range) {
    change.area = s.range;
    report(change);
  } else {
    // One notice per cell, the columns with the first.
    for (const CellAddress& a : s.cells) {
      change.area = CellRange(a, a);
      report(change);
      change.storedChanged = false;
    }
    if (s.cells.empty() && !columns.empty()) report(change);
  }
}

}  // namespace tablarium
