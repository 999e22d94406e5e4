#pragma once
// The handle's part in the sheet's index upkeep. The sheet tells its indexes of every change
// itself, and the handle's caches compare revisions, so an export has nothing to report after an
// edit; the handle only lends the upkeep its reader side.
#include "c_api/handle.h"

namespace tablarium::capi {

// Lets the active sheet's index upkeep copy columns on the pool under the reader side, a step
// at a time, instead of on the writer's thread. Called when a table is installed.
void ensureIndexReadAccess(SpreadsheetWrapper* h);
// Lets the test build act on the sheet's background builds as they are handed over and before
// they install their indexes.
void lendIndexHooks(SpreadsheetWrapper* h, Sheet& sheet);

}  // namespace tablarium::capi
