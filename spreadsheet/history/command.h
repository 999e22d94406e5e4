#pragma once
// The undoable change: built once with what it changes, run by execute, reversed by undo. The
// history (command_history.h) decides when each runs: execute once, then undo and execute again
// for redo, always on the caller's thread and under the caller's hold on the sheet.
//
// A command captures what it will overwrite when execute runs, not when it is built: inside a
// batch an earlier member may have changed those cells already. A command whose execute returns
// false, or throws, has left the sheet as it found it; except when it throws PartlyWritten. An
// undo that throws has left the sheet as it found it as well; except when it throws
// PartlyRestored (cell_snapshot.h), after which undoing it again completes it.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/storage/cell_snapshot.h"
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

// Thrown by a command whose write failed part way and whose putting back of what it wrote failed
// too (memory running out for both): the command kept what it found and is executed, so that its
// undo puts the cells back once memory is there; the history keeps it as a step. The text says
// what the cells hold: what the write left (the putting back changed nothing), or, when the
// putting back ended part way as well (PartlyRestored), a mix. Fixed, so that throwing it needs
// no memory.
class PartlyWritten : public std::exception {
 public:
  explicit PartlyWritten(bool mixed = false) noexcept : mixed_(mixed) {}
  const char* what() const noexcept override {
    return mixed_ ? failure_texts::kWrittenMixedUntilUndo : failure_texts::kWrittenStayUntilUndo;
  }

 private:
  bool mixed_;
};

// What a failed putting back that is caught by `catch (...)` left, as PartlyWritten says it: a
// putting back that kept the cells leaves them as the write did.
inline PartlyWritten partlyWrittenFrom(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const PartlyRestored& partly) {
    return PartlyWritten(!partly.cellsKept());
  } catch (...) {
    return PartlyWritten(false);
  }
}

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

// Runs a group's members in order. When one answers false or throws, the members this run applied
// are undone, last first, and the false or the exception goes on: the group changed nothing. When
// that cannot be done (a member's putting back, or an undo, fails too), `keep` marks the group
// run, so that its undo puts back what its members applied, and PartlyWritten goes on. Only the
// members this run applied go back: after an undo, later members still answer canUndo from
// their earlier run and must not be undone again.
template <class Commands, class Keep>
bool runMembers(Commands& commands, Keep&& keep) {
  std::size_t done = 0;
  const auto rollBack = [&] {
    try {
      for (std::size_t k = done; k-- > 0;) {
        if (commands[k]->canUndo()) commands[k]->undo();
      }
    } catch (...) {
      keep();
      throw partlyWrittenFrom(std::current_exception());
    }
  };
  try {
    for (; done < commands.size(); ++done) {
      if (!commands[done]->execute()) {
        rollBack();
        return false;
      }
    }
  } catch (const PartlyWritten&) {
    keep();
    throw;
  } catch (...) {
    rollBack();
    throw;
  }
  return true;
}

// Undoes the members that canUndo, last first; with `stopAtRefusal`, stops at one that answers
// false and answers false. When one throws, the members this call undid run again, first to
// last, so that the group is as it was, and the exception goes on; when that fails too, the
// group is partly undone and PartlyRestored goes on. Either way the group stays run, and undoing
// it again puts every member back: each member's undo puts back what it found, whatever the
// cells hold.
template <class Commands>
bool undoMembers(Commands& commands, bool stopAtRefusal) {
  std::size_t k = commands.size();
  try {
    while (k-- > 0) {
      if (commands[k]->canUndo() && !commands[k]->undo() && stopAtRefusal) return false;
    }
  } catch (...) {
    try {
      for (std::size_t j = k + 1; j < commands.size(); ++j) {
        if (commands[j]->canUndo() && !commands[j]->execute()) throw PartlyRestored();
      }
    } catch (...) {
      throw PartlyRestored();
    }
    throw;
  }
  return true;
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
  // What a command that ran keeps for its undo: what it found.
  template <class Snapshot>
  void keepExecuted(std::optional<Snapshot>& kept, Snapshot& found) noexcept {
    kept = std::move(found);
    markExecuted();
  }

 private:
  bool executed_ = false;
  bool undoable_ = true;
};

}  // namespace tablarium
