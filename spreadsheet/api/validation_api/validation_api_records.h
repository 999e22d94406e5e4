#pragma once
// The validation interface's own rule model: a kind, a comparison and its operands as texts,
// with the messages and switches shown to the user. Apart from the engine's ValidationRule and
// ValidationResult, which share the names.
#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium::api::validation_api {

enum class ValidationType : std::int32_t {
  Any = 0,
  WholeNumber = 1,
  Decimal = 2,
  List = 3,
  Date = 4,
  Time = 5,
  TextLength = 6,
  Custom = 7,
};

enum class ValidationOperator : std::int32_t {
  Between = 0,
  NotBetween = 1,
  Equal = 2,
  NotEqual = 3,
  GreaterThan = 4,
  LessThan = 5,
  GreaterThanOrEqual = 6,
  LessThanOrEqual = 7,
};

// Stored and handed back; nothing here interprets it.
enum class AlertStyle : std::int32_t { Stop = 0, Warning = 1, Information = 2 };

struct ValidationRule {
  ValidationType type = ValidationType::Any;
  ValidationOperator op = ValidationOperator::Between;
  std::string formula1;  // lower bound or the single operand
  std::string formula2;  // upper bound
  std::vector<std::string> listValues;
  bool listFlag = true;
  std::string noteTitle;
  std::string noteMessage;
  std::string errorTitle;
  std::string errorMessage;
  AlertStyle alertStyle = AlertStyle::Stop;
  bool allowEmpty = true;
  bool extraFlag = false;  // carried; nothing reads or sets it
  bool showNote = true;
  bool showError = true;
  std::string customFormula;

  // Date, time, custom and any rules pass every value; an operand that does not read as a
  // number fails the test, as does a kind or operator outside its enumeration.
  bool validate(const CellValue& value) const;

  friend bool operator==(const ValidationRule&, const ValidationRule&) = default;
};

struct ValidationEntry {
  CellRange range;
  ValidationRule rule;
};

struct ValidationResult {
  bool valid = true;
  CellAddress cell;
  CellValue value;
  ValidationRule rule;  // the default rule when the cell has none
  std::string message;  // the rule's errorMessage when the value fails
};

struct RangeValidationInfo {
  CellRange range;
  ValidationRule rule;
  std::uint64_t totalCells = 0;
  std::uint64_t invalidCount = 0;
  std::vector<CellAddress> invalidCells;  // row by row
};

}  // namespace tablarium::api::validation_api
