/*
 * Fills a column's format options from text pairs and edits selection lists in place; the setters
 * here leave exactly one range in the list, whatever it held before.
 */
#include "spreadsheet/storage/sheet_layout_records.h"

#include <algorithm>

#include "spreadsheet/core/number_parse.h"

namespace tablarium {

namespace {
// Zero-based, so the grid spans 1,048,576 rows and 16,384 columns.
constexpr std::int32_t kLastRow = 1048575;
constexpr std::int32_t kLastColumn = 16383;
}  // namespace

void SheetColumnFormat::setOption(std::string_view key, std::string_view value) {
  if (key == "timezone") {
    timezone.assign(value);
  } else if (key == "precision") {
    precision = parseInt32(value);
  } else if (key == "dateFormat") {
    dateFormat.assign(value);
  } else if (key == "projection") {
    projection.assign(value);
  } else if (key == "numberFormat") {
    numberFormat.assign(value);
  } else if (key == "currencySymbol") {
    currencySymbol.assign(value);
  } else if (key == "thousandsSeparator") {
    // Only the exact text "true" switches it on; "True" or "1" switches it off.
    thousandsSeparator = value == "true";
  } else {
    // An unrecognised key is kept as text, not rejected; setting it again replaces its value.
    options[std::string(key)] = std::string(value);
  }
}

CellRange selectionPrimaryRange(const SelectionList& list) {
  return list.empty() ? CellRange(CellAddress(0, 0), CellAddress(0, 0)) : list.front();
}

void selectionOf(SelectionList& list, const CellRange& range) {
  // `range` must not refer to an element of `list`, as vector::assign requires.
  list.assign(1, range);
}

bool selectionContains(const SelectionList& list, const CellAddress& address) {
  return std::any_of(list.begin(), list.end(),
                     [&](const CellRange& r) { return r.contains(address); });
}

void selectionAll(SelectionList& list) {
  list.assign(1, CellRange(CellAddress(0, 0), CellAddress(kLastRow, kLastColumn)));
}

void selectionRow(SelectionList& list, std::uint64_t row) {
  list.assign(1, CellRange(CellAddress(row, 0), CellAddress(row, kLastColumn)));
}

}  // namespace tablarium
