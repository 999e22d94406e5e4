#pragma once
// Merged regions of a sheet: rectangles shown as one cell, kept in insertion order and never
// overlapping. Each region keeps the cells and column types its caller handed over when it was
// made, so that unmerging can write them back.
//
// Ownership and threads: the sheet owns its one list by value and copies it to try a structure
// change before committing it. A region pointer from find() is valid until the list next changes.
// No locks: const calls may run on several threads at once while nobody changes the list; changes
// need the sheet owner's exclusive hold.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {

struct MergedRegion {
  using CellMap = std::unordered_map<CellAddress, Cell>;
  using TypeMap = std::unordered_map<CellAddress, std::int32_t>;

  CellRange range{CellAddress(0, 0), CellAddress(0, 0)};  // normalised; its start is the main cell
  Cell mainCell;
  CellMap preservedData;
  TypeMap preservedTypes;

  MergedRegion() = default;
  // The main cell is shown centred (Center/Middle); a fully transparent black text or background
  // colour becomes the default black text or white background.
  MergedRegion(const CellRange& range, const Cell& mainCell, CellMap cells, TypeMap types);

  bool contains(const CellAddress& a) const noexcept { return range.contains(a); }
  bool isMainCell(const CellAddress& a) const noexcept { return a == range.start; }
};

class MergedRegions {
 public:
  struct Removed {
    MergedRegion::CellMap cells;
    MergedRegion::TypeMap types;
  };

  // False, with nothing changed, when the range intersects a region already in the list
  // (touching counts).
  bool add(const CellRange& range, const Cell& mainCell, MergedRegion::CellMap cells,
           MergedRegion::TypeMap types);
  // The first region in list order that contains the address, or null. The pointer is valid
  // until the list next changes.
  const MergedRegion* find(const CellAddress& a) const noexcept;
  // Takes out the region whose range equals `range` exactly and hands back what it kept; empty
  // maps and no change when there is none.
  Removed removeAt(const CellRange& range);

  // Follow rows or columns inserted or deleted in the sheet. The preserved cells move with the
  // sheet's cells (those in deleted rows or columns are dropped), so unmerging writes them back
  // where those cells now are. Insertions that would carry a region past the largest index fail
  // with "Row index too large" / "Column index too large", changing nothing.
  void insertRows(std::uint64_t first, std::uint64_t count);
  void deleteRows(std::uint64_t first, std::uint64_t count);
  void insertColumns(std::uint64_t first, std::uint64_t count);
  void deleteColumns(std::uint64_t first, std::uint64_t count);

  const std::vector<MergedRegion>& regions() const noexcept { return regions_; }
  std::size_t size() const noexcept { return regions_.size(); }
  bool empty() const noexcept { return regions_.empty(); }
  void clear() noexcept { regions_.clear(); }

 private:
  void insertLines(bool columns, std::uint64_t first, std::uint64_t count);
  void deleteLines(bool columns, std::uint64_t first, std::uint64_t count);

  std::vector<MergedRegion> regions_;
};

}  // namespace tablarium
