#pragma once
// The functions formulas can call by name: SUM, AVERAGE, MIN, MAX, COUNT and IF. Arguments arrive
// evaluated; a range argument has already become the values of its non-empty cells.
//
// The functions are a fixed table that never changes, so one library may be called from several
// threads at once.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

class FunctionLibrary {
 public:
  using Function = std::function<CellValue(const std::vector<CellValue>&)>;

  FunctionLibrary();
  virtual ~FunctionLibrary() = default;

  // Whether the function takes range arguments (false for names that are not registered).
  virtual bool acceptsRanges(std::string_view name) const;
  // Calls the function named exactly so (case included). An unknown name gives the error value
  // NAME; an exception inside the function gives VALUE.
  virtual CellValue call(std::string_view name, const std::vector<CellValue>& args) const;

  // The conversion the numeric functions apply to each argument: a Number or an error value.
  // Text is trimmed; empty or unconvertible text counts as 0. Dates are day serials (VALUE for
  // an impossible date); a GeoPoint, and a Formula value (a formula text with no result), are
  // VALUE.
  static CellValue numericArgument(const CellValue& value);
};

}  // namespace tablarium
