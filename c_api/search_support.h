#pragma once
// Pieces the synchronous and background searches share.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "c_api/handle.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/services/search/fuzzy_lookup.h"

namespace tablarium::capi {

// Fast, exact and balanced; any other mode would index past the mode tables.
bool validFuzzyMode(std::int32_t mode) noexcept;
// SS_ERROR_INVALID_RANGE with the mode in the message.
SS_Error failBadMode(SpreadsheetWrapper* h, std::int32_t mode);
// Negative distances mean none; more than 255 edits is all the index can take.
std::uint8_t distanceLimit(std::int32_t maxDistance) noexcept;

// Rows a search reads per hold of the reader side: a waiting writer gets in within one block.
inline constexpr std::uint64_t kSearchRowsPerHold = 4096;

enum class BlockedFindEnd { Finished, Stopped, NoEngine };

// SearchEngine::find over the active sheet, read in blocks of rows with the reader side of the
// data lock taken for one block at a time; called with no lock held. `between(fraction)` runs
// between blocks with no lock held (fraction of the rows read so far); false stops the search,
// `hits` then keeps what was read. Reading done, the reader side (the writer side with
// `writeAtEnd`) is taken once more and `finish(hits)` runs under it, hits in find()'s order.
//
// What an edit landing between blocks does: the hits are those of the cells as they are when
// `finish` runs, except that a cell changed to match after its block was read is not found (as
// if the edit came just after the search). A change of cell addresses (rows or columns inserted,
// deleted, moved; another table loaded) starts the reading again.
// The first hold clears the error slot when `clearError`.
BlockedFindEnd findInBlocks(SpreadsheetWrapper* h, const std::string& query, bool caseSensitive,
                            bool wholeCell, bool writeAtEnd, bool clearError,
                            const std::function<bool(double)>& between,
                            const std::function<void(std::vector<CellAddress>&)>& finish,
                            std::vector<CellAddress>& hits);

// ss_replace_all: the cells whose text holds `find` (hidden rows included) are looked for in
// blocks of rows under the reader side, `between` running between blocks with no lock held;
// then, under the writer side, they change as one undo step. When the sheet changed during the
// reading it is read again under the writer side. Called with no lock held.
SS_Error replaceInBlocks(SpreadsheetWrapper* h, const std::string& find,
                         const std::string& replacement, bool caseSensitive,
                         const std::function<void()>& between, std::int32_t* outCount);

}  // namespace tablarium::capi
