/*
 * Lets tests build a column's text and fuzzy indexes on demand and read back their state. The
 * functions find the active sheet's index manager while a read hold on the handle is in place, and
 * answer SS_ERROR_INTERNAL when it is not the asynchronous kind. The build copies the column's
 * values out under that hold and does its work after the hold has ended, while the two queries do
 * all their reading inside it.
 */
#include "tests/c_api_host/index_hooks.h"

#include "c_api/handle.h"
#include "spreadsheet/services/indexing/columns/column_index_types.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium::capi;

namespace {

// Null stands for two cases: no active sheet, or an index manager of another type, for which the
// pointer dynamic_cast yields null. It reads the handle's table, so callers take their hold first.
tablarium::AsyncIndexManagerAdapter* indexOf(SpreadsheetWrapper* h) {
  tablarium::Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return nullptr;
  return dynamic_cast<tablarium::AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
}

}  // namespace

extern "C" {

SS_API int32_t ss_test_build_fuzzy_index(SpreadsheetWrapper* h, int32_t col) {
  if (h == nullptr || col < 0) return SS_ERROR_NULL_POINTER;
  const auto column = static_cast<std::uint64_t>(col);
  tablarium::AsyncIndexManagerAdapter* index = nullptr;
  tablarium::ColumnValues values;
  {
    ReadHold hold(h, false);
    index = indexOf(h);
    if (index == nullptr) return SS_ERROR_INTERNAL;
    values = h->table.activeSheet->getColumnDataForIndex(column);
  }
  // The fuzzy index stands on a text index of the column.
  index->getAsyncManager().forceAsyncBuild(column, values, tablarium::kIndexTypeText);
  // forceAsyncBuild only starts the text index, so this wait has to come before buildHMTIndex,
  // which needs that index finished.
  index->getAsyncManager().waitForRebuilds();
  return index->buildHMTIndex(column, values) ? SS_OK : SS_ERROR_OPERATION_FAILED;
}

SS_API int32_t ss_test_index_state(SpreadsheetWrapper* h, int32_t col, int32_t* dirty,
                                   int32_t* fuzzy) {
  if (h == nullptr || col < 0 || dirty == nullptr || fuzzy == nullptr) return SS_ERROR_NULL_POINTER;
  ReadHold hold(h, false);
  auto* index = indexOf(h);
  if (index == nullptr) return SS_ERROR_INTERNAL;
  *dirty = index->getAsyncManager().isDirty(static_cast<std::uint64_t>(col)) ? 1 : 0;
  *fuzzy = static_cast<int32_t>(index->getHMTIndexCount());
  return SS_OK;
}

SS_API int32_t ss_test_index_dirty_count(SpreadsheetWrapper* h, int32_t col, uint64_t* count) {
  if (h == nullptr || col < 0 || count == nullptr) return SS_ERROR_NULL_POINTER;
  ReadHold hold(h, false);
  auto* index = indexOf(h);
  if (index == nullptr) return SS_ERROR_INTERNAL;
  *count = index->getAsyncManager().dirtyCount(static_cast<std::uint64_t>(col));
  return SS_OK;
}

}  // extern "C"
