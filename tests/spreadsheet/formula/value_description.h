#pragma once
// Short texts of formula results for test tables: "int:6", "real:3.5", "text:a", "bool:true",
// "error:DIV0", "empty". An integer value is a Number made from an integer (precision Integer), a
// real value a plain Number (precision Auto, no currency, no decimal places).
#include <cstdio>
#include <string>

#include "spreadsheet/core/cell_value.h"

namespace tablarium::testing {

inline std::string describe(const CellValue& v) {
  char buf[64];
  switch (v.getType()) {
    case CellType::Empty:
      return "empty";
    case CellType::Text:
      return "text:" + std::string(v.textView());
    case CellType::Boolean:
      return v.asBoolean() ? "bool:true" : "bool:false";
    case CellType::Error:
      return "error:" + errorTypeName(v.get<ErrorType>());
    case CellType::Number:
      if (v.isCurrency() || v.decimalPlaces() != -1) return "number with display options";
      if (v.precision() == NumberPrecision::Integer) {
        std::snprintf(buf, sizeof buf, "int:%.17g", v.asNumber());
        return buf;
      }
      if (v.precision() == NumberPrecision::Auto) {
        std::snprintf(buf, sizeof buf, "real:%.17g", v.asNumber());
        return buf;
      }
      return "number with precision " + precisionName(v.precision());
    default:
      return "other:" + cellTypeName(v.getType()) + ":" + v.toString();
  }
}

}  // namespace tablarium::testing
