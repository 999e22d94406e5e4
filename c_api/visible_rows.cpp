/*
 * Keeps a cached list of the physical rows left visible and translates row numbers through it in
 * both directions. A lookup asks visibleRowsCached, which compares a stamp of the sheet, its
 * layout, its used rows and the view revision with that of the last build. Code that changes what
 * is visible calls viewChanged, and the next lookup then rebuilds the list.
 */
#include "c_api/visible_rows.h"

#include <algorithm>
#include <mutex>

#include "platform/log.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

bool filtersActive(SpreadsheetWrapper* h) {
  const TableObjects& t = h->table;
  if (!t.filterService || t.activeSheet == nullptr) return false;
  return h->showSelectedActive || h->collectionFilterActive ||
         !t.filterService->getFilteredColumns().empty();
}

std::uint64_t usedRowCount(SpreadsheetWrapper* h) {
  if (h->table.activeSheet == nullptr) return 0;
  return h->table.activeSheet->getUsedRange().end.row.value() + 1;
}

namespace {

std::vector<std::int32_t> buildVisibleRows(SpreadsheetWrapper* h) {
  std::vector<std::int32_t> rows;
  const TableObjects& t = h->table;
  if (t.activeSheet == nullptr || !t.filterService) return rows;
  const std::uint64_t n = usedRowCount(h);
  // Room for the full row count is reserved only when every used row is walked; a collection may
  // hold far fewer.
  if (!h->collectionFilterActive || h->rowCollection.empty())
    rows.reserve(static_cast<std::size_t>(n));
  forEachVisibleRow(h, n, t.filterService.get(),
                    [&](std::uint64_t r) { rows.push_back(static_cast<std::int32_t>(r)); });
  return rows;
}

}  // namespace

std::shared_ptr<const std::vector<std::int32_t>> visibleRowsCached(SpreadsheetWrapper* h) {
  const Sheet* sheet = h->table.activeSheet;
  const VisibleRowsStamp stamp{sheet, sheet != nullptr ? sheet->layoutRevision() : 0,
                               usedRowCount(h), h->viewRevision.load()};
  // Held through the rebuild as well, so readers sharing the data lock do not build the same list
  // twice: the second finds the stamp already matching.
  std::lock_guard<std::mutex> lock(h->visibleRowsMutex);
  if (h->visibleRows && h->visibleRowsStamp == stamp) return h->visibleRows;
  try {
    auto rows = std::make_shared<const std::vector<std::int32_t>>(buildVisibleRows(h));
    h->visibleRows = rows;
    h->visibleRowsStamp = stamp;
    return rows;
  } catch (const std::exception& e) {
    // Logged and answered empty, not failed: the grid asks again and a later build may succeed.
    TBL_LOG("[getVisibleRowsCached] ", "rebuild failed: ", e.what());
    h->visibleRows = std::make_shared<const std::vector<std::int32_t>>();
    h->visibleRowsStamp = {};
    return h->visibleRows;
  }
}

std::int32_t logicalToPhysicalRow(SpreadsheetWrapper* h, std::int32_t logical) {
  if (!h->table.filterService || logical < 0) return -1;
  const auto rows = visibleRowsCached(h);
  const auto i = static_cast<std::size_t>(logical);
  // With visible rows 0, 3 and 7, logical row 2 gives 7 and logical row 3 gives -1.
  return i < rows->size() ? (*rows)[i] : -1;
}

std::int32_t physicalToLogicalRow(SpreadsheetWrapper* h, std::int32_t physical) {
  if (!h->table.filterService || physical < 0) return -1;
  const auto rows = visibleRowsCached(h);
  // Ascending: a binary search finds what the scan from the start would.
  const auto it = std::lower_bound(rows->begin(), rows->end(), physical);
  // The search stops at the first row not below the one asked for, which may be another row: among
  // 0, 3 and 7, row 3 gives position 1, while row 5 stops at 7 and gives -1.
  if (it == rows->end() || *it != physical) return -1;
  return static_cast<std::int32_t>(it - rows->begin());
}

void viewChanged(SpreadsheetWrapper* h) {
  // Moving the revision is enough to outdate the list, so visibleRowsMutex is not needed here and
  // lists already handed out stay valid.
  ++h->viewRevision;
}

}  // namespace tablarium::capi
