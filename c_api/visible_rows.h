#pragma once
// The handle's map from logical rows (positions among the rows the filters leave visible) to
// the sheet's physical rows. Every function here runs while the caller holds the data lock,
// either side; the cache itself is guarded by visibleRowsMutex.
#include <cstdint>
#include <memory>
#include <vector>

#include "c_api/handle.h"

namespace tablarium::capi {

// A column filter, the show-only-selected filter or the collection filter is on. False without
// a filter service or an active sheet.
bool filtersActive(SpreadsheetWrapper* h);

// The visible physical rows in ascending order, rebuilt when the sheet's layout revision, its
// used row count or the handle's view revision moved since the last build. The array handed out
// never changes; a later rebuild installs a new one.
std::shared_ptr<const std::vector<std::int32_t>> visibleRowsCached(SpreadsheetWrapper* h);

// -1 without a filter service, for a negative row, or for a row without a visible row.
std::int32_t logicalToPhysicalRow(SpreadsheetWrapper* h, std::int32_t logical);
std::int32_t physicalToLogicalRow(SpreadsheetWrapper* h, std::int32_t physical);

// What the filters, the collection or show-selected hide may have changed.
void viewChanged(SpreadsheetWrapper* h);

// The active sheet's used row count (last used row + 1), 0 without a sheet.
std::uint64_t usedRowCount(SpreadsheetWrapper* h);

// Hands add(row) each row below `n` that the filters (or the collection) leave visible, in
// ascending order; a null `filter` hides nothing.
template <class Filter, class Add>
void forEachVisibleRow(const SpreadsheetWrapper* h, std::uint64_t n, const Filter* filter,
                       Add add) {
  const auto visible = [&](std::uint64_t r) {
    return filter == nullptr || filter->isRowVisible(r);
  };
  if (h->collectionFilterActive && !h->rowCollection.empty()) {
    for (std::uint64_t r : h->rowCollection)  // a set: already ascending
      if (r < n && visible(r)) add(r);
  } else {
    for (std::uint64_t r = 0; r < n; ++r)
      if (visible(r)) add(r);
  }
}

}  // namespace tablarium::capi
