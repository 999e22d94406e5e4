#pragma once
// Commands over merges, column types, conditional formats, validation, the selection and hiding.
// Like the cell commands, each captures what it overwrites when execute runs, so a redo after
// an undo captures again from the state the undo left.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/shared_records.h"
#include "spreadsheet/core/validation_records.h"
#include "spreadsheet/formatting/conditional_format_rule.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/services/search/filter_criteria.h"
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {

class Sheet;

// Merges a range; undo unmerges it and puts back every cell the merge cleared.
class MergeCellsCommand : public BaseCommand {
 public:
  MergeCellsCommand(Sheet& sheet, const CellRange& range) : sheet_(sheet), range_(range) {}
  // False, with nothing changed, when the range meets a merged region.
  bool execute() override;
  bool undo() override;                         // false when execute did not merge
  std::string getDescription() const override;  // "Merge cells A1:B2"

 private:
  Sheet& sheet_;
  CellRange range_;
  std::optional<CellSnapshot> before_;
  bool merged_ = false;
};

class UnmergeCellsCommand : public BaseCommand {
 public:
  UnmergeCellsCommand(Sheet& sheet, const CellRange& range) : sheet_(sheet), range_(range) {}
  bool execute() override;  // false when no region has exactly this range
  bool undo() override;
  std::string getDescription() const override;  // "Unmerge cells A1:B2"

 private:
  Sheet& sheet_;
  CellRange range_;
  bool unmerged_ = false;
};

// Declares a column's type. Undo puts back the declaration (or its absence) and every stored
// cell of the column as it was, whether or not the change left it an error.
class SetColumnTypeCommand : public BaseCommand {
 public:
  SetColumnTypeCommand(Sheet& sheet, std::uint64_t column, CellType type)
      : sheet_(sheet), column_(column), newType_(type) {}
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Change column C type to Number"

 private:
  Sheet& sheet_;
  std::uint64_t column_;
  CellType newType_;
  CellType oldType_ = CellType::Empty;
  bool hadDeclaredType_ = false;
  std::optional<CellSnapshot> before_;
};

class AddConditionalFormatCommand : public BaseCommand {
 public:
  AddConditionalFormatCommand(Sheet& sheet, const CellRange& range, ConditionalCondition condition,
                              ConditionalStyle style, std::int32_t priority);
  bool execute() override;  // false when the sheet gave no rule id
  bool undo() override;
  std::string getDescription() const override;  // "Add conditional format to A1:B2"
  const std::string& ruleId() const noexcept { return ruleId_; }

 private:
  Sheet& sheet_;
  CellRange range_;
  ConditionalCondition condition_;
  ConditionalStyle style_;
  std::int32_t priority_;
  std::string ruleId_;
};

class SetValidationCommand : public BaseCommand {
 public:
  SetValidationCommand(Sheet& sheet, const CellRange& range, ValidationRule rule);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Set validation for A1:B2"

 private:
  Sheet& sheet_;
  CellRange range_;
  ValidationRule rule_;
  std::map<CellAddress, ValidationRule> savedRules_;
};

// Undo restores the primary range only, not a multiple selection.
class SelectionCommand : public BaseCommand {
 public:
  SelectionCommand(Sheet& sheet, const CellRange& selection)
      : sheet_(sheet), newSelection_(selection) {}
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override { return "Selection change"; }

 private:
  Sheet& sheet_;
  CellRange newSelection_;
  CellRange oldSelection_;
};

// Hides rows (given by index) or columns (given by letters) with the reason "manual".
class HideCommand : public BaseCommand {
 public:
  static HideCommand rows(Sheet& sheet, std::vector<std::uint64_t> rows);
  static HideCommand columns(Sheet& sheet, std::vector<std::string> columns);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Hide 2 row(s)", "Hide 3 column(s)"

 private:
  HideCommand(Sheet& sheet, std::vector<std::uint64_t> rows, std::vector<std::string> columns,
              bool hideRows);
  Sheet& sheet_;
  std::vector<std::uint64_t> rows_;
  std::vector<std::string> columns_;
  bool hideRows_;
  std::map<std::uint64_t, VisibilityInfo> savedRows_;
  std::map<std::uint64_t, VisibilityInfo> savedColumns_;
};

}  // namespace tablarium
