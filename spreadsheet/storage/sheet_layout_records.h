#pragma once
// Per-sheet presentation records: a column's format options, a value-dependent format, and the
// sheet's list of selected ranges with the operations callers apply to it in place.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/formatting/conditional_format_rule.h"
#include "spreadsheet/storage/sheet_column_format.h"

namespace tablarium {

// A format the sheet applies by itself when a cell's value meets the condition.
struct SheetFormat {
  ConditionalCondition condition;
  ConditionalStyle style;
  CellRange range;
  bool enabled = true;
};

using SelectionList = std::vector<CellRange>;

// The first range, or A1:A1 when the list is empty.
CellRange selectionPrimaryRange(const SelectionList& list);
// The list becomes that one range.
void selectionOf(SelectionList& list, const CellRange& range);
bool selectionContains(const SelectionList& list, const CellAddress& address);
// The list becomes the whole grid, A1 to the last row and column of the sheet's limits.
void selectionAll(SelectionList& list);
// The list becomes the one row, across every column of the sheet's limits.
void selectionRow(SelectionList& list, std::uint64_t row);

}  // namespace tablarium
