#pragma once
// The undoable change: built once with what it changes, run by execute, reversed by undo. The
// history (command_history.h) decides when each runs: execute once, then undo and execute again
// for redo, always on the caller's thread and under the caller's hold on the sheet.
//
// A command captures what it will overwrite when execute runs, not when it is built: inside a
// batch an earlier member may have changed those cells already. A command whose execute returns
// false, or throws, has left the sheet as it found it.
#include <string>
#include <vector>

#include "spreadsheet/storage/reorder_list.h"

namespace tablarium {

class Sheet;

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual bool execute() = 0;
  virtual bool undo() = 0;
  virtual std::string getDescription() const = 0;
  // Executed and undoable: what groups and batches ask before undoing a member.
  virtual bool canUndo() const = 0;
  // The sheet whose cells, or rows and columns as lineChanges names them, this command changes:
  // the history undoes and redoes it with the sheet's later reorders taken back
  // (Sheet::ReorderFrame), so that it meets its cells where it left them, and makes them again
  // on the lines they moved. None for any other command.
  virtual Sheet* cellsSheet() const { return nullptr; }
  // Appends the rows and columns execute adds, takes away or moves, in order.
  virtual void lineChanges(std::vector<LineChange>& /*out*/) const {}
};

// What a group answers for cellsSheet: the sheet all its members name, none when one names none
// or another.
template <class Commands>
Sheet* commonCellsSheet(const Commands& commands) {
  Sheet* sheet = nullptr;
  for (const auto& c : commands) {
    Sheet* own = c->cellsSheet();
    if (own == nullptr || (sheet != nullptr && own != sheet)) return nullptr;
    sheet = own;
  }
  return sheet;
}

// What a group answers for lineChanges: its members', in the order they run.
template <class Commands>
void appendLineChanges(const Commands& commands, std::vector<LineChange>& out) {
  for (const auto& c : commands) c->lineChanges(out);
}

// The executed and undoable flags every command keeps. Undo leaves executed set, so a command
// undone once still answers canUndo and may be run again.
class BaseCommand : public ICommand {
 public:
  bool canUndo() const override { return executed_ && undoable_; }
  bool isExecuted() const noexcept { return executed_; }

 protected:
  void markExecuted() noexcept { executed_ = true; }

 private:
  bool executed_ = false;
  bool undoable_ = true;
};

}  // namespace tablarium
