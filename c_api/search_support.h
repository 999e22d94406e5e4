#pragma once
// Pieces the synchronous and background searches share.
#include <cstdint>
#include <string>
#include <vector>

#include "c_api/handle.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {
class AsyncIndexManager;
class Sheet;
}  // namespace tablarium

namespace tablarium::capi {

// Fast, exact and balanced; any other mode would index past the mode tables.
bool validFuzzyMode(std::int32_t mode) noexcept;
// SS_ERROR_INVALID_RANGE with the mode in the message.
SS_Error failBadMode(SpreadsheetWrapper* h, std::int32_t mode);
// Negative distances mean none; more than 255 edits is all the index can take.
std::uint8_t distanceLimit(std::int32_t maxDistance) noexcept;

// The cells of one column within maxDistance edits of the query, as sheet rows, in the index's
// order. Runs on the calling thread under whatever data lock it holds.
std::vector<CellAddress> fuzzyColumnCells(Sheet& sheet, AsyncIndexManager& manager,
                                          std::uint64_t column, const std::string& query,
                                          std::uint8_t maxDistance);

}  // namespace tablarium::capi
