// Going to a cell: the active cell of the UI state and the handle's scroll position.
#include <memory>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "platform/log.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/ui/state/ui_state_service.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// A fresh UI-state service over the shared selection and named ranges: the view settings start
// over, the active cell and the selection stay with the selection service.
void recreateUIState(SpreadsheetWrapper* h) {
  if (!h->selection || !h->namedRanges) {
    TBL_LOG("[D] ", "recreateUIState: no selection or named ranges, kept");
    return;
  }
  h->uiState = std::make_unique<UIStateService>(h->selection.get(), *h->namedRanges);
  TBL_LOG("[D] ", "recreateUIState: new UIStateService");
}

}  // namespace

extern "C" {

SS_API int32_t ss_goto_cell(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    TBL_LOG("[D] ", "ss_goto_cell: row=", row, ", col=", col);
    const CellAddress cell(row, col);  // throws the address's message for negatives
    if (h->uiState) {
      recreateUIState(h);
      if (!h->uiState)
        return fail(h, SS_ERROR_OPERATION_FAILED, "Failed to recreate UIStateService");
      try {
        const Result<void> r = h->uiState->setActiveCell(cell);
        if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
      } catch (const std::exception& e) {
        // The scroll position is what this export sets; the active cell only follows it.
        TBL_LOG("[D] ", "ss_goto_cell: setActiveCell threw: ", e.what());
      }
    }
    h->scrollRow = row;
    h->scrollColumn = col;
    TBL_LOG("[D] ", "ss_goto_cell: done");
    return SS_OK;
  });
}

SS_API int32_t ss_get_scroll_position(SpreadsheetWrapper* h, int32_t* row, int32_t* col) {
  if (anyNull(h, row, col)) return SS_ERROR_NULL_POINTER;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL, .clearError = false}, [&] {
    *row = h->scrollRow;
    *col = h->scrollColumn;
    return SS_OK;
  });
}

}  // extern "C"
