#pragma once
// Filling a sheet's ranges: copies of a row or column into the rest of the range, and auto fill
// by series, pattern or last value. A DataOpsStub is handed out by Sheet::getDataOps, a new one
// per call; it holds the sheet and nothing else.
#include <cstdint>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class Sheet;

// Fills of a sheet's ranges. Does nothing when made without a sheet.
class DataOpsStub {
 public:
  enum Direction : int { Up = 0, Down = 1, Left = 2, Right = 3 };
  enum Mode : int { RepeatPattern = 0, Series = 1 };  // any other mode repeats the last value

  explicit DataOpsStub(Sheet* sheet) noexcept : sheet_(sheet) {}

  // Copies the first row's stored cells (value, style, metadata, formula text as it is) into the
  // rows below it; the row after the first when the first is the header row. Header rows are
  // never written. A column whose source holds nothing is cleared.
  void fillDown(const CellRange& range);
  // The same from the first column rightwards; header rows get no special treatment.
  void fillRight(const CellRange& range);
  // Extends each column (up, down) or row (left, right) of the range by `count` values: in series
  // mode the step between its first two numbers, in pattern mode its values over again, else its
  // last value. Values only, formulas evaluated. Filling past row 0 or column 0 throws the index
  // error after writing the values before it.
  void autoFill(const CellRange& range, int direction, std::int64_t count, int mode);
  // Sorting a range through this object changes nothing.
  void sortRange(const CellRange& range, std::uint64_t column, bool ascending);

 private:
  Sheet* sheet_;
};

}  // namespace tablarium
