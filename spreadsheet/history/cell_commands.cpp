#include "spreadsheet/history/cell_commands.h"

#include <utility>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {

SetValueCommand::SetValueCommand(Sheet& sheet, const CellAddress& address, CellValue value)
    : sheet_(sheet), address_(address), value_(std::move(value)) {}

bool SetValueCommand::execute() {
  CellSnapshot before = sheet_.snapshotCells({address_});
  if (!sheet_.enterCellValue(address_, value_).isOk()) return false;
  before_ = std::move(before);
  markExecuted();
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
  before_ = sheet_.snapshotCells({address_});
  sheet_.setCellFormula(address_, formula_);
  markExecuted();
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

bool SetRangeCommand::execute() {
  CellSnapshot before = sheet_.snapshotRange(range_);
  const auto write = [&](const CellAddress& a) {
    return sheet_.enterCellValue(a, value_).isOk() ? 0 : 1;
  };
  std::int32_t refused = 0;
  if (value_.isEmpty()) {
    // Emptying touches only what is stored: a whole-sheet range costs what the sheet holds.
    for (const CellAddress& a : sheet_.storedAddressesIn(range_))
      if ((refused = write(a)) != 0) break;
  } else {
    refused = range_.forEachCell(write);
  }
  if (refused != 0) {
    // The cells written before the refusal go back, so a failure changes nothing.
    sheet_.restoreSnapshot(before);
    return false;
  }
  before_ = std::move(before);
  markExecuted();
  return true;
}

bool SetRangeCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string SetRangeCommand::getDescription() const {
  return "Set range " + range_.toString();
}

CommandGroup::CommandGroup(std::string description) : description_(std::move(description)) {}

void CommandGroup::add(std::unique_ptr<ICommand> command) {
  commands_.push_back(std::move(command));
}

bool CommandGroup::execute() {
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    if (commands_[i]->execute()) continue;
    // Only the members this run changed go back: after an undo, the later members still answer
    // canUndo from their earlier run and must not be undone again.
    for (std::size_t k = i; k-- > 0;) {
      if (commands_[k]->canUndo()) commands_[k]->undo();
    }
    return false;
  }
  markExecuted();
  return true;
}

bool CommandGroup::undo() {
  for (std::size_t k = commands_.size(); k-- > 0;) {
    if (commands_[k]->canUndo() && !commands_[k]->undo()) return false;
  }
  return true;
}

}  // namespace tablarium
