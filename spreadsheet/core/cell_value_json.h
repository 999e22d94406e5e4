#pragma once
// The JSON object form of a CellValue, as the workbook metadata stores it.
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/json_text.h"

namespace tablarium {

// {"type": name, "value": payload, ...}; never fails for a value built by the constructors
// (writing a NaN or infinite number as text is what fails, in writeJsonText).
Json cellValueToJSON(const CellValue& value);
// Without "type" the empty value. Fails with the JSON layer's messages for missing keys and
// wrong kinds, and with the enumeration parse messages for unknown names. A date, time or
// date-time text with the wrong number of parts gives the empty value.
CellValue cellValueFromJSON(const Json& object);

}  // namespace tablarium
