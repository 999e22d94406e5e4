#pragma once
// Whether a column's text index can stand in for reading the column: it holds the text cells as
// they were when it was built, so it answers for a column of texts alone whose index has seen
// every edit. Index rows then count from the sheet's first data row.
#include <cstdint>
#include <memory>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {

class Sheet;
class SubstringFilter;

// Whether `contents` are texts alone (no formula, no other kind of value).
bool holdsTextOnly(const ColumnContents& contents) noexcept;

// Whether the manager's index of the logical column is a text index that is neither being
// rebuilt nor waiting for one. A sheet whose columns were moved is never answered (index columns
// are physical).
bool textIndexIsCurrent(const Sheet& sheet, IIndexManager& manager, std::uint64_t column);

// The substring pre-filter built with the column's index (of any kind, for a column holding
// texts), when that index is current as above; null otherwise. It covers the texts of the
// column and marks the blocks holding any other value.
std::shared_ptr<const SubstringFilter> currentSubstringFilter(const Sheet& sheet,
                                                              IIndexManager& manager,
                                                              std::uint64_t column);

// The sheet row of an index row.
std::uint64_t sheetRowOfIndexRow(const Sheet& sheet, std::uint64_t indexRow) noexcept;

}  // namespace tablarium
