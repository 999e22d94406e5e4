/*
 * Tests a cell value against one column filter. filterPasses picks the test by filter type:
 * comparisons go through compareValue, lists match display texts, and the four text kinds go to a
 * FilterTest. FilterTest folds the operand once, then folds each cell's text into buffers it
 * reuses, and hands every other type back to filterPasses. The two call each other but cannot
 * loop, since each passes on only the types the other handles itself.
 */
#include "spreadsheet/services/search/filter_criteria.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/search/match_text.h"

namespace tablarium {
namespace {

enum class Mode { Equal, Greater, Less, GreaterEqual, LessEqual };

// The operand's kind, not the cell's, decides between numeric and text order. With a NaN on either
// side every numeric mode is false, so NotEquals, which negates Equal, passes.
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
  // Text order is not numeric order: "10" sorts before "9". An operand holding nothing becomes an
  // empty text.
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

bool textKindPasses(FilterType type, std::string_view text, std::string_view needle) {
  // An empty needle is found in any text, even an empty one; the first test makes an empty text
  // contain nothing, so NotContains passes it.
  const bool contains = !text.empty() && text.find(needle) != std::string_view::npos;
  switch (type) {
    case FilterType::Contains:
      return contains;
    case FilterType::NotContains:
      return !contains;
    case FilterType::StartsWith:
      return text.size() >= needle.size() && text.compare(0, needle.size(), needle) == 0;
    default:
      // The size test must come first: for text "ab" and needle "abc", 2 - 3 would wrap to a huge
      // position and compare would throw std::out_of_range.
      return text.size() >= needle.size() &&
             text.compare(text.size() - needle.size(), needle.size(), needle) == 0;
  }
}

}  // namespace

FilterTest::FilterTest(const FilterCriteria& criteria) : criteria_(criteria) {
  const FilterType t = criteria.type;
  textKind_ = t == FilterType::Contains || t == FilterType::NotContains ||
              t == FilterType::StartsWith || t == FilterType::EndsWith;
  if (!textKind_ || criteria.values.empty()) return;
  const FilterOperand& operand = criteria.values.front();
  // Only noted here; the exception comes when a cell is tested, not on construction.
  numberOperand_ = std::holds_alternative<double>(operand);
  if (const std::string* text = std::get_if<std::string>(&operand)) {
    hasNeedle_ = true;
    foldCaseInto(*text, needle_);
  }
}

bool FilterTest::passes(const CellValue& value) const {
  if (!textKind_) return filterPasses(value, criteria_);
  if (value.isText()) return passesText(value.textView());
  // The buffer is shared between calls and appended to, so the previous cell's text must go first.
  display_.clear();
  value.appendDisplayText(display_);
  return passesText(display_);
}

bool FilterTest::passesText(std::string_view text) const {
  if (!textKind_) return filterPasses(CellValue(text, false), criteria_);
  // A number is refused rather than guessed at.
  if (numberOperand_) throw std::invalid_argument("Text filter operand must be a text");
  // Without an operand nothing can be contained, so NotContains passes every cell and the other
  // three kinds none.
  if (!hasNeedle_) return criteria_.type == FilterType::NotContains;
  foldForMatch(text, folded_);
  return textKindPasses(criteria_.type, folded_, needle_);
}

std::string operandText(const FilterOperand& operand) {
  if (const double* number = std::get_if<double>(&operand)) {
    char buffer[32];
    // 5.0 gives "5" and 1234567 gives "1.23457e+06".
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
      // Both bounds are inclusive, and each is compared by its own kind. Numeric bounds in reverse
      // order, such as 10 and 5, pass nothing.
      return ops.size() >= 2 && compareValue(value, ops[0], Mode::GreaterEqual) &&
             compareValue(value, ops[1], Mode::LessEqual);
    case FilterType::Contains:
    case FilterType::NotContains:
    case FilterType::StartsWith:
    case FilterType::EndsWith:
      // Folds the operand again on every call; a loop over many cells should keep one FilterTest
      // instead.
      return FilterTest(criteria).passes(value);
    case FilterType::InList: {
      const std::string text = value.toString();
      for (const FilterOperand& operand : ops) {
        // Skipped because operandText would turn it into an empty text, which would match cells
        // that show nothing.
        if (std::holds_alternative<std::monostate>(operand)) continue;
        if (operandText(operand) == text) return true;
      }
      return false;
    }
  }
  return true;  // unknown codes filter nothing
}

}  // namespace tablarium
