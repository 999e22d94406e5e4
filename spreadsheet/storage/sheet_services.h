#pragma once
// The services every sheet owns: the conditional-formatting manager, the validation engine and
// the column-index manager adapter. Everything else names the aliases of sheet_services_fwd.h.
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/null_index_manager.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/services/data/validation_engine.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet_services_fwd.h"
