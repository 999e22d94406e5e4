#pragma once
// The bounded list of done commands, batches of commands run as one undo step, and the history
// service a workbook shares between every service that changes cells.
//
// One caller at a time: nothing here locks (the exported interface holds its data lock, writer
// side, around execute, undo, redo, clear and the batch calls). The history owns the commands it
// keeps, a batch owns its members, the service owns its open batch until it hands it over.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/result.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

// Commands before the position are done (the last of them undoes next), those from it on are
// undone (the first of them redoes next). position <= size <= maximum size.
class CommandHistory {
 public:
  explicit CommandHistory(std::size_t maxSize);

  // Runs the command; on success drops the redo tail, keeps it and, past the maximum, drops the
  // oldest. A command that fails is not kept and the history is unchanged; one that throws
  // PartlyWritten is kept all the same, and the exception goes on.
  bool execute(std::unique_ptr<ICommand> command);
  // The command's own undo result. Throws, with nothing changed, when the rows or columns the
  // command changed were reordered since where they cannot be followed (Sheet::ReorderFrame).
  // An undo that throws (memory running out) keeps the step where it was, done, and the table as
  // the step had it, so that the same undo completes later; except PartlyRestored, after which
  // the cells are a mix that undoing again puts back.
  bool undo();
  // The run's result; the position moves on whatever it is. A run that throws changed nothing and
  // the step stays undone; one that throws PartlyWritten is kept as done, with what this run
  // found for its undo, as a first run is.
  bool redo();
  bool canUndo() const noexcept { return position_ != 0; }
  bool canRedo() const noexcept { return position_ < commands_.size(); }
  void clear() noexcept;
  std::string getUndoDescription() const;  // "" when there is nothing to undo
  std::string getRedoDescription() const;
  std::size_t getCount() const noexcept { return commands_.size(); }
  std::size_t getPosition() const noexcept { return position_; }
  std::size_t getMaxSize() const noexcept { return maxSize_; }
  // For tests: the next step's place cannot be had (std::bad_alloc), as when memory runs out.
  void failNextPlace() noexcept { failNextPlace_ = true; }

 private:
  struct Entry {
    std::unique_ptr<ICommand> command;
    Sheet* sheet = nullptr;  // the command's cellsSheet
    // The sheet's reorder count when the command ran first (Sheet::reorderCount).
    std::uint64_t reorders = 0;
    // For a command that changes lines, undone: the reorders from `reorders` on as they were
    // before the undo, which its redo keeps again.
    std::optional<std::vector<Reorder>> undoneReorders;
  };
  // Runs `step` on the entry's command where its cells were when it ran first, the command's
  // line changes made forwards (a redo) or backwards (an undo). Refused (InvalidOperation, with
  // nothing changed and `step` not run) when the reorders since cannot be followed.
  template <class Step>
  bool inOwnFrame(Entry& entry, bool undoing, Step&& step);
  // Tells each sheet the history has named which of its reorders a kept step may still take back.
  void keepNeededReorders() noexcept;

  std::vector<Entry> commands_;
  std::vector<Sheet*> reorderSheets_;  // the sheets told last, whose commands were kept then
  std::size_t position_ = 0;
  std::size_t maxSize_;
  bool failNextPlace_ = false;
};

// Commands run in the order added, as one undo step. A member that fails (or throws) makes the
// members this run had applied undo, in reverse, before the failure is reported, so a failed
// batch leaves the sheet as it found it.
class BatchCommand : public BaseCommand {
 public:
  explicit BatchCommand(std::string description);
  // The new number of members.
  std::size_t add(std::unique_ptr<ICommand> command);
  std::size_t getCommandCount() const noexcept { return commands_.size(); }
  bool isEmpty() const noexcept { return commands_.empty(); }
  bool execute() override;
  // Undoes, last to first, every member whose canUndo holds; false when the batch never ran. A
  // member that throws leaves the batch done (undoMembers).
  bool undo() override;
  // Executed and not empty.
  bool canUndo() const override;
  // The description given; else "Empty batch", the only member's own, or "Batch of N operations".
  std::string getDescription() const override;
  // That of its members when all share one.
  Sheet* cellsSheet() const override;
  void lineChanges(std::vector<LineChange>& out) const override {
    appendLineChanges(commands_, out);
  }

 private:
  std::vector<std::unique_ptr<ICommand>> commands_;
  std::string description_;
};

class IHistoryService : public IService {
 public:
  virtual Result<void> execute(std::unique_ptr<ICommand> command) = 0;
  virtual Result<void> undo() = 0;
  virtual Result<void> redo() = 0;
  virtual bool canUndo() const = 0;
  virtual bool canRedo() const = 0;
  virtual std::string getUndoDescription() const = 0;
  virtual std::string getRedoDescription() const = 0;
  virtual void clear() = 0;
  virtual std::size_t getHistorySize() const = 0;
};

// Every failure is an InvalidOperation error with the texts below. Outside a batch a command
// runs at once; inside one it is only added and runs when the outermost batch ends.
class HistoryService : public IHistoryService {
 public:
  // The facade's history keeps 100 commands.
  explicit HistoryService(std::size_t maxSize = 100);

  void initialize() override { initialized_ = true; }
  // Clears the history; an open batch and its depth stay.
  void dispose() override;
  bool isReady() const override { return initialized_; }

  // "HistoryService not initialized", "Failed to execute command: <description>",
  // "Exception during command execution: <message>".
  Result<void> execute(std::unique_ptr<ICommand> command) override;
  // "Nothing to undo" / "Failed to undo, nothing changed: <message>", or the text of a partial
  // undo that says what the cells hold (PartlyRestored); the step stays in either case. The
  // command's own undo result is not looked at.
  Result<void> undo() override;
  // "Nothing to redo" / "Failed to redo, nothing changed: <message>", the step still undone; or
  // "Failed to redo: " and the text of PartlyWritten, the step kept as done.
  Result<void> redo() override;
  // How an undo or redo failed, told without allocating: the text is `head` followed by
  // `detail` (either may be empty), both fixed texts (failure_texts.h) or the failure's own,
  // which `cause` keeps alive. With memory gone, a failure is still reported as what it is.
  struct Failure {
    const char* head = nullptr;  // null: it succeeded
    const char* detail = "";
    std::exception_ptr cause;
  };
  // undo() (redo() with `redo`) with its failure told so.
  Failure replay(bool redo) noexcept;
  bool canUndo() const override;
  bool canRedo() const override;
  std::string getUndoDescription() const override;
  std::string getRedoDescription() const override;
  void clear() override;
  void clearHistory() { clear(); }
  std::size_t getHistorySize() const override;

  // Nested calls only count; the outermost one's description names the batch.
  void beginBatch(const std::string& description = {});
  // "No active batch to end"; at the outermost end an empty batch is dropped, any other runs
  // once and is kept as one command, or "Failed to add batch to history" when it failed (the
  // text of PartlyWritten when it was kept all the same).
  Result<void> endBatch();
  // Closes every level of the open batch and drops what it collected, unrun (collected edits
  // run only at the outermost end): the table and the history stay as before the batch.
  // "No active batch to cancel" without one.
  Result<void> cancelBatch();
  bool isInBatch() const noexcept { return batchDepth_ > 0; }
  std::int32_t getBatchDepth() const noexcept { return batchDepth_; }

  const CommandHistory& history() const noexcept { return history_; }
  CommandHistory& history() noexcept { return history_; }

 private:
  CommandHistory history_;
  bool initialized_ = false;
  std::unique_ptr<BatchCommand> openBatch_;
  std::int32_t batchDepth_ = 0;
};

}  // namespace tablarium
