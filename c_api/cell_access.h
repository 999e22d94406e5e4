#pragma once
// The single-cell steps shared by the cell and range exports; all run under the data lock the
// export already holds.
#include <cstdint>
#include <optional>
#include <string>

#include "c_api/handle.h"

namespace tablarium::capi {

// The sheet row of a row argument that is a logical row while filters are active. Stores -2
// "Row is hidden by filters" and gives nothing when it has no visible row. The filter test is
// made here, inside the caller's hold.
std::optional<std::int32_t> physicalRow(SpreadsheetWrapper* h, std::int32_t row);

// ss_get_cell's read of one cell at a sheet row: the value through the cell cache (falling back
// to the data service), then the formula. Returns the code and stores failures in the slot.
SS_Error readCell(SpreadsheetWrapper* h, std::int32_t row, std::int32_t col, SS_CellValue& out,
                  std::string& scratch);

}  // namespace tablarium::capi
