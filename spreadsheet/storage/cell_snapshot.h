#pragma once
// What a part of a sheet stored before a change, kept so that the change can be undone exactly:
// the stored records of a range, of a list of cells or of a band of whole rows or columns, each
// with its value, the file's own text of an imported value, formula, style and metadata; for a
// band also the row heights (column widths) and the merged regions that meet it, and for columns
// their types, formats and the indexes they had.
//
// Taken and restored only by the Sheet it came from (Sheet::snapshot*, Sheet::restoreSnapshot):
// taking one walks the stored cells of the area, never every address, so its size follows what
// the area holds, not the sheet. Records name the sheet's pool ids, which stay valid for the
// sheet's life. A plain value record; nothing in it is shared.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/storage/cell_pool.h"
#include "spreadsheet/storage/failure_texts.h"
#include "spreadsheet/storage/merged_regions.h"
#include "spreadsheet/storage/sheet_column_format.h"

namespace tablarium {

// The indexes a column had, so that putting the column back builds them again.
struct KeptColumnIndexes {
  std::uint64_t column = 0;  // physical
  std::int32_t type = 0;     // the index's type code (0: none known)
  bool fuzzy = false;
  // No index, only the mark that its cells are newer than any: the mark is all there is to keep.
  bool markOnly = false;
  // Without a typo index: its cells were written since it last had one, so the typo search
  // reads them.
  bool writtenSinceFuzzy = false;
};

struct CellSnapshot {
  enum class Area : std::uint8_t {
    Cells,    // the listed addresses
    Range,    // every address of `range`
    Rows,     // rows [first, first + count)
    Columns,  // physical columns [first, first + count)
  };
  struct Record {
    // Logical: a commit of the column order before the record is put back leaves it where it
    // showed.
    CellAddress address;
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
  // Columns: what the band's columns declared (type, type specification, format options) and
  // the indexes they had.
  struct ColumnRecords {
    std::uint64_t column = 0;  // physical
    std::optional<CellType> type;
    std::shared_ptr<ColumnTypeSpec> spec;
    std::optional<SheetColumnFormat> format;
  };
  std::vector<ColumnRecords> columnRecords;
  std::vector<KeptColumnIndexes> indexes;

  // Bytes the snapshot holds, its own record and its heap parts (estimated for values' texts and
  // the cells merged regions keep).
  std::uint64_t capturedBytes() const noexcept;
};

// Thrown when putting cells back failed part way and so did leaving them as they were: some of
// them hold either, some nothing (a group's undo). Or, `cellsKept`, thrown by
// Sheet::restoreSnapshot when the cells are back as they were but not all that follows them
// (a band's heights, merges and column settings, the notices) could be. Putting back again,
// once memory is there, completes it. The texts are fixed, so that throwing needs no memory.
class PartlyRestored : public std::exception {
 public:
  explicit PartlyRestored(bool cellsKept = false) noexcept : cellsKept_(cellsKept) {}
  const char* what() const noexcept override {
    return cellsKept_ ? failure_texts::kPutBackCellsKept : failure_texts::kPutBackMixed;
  }
  bool cellsKept() const noexcept { return cellsKept_; }

 private:
  bool cellsKept_;
};

}  // namespace tablarium
