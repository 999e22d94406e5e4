/*
 * Sets one cell, one formula or a range, and bundles commands into a group. The three cell
 * commands run alike: snapshot the cells, write under restoredOnThrow, then move the snapshot into
 * before_ and mark the command executed; undo restores from before_. Running one again takes a new
 * snapshot, so a later undo returns to what that run found.
 */
#include "spreadsheet/history/cell_commands.h"

#include <utility>

#include "spreadsheet/history/restore_on_throw.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

SetValueCommand::SetValueCommand(Sheet& sheet, const CellAddress& address, CellValue value)
    : sheet_(sheet), address_(address), value_(std::move(value)) {}

bool SetValueCommand::execute() {
  CellSnapshot before = sheet_.snapshotCells({address_});
  const auto keep = [&] { keepExecuted(before_, before); };
  // A refused value returns before keep, so before_ and the executed flag stay as an earlier run
  // left them.
  if (!restoredOnThrow(sheet_, before, keep,
                       [&] { return sheet_.enterCellValue(address_, value_).isOk(); }))
    return false;
  keep();
  return true;
}

bool SetValueCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string SetValueCommand::getDescription() const {
  return "Set value at " + address_.toString();
}

SetFormulaCommand::SetFormulaCommand(Sheet& sheet, const CellAddress& address, std::string formula)
    : sheet_(sheet), address_(address), formula_(std::move(formula)) {}

bool SetFormulaCommand::execute() {
  CellSnapshot before = sheet_.snapshotCells({address_});
  const auto keep = [&] { keepExecuted(before_, before); };
  restoredOnThrow(sheet_, before, keep, [&] {
    sheet_.setCellFormula(address_, formula_);
    return true;
  });
  keep();
  return true;
}

bool SetFormulaCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string SetFormulaCommand::getDescription() const {
  return "Set formula at " + address_.toString();
}

SetRangeCommand::SetRangeCommand(Sheet& sheet, const CellRange& range, const CellValue& value)
    : sheet_(sheet), range_(range), value_(CellValue::fromVariant(value.toVariant())) {}

SetRangeCommand::SetRangeCommand(Sheet& sheet, const CellRange& range,
                                 std::vector<CellValue> values, std::string description)
    : sheet_(sheet),
      range_(range),
      values_(std::move(values)),
      description_(std::move(description)) {}

bool SetRangeCommand::execute() {
  if (!sheet_.isValidAddress(range_.start)) return false;
  CellSnapshot before = sheet_.snapshotRange(range_);
  const auto keep = [&] { keepExecuted(before_, before); };
  restoredOnThrow(sheet_, before, keep, [&] {
    // The batch lives inside the lambda, so when a write throws it is destroyed before
    // restoredOnThrow can handle the exception.
    Sheet::CellBatch batch(sheet_, range_);
    if (values_) {
      std::size_t next = 0;
      range_.forEachCell([&](const CellAddress& a) {
        // Returning 1 ends the walk, 0 goes on. With A1:B2 and three values, A1, B1 and A2 are
        // written; at B2 next is 3, the list's size, and B2 keeps what it held. Values beyond the
        // last cell go unused.
        if (next == values_->size()) return 1;
        batch.enterValue(a, (*values_)[next++]);
        return 0;
      });
    } else if (value_.isEmpty()) {
      // Emptying touches only what is stored: a whole-sheet range costs what the sheet holds.
      for (const CellAddress& a : sheet_.storedAddressesIn(range_)) batch.enterValue(a, value_);
    } else {
      range_.forEachCell([&](const CellAddress& a) {
        batch.enterValue(a, value_);
        return 0;
      });
    }
    batch.finish();
    return true;
  });
  keep();
  return true;
}

bool SetRangeCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string SetRangeCommand::getDescription() const {
  if (!description_.empty()) return description_;
  return "Set range " + range_.toString();
}

CommandGroup::CommandGroup(std::string description) : description_(std::move(description)) {}

void CommandGroup::add(std::unique_ptr<ICommand> command) {
  commands_.push_back(std::move(command));
}

bool CommandGroup::execute() {
  // The callback runs when rolling back fails too: the group then counts as executed, so canUndo
  // lets its undo be tried.
  if (!runMembers(commands_, [this] { markExecuted(); })) return false;
  markExecuted();
  return true;
}

Sheet* CommandGroup::cellsSheet() const {
  return commonCellsSheet(commands_);
}

bool CommandGroup::undo() {
  // With true, a refusal stops the walk: if the second of three members refuses, the third is
  // already undone and the first is not tried.
  return undoMembers(commands_, true);
}

}  // namespace tablarium
