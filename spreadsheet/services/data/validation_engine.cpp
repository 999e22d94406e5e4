// Data-validation rules and checks.
#include "spreadsheet/services/data/validation_engine.h"

#include <algorithm>
#include <cmath>

#include "platform/unicode.h"
#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/core/number_format.h"

namespace tablarium {
namespace {

using Kind = ValidationRule::Type;

ValidationResult pass() {
  return ValidationResult{true, {}, {}};
}
ValidationResult fail(std::string message) {
  return ValidationResult{false, std::move(message), {}};
}

}  // namespace

// Matches only an equal range, not one that overlaps or contains it. The iterator points into
// rangeRules_, so adding or erasing a range ends its use.
std::vector<std::pair<CellRange, ValidationRule>>::iterator ValidationEngine::findRange(
    const CellRange& range) {
  return std::find_if(rangeRules_.begin(), rangeRules_.end(),
                      [&](const auto& entry) { return entry.first == range; });
}

Result<void> ValidationEngine::setRule(const CellAddress& address, const ValidationRule& rule) {
  return Result<void>::tryRun([&] { cellRules_.insert_or_assign(address, rule); },
                              "Ошибка при установке валидации для ячейки");
}

Result<void> ValidationEngine::setRangeRule(const CellRange& range, const ValidationRule& rule) {
  return Result<void>::tryRun(
      [&] {
        const auto it = findRange(range);
        if (it != rangeRules_.end()) {
          // Replacing in place keeps the range's position, and position decides which rule wins
          // where ranges overlap. With A1:A10 set before A5:B5, cell A5 follows the first rule,
          // and setting A1:A10 again leaves that so.
          it->second = rule;
        } else {
          rangeRules_.emplace_back(range, rule);
        }
      },
      "Ошибка при установке валидации для диапазона");
}

Result<void> ValidationEngine::removeRule(const CellAddress& address) {
  return Result<void>::tryRun([&] { cellRules_.erase(address); },
                              "Ошибка при удалении валидации ячейки");
}

Result<void> ValidationEngine::removeRangeRule(const CellRange& range) {
  return Result<void>::tryRun(
      [&] {
        const auto it = findRange(range);
        // Erasing moves the later ranges forward in the same order, so precedence among the rest
        // is unchanged.
        if (it != rangeRules_.end()) rangeRules_.erase(it);
      },
      "Ошибка при удалении валидации диапазона");
}

// Shared look-up behind getRule(), validate() and the list queries. The pointer refers to the
// stored rule itself, so it must not be kept across a rule change; null means the cell is not
// ruled.
const ValidationRule* ValidationEngine::governingRule(const CellAddress& address) const {
  if (const auto it = cellRules_.find(address); it != cellRules_.end()) return &it->second;
  for (const auto& [range, rule] : rangeRules_)
    if (range.contains(address)) return &rule;
  return nullptr;
}

Result<ValidationRule> ValidationEngine::getRule(const CellAddress& address) const {
  const ValidationRule* rule = governingRule(address);
  if (rule == nullptr) return Result<ValidationRule>::err("Правило валидации не найдено");
  return Result<ValidationRule>::ok(*rule);
}

// Checks the value handed in, which need not be the one stored in the cell, so it can be asked
// before a write.
ValidationResult ValidationEngine::validate(const CellAddress& address,
                                            const CellValue& value) const {
  const ValidationRule* rule = governingRule(address);
  return rule == nullptr ? pass() : checkValue(value, *rule);
}

// Tells whether validateRange() may skip blank cells. The answer leans to false: a range rule
// counts even where a cell's own rule takes its place, and one failing rule is enough. False costs
// only a full walk, while a wrong true would lose failing results. A Date rule touching the range
// gives false, for instance, because a blank is neither Date nor DateTime.
bool ValidationEngine::blanksPass(const CellRange& range) const {
  const CellValue blank;
  for (const auto& [address, rule] : cellRules_)
    if (range.contains(address) && !checkValue(blank, rule).valid) return false;
  for (const auto& [area, rule] : rangeRules_)
    if (area.intersects(range) && !checkValue(blank, rule).valid) return false;
  return true;
}

std::vector<ValidationResult> ValidationEngine::validateRange(const CellRange& range) const {
  std::vector<ValidationResult> results;
  if (blanksPass(range)) {
    // Every blank would pass: a range over whole columns costs what they store.
    forEachFilledAddress(cells_, range, [&](const CellAddress& a) {
      results.push_back(validate(a, cells_.getCell(a).getValue()));
      return true;
    });
    return results;
  }
  // Some rule may fail a blank here, so each cell gets a result, and the list grows with the area
  // of the range rather than with what is stored.
  results.reserve(static_cast<std::size_t>(range.cellCount64()));
  forEachAddress(range, [&](const CellAddress& a) {
    results.push_back(validate(a, cells_.getCell(a).getValue()));
  });
  return results;
}

Result<ValidationCounts> ValidationEngine::validateAll() const {
  return Result<ValidationCounts>::tryRun(
      [&] {
        ValidationCounts counts{0, 0};
        // Counts under the rule it is given instead of looking up the governing one, so a cell in
        // two overlapping ranges is checked against both. With A1:A3 and A2:A4 ruled and no cell
        // rules, the two counts add up to 6 for 4 cells.
        auto count = [&](const CellAddress& a, const ValidationRule& rule) {
          if (checkValue(cells_.getCell(a).getValue(), rule).valid) {
            ++counts.first;
          } else {
            ++counts.second;
          }
        };
        for (const auto& [address, rule] : cellRules_) count(address, rule);
        for (const auto& entry : rangeRules_) {
          const ValidationRule& rule =
              entry.second;  // clang 14 cannot capture a structured binding
          forEachAddress(entry.first, [&](const CellAddress& a) {
            // A cell with its own rule was counted by the loop above, and that rule overrides the
            // range here as it does in governingRule().
            if (!cellRules_.contains(a)) count(a, rule);
          });
        }
        return counts;
      },
      "Ошибка при валидации данных");
}

ValidationRule ValidationEngine::makeWholeNumberRule() const {
  ValidationRule rule;
  rule.type = Kind::Number;
  rule.formula = "Введите целое число";
  return rule;
}

std::vector<CellAddress> ValidationEngine::getValidatedCells() const {
  std::vector<CellAddress> cells;
  cells.reserve(cellRules_.size());
  for (const auto& entry : cellRules_) cells.push_back(entry.first);
  // Ranges are expanded cell by cell, so a rule over whole columns yields an entry for each of
  // their rows.
  for (const auto& entry : rangeRules_)
    forEachAddress(entry.first, [&](const CellAddress& a) { cells.push_back(a); });
  // std::unique removes only neighbouring duplicates, so the sort has to come first. Duplicates
  // come from overlapping ranges and from cell rules inside ranges.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

void ValidationEngine::clearAll() {
  cellRules_.clear();
  rangeRules_.clear();
}

ValidationRuleMap ValidationEngine::getAllRules() const {
  ValidationRuleMap rules;
  for (const auto& [address, rule] : cellRules_) rules.insert_or_assign(address.toString(), rule);
  for (const auto& [range, rule] : rangeRules_) rules.insert_or_assign(range.toString(), rule);
  return rules;
}

Result<void> ValidationEngine::importRules(const ValidationRuleMap& rules) {
  return Result<void>::tryRun(
      [&] {
        // The existing rules are gone before the first key is read, so a key that fails to parse
        // does not bring them back.
        clearAll();
        for (const auto& [key, rule] : rules) {
          if (key.find(':') != std::string::npos) {
            const CellRange range = CellRange::parse(key);
            // Two keys that parse to equal ranges share one entry, and the later one wins. The map
            // hands out keys in text order, which thus becomes the order of precedence among
            // imported ranges.
            const auto it = findRange(range);
            if (it != rangeRules_.end()) {
              it->second = rule;
            } else {
              rangeRules_.emplace_back(range, rule);
            }
          } else {
            cellRules_.insert_or_assign(CellAddress::parse(key), rule);
          }
        }
      },
      "Ошибка при импорте правил валидации");
}

ValidationResult ValidationEngine::checkValue(const CellValue& value,
                                              const ValidationRule& rule) const {
  switch (rule.type) {
    case Kind::Any:
      return pass();
    case Kind::List: {
      const std::string text = value.toString();
      // The value's text form has to equal an item exactly, letter case and spaces included; a
      // number is matched through its text.
      if (std::find(rule.listValues.begin(), rule.listValues.end(), text) != rule.listValues.end())
        return pass();
      std::string message = "Значение '" + text + "' не входит в список допустимых значений: ";
      for (std::size_t i = 0; i < rule.listValues.size(); ++i) {
        if (i > 0) message += ", ";
        message += rule.listValues[i];
      }
      return fail(std::move(message));
    }
    case Kind::Number: {
      if (!value.isNumber()) return fail("Требуется число");
      const double v = value.asNumber();
      // A NaN bound stands for no bound, and both ends belong to the allowed span: with 1 and 10,
      // the value 10 passes and 10.5 does not. A NaN value passes only when neither bound is set,
      // since its comparisons are false.
      const bool aboveMin = std::isnan(rule.minValue) || v >= rule.minValue;
      const bool belowMax = std::isnan(rule.maxValue) || v <= rule.maxValue;
      if (aboveMin && belowMax) return pass();
      return fail("Число должно быть между " + formatFixed(rule.minValue, 2) + " и " +
                  formatFixed(rule.maxValue, 2));
    }
    case Kind::Date: {
      const CellType t = value.getType();
      // A DateTime has both parts, so it satisfies the date check here and the time check below.
      return t == CellType::Date || t == CellType::DateTime ? pass() : fail("Ожидается дата");
    }
    case Kind::Time: {
      const CellType t = value.getType();
      return t == CellType::Time || t == CellType::DateTime ? pass() : fail("Ожидается время");
    }
    case Kind::TextLength: {
      // Measures the text form of whatever kind the value is, so a number or a date has a length
      // too. Both limits are inclusive.
      const std::uint64_t n = platform::utf8Length(value.toString());
      if (rule.minLength <= n && n <= rule.maxLength) return pass();
      return fail("Длина текста должна быть между " + std::to_string(rule.minLength) + " и " +
                  std::to_string(rule.maxLength) + " символов (текущая: " + std::to_string(n) +
                  ")");
    }
    case Kind::Custom: {
      // The criterion is not evaluated: only blank and error tests are taken as satisfied.
      std::string_view formula = rule.formula;
      if (formula.empty()) return pass();
      if (formula.starts_with('=')) formula.remove_prefix(1);
      if (formula.find("ISERROR") != std::string_view::npos ||
          formula.find("ISBLANK") != std::string_view::npos)
        return pass();
      return fail("Пользовательская валидация не пройдена");
    }
  }
  return pass();  // a kind no rule is made with restricts nothing
}

std::vector<std::string> ValidationEngine::getListItems(const CellAddress& address) const {
  const ValidationRule* rule = governingRule(address);
  // A cell rule of another kind hides a list rule on a range around it, and the answer is then
  // empty.
  if (rule == nullptr || rule->type != Kind::List) return {};
  return rule->listValues;
}

bool ValidationEngine::getListRuleFlag(const CellAddress& address) const {
  const ValidationRule* rule = governingRule(address);
  return rule != nullptr && rule->type == Kind::List && rule->listFlag;
}

}  // namespace tablarium
