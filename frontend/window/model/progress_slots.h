#pragma once
// Taking and releasing a table's progress slots (the three status-bar entries). Interface thread.
#include "frontend/table/model/grid.h"

// The first inactive slot becomes active at progress 0 with the label; -1 when all are busy.
int ProgressSlot_Take(Grid* grid, const wchar_t* label);
// Not active, label empty, at the given progress; an index outside the slots does nothing.
void ProgressSlot_Release(Grid* grid, int slot, float progress);
