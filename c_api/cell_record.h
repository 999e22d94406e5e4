#pragma once
// SS_CellValue records from engine values and back.
#include <string>
#include <string_view>

#include "c_api/tablarium.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium::capi {

// Fills type, text, number and boolean. An empty value gives type 0 and an empty text and
// leaves number and boolean as they were; every kind but number and boolean counts as text.
// `scratch` is reused between calls so that a range read allocates nothing per cell.
void fillCellRecord(SS_CellValue& out, const CellValue& value, std::string& scratch);

// The text a record carries for `value`, uncut: the cell's own text (a number or boolean as the
// engine prints it), never its column's display form. May point into `scratch`.
std::string_view recordText(const CellValue& value, std::string& scratch);

// The engine value of a record: type 1 its text (no detection), 2 its number, 3 its boolean,
// anything else empty.
CellValue valueOfRecord(const SS_CellValue& record);

// A number as the interface stores it: automatic precision, no currency, places unset.
CellValue numberValue(double number);

}  // namespace tablarium::capi
