#pragma once
// A data-validation rule and the answer of a check.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

struct ValidationRule {
  enum class Type : std::int32_t {
    Any = 0,
    List = 1,
    Number = 2,
    Date = 3,
    Time = 4,
    TextLength = 5,
    Custom = 6
  };

  Type type = Type::Any;
  std::vector<std::string> listValues;
  double minValue = std::numeric_limits<double>::quiet_NaN();  // NaN: no lower bound
  double maxValue = std::numeric_limits<double>::quiet_NaN();  // NaN: no upper bound
  tablarium::Date minDate;
  tablarium::Date maxDate;
  std::uint64_t minLength = 0;
  std::uint64_t maxLength = std::numeric_limits<std::uint64_t>::max();  // no limit
  std::string furtherText1;                                             // carried, never read
  bool listFlag = true;
  std::string formula;
  std::string furtherText2;  // carried, never read

  std::size_t hash() const noexcept;
  // Field by field; the bounds compare as doubles, so a rule with a NaN bound is unequal to
  // itself, as any NaN is.
  friend bool operator==(const ValidationRule&, const ValidationRule&) = default;
};

struct ValidationResult {
  bool valid = false;
  std::string message;               // empty when valid
  std::vector<std::string> details;  // further texts

  std::size_t hash() const noexcept;
  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

}  // namespace tablarium

template <>
struct std::hash<tablarium::ValidationRule> {
  std::size_t operator()(const tablarium::ValidationRule& r) const noexcept { return r.hash(); }
};
template <>
struct std::hash<tablarium::ValidationResult> {
  std::size_t operator()(const tablarium::ValidationResult& r) const noexcept { return r.hash(); }
};
