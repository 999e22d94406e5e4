#pragma once
// The order a sort puts cell values in. Kinds first by their CellType number (Text, Number,
// Boolean, Date, Time, DateTime, Error, Formula, GeoPoint), empty cells last. Within a kind:
// texts by their bytes (lower-cased first when case is ignored), numbers by value with NaN after
// every number and equal to itself, false before true, dates and times chronologically, errors
// all equal, anything else by its display text. A strict weak ordering, so any sort algorithm
// stays within its bounds.
#include <cstdint>
#include <string>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

// Negative, 0 or positive as x sorts before, with or after y. `scratch` avoids allocating.
int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase,
                      std::string& scratchX, std::string& scratchY);
int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase);

// A 64-bit key that agrees with compareSortValues: key(x) < key(y) only when x sorts before y,
// and equal values give equal keys. Equal keys say nothing unless sortKeyIsExact holds for both.
std::uint64_t sortKey(const CellValue& v, bool ignoreCase, std::string& scratch);
// The key alone decides: a text of at most seven bytes (after folding), or an empty cell.
bool sortKeyIsExact(std::uint64_t key) noexcept;

}  // namespace tablarium
