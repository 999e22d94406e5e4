#include "c_api/column_index_work.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

namespace {
std::uint64_t col64(std::int32_t column) {
  return static_cast<std::uint64_t>(column);
}
}  // namespace

AsyncIndexManagerAdapter* indexAdapter(Sheet* sheet) {
  if (sheet == nullptr) return nullptr;
  return dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
}

std::int32_t columnTypeCode(const Sheet& sheet, std::int32_t column) {
  if (column < 0) return static_cast<std::int32_t>(CellType::Text);
  const std::shared_ptr<ColumnTypeSpec> spec = sheet.getColumnTypeSpec(col64(column));
  return spec ? static_cast<std::int32_t>(spec->getType())
              : static_cast<std::int32_t>(CellType::Text);
}

IndexFlags indexFlags(AsyncIndexManagerAdapter& index, std::int32_t column) {
  IndexFlags f;
  const std::uint64_t c = col64(column);
  f.hmt = index.hasHMTIndex(c);
  index.getAsyncManager().withIndexes([&](const IndexManager& m) {
    f.art = m.textIndexes().count(c) != 0;
    f.range = m.rangeIndexes().count(c) != 0;
    f.boolean = m.boolIndexes().count(c) != 0;
  });
  return f;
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

std::optional<ColumnValues> copyColumnInSteps(SpreadsheetWrapper* h, std::int32_t column,
                                              bool& changed) {
  changed = false;
  if (column < 0) return std::nullopt;
  const std::uint64_t c = col64(column);
  const Sheet* first = nullptr;
  std::uint64_t firstRow = 0;
  std::uint64_t nextRow = 0;
  std::uint64_t revision = 0;
  ColumnValues out;
  for (;;) {
    ReadHold hold(h, false);
    const Sheet* sheet = h->table.activeSheet;
    if (sheet == nullptr || (first != nullptr && sheet != first)) return std::nullopt;
    if (first == nullptr) {
      first = sheet;
      firstRow = nextRow = sheet->getFirstDataRow();
      revision = sheet->columnRevision(c);
    } else if (sheet->columnRevision(c) != revision || sheet->getFirstDataRow() != firstRow) {
      // Starting over could go on for ever under steady edits; the caller marks the column.
      changed = true;
      if (sheet->getFirstDataRow() != firstRow) {
        firstRow = nextRow = sheet->getFirstDataRow();
        out.clear();
      }
      revision = sheet->columnRevision(c);
    }
    const auto [lastRow, lastColumn] = sheet->storedCells().bounds();
    if (c > lastColumn || firstRow > lastRow) return ColumnValues{};
    if (nextRow <= lastRow) {
      const std::uint64_t to = std::min(lastRow, nextRow + kCopyRowsPerHold - 1);
      ColumnValues part = sheet->getColumnDataForIndex(c, nextRow, to);
      out.resize(static_cast<std::size_t>(nextRow - firstRow));
      out.insert(out.end(), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
      nextRow = to + 1;
    }
    if (nextRow > lastRow) {
      out.resize(static_cast<std::size_t>(lastRow - firstRow + 1));
      return out;
    }
  }
}

SS_Error buildColumnIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  if (!sheet->getIndexManager()) return fail(h, SS_ERROR_INTERNAL, "Index manager not available");
  if (column < 0 || !sheet->hasColumnTypeSpec(col64(column)))
    return fail(h, SS_ERROR_OPERATION_FAILED, kNoTypeSpec);
  const std::int32_t type = columnTypeCode(*sheet, column);
  const ColumnValues values = sheet->getColumnDataForIndex(col64(column));
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr) return fail(h, SS_ERROR_INTERNAL, "Index manager type mismatch");
  index->getAsyncManager().buildIndex(col64(column), values, type);
  return SS_OK;
}

SS_Error buildHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return SS_ERROR_INTERNAL;
  if (!sheet->getIndexManager()) return fail(h, SS_ERROR_INTERNAL, "Index manager not available");
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr) return SS_OK;
  const ColumnValues values = sheet->getColumnDataForIndex(col64(column));
  // A column not indexed as text is skipped by the index manager, without an error. Hits are
  // sheet rows: the values start at the first data row.
  index->getAsyncManager().buildHMTIndexUnlocked(col64(column), values, sheet->getFirstDataRow());
  return SS_OK;
}

SS_Error buildArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return fail(h, SS_ERROR_INTERNAL, "No active sheet");
  if (columnTypeCode(*sheet, column) != static_cast<std::int32_t>(CellType::Text))
    return fail(h, SS_ERROR_TYPE_MISMATCH, "ART index can only be built on text/string columns");
  AsyncIndexManagerAdapter* index = indexAdapter(sheet);
  if (index == nullptr) return fail(h, SS_ERROR_OPERATION_FAILED, "Index manager not available");
  const ColumnValues values = sheet->getColumnDataForIndex(col64(column));
  index->getAsyncManager().buildIndex(col64(column), values, 1);
  return SS_OK;
}

void removeHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet))
    index->removeHMTIndex(col64(column));
}

void removeArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column) {
  if (AsyncIndexManagerAdapter* index = indexAdapter(h->table.activeSheet))
    index->getAsyncManager().removeIndexOfKind(col64(column), IndexManager::kKindText);
}

void removeAllKinds(AsyncIndexManagerAdapter& index, std::int32_t column) {
  AsyncIndexManager& m = index.getAsyncManager();
  m.removeIndexOfKind(col64(column), IndexManager::kKindRange);
  m.removeIndexOfKind(col64(column), IndexManager::kKindText);
  m.removeIndexOfKind(col64(column), IndexManager::kKindBoolean);
  index.removeHMTIndex(col64(column));
}

}  // namespace tablarium::capi
