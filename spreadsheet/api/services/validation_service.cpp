#include "spreadsheet/api/services/validation_service.h"

#include <cmath>
#include <exception>
#include <iterator>
#include <memory>

#include "platform/unicode.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

const char* const kNotReady = "ValidationService not ready";

bool passes(const ValidationRule& rule, const CellValue& value) {
  if (value.isEmpty()) return true;
  switch (rule.type) {
    case ValidationRule::Type::List: {
      const std::string text = value.toString();
      for (const auto& item : rule.listValues)
        if (item == text) return true;
      return false;
    }
    case ValidationRule::Type::Number: {
      const double v = value.toDouble();
      if (!std::isnan(rule.minValue) && v < rule.minValue) return false;
      if (!std::isnan(rule.maxValue) && v > rule.maxValue) return false;
      return true;
    }
    case ValidationRule::Type::TextLength: {
      const std::uint64_t n = platform::utf8Length(value.toString());
      return n >= rule.minLength && n <= rule.maxLength;
    }
    default:
      return true;  // any, date, time and custom rules test nothing here
  }
}

}  // namespace

void ValidationService::initialize() {
  ready_ = true;
  cellRules_.clear();
  rangeRules_.clear();
}

void ValidationService::shutdown() {
  sheet_ = nullptr;
  view_ = nullptr;
  cellRules_.clear();
  rangeRules_.clear();
  ready_ = false;
}

void ValidationService::setSheet(Sheet* sheet) {
  sheet_ = sheet;
  if (sheet != nullptr) view_ = sheet;
}

void ValidationService::storeRule(const CellRange& range, const ValidationRule& rule) {
  rangeRules_[range.toString()] = rule;
  range.forEachCell([&](const CellAddress& a) {
    cellRules_[a.toString()] = rule;
    return 0;
  });
}

void ValidationService::eraseRule(const CellRange& range) {
  rangeRules_.erase(range.toString());
  // A range wider than the rules held walks the rules, not its cells: the same entries go.
  if (static_cast<std::uint64_t>(range.cellCount64()) > cellRules_.size()) {
    for (auto it = cellRules_.begin(); it != cellRules_.end();)
      it = range.contains(CellAddress::parse(it->first)) ? cellRules_.erase(it) : std::next(it);
    return;
  }
  range.forEachCell([&](const CellAddress& a) {
    cellRules_.erase(a.toString());
    return 0;
  });
}

Result<void> ValidationService::setValidation(const CellRange& range, const ValidationRule& rule) {
  if (!isReady()) return Result<void>::err(kNotReady);
  try {
    const auto old = rangeRules_.find(range.toString());
    std::unique_ptr<validation_service::SetValidationCommand> command;
    if (history_ != nullptr)
      command = std::make_unique<validation_service::SetValidationCommand>(
          *this, range, rule, old == rangeRules_.end() ? nullptr : &old->second);
    storeRule(range, rule);
    // The history's own refusal does not make the setting fail: the rule stands either way.
    if (command) (void)history_->execute(std::move(command));
    return Result<void>::ok();
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to set validation: ") + ex.what());
  }
}

Result<void> ValidationService::removeValidation(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kNotReady);
  try {
    eraseRule(range);
    return Result<void>::ok();
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to remove validation: ") + ex.what());
  }
}

Result<ValidationRule> ValidationService::getValidation(const CellAddress& address) const {
  if (!isReady()) return Result<ValidationRule>::err(kNotReady);
  const auto it = cellRules_.find(address.toString());
  if (it == cellRules_.end()) return Result<ValidationRule>::err("No validation rule for cell");
  return Result<ValidationRule>::ok(it->second);
}

Result<void> ValidationService::validateValue(const CellAddress& address,
                                              const CellValue& value) const {
  if (!isReady()) return Result<void>::err(kNotReady);
  try {
    const auto it = cellRules_.find(address.toString());
    if (it == cellRules_.end() || passes(it->second, value)) return Result<void>::ok();
    return Result<void>::err("Value '" + value.toString() + "' violates validation rule");
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Validation error: ") + ex.what());
  }
}

Result<std::vector<RangeCheckEntry>> ValidationService::validateRange(
    const CellRange& range) const {
  using R = Result<std::vector<RangeCheckEntry>>;
  if (!isReady()) return R::err(kNotReady);
  std::vector<RangeCheckEntry> failures;
  range.forEachCell([&](const CellAddress& a) {
    CellValue value;
    if (view_ != nullptr)
      value = view_->getCellValue(a);
    else if (sheet_ != nullptr)
      value = sheet_->getCellValue(a);
    const Result<void> check = validateValue(a, value);
    if (!check) failures.push_back(RangeCheckEntry{false, check.errorText(), {a}});
    return 0;
  });
  if (failures.empty()) failures.push_back(RangeCheckEntry{true, {}, {}});
  return R::ok(std::move(failures));
}

void ValidationService::clearAll() {
  cellRules_.clear();
  rangeRules_.clear();
}

RangeValidation ValidationService::getRangeValidation(const CellRange& range) const {
  RangeValidation answer{range, false, false, ValidationRule{}};
  const auto it = rangeRules_.find(range.toString());
  if (it != rangeRules_.end()) {
    answer.hasRangeRule = true;
    answer.rule = it->second;
    return answer;
  }
  if (static_cast<std::uint64_t>(range.cellCount64()) > cellRules_.size()) {
    for (const auto& entry : cellRules_)
      if (range.contains(CellAddress::parse(entry.first))) answer.hasCellRules = true;
    return answer;
  }
  range.forEachCell([&](const CellAddress& a) {
    if (cellRules_.count(a.toString()) == 0) return 0;
    answer.hasCellRules = true;
    return 1;
  });
  return answer;
}

validation_service::SetValidationCommand::SetValidationCommand(ValidationService& service,
                                                               const CellRange& range,
                                                               ValidationRule rule,
                                                               const ValidationRule* oldRule)
    : service_(service),
      range_(range),
      newRule_(std::move(rule)),
      oldRule_(oldRule != nullptr ? *oldRule : ValidationRule{}),
      hadOldRule_(oldRule != nullptr) {}

bool validation_service::SetValidationCommand::execute() {
  service_.storeRule(range_, newRule_);
  markExecuted();
  return true;
}

bool validation_service::SetValidationCommand::undo() {
  if (hadOldRule_)
    service_.storeRule(range_, oldRule_);
  else
    service_.eraseRule(range_);
  return true;
}

std::string validation_service::SetValidationCommand::getDescription() const {
  return "Set validation for " + range_.toString();
}

}  // namespace tablarium
