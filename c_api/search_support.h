#pragma once
// Pieces the synchronous and background searches share.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// A fuzzy hit and the display text of its cell.
struct FuzzyCell {
  CellAddress address;
  std::string text;
};

// The cells of one column within maxDistance edits of the query, as sheet rows, in the index's
// order: hit(address, the cell's text) for each, rows for which wanted(row) is false left out
// before their cells are read; hit returns false to stop. Each hit is confirmed on the cell (see
// below); the text is valid during the call.
void forEachFuzzyHit(const Sheet& sheet, AsyncIndexManager& manager, std::uint64_t column,
                     const std::string& query, std::uint8_t maxDistance,
                     const std::function<bool(std::uint64_t)>& wanted,
                     const std::function<bool(const CellAddress&, std::string_view)>& hit);
// The same hits as records, in the index's order. Each hit is confirmed on the cell: an index built
// before an edit or before rows moved never reports a cell that does not match. Runs on the calling
// thread under whatever data lock it holds.
std::vector<FuzzyCell> fuzzyColumnCells(Sheet& sheet, AsyncIndexManager& manager,
                                        std::uint64_t column, const std::string& query,
                                        std::uint8_t maxDistance);
// The same over every column with a fuzzy index, column after column on the calling thread (each
// lookup spreads over the pool inside the index; nothing waits on the pool under the index lock).
// `stop` ends the walk between columns.
std::vector<FuzzyCell> fuzzySheetCells(Sheet& sheet, AsyncIndexManager& manager,
                                       const std::string& query, std::uint8_t maxDistance,
                                       const std::function<bool()>& stop = {});

// After rows changed places (inserted, deleted, moved, renumbered), the fuzzy indexes, which hold
// sheet rows, are built again on the pool from a copy of their columns taken now; until then
// the old index answers, its hits confirmed on the cells. Under the writer side of the data lock.
void rebuildFuzzyIndexes(SpreadsheetWrapper* h);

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
