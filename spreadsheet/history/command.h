#pragma once
// The undoable change: built once with what it changes, run by execute, reversed by undo. The
// history (command_history.h) decides when each runs: execute once, then undo and execute again
// for redo, always on the caller's thread and under the caller's hold on the sheet.
//
// A command captures what it will overwrite when execute runs, not when it is built: inside a
// batch an earlier member may have changed those cells already. A command whose execute returns
// false, or throws, has left the sheet as it found it.
#include <string>

namespace tablarium {

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual bool execute() = 0;
  virtual bool undo() = 0;
  virtual std::string getDescription() const = 0;
  // Executed and undoable: what groups and batches ask before undoing a member.
  virtual bool canUndo() const = 0;
};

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
