// Sheet: snapshots of the stored records of a range, a list of cells or a band of rows or
// columns, and putting them back, for undo.
#include <algorithm>
#include <map>
#include <memory>
#include <new>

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

CellSnapshot Sheet::snapshotRows(std::uint64_t first, std::uint64_t count, bool withRecords) const {
  CellSnapshot s;
  s.area = CellSnapshot::Area::Rows;
  s.first = first;
  s.count = count;
  if (count == 0 || first > kLastIndex) return s;
  const std::uint64_t last = lastLine(first, count);
  if (withRecords && storage_->getCellCount() != 0) {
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

CellSnapshot Sheet::snapshotColumns(std::uint64_t first, std::uint64_t count,
                                    bool withRecords) const {
  CellSnapshot s;
  s.area = CellSnapshot::Area::Columns;
  s.first = first;
  s.count = count;
  if (count == 0 || first > kLastIndex) return s;
  const std::uint64_t last = lastLine(first, count);
  if (withRecords && storage_->getCellCount() != 0) {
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

std::vector<SparseStorage::ColumnSpans> Sheet::storedSpansOf(const CellSnapshot& s) const {
  using Area = CellSnapshot::Area;
  std::vector<SparseStorage::ColumnSpans> out;
  const auto span = [](std::uint64_t first, std::uint64_t last) {
    return std::vector<SparseStorage::RowSpan>{
        {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)}};
  };
  if (s.area == Area::Cells) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;  // (physical column, row)
    cells.reserve(s.cells.size());
    for (const CellAddress& a : s.cells) {
      const CellAddress p = toPhysical(a);
      cells.emplace_back(static_cast<std::uint32_t>(p.col.value()),
                         static_cast<std::uint32_t>(p.row.value()));
    }
    std::sort(cells.begin(), cells.end());
    for (const auto& [column, row] : cells) {
      if (out.empty() || out.back().column != column) out.push_back({column, {}});
      std::vector<SparseStorage::RowSpan>& spans = out.back().spans;
      if (!spans.empty() && row <= spans.back().last + 1) {
        spans.back().last = std::max(spans.back().last, row);
      } else {
        spans.push_back({row, row});
      }
    }
    return out;
  }
  // The rows of the area in any column; its columns are those that store something in it and
  // those its records go to.
  std::uint64_t firstRow = 0;
  std::uint64_t lastRow = kLastIndex;
  if (s.area == Area::Range) {
    firstRow = s.range.start.row.value();
    lastRow = std::min(s.range.end.row.value(), kLastIndex);
  } else if (s.area == Area::Rows) {
    firstRow = s.first;
    lastRow = lastLine(s.first, s.count);
  }
  std::vector<std::uint64_t> columns;
  for (const CellSnapshot::Record& r : s.records) {
    const std::uint64_t c = toPhysical(r.address).col.value();
    if (columns.empty() || columns.back() != c) columns.push_back(c);
  }
  if (storage_->getCellCount() != 0) {
    const std::uint64_t lastCol = storage_->getBounds().second;
    switch (s.area) {
      case Area::Range:
        forEachStoredColumnIn(
            s.range, [&](std::int32_t, std::int32_t physical, std::uint64_t, std::uint64_t) {
              columns.push_back(static_cast<std::uint64_t>(physical));
              return true;
            });
        break;
      case Area::Rows:
        for (std::uint64_t c = 0; c <= lastCol; ++c) {
          if (storage_->columnCellCount(c) != 0) columns.push_back(c);
        }
        break;
      case Area::Columns:
        for (std::uint64_t c = s.first; c <= std::min(lastLine(s.first, s.count), lastCol); ++c) {
          if (storage_->columnCellCount(c) != 0) columns.push_back(c);
        }
        break;
      case Area::Cells:
        break;
    }
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  out.reserve(columns.size());
  for (const std::uint64_t c : columns)
    out.push_back({static_cast<std::uint32_t>(c), span(firstRow, lastRow)});
  return out;
}

void Sheet::restoreSnapshot(const CellSnapshot& s, const std::function<void()>& then) {
  using Area = CellSnapshot::Area;
  const bool band = s.area == Area::Rows || s.area == Area::Columns;
  if (band && (s.count == 0 || s.first > kLastIndex)) {
    if (then) then();
    return;
  }
  // A band's heights, merges and column records as they are, for the way back once they have
  // changed: a few entries, not the cells.
  CellSnapshot found;
  if (band) {
    found = s.area == Area::Rows ? snapshotRows(s.first, s.count, false)
                                 : snapshotColumns(s.first, s.count, false);
  }
  std::vector<std::uint64_t> columns;
  bool told = false;
  try {
    // The area's cells leave the store as they are; when anything below throws, the lift puts
    // them back as it ends, needing no memory.
    SparseStorage::Lift lift(*storage_);
    lift.take(storedSpansOf(s));
    bumpRevision();
    columns = storeRecords(s, lift);
    told = true;
    finishPutBack(s, columns);
    if (then) then();
    lift.keep();
  } catch (...) {
    if (told) {
      // The cells are back; what heard of them, and a band's other parts, follow them.
      try {
        finishPutBack(band ? found : s, columns);
      } catch (...) {
        throw PartlyRestored(true);
      }
    }
    throw;
  }
}

std::vector<std::uint64_t> Sheet::storeRecords(const CellSnapshot& s,
                                               const SparseStorage::Lift& lift) {
  std::vector<std::uint64_t> changed;  // physical
  if (s.area == CellSnapshot::Area::Range || s.area == CellSnapshot::Area::Cells) {
    for (const std::uint32_t c : lift.takenColumns()) changed.push_back(c);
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
    if (changed.empty() || changed.back() != physical.col.value())
      changed.push_back(physical.col.value());
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

void Sheet::finishPutBack(const CellSnapshot& s, const std::vector<std::uint64_t>& columns) {
  using Area = CellSnapshot::Area;
  if (s.area == Area::Rows || s.area == Area::Columns) {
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
