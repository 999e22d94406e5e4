#pragma once
// Test doubles of the index manager derive from the engine's no-op manager.
#include "spreadsheet/core/null_index_manager.h"

namespace tablarium::testing {
using tablarium::NullIndexManager;
}  // namespace tablarium::testing
