#pragma once
// The workbook's own validation rules, kept apart from each sheet's validation engine: rules
// keyed by the A1 text of the range they were set on, and what each cell's own rule is, kept as
// disjoint rectangles (a later setting or a removal cuts the earlier ones), so that a rule over
// whole columns is one record; each setting recorded as an undoable command, and a simpler
// pass/fail test of values. The rules belong to the service,
// not to a sheet: they stay when another sheet is handed over.
//
// Holds the sheet and the history, owns neither. One caller at a time.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/core/validation_records.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class HistoryService;
class Sheet;

// One entry of a range check.
struct RangeCheckEntry {
  bool valid = false;
  std::string message;
  std::vector<CellAddress> invalidCells;
};

struct RangeValidation {
  CellRange range;
  bool hasRangeRule = false;
  bool hasCellRules = false;  // only looked for when there is no range rule
  ValidationRule rule;
};

class IValidationService : public IService {
 public:
  virtual void shutdown() = 0;
  virtual Result<void> setValidation(const CellRange& range, const ValidationRule& rule) = 0;
  virtual Result<void> removeValidation(const CellRange& range) = 0;
  virtual Result<ValidationRule> getValidation(const CellAddress& address) const = 0;
  virtual Result<void> validateValue(const CellAddress& address, const CellValue& value) const = 0;
  virtual Result<std::vector<RangeCheckEntry>> validateRange(const CellRange& range) const = 0;
  virtual void clearAll() = 0;
};

// Every operation that needs the service ready answers "ValidationService not ready" until it
// is initialised and holds a sheet or a sheet view.
class ValidationService : public IValidationService {
 public:
  // The history may be null: settings are then not recorded.
  explicit ValidationService(HistoryService* history) noexcept : history_(history) {}

  // Ready, with both maps emptied.
  void initialize() override;
  void dispose() override { shutdown(); }
  // Forgets the sheet, the view and every rule.
  void shutdown() override;
  bool isReady() const override { return ready_ && (sheet_ != nullptr || view_ != nullptr); }
  // A null sheet leaves the view as it was.
  void setSheet(Sheet* sheet);
  void setSheetView(ISheet* view) noexcept { view_ = view; }

  Result<void> setValidation(const CellRange& range, const ValidationRule& rule) override;
  // Drops the range's own entry and the cell entry of every cell of the range.
  Result<void> removeValidation(const CellRange& range) override;
  // A cell's own entry only: "No validation rule for cell" without one.
  Result<ValidationRule> getValidation(const CellAddress& address) const override;
  // "Value '<text>' violates validation rule" when the cell's rule refuses the value.
  Result<void> validateValue(const CellAddress& address, const CellValue& value) const override;
  // One entry per failing cell in row order, or one valid entry when none fails.
  Result<std::vector<RangeCheckEntry>> validateRange(const CellRange& range) const override;
  void clearAll() override;
  std::uint64_t rangeRuleCount() const noexcept { return rangeRules_.size(); }
  bool hasValidation(const CellAddress& address) const { return ruleAt(address) != nullptr; }
  // No readiness check.
  RangeValidation getRangeValidation(const CellRange& range) const;

  // What the set-validation command applies and takes back, recording nothing.
  void storeRule(const CellRange& range, const ValidationRule& rule);
  void eraseRule(const CellRange& range);

 private:
  struct RuleArea {
    CellRange range;
    ValidationRule rule;
  };
  // The rule of the area holding the address, or null.
  const ValidationRule* ruleAt(const CellAddress& address) const;

  HistoryService* history_;
  Sheet* sheet_ = nullptr;
  ISheet* view_ = nullptr;
  std::vector<RuleArea> cellAreas_;  // disjoint
  std::map<std::string, ValidationRule> rangeRules_;
  bool ready_ = false;
};

// The service's own command, apart from the history's sheet-level one of the same name.
namespace validation_service {

// One setting of a rule on a range; undo restores the rule the range had, or removes it.
class SetValidationCommand : public BaseCommand {
 public:
  SetValidationCommand(ValidationService& service, const CellRange& range, ValidationRule rule,
                       const ValidationRule* oldRule);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Set validation for A1:B2"

 private:
  ValidationService& service_;
  CellRange range_;
  ValidationRule newRule_;
  ValidationRule oldRule_;
  bool hadOldRule_;
};

}  // namespace validation_service
}  // namespace tablarium
