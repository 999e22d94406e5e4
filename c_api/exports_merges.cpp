// Merged regions of the active sheet, kept by the workbook's merge service (sheet rows).
#include <algorithm>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/view_state.h"
#include "c_api/workbook.h"
#include "spreadsheet/api/services/merge_service.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Checks coordinates and passes merge requests and lookups to the merge service of the handle's
// current workbook, so no region is stored here. Merging and unmerging share one path on the write
// side, differing in the table check and the service call, while the lookups take the read side.
// Exports that answer with a number report failure as -1; the others return a status code.
SS_Error change(SpreadsheetWrapper* h, std::int32_t r0, std::int32_t c0, std::int32_t r1,
                std::int32_t c1, bool merge) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  // Both corners are inclusive, so equal corners pass as a one-cell range; what the service makes
  // of that is its own decision.
  if (r0 < 0 || c0 < 0 || r1 < 0 || c1 < 0 || r1 < r0 || c1 < c0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Write, .code = SS_ERROR_INTERNAL}, [&] {
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    // Testing the end corner is enough, as the start is already known to be no greater. Unmerging
    // skips the test and leaves a range beyond the table to the service.
    if (merge && !insideTable(h, r1, c1)) return outsideTable(h, true);
    MergeService& service = mergeService(*h->table.spreadsheet);
    const CellRange range(CellAddress(r0, c0), CellAddress(r1, c1));
    const Result<void> r = merge ? service.mergeCells(range) : service.unmergeCells(range);
    if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
    return SS_OK;
  });
}

}  // namespace

extern "C" {

SS_API int32_t ss_merge_cells(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                              int32_t end_row, int32_t end_col) {
  return change(h, start_row, start_col, end_row, end_col, true);
}

SS_API int32_t ss_unmerge_cells(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                                int32_t end_row, int32_t end_col) {
  return change(h, start_row, start_col, end_row, end_col, false);
}

SS_API int32_t ss_is_cell_merged(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  if (h == nullptr || row < 0 || col < 0) return -1;
  try {
    ReadHold hold(h, false);
    if (!h->table.spreadsheet) return -1;
    return mergeService(*h->table.spreadsheet).isMerged(CellAddress(row, col)) ? 1 : 0;
  } catch (...) {
    // -1 is this export's failure answer; it sets no error.
    return -1;
  }
}

SS_API int32_t ss_get_merged_region(SpreadsheetWrapper* h, int32_t row, int32_t col,
                                    SS_Range* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL, .clearError = false}, [&] {
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    const Result<CellRange> r =
        mergeService(*h->table.spreadsheet).getMergedRegion(CellAddress(row, col));
    // A failed lookup is an ordinary answer: no message is set through fail, and the caller's
    // record stays as it was.
    if (!r) return SS_ERROR_NOT_FOUND;
    *out = toRecord(r.value());
    return SS_OK;
  });
}

SS_API int32_t ss_get_merged_regions_count(SpreadsheetWrapper* h) {
  if (h == nullptr) return -1;
  try {
    ReadHold hold(h, false);
    if (!h->table.spreadsheet) return -1;
    return static_cast<std::int32_t>(mergeService(*h->table.spreadsheet).getMergedRegions().size());
  } catch (...) {
    return -1;
  }
}

SS_API int32_t ss_get_all_merged_regions(SpreadsheetWrapper* h, SS_Range* out, int32_t capacity,
                                         int32_t* out_count) {
  if (anyNull(h, out, out_count)) return SS_ERROR_NULL_POINTER;
  if (capacity < 0) return SS_ERROR_INVALID_ADDRESS;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    *out_count = 0;
    if (!h->table.spreadsheet) return fail(h, SS_ERROR_INTERNAL, "Spreadsheet is null");
    const auto regions = mergeService(*h->table.spreadsheet).getMergedRegions();
    // A short buffer is no error: with 5 regions and a capacity of 3, the first 3 are written, the
    // count is 3 and the result is SS_OK. A count equal to the capacity can therefore mean that
    // more regions exist.
    const std::size_t n = std::min(regions.size(), static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = toRecord(regions[i]);
      ++*out_count;
    }
    return SS_OK;
  });
}

}  // extern "C"
