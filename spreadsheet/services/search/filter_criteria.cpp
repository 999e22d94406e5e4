#include "spreadsheet/services/search/filter_criteria.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "spreadsheet/core/text_fold.h"

namespace tablarium {
namespace {

enum class Mode { Equal, Greater, Less, GreaterEqual, LessEqual };

bool compareValue(const CellValue& value, const FilterOperand& operand, Mode mode) {
  if (const double* number = std::get_if<double>(&operand)) {
    const double cell =
        value.isDate() ? static_cast<double>(value.asDate().toDayNumber()) : value.toDouble();
    switch (mode) {
      case Mode::Equal:
        return cell == *number;
      case Mode::Greater:
        return cell > *number;
      case Mode::Less:
        return cell < *number;
      case Mode::GreaterEqual:
        return cell >= *number;
      case Mode::LessEqual:
        return cell <= *number;
    }
    return false;
  }
  // A text operand (or none) compares display texts byte-wise.
  const std::string text = value.toString();
  const std::string other = operandText(operand);
  switch (mode) {
    case Mode::Equal:
      return text == other;
    case Mode::Greater:
      return text > other;
    case Mode::Less:
      return text < other;
    case Mode::GreaterEqual:
      return text >= other;
    case Mode::LessEqual:
      return text <= other;
  }
  return false;
}

// The operand's text for the text kinds; a number is refused rather than guessed at.
const std::string* textOperand(const FilterCriteria& criteria) {
  if (criteria.values.empty()) return nullptr;
  const FilterOperand& operand = criteria.values.front();
  if (std::holds_alternative<double>(operand)) {
    throw std::invalid_argument("Text filter operand must be a text");
  }
  return std::get_if<std::string>(&operand);
}

}  // namespace

std::string operandText(const FilterOperand& operand) {
  if (const double* number = std::get_if<double>(&operand)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", *number);
    return buffer;
  }
  if (const std::string* text = std::get_if<std::string>(&operand)) return *text;
  return {};
}

bool filterPasses(const CellValue& value, const FilterCriteria& criteria) {
  const auto& ops = criteria.values;
  switch (criteria.type) {
    case FilterType::Equals:
      return !ops.empty() && compareValue(value, ops[0], Mode::Equal);
    case FilterType::NotEquals:
      return ops.empty() || !compareValue(value, ops[0], Mode::Equal);
    case FilterType::GreaterThan:
      return !ops.empty() && compareValue(value, ops[0], Mode::Greater);
    case FilterType::LessThan:
      return !ops.empty() && compareValue(value, ops[0], Mode::Less);
    case FilterType::GreaterOrEqual:
      return !ops.empty() && compareValue(value, ops[0], Mode::GreaterEqual);
    case FilterType::LessOrEqual:
      return !ops.empty() && compareValue(value, ops[0], Mode::LessEqual);
    case FilterType::Between:
      return ops.size() >= 2 && compareValue(value, ops[0], Mode::GreaterEqual) &&
             compareValue(value, ops[1], Mode::LessEqual);
    case FilterType::Contains:
    case FilterType::NotContains:
    case FilterType::StartsWith:
    case FilterType::EndsWith: {
      const std::string* operand = textOperand(criteria);
      if (operand == nullptr) return criteria.type == FilterType::NotContains;
      // Reused per thread: a filter folds one cell per row of a large range.
      thread_local std::string display;
      thread_local std::string text;
      thread_local std::string needle;
      display.clear();
      value.appendDisplayText(display);
      foldCaseInto(display, text);
      foldCaseInto(*operand, needle);
      switch (criteria.type) {
        case FilterType::Contains:
          return !text.empty() && text.find(needle) != std::string::npos;
        case FilterType::NotContains:
          return !(!text.empty() && text.find(needle) != std::string::npos);
        case FilterType::StartsWith:
          return text.size() >= needle.size() && text.compare(0, needle.size(), needle) == 0;
        default:
          return text.size() >= needle.size() &&
                 text.compare(text.size() - needle.size(), needle.size(), needle) == 0;
      }
    }
    case FilterType::InList: {
      const std::string text = value.toString();
      for (const FilterOperand& operand : ops) {
        if (std::holds_alternative<std::monostate>(operand)) continue;
        if (operandText(operand) == text) return true;
      }
      return false;
    }
  }
  return true;  // unknown codes filter nothing
}

}  // namespace tablarium
