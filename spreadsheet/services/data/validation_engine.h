#pragma once
// A sheet's data-validation rules for single cells and for ranges, and the checks of values
// against them. The engine only answers; it never stops a value from being written. Its messages
// are Russian. Rules stay where they were set when rows or columns move.
//
// Ownership and threads: each sheet owns one engine, built over the sheet's ICellStorage view,
// which must outlive it. No locks: checks read cells through that view and so follow the sheet's
// rules (readers serialised with writers by the sheet's owner); rule changes need the owner's
// exclusive hold.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/core/validation_records.h"

namespace tablarium {

// (passed, failed).
using ValidationCounts = std::pair<std::uint64_t, std::uint64_t>;
// Rules under the A1 text of a cell or a range.
using ValidationRuleMap = std::map<std::string, ValidationRule>;

class ValidationEngine {
 public:
  // The storage must outlive the engine; ruled cells are read through it.
  explicit ValidationEngine(const ICellStorage& cells) : cells_(cells) {}
  virtual ~ValidationEngine() = default;
  ValidationEngine(const ValidationEngine&) = delete;
  ValidationEngine& operator=(const ValidationEngine&) = delete;

  // Replaces any earlier rule of the cell (of exactly that range).
  virtual Result<void> setRule(const CellAddress& address, const ValidationRule& rule);
  virtual Result<void> setRangeRule(const CellRange& range, const ValidationRule& rule);
  // Success also when there was no rule.
  virtual Result<void> removeRule(const CellAddress& address);
  // Only the rule stored under exactly this range.
  virtual Result<void> removeRangeRule(const CellRange& range);
  // The cell's own rule, else the rule of the first ruled range (in the order the ranges were
  // first set) containing it; InvalidOperation "Правило валидации не найдено" when none.
  virtual Result<ValidationRule> getRule(const CellAddress& address) const;
  // Valid when the cell has no rule.
  virtual ValidationResult validate(const CellAddress& address, const CellValue& value) const;
  // Each cell of the range, rows outer, with its stored value. When every rule meeting the range
  // passes an empty value, only the stored cells: each blank one would pass.
  virtual std::vector<ValidationResult> validateRange(const CellRange& range) const;
  // Every cell rule once, and every cell of every ruled range without a rule of its own once
  // per range.
  virtual Result<ValidationCounts> validateAll() const;
  // A number rule without bounds whose formula text is "Введите целое число"; not stored.
  virtual ValidationRule makeWholeNumberRule() const;
  virtual std::uint64_t ruleCount() const { return cellRules_.size() + rangeRules_.size(); }
  // Sorted by row, then column, each address once.
  virtual std::vector<CellAddress> getValidatedCells() const;
  virtual void clearAll();
  // Cell rules under their A1 text, then range rules under theirs (a one-cell range replaces the
  // cell's entry).
  virtual ValidationRuleMap getAllRules() const;
  // Removes every rule, then stores each entry: a key with ':' as a range, any other as a cell.
  // A key that does not parse ends the import with a failure; the entries before it stay.
  virtual Result<void> importRules(const ValidationRuleMap& rules);
  virtual Result<ValidationRule> findRule(const CellAddress& address) const {
    return getRule(address);
  }
  // The rule's check alone.
  virtual ValidationResult checkValue(const CellValue& value, const ValidationRule& rule) const;
  virtual ValidationRuleMap exportRules() const { return getAllRules(); }
  // The governing list rule's items (empty without one).
  virtual std::vector<std::string> getListItems(const CellAddress& address) const;
  virtual bool getListRuleFlag(const CellAddress& address) const;

 private:
  const ValidationRule* governingRule(const CellAddress& address) const;
  bool blanksPass(const CellRange& range) const;
  std::vector<std::pair<CellRange, ValidationRule>>::iterator findRange(const CellRange& range);

  const ICellStorage& cells_;
  std::unordered_map<CellAddress, ValidationRule> cellRules_;
  // In the order the ranges were first set: the first containing range governs a cell.
  std::vector<std::pair<CellRange, ValidationRule>> rangeRules_;
};

}  // namespace tablarium
