#pragma once
// Fuzzy lookups over a sheet's fuzzy indexes: every hit is confirmed on its cell, so an index
// built before an edit or before rows moved never reports a cell that does not match; while a
// column was written since its fuzzy index's copy its cells are read instead, so a text written
// since is found too. Runs on the calling thread under whatever hold of the sheet the caller has.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class AsyncIndexManager;
class Sheet;

// Where the typo hits of a (shown) column come from: its fuzzy index; its cells, while it was
// written since that index's copy or, without one, while a text column was written since it
// last had one; none otherwise.
enum class FuzzySource { None, Index, Cells };
FuzzySource fuzzySourceOf(const Sheet& sheet, const AsyncIndexManager& manager,
                          std::uint64_t column);

// A fuzzy hit and the display text of its cell.
struct FuzzyCell {
  CellAddress address;
  std::string text;
};

// The cells of one column within maxDistance edits of the query, as sheet rows, in the index's
// order (rows ascending while the column is read instead): hit(address, the cell's text) for
// each, rows for which wanted(row) is false left out before their cells are read; hit returns
// false to stop. The text is valid during the call.
void forEachFuzzyHit(const Sheet& sheet, AsyncIndexManager& manager, std::uint64_t column,
                     const std::string& query, std::uint8_t maxDistance,
                     const std::function<bool(std::uint64_t)>& wanted,
                     const std::function<bool(const CellAddress&, std::string_view)>& hit);
// The same hits as records (only the rows `wanted` accepts, when given).
std::vector<FuzzyCell> fuzzyColumnCells(const Sheet& sheet, AsyncIndexManager& manager,
                                        std::uint64_t column, const std::string& query,
                                        std::uint8_t maxDistance,
                                        const std::function<bool(std::uint64_t)>& wanted = {});
// The same over every column with typo hits (see FuzzySource), column after column (each lookup
// spreads over the pool inside the index; nothing waits on the pool under the index lock). `stop`
// ends the walk between columns.
std::vector<FuzzyCell> fuzzySheetCells(const Sheet& sheet, AsyncIndexManager& manager,
                                       const std::string& query, std::uint8_t maxDistance,
                                       const std::function<bool()>& stop = {},
                                       const std::function<bool(std::uint64_t)>& wanted = {});

}  // namespace tablarium
