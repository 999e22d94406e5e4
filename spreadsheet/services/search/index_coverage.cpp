#include "spreadsheet/services/search/index_coverage.h"

#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

bool holdsTextOnly(const ColumnContents& contents) noexcept {
  constexpr unsigned kText = 1U << static_cast<unsigned>(CellType::Text);
  return !contents.formulas && (contents.types & ~kText) == 0;
}

bool textIndexIsCurrent(const Sheet& sheet, IIndexManager& manager, std::uint64_t column) {
  if (sheet.isColumnOrderModified() || !manager.hasIndex(column)) return false;
  const auto info = manager.getIndexInfo(column);
  if (!info || info->rebuilding || info->kind != "TEXT") return false;
  // The sheet's own manager rebuilds after edits only now and then; until it has, the index
  // misses them.
  return !manager.isDirty(column);
}

std::shared_ptr<const SubstringFilter> currentSubstringFilter(const Sheet& sheet,
                                                              IIndexManager& manager,
                                                              std::uint64_t column) {
  AsyncIndexManager* background = manager.backgroundManager();
  if (background == nullptr || sheet.isColumnOrderModified()) return nullptr;
  // Answers only while the column's index is neither waiting for nor undergoing a rebuild.
  return background->substringFilter(column);
}

std::uint64_t sheetRowOfIndexRow(const Sheet& sheet, std::uint64_t indexRow) noexcept {
  return indexRow + (sheet.hasHeaderRow() ? sheet.getFirstDataRow() : 0);
}

}  // namespace tablarium
