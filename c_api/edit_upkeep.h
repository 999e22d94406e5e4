#pragma once
// What the handle's caches and the sheet's indexes must forget after an edit. Called under the
// writer side of the data lock.
//
// While a batch is open an edit is only collected, and the sheet changes when the outermost
// batch closes: invalidating at collection time would let a read in between cache the old value.
// So inside a batch the columns are remembered, and everything is dropped when it closes.
#include <cstdint>

#include "c_api/handle.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium::capi {

// After a successful edit of the cells of `range`; `wholeCache` empties the cell cache instead
// of invalidating the range (fills and auto-fill write outside the range they name).
void afterEdit(SpreadsheetWrapper* h, const CellRange& range, bool wholeCache = false);

// After the outermost batch closed (whatever its result), an undo or a redo.
void afterHistoryChange(SpreadsheetWrapper* h);

// Marks the columns' indexes dirty when the sheet's index manager builds in the background.
void markColumnsDirty(SpreadsheetWrapper* h, std::uint64_t first, std::uint64_t last);

// Lets the active sheet's index upkeep copy columns on the pool under the reader side, a step
// at a time, instead of on the writer's thread.
void ensureIndexReadAccess(SpreadsheetWrapper* h);

}  // namespace tablarium::capi
