/*
 * Checks the addresses and sizes a caller gives for a write, and brings the filter service up to
 * date with the handle's selection and collection state. The address and cell-count checks share
 * rowBound, so both widen for a table longer than the row limit. Refusals go through fail, whose
 * code is handed straight back to the caller.
 */
#include "c_api/view_state.h"

#include <algorithm>

#include "c_api/search_support.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

std::uint64_t rowBound(SpreadsheetWrapper* h) {
  return std::max(kRowLimit, usedRowCount(h));
}

bool insideTable(SpreadsheetWrapper* h, std::int64_t row, std::int64_t col) {
  return row >= 0 && col >= 0 && static_cast<std::uint64_t>(row) < rowBound(h) &&
         static_cast<std::uint64_t>(col) < kColumnLimit;
}

SS_Error outsideTable(SpreadsheetWrapper* h, bool range) {
  return fail(
      h, SS_ERROR_OUT_OF_BOUNDS,
      range ? "Range exceeds the sheet's limits" : "Cell address exceeds the sheet's limits");
}

SS_Error refuseOversizedWrite(SpreadsheetWrapper* h, std::uint64_t cells, std::uint64_t textBytes) {
  if (cells > std::max(kWriteCellLimit, rowBound(h)))
    return fail(h, SS_ERROR_OUT_OF_BOUNDS,
                "Range has too many cells to write (at most 16,777,216 or one whole column)");
  // Dividing keeps cells times bytes from overflowing: at 300 bytes a cell, 14,316,557 cells pass
  // and one more is refused.
  if (textBytes > 0 && cells > kWriteTextLimit / textBytes) return refuseOversizedText(h);
  return SS_OK;
}

SS_Error refuseOversizedText(SpreadsheetWrapper* h) {
  return fail(h, SS_ERROR_OUT_OF_BOUNDS, "Range write needs more than 4 GiB of text");
}

void reapplyVisibility(SpreadsheetWrapper* h) {
  TableObjects& t = h->table;
  // Comes before the early return, so the cached rows go stale even without a filter service or
  // when a later step throws.
  viewChanged(h);
  if (!t.filterService || t.activeSheet == nullptr) return;
  t.filterService->setSelectionFilter(SelectionFilterState{
      h->collectionFilterActive, h->rowCollection, h->showSelectedActive, h->showSelectedRows});
  // Re-setting the range evaluates criteria and the selection kinds together over the used rows.
  const CellRange used = t.activeSheet->getUsedRange();
  const Result<void> r = t.filterService->setAutoFilter(CellRange(CellAddress(), used.end));
  if (!r) throw SpreadsheetException(ErrorCode::InvalidOperation, r.error().message);
}

}  // namespace tablarium::capi
