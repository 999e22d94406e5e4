/*
 * Keeps validation rules in two stores that change together: a map keyed by range text, which
 * answers for exactly that range, and a list of disjoint rectangles, which answers for single
 * cells. Setting a rule goes through storeRule and removing one through eraseRule; the undoable
 * command calls the same two, so undo leaves both stores updated as well. Checks find the
 * rectangle holding a cell and hand its rule and the value to one shared pass/fail test.
 */
#include "spreadsheet/api/services/validation_service.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <memory>

#include "platform/unicode.h"
#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/core/i_stored_cell_walk.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

const char* const kValidationNotReady = "ValidationService not ready";

// Emptiness is tested before the rule type, so even a text length rule with a minimum of 1 accepts
// an empty cell. validateRange depends on this when it walks only stored cells.
bool passes(const ValidationRule& rule, const CellValue& value) {
  if (value.isEmpty()) return true;
  switch (rule.type) {
    case ValidationRule::Type::List: {
      // The whole text must equal an item, case included: with "Yes" listed, "yes" is refused. An
      // empty list refuses every value that is not empty.
      const std::string text = value.toString();
      for (const auto& item : rule.listValues)
        if (item == text) return true;
      return false;
    }
    case ValidationRule::Type::Number: {
      const double v = value.toDouble();
      // A NaN bound means no limit on that side, and bounds are inclusive: with a minimum of 1 and
      // a NaN maximum, 1 and 500 pass and 0.5 fails.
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

std::string violation(const CellValue& value) {
  return "Value '" + value.toString() + "' violates validation rule";
}

// The error text a failed Result of violation(value) renders, made in one piece.
std::string violationText(const CellValue& value) {
  // The wording repeats that of violation, so a change to either has to be made in both.
  std::string text = "[";
  text += errorCodeName(ErrorCode::InvalidOperation);
  text += "] Value '";
  value.appendDisplayText(text);
  text += "' violates validation rule";
  return text;
}

}  // namespace

void ValidationService::initialize() {
  // The sheet and view are left alone, so one handed over before this call still counts for
  // readiness.
  ready_ = true;
  cellAreas_.clear();
  rangeRules_.clear();
}

void ValidationService::shutdown() {
  sheet_ = nullptr;
  view_ = nullptr;
  cellAreas_.clear();
  rangeRules_.clear();
  ready_ = false;
}

void ValidationService::setSheet(Sheet* sheet) {
  sheet_ = sheet;
  // A new sheet replaces the current view, so a separate view has to be set after the sheet.
  if (sheet != nullptr) view_ = sheet;
}

const ValidationRule* ValidationService::ruleAt(const CellAddress& address) const {
  // The areas are disjoint, so the first match is the only one. The pointer returned leads into
  // cellAreas_ and holds only until the rules next change.
  for (const RuleArea& area : cellAreas_)
    if (area.range.contains(address)) return &area.rule;
  return nullptr;
}

void ValidationService::storeRule(const CellRange& range, const ValidationRule& rule) {
  rangeRules_[range.toString()] = rule;
  // Cutting comes before adding, or the new area would be cut as well. With a rule on A1:A10,
  // storing one on A4:A6 leaves the old rule on A1:A3 and A7:A10. The map entry for A1:A10 stays,
  // since only the entry with the same range text is replaced.
  cutRectangles(cellAreas_, range);
  cellAreas_.push_back({range, rule});
}

void ValidationService::eraseRule(const CellRange& range) {
  rangeRules_.erase(range.toString());
  cutRectangles(cellAreas_, range);
}

Result<void> ValidationService::setValidation(const CellRange& range, const ValidationRule& rule) {
  if (!isReady()) return Result<void>::err(kValidationNotReady);
  try {
    // The earlier rule is looked up, and copied into the command, before storeRule overwrites its
    // map entry; afterwards undo would have nothing to go back to.
    const auto old = rangeRules_.find(range.toString());
    std::unique_ptr<validation_service::SetValidationCommand> command;
    if (history_ != nullptr)
      command = std::make_unique<validation_service::SetValidationCommand>(
          *this, range, rule, old == rangeRules_.end() ? nullptr : &old->second);
    // Storing the same rule again when the command is executed changes nothing: the range's area
    // is cut out and added back.
    storeRule(range, rule);
    // The history's own refusal does not make the setting fail: the rule stands either way.
    if (command) (void)history_->execute(std::move(command));
    return Result<void>::ok();
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to set validation: ") + ex.what());
  }
}

Result<void> ValidationService::removeValidation(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kValidationNotReady);
  try {
    // Nothing is recorded in the history here, unlike a setting.
    eraseRule(range);
    return Result<void>::ok();
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to remove validation: ") + ex.what());
  }
}

Result<ValidationRule> ValidationService::getValidation(const CellAddress& address) const {
  if (!isReady()) return Result<ValidationRule>::err(kValidationNotReady);
  const ValidationRule* rule = ruleAt(address);
  if (rule == nullptr) return Result<ValidationRule>::err("No validation rule for cell");
  return Result<ValidationRule>::ok(*rule);
}

Result<void> ValidationService::validateValue(const CellAddress& address,
                                              const CellValue& value) const {
  if (!isReady()) return Result<void>::err(kValidationNotReady);
  try {
    const ValidationRule* rule = ruleAt(address);
    if (rule == nullptr || passes(*rule, value)) return Result<void>::ok();
    return Result<void>::err(violation(value));
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Validation error: ") + ex.what());
  }
}

Result<std::vector<RangeCheckEntry>> ValidationService::validateRange(
    const CellRange& range) const {
  using R = Result<std::vector<RangeCheckEntry>>;
  if (!isReady()) return R::err(kValidationNotReady);
  // The readiness check guarantees that at least one of the two is set; the view wins when both
  // are.
  const ISheet* source = view_ != nullptr ? view_ : sheet_;
  // Only cells under a rule can fail, and an empty cell passes every rule: each area is walked
  // over its stored cells, so a rule over whole columns costs what they hold.
  std::vector<std::pair<CellAddress, std::string>> failed;
  try {
    const auto* walk = dynamic_cast<const IStoredCellWalk*>(source);
    // Shared by all areas and emptied for each, or formula cells of one area would be tested
    // against the next area's rule.
    std::vector<CellAddress> formulas;
    for (const RuleArea& area : cellAreas_) {
      if (!area.range.intersects(range)) continue;
      // As areas do not overlap, no cell is tested under two rules.
      const CellRange part = intersectionOf(area.range, range);
      if (walk == nullptr) {
        forEachFilledAddress(*source, part, [&](const CellAddress& a) {
          const CellValue value = source->getCellValue(a);
          if (!passes(area.rule, value)) failed.emplace_back(a, violationText(value));
          return true;
        });
        continue;
      }
      // Stored values come with the walk; a formula's value is computed after it.
      formulas.clear();
      walk->forEachStoredCellInRange(
          part, [&](const CellAddress& a, const CellValue& value, std::string_view formula) {
            if (!formula.empty()) {
              formulas.push_back(a);
            } else if (!passes(area.rule, value)) {
              failed.emplace_back(a, violationText(value));
            }
            return true;
          });
      for (const CellAddress& a : formulas) {
        const CellValue value = source->getCellValue(a);
        if (!passes(area.rule, value)) failed.emplace_back(a, violationText(value));
      }
    }
  } catch (const std::exception& ex) {
    return R::err(std::string("Validation error: ") + ex.what());
  }
  // Failures arrive by area, and within a walked area formula cells come after plain ones, so row
  // order has to be made here: B1 goes before A2.
  std::sort(failed.begin(), failed.end(), [](const auto& x, const auto& y) {
    return x.first.row != y.first.row ? x.first.row < y.first.row : x.first.col < y.first.col;
  });
  std::vector<RangeCheckEntry> failures;
  // The extra place is for the single valid entry added when nothing failed. The answer is
  // therefore never an empty list, and callers must look at the valid flag.
  failures.reserve(failed.size() + 1);
  for (auto& [a, message] : failed)
    failures.push_back(RangeCheckEntry{false, std::move(message), {a}});
  if (failures.empty()) failures.push_back(RangeCheckEntry{true, {}, {}});
  return R::ok(std::move(failures));
}

void ValidationService::clearAll() {
  cellAreas_.clear();
  rangeRules_.clear();
}

RangeValidation ValidationService::getRangeValidation(const CellRange& range) const {
  // The range rule is found by exact text only. With a rule set on A1:B2, asking for A1:A2 finds
  // no range rule but reports cell rules, as one shared cell is enough.
  RangeValidation answer{range, false, false, ValidationRule{}};
  const auto it = rangeRules_.find(range.toString());
  if (it != rangeRules_.end()) {
    answer.hasRangeRule = true;
    answer.rule = it->second;
    return answer;
  }
  answer.hasCellRules =
      std::any_of(cellAreas_.begin(), cellAreas_.end(),
                  [&](const RuleArea& area) { return area.range.intersects(range); });
  return answer;
}

// Both rules are held as copies, because the old one is passed as a pointer to a map entry that
// the setting overwrites. The service is held by reference and must outlive the command.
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
  // Calls storeRule rather than setValidation, which would hand the history a further command.
  service_.storeRule(range_, newRule_);
  markExecuted();
  return true;
}

bool validation_service::SetValidationCommand::undo() {
  // The flag is needed because oldRule_ is a default rule when the range had none. Setting X and
  // then Y on A1:A5 and undoing once stores X again; undoing the first setting erases the entry.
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
