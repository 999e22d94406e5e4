/*
 * Turns engine values into the fixed-size records of the C interface and back. fillCellRecord
 * tests for an empty value before it looks at the type and takes the text from recordText, so a
 * number or boolean carries its printed form beside its value. The way back builds numbers through
 * numberValue, as a directly set number is.
 */
#include "c_api/cell_record.h"

#include <cstring>

#include "c_api/text_copy.h"

namespace tablarium::capi {

void fillCellRecord(SS_CellValue& out, const CellValue& value, std::string& scratch) {
  if (value.isEmpty()) {
    out.type = SS_VALUE_EMPTY;
    out.text[0] = '\0';
    return;
  }
  switch (value.getType()) {
    case CellType::Number:
      out.type = SS_VALUE_NUMBER;
      out.number = value.asNumber();
      break;
    case CellType::Boolean:
      out.type = SS_VALUE_BOOLEAN;
      out.boolean = value.asBoolean();
      break;
    default:
      out.type = SS_VALUE_TEXT;
      break;
  }
  copyText(out.text, recordText(value, scratch));
}

std::string_view recordText(const CellValue& value, std::string& scratch) {
  if (value.isEmpty()) return {};
  if (value.isText()) return value.textView();
  scratch.clear();
  value.appendDisplayText(scratch);
  return scratch;
}

CellValue numberValue(double number) {
  return CellValue(number, NumberPrecision::Auto, false, -1);
}

CellValue valueOfRecord(const SS_CellValue& record) {
  switch (record.type) {
    case SS_VALUE_TEXT:
      // strnlen stops at the array's end, so a text that fills the record without a NUL is still
      // read within its bounds.
      return CellValue(std::string_view(record.text, strnlen(record.text, sizeof record.text)));
    case SS_VALUE_NUMBER:
      return numberValue(record.number);
    case SS_VALUE_BOOLEAN:
      return CellValue(record.boolean);
    default:
      return CellValue();
  }
}

}  // namespace tablarium::capi
