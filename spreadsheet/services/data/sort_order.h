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
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {

// Negative, 0 or positive as x sorts before, with or after y. `scratch` avoids allocating.
int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase,
                      std::string& scratchX, std::string& scratchY);
int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase);

// The same order as a sequence of 64-bit keys per value, so that a sort can compare integers
// instead of cells: two values compare as their keys of level 0 do, and where those are equal,
// as their keys of level 1, and so on, until the keys differ or `last` says equal keys mean equal
// values. A level's key means something only between values whose keys of every earlier level
// were equal (so of one kind); `last` is then the same for both. Texts give seven bytes a level
// (folded first when case is ignored), numbers two levels, dates and times up to four.
std::uint64_t sortKey(const StoredValueView& v, bool ignoreCase, unsigned level,
                      std::string& scratch, bool& last);
// The same `last`, told by the key alone: `kind` is the top four bits of the value's key of
// level 0.
bool sortKeyIsLast(std::uint64_t key, unsigned level, unsigned kind) noexcept;

}  // namespace tablarium
