#include "spreadsheet/history/sheet_state_commands.h"

#include <algorithm>
#include <utility>

#include "spreadsheet/history/restore_on_throw.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

bool MergeCellsCommand::execute() {
  CellSnapshot before = sheet_.snapshotRange(range_);
  const std::size_t regions = sheet_.getMergedRegions().size();
  // A merge that fails part way (memory running out while the other cells are cleared) puts the
  // cells back and drops the region it added: it changed nothing.
  try {
    merged_ = restoredOnThrow(
        sheet_, before, [&] { keepExecuted(before_, before); },
        [&] { return sheet_.mergeCells(range_); });
  } catch (const PartlyWritten&) {
    merged_ = true;
    throw;
  } catch (...) {
    if (sheet_.getMergedRegions().size() != regions) (void)sheet_.removeMergedRegionAt(range_);
    throw;
  }
  if (!merged_) return false;
  before_ = std::move(before);
  markExecuted();
  return true;
}

bool MergeCellsCommand::undo() {
  if (!merged_) return false;
  // The region goes as part of putting the cells back: when either fails, the cells go back as
  // well, the region stays, and nothing changed. They are all in the snapshot, so the region's
  // kept cells need no writing.
  const auto unmerge = [this] { (void)sheet_.removeMergedRegionAt(range_); };
  if (before_) {
    sheet_.restoreSnapshot(*before_, unmerge);
  } else {
    unmerge();
  }
  return true;
}

std::string MergeCellsCommand::getDescription() const {
  return "Merge cells " + range_.toString();
}

bool UnmergeCellsCommand::execute() {
  unmerged_ = sheet_.unmergeCells(range_);
  if (unmerged_) markExecuted();
  return unmerged_;
}

bool UnmergeCellsCommand::undo() {
  if (!unmerged_) return false;
  sheet_.mergeCells(range_);
  return true;
}

std::string UnmergeCellsCommand::getDescription() const {
  return "Unmerge cells " + range_.toString();
}

bool SetColumnTypeCommand::execute() {
  oldType_ = sheet_.getColumnType(column_);
  hadDeclaredType_ = sheet_.hasColumnTypeSpec(column_);
  // The column down to the larger of the row limit and the stored extent: imports may hold more.
  const std::uint64_t lastRow =
      std::max<std::uint64_t>(Sheet::kMaxRows - 1, sheet_.getUsedRange().end.row.value());
  const ColumnIndex col(column_);
  before_ = sheet_.snapshotRange(
      CellRange(CellAddress(RowIndex(0), col), CellAddress(RowIndex(lastRow), col)));
  sheet_.setColumnType(column_, newType_);
  markExecuted();
  return true;
}

bool SetColumnTypeCommand::undo() {
  // The type goes back as part of putting the cells back: when that fails, the cells go back
  // as well and the column keeps the step's type.
  const auto retype = [this] {
    if (hadDeclaredType_) {
      sheet_.setColumnType(column_, oldType_);
    } else {
      sheet_.clearColumnTypeSpec(column_);
    }
  };
  if (before_) {
    sheet_.restoreSnapshot(*before_, retype);
  } else {
    retype();
  }
  return true;
}

std::string SetColumnTypeCommand::getDescription() const {
  return "Change column " + columnToLetters(column_) + " type to " + cellTypeName(newType_);
}

AddConditionalFormatCommand::AddConditionalFormatCommand(Sheet& sheet, const CellRange& range,
                                                         ConditionalCondition condition,
                                                         ConditionalStyle style,
                                                         std::int32_t priority)
    : sheet_(sheet),
      range_(range),
      condition_(std::move(condition)),
      style_(style),
      priority_(priority) {}

bool AddConditionalFormatCommand::execute() {
  // The sheet's rule list orders by insertion; the priority is kept for callers that read it.
  (void)priority_;
  ruleId_ = sheet_.addConditionalFormat(range_, condition_, style_);
  if (ruleId_.empty()) return false;
  markExecuted();
  return true;
}

bool AddConditionalFormatCommand::undo() {
  if (!ruleId_.empty()) sheet_.removeConditionalFormat(ruleId_);
  return true;
}

std::string AddConditionalFormatCommand::getDescription() const {
  return "Add conditional format to " + range_.toString();
}

SetValidationCommand::SetValidationCommand(Sheet& sheet, const CellRange& range,
                                           ValidationRule rule)
    : sheet_(sheet), range_(range), rule_(std::move(rule)) {}

bool SetValidationCommand::execute() {
  // Captured afresh on every run: after an undo, a redo must not keep the rule it set itself.
  savedRules_.clear();
  range_.forEachCell([&](const CellAddress& a) {
    if (auto rule = sheet_.getValidationRule(a)) savedRules_.emplace(a, std::move(*rule));
    return 0;
  });
  sheet_.setValidation(range_, rule_);
  markExecuted();
  return true;
}

bool SetValidationCommand::undo() {
  sheet_.removeValidation(range_);
  for (const auto& [address, rule] : savedRules_) {
    sheet_.setValidation(CellRange(address, address), rule);
  }
  return true;
}

std::string SetValidationCommand::getDescription() const {
  return "Set validation for " + range_.toString();
}

bool SelectionCommand::execute() {
  oldSelection_ = sheet_.getPrimarySelection();
  sheet_.setSelection(newSelection_);
  markExecuted();
  return true;
}

bool SelectionCommand::undo() {
  sheet_.setSelection(oldSelection_);
  return true;
}

HideCommand::HideCommand(Sheet& sheet, std::vector<std::uint64_t> rows,
                         std::vector<std::string> columns, bool hideRows)
    : sheet_(sheet), rows_(std::move(rows)), columns_(std::move(columns)), hideRows_(hideRows) {}

HideCommand HideCommand::rows(Sheet& sheet, std::vector<std::uint64_t> rows) {
  return HideCommand(sheet, std::move(rows), {}, true);
}

HideCommand HideCommand::columns(Sheet& sheet, std::vector<std::string> columns) {
  return HideCommand(sheet, {}, std::move(columns), false);
}

bool HideCommand::execute() {
  if (hideRows_) {
    savedRows_.clear();
    for (std::uint64_t row : rows_) {
      savedRows_.try_emplace(row, sheet_.getRowVisibility(row));
      sheet_.setRowVisibility(row, VisibilityInfo::hidden("manual"));
    }
  } else {
    savedColumns_.clear();
    for (const std::string& letters : columns_) {
      const auto column = static_cast<std::uint64_t>(lettersToColumn(letters));
      savedColumns_.try_emplace(column, sheet_.getColumnVisibility(column));
      sheet_.setColumnVisibility(column, VisibilityInfo::hidden("manual"));
    }
  }
  markExecuted();
  return true;
}

bool HideCommand::undo() {
  for (const auto& [row, state] : savedRows_) sheet_.setRowVisibility(row, state);
  for (const auto& [column, state] : savedColumns_) sheet_.setColumnVisibility(column, state);
  return true;
}

std::string HideCommand::getDescription() const {
  const std::size_t n = hideRows_ ? rows_.size() : columns_.size();
  return "Hide " + std::to_string(n) + (hideRows_ ? " row(s)" : " column(s)");
}

}  // namespace tablarium
