/*
 * Forwards a command's calls to the host's callbacks and skips those that were not given.
 */
#include "spreadsheet/ui/toolbar/command.h"

namespace tablarium::ui::toolbar {

bool DelegateCommand::canExecute() const {
  if (canExecuteCheck_ && !canExecuteCheck_()) return false;
  return enabled_;
}

// Asks canExecute itself, so the check runs twice when the caller asked first.
void DelegateCommand::execute() {
  if (executeAction_ && canExecute()) executeAction_();
}

void DelegateCommand::undo() {
  if (undoAction_) undoAction_();
}

}  // namespace tablarium::ui::toolbar
