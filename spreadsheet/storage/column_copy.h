#pragma once
// A copy of one column's index values (the rows Sheet::getColumnDataForIndex gives) taken a
// bounded number of rows at a time while the sheet may change between steps: the writer patches
// in each single-cell write to a row already copied; any other change (a bulk write, a new first
// data row) starts the copy over. Each call needs the sheet readable (no write under way); the
// copy has no lock of its own.
#include <cstdint>
#include <optional>

#include "spreadsheet/core/i_index_manager.h"

namespace tablarium {

class Sheet;

struct ColumnCopy {
  bool started = false;
  std::uint64_t firstRow = 0;
  std::uint64_t nextRow = 0;
  std::uint64_t bulkRevision = 0;
  ColumnValues values;
  // An undo put the column back: the indexes it had, built as they were once it is copied.
  struct Kept {
    std::optional<std::int32_t> type;  // none: as the copied values call for
    bool fuzzy = false;
  };
  std::optional<Kept> kept;

  // Copies up to `rows` rows of the column, counting them off `rows`. True once the copy reaches
  // the sheet's last row: `values` are then the column's whole (none beyond the stored columns).
  bool step(const Sheet& sheet, std::uint64_t column, std::uint64_t& rows);
  // The cell at `row` was written: a row already copied is read again.
  void patch(const Sheet& sheet, std::uint64_t column, std::uint64_t row);
  // What was copied no longer belongs to the column (columns moved).
  void restart() noexcept {
    started = false;
    values.clear();
  }
};

}  // namespace tablarium
