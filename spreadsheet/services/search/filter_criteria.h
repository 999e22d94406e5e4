#pragma once
// The filter of one column and the test of one cell value against it.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

enum class FilterType : std::int32_t {
  Equals = 1,
  NotEquals = 2,
  GreaterThan = 3,
  LessThan = 4,
  GreaterOrEqual = 5,
  LessOrEqual = 6,
  Contains = 7,
  NotContains = 8,
  StartsWith = 9,
  EndsWith = 10,
  Between = 11,
  InList = 12,
};

// Nothing, a number or a text.
using FilterOperand = std::variant<std::monostate, double, std::string>;

struct FilterCriteria {
  FilterType type = static_cast<FilterType>(0);
  std::vector<FilterOperand> values;
};

// Whether a cell showing `value` passes. Throws std::invalid_argument for a text criterion
// whose operand is a number.
bool filterPasses(const CellValue& value, const FilterCriteria& criteria);

// A criterion made ready for many cells: its text operand is folded once, and a cell's text is
// read without a copy. Refers to the criteria, which must outlive it. One thread at a time.
class FilterTest {
 public:
  explicit FilterTest(const FilterCriteria& criteria);
  // As filterPasses.
  bool passes(const CellValue& value) const;
  // As passes for a Text value of `text`.
  bool passesText(std::string_view text) const;

 private:
  const FilterCriteria& criteria_;
  bool textKind_ = false;  // Contains, NotContains, StartsWith, EndsWith
  bool numberOperand_ = false;
  bool hasNeedle_ = false;
  std::string needle_;
  mutable std::string display_;
  mutable std::string folded_;
};

// A number operand as InList compares it: general form, six significant digits.
std::string operandText(const FilterOperand& operand);

}  // namespace tablarium
