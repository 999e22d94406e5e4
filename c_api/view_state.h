#pragma once
// Row visibility shared by the filter, selection, collection and structure exports. Every function
// runs under the writer side of the data lock unless it says otherwise.
#include <cstdint>

#include "c_api/handle.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium::capi {

// The sheet row limit; rows typed by a person stop here, imported rows may go further.
inline constexpr std::uint64_t kRowLimit = 1048576;
inline constexpr std::uint64_t kColumnLimit = 16384;
// The end row a caller gives for "down to the last row".
inline constexpr std::int32_t kLastRowSentinel = 1048575;

// The larger of the row limit and the stored extent: rows beyond it cannot exist.
std::uint64_t rowBound(SpreadsheetWrapper* h);

// Whether an address a caller gives lies inside the table (row below rowBound, column below the
// column limit). A write past it would make a save write every line up to it.
bool insideTable(SpreadsheetWrapper* h, std::int64_t row, std::int64_t col);
// Stores and returns -12 "Cell address exceeds the sheet's limits" or, for a range, "Range
// exceeds the sheet's limits".
SS_Error outsideTable(SpreadsheetWrapper* h, bool range);

// A write that stores a value in every cell of a range walks them all under the writer lock, at
// about 10 bytes a cell for a short value and the value's own bytes besides: sixteen whole
// columns (2^24 cells, about 2 s and 160 MB) at most, or one whole column of a table that holds
// more rows, and at most 4 GiB of text.
inline constexpr std::uint64_t kWriteCellLimit = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kWriteTextLimit = std::uint64_t{1} << 32;
// Stores and returns -12 when writing `cells` cells, each given `textBytes` bytes of text, passes
// those bounds; else SS_OK.
SS_Error refuseOversizedWrite(SpreadsheetWrapper* h, std::uint64_t cells,
                              std::uint64_t textBytes = 0);
// Stores and returns -12 for a write of more than kWriteTextLimit bytes of text.
SS_Error refuseOversizedText(SpreadsheetWrapper* h);

// A stored range as the interface's record, rows as stored.
inline SS_Range toRecord(const CellRange& c) {
  return {c.start.row.asInt(), c.start.col.asInt(), c.end.row.asInt(), c.end.col.asInt()};
}

// Hands the collection and show-only-selected state to the filter service and evaluates its
// criteria again over the used rows, so a row is visible exactly when it passes every active
// filter kind. Counts as a view change. Throws on a failure of the filter service.
void reapplyVisibility(SpreadsheetWrapper* h);

// Calls `visit` for every row of `range` that is a used row, in order; nothing for rows beyond.
template <class Visit>
void forEachUsedRow(SpreadsheetWrapper* h, const CellRange& range, Visit&& visit);

}  // namespace tablarium::capi

#include "c_api/visible_rows.h"

template <class Visit>
void tablarium::capi::forEachUsedRow(SpreadsheetWrapper* h, const CellRange& range, Visit&& visit) {
  const std::uint64_t used = usedRowCount(h);
  if (used == 0) return;
  const std::uint64_t last = range.end.row.value() < used ? range.end.row.value() : used - 1;
  for (std::uint64_t r = range.start.row.value(); r <= last; ++r) visit(r);
}
