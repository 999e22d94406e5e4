#pragma once
// The column index steps shared by the synchronous exports and the background workers. The
// `...Locked` steps run under the data lock the caller already holds and report through the
// handle's error slot.
#include <cstdint>
#include <optional>
#include <string_view>

#include "c_api/handle.h"
#include "spreadsheet/core/i_index_manager.h"

namespace tablarium {
class AsyncIndexManagerAdapter;
}

namespace tablarium::capi {

// The sheet's index manager when it is the adapter the typed exports need, else null.
AsyncIndexManagerAdapter* indexAdapter(Sheet* sheet);

// The type code (1 text .. 6 date-time) of the column's specification; text when it has none.
std::int32_t columnTypeCode(const Sheet& sheet, std::int32_t column);

struct IndexFlags {
  bool hmt = false;
  bool art = false;
  bool range = false;
  bool boolean = false;
};
IndexFlags indexFlags(AsyncIndexManagerAdapter& index, std::int32_t column);

// Whether the kind (parseIndexKind code) suits the column type; otherwise stores -16 or -14 with
// its message. `kindText` as the caller gave it goes into the message of the text kinds when
// `kindInMessage` (the background starter's wording).
SS_Error checkKind(SpreadsheetWrapper* h, std::int32_t kind, std::int32_t type,
                   std::string_view kindText, bool kindInMessage);

// A column with a type specification: its type and values, read under the caller's hold.
struct ColumnSnapshot {
  std::int32_t type = 0;
  ColumnValues values;
};

// The column's index values (as Sheet::getColumnDataForIndex gives them) copied a bounded number
// of rows per hold of the reader side, so a writer waits for one step at most. Nothing when the
// table has no active sheet or another table was swapped in meanwhile. `changed` is set when
// the column was written while it was copied: the copy may mix old and new values there.
std::optional<ColumnValues> copyColumnInSteps(SpreadsheetWrapper* h, std::int32_t column,
                                              bool& changed);
inline constexpr std::uint64_t kCopyRowsPerHold = 4096;

SS_Error buildColumnIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
SS_Error buildHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
SS_Error buildArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
void removeHmtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
void removeArtIndexLocked(SpreadsheetWrapper* h, std::int32_t column);
// Drops the range, sorted-array, boolean and fuzzy indexes of the column.
void removeAllKinds(AsyncIndexManagerAdapter& index, std::int32_t column);

inline constexpr std::string_view kUnknownKind =
    "Unknown index type. Valid types: hmt, art, range, bool";
inline constexpr std::string_view kNoTypeSpec =
    "Column has no type specification. Cannot build index.";

}  // namespace tablarium::capi
