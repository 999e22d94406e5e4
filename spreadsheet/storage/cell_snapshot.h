#pragma once
// What a part of a sheet stored before a change, kept so that the change can be undone exactly:
// the stored records of a range, of a list of cells or of a band of whole rows or columns, each
// with its value, the file's own text of an imported value, formula, style and metadata; for a
// band also the row heights (column widths) and the merged regions that meet it.
//
// Taken and restored only by the Sheet it came from (Sheet::snapshot*, Sheet::restoreSnapshot):
// taking one walks the stored cells of the area, never every address, so its size follows what
// the area holds, not the sheet. Records name the sheet's pool ids, which stay valid for the
// sheet's life. A plain value record; nothing in it is shared.
#include <cstdint>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/storage/cell_pool.h"
#include "spreadsheet/storage/merged_regions.h"

namespace tablarium {

struct CellSnapshot {
  enum class Area : std::uint8_t {
    Cells,    // the listed addresses
    Range,    // every address of `range`
    Rows,     // rows [first, first + count)
    Columns,  // physical columns [first, first + count)
  };
  struct Record {
    CellAddress address;  // physical
    // The value carries the file's own text as its raw text, as the store takes it back.
    OptimizedCell cell;
  };

  Area area = Area::Cells;
  CellRange range;                 // Range: logical
  std::uint64_t first = 0;         // Rows, Columns
  std::uint64_t count = 0;         // Rows, Columns
  std::vector<CellAddress> cells;  // Cells: logical, stored or not
  std::vector<Record> records;     // stored records of the area, empty styled ones included
  std::vector<std::pair<std::uint64_t, float>> sizes;  // Rows: heights; Columns: widths
  std::vector<MergedRegion> merges;                    // Rows, Columns: regions meeting the band

  // Bytes the snapshot holds, its own record and its heap parts (estimated for values' texts and
  // the cells merged regions keep).
  std::uint64_t capturedBytes() const noexcept;
};

}  // namespace tablarium
