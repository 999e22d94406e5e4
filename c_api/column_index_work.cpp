/*
 * Checks, builds and removes column indexes on the handle's active sheet. The Locked steps find
 * the sheet and its index adapter, turn the shown column into the stored one and work on that;
 * they take no lock, so the caller must hold the data lock throughout. HandleIndexHolds is the
 * other way in: it takes a lock itself and hands the sheet to a body.
 */
#include "c_api/column_index_work.h"

#include <mutex>
#include <shared_mutex>
#include <string>

#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

namespace {
std::uint64_t col64(std::int32_t column) {
  return static_cast<std::uint64_t>(column);
}
}  // namespace

void HandleIndexHolds::underRead(const std::function<void(Sheet*)>& body) {
  // The hook runs before the lock is taken, so whatever it waits for keeps no writer out. The
  // active sheet is looked up only under the hold: a table installed during the wait is the one
  // the body gets, and the sheet may be null.
  h_->indexHoldHook.run();
  ReadHold hold(h_, false);
  body(h_->table.activeSheet);
}

void HandleIndexHolds::underBuild(const std::function<void(Sheet*)>& body) {
  h_->indexHoldHook.run();
  std::unique_lock<WriterPreferringLock> build(h_->indexWriteLock);
  body(h_->table.activeSheet);
}

SS_Error checkKind(SpreadsheetWrapper* h, std::int32_t kind, std::int32_t type,
                   std::string_view kindText, bool kindInMessage) {
  const bool text = type == static_cast<std::int32_t>(CellType::Text);
  switch (kind) {
    case 0:
    case 1:
      if (text) return SS_OK;
      if (kindInMessage)
        return fail(h, SS_ERROR_TYPE_MISMATCH,
                    std::string(kindText) + " index can only be built on text/string columns");
      return fail(h, SS_ERROR_TYPE_MISMATCH,
                  kind == 0 ? "ART index can only be built on text/string columns"
                            : "HMT index can only be built on text/string columns");
    case 2:
      if (type == static_cast<std::int32_t>(CellType::Boolean)) return SS_OK;
      return fail(h, SS_ERROR_TYPE_MISMATCH, "Bool index can only be built on boolean columns");
    case 3:
      // This relies on the order of the enum: a type added between Number and DateTime would be
      // accepted for range indexes without a change here. Boolean is taken out by name.
      if (type >= static_cast<std::int32_t>(CellType::Number) &&
          type <= static_cast<std::int32_t>(CellType::DateTime) &&
          type != static_cast<std::int32_t>(CellType::Boolean))
        return SS_OK;
      return fail(h, SS_ERROR_TYPE_MISMATCH,
                  "Range index can only be built on numeric, date, time, or datetime columns");
    default:
      return fail(h, SS_ERROR_VALIDATION_FAILED, kUnknownKind);
  }
}

std::int32_t storedColumn(SpreadsheetWrapper* h, std::int32_t column) {
  const Sheet* sheet = h->table.activeSheet;
  // A negative column must not reach col64, which would make 18446744073709551615 of -1.
  if (sheet == nullptr || column < 0) return column;
  return static_cast<std::int32_t>(sheet->physicalColumnOf(col64(column)));
}

SS_Error buildColumnIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  // Tested apart from the adapter below, so that a sheet without a manager and one whose manager
  // gives no adapter are told apart by their messages.
  if (!sheet->getIndexManager()) return fail(h, SS_ERROR_INTERNAL, "Index manager not available");
  if (column < 0 || !sheet->hasColumnTypeSpec(col64(column)))
    return fail(h, SS_ERROR_OPERATION_FAILED, kNoTypeSpec);
  const std::int32_t stored = storedColumn(h, column);
  const std::int32_t type = columnTypeCode(*sheet, stored);
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr) return fail(h, SS_ERROR_INTERNAL, "Index manager type mismatch");
  buildWholeColumn(*index, *sheet, stored, type);
  return SS_OK;
}

SS_Error buildHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return SS_ERROR_INTERNAL;
  if (!sheet->getIndexManager()) return fail(h, SS_ERROR_INTERNAL, "Index manager not available");
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr) return SS_OK;
  // The column's type is not tested beforehand here; a false from the build is what becomes the
  // message.
  if (!buildWholeColumnHmt(*index, *sheet, storedColumn(h, column)))
    return fail(h, SS_ERROR_OPERATION_FAILED, kNotIndexedAsText);
  return SS_OK;
}

SS_Error buildArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  const std::int32_t stored = storedColumn(h, column);
  // The type is tested before the adapter is looked up, so a column of another type is reported as
  // a mismatch even when there is no adapter.
  if (columnTypeCode(*sheet, stored) != static_cast<std::int32_t>(CellType::Text))
    return fail(h, SS_ERROR_TYPE_MISMATCH, "ART index can only be built on text/string columns");
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr) return fail(h, SS_ERROR_OPERATION_FAILED, "Index manager not available");
  buildWholeColumn(*index, *sheet, stored, 1);
  return SS_OK;
}

void removeHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  // The 1 is the kind that checkKind treats as HMT, and the 0 in removeArtIndexLocked its ART.
  // Without an adapter nothing is removed and nothing is reported.
  if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet))
    removeKind(*index, storedColumn(h, column), 1);
}

void removeArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet))
    removeKind(*index, storedColumn(h, column), 0);
}

}  // namespace tablarium::capi
