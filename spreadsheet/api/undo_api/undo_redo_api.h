/*
 * Offers undo and redo behind an interface whose implementation mostly forwards to two members.
 * Stepping, limits and savepoints go to the history, while grouping and recording go to the
 * transaction manager, which feeds that same history. A change recorded inside a transaction
 * therefore cannot be undone, described or counted until the outermost commit pushes the group.
 */
#pragma once
// Action-based undo and redo over the cell API, apart from the command history: recorded cell,
// range and merge changes, transactions that group them, and savepoints.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "spreadsheet/api/undo_api/action_history.h"
#include "spreadsheet/api/undo_api/undoable_actions.h"

namespace tablarium::api::undo_api {

class IUndoRedoAPI {
 public:
  // Lets an implementation be deleted through a pointer to this interface.
  virtual ~IUndoRedoAPI() = default;
  // In UndoRedoAPI false means there was nothing to undo; an action that fails reports it by an
  // exception. The same holds for redo.
  virtual bool undo() = 0;
  virtual bool redo() = 0;
  virtual bool canUndo() const = 0;
  virtual bool canRedo() const = 0;
  virtual std::string getUndoDescription() const = 0;
  virtual std::string getRedoDescription() const = 0;
  virtual std::vector<std::string> getUndoHistory() const = 0;
  virtual std::vector<std::string> getRedoHistory() const = 0;
  virtual void clear() = 0;
  virtual void setMaxHistory(std::uint64_t count) = 0;
  virtual void setMemoryLimit(std::uint64_t bytes) = 0;
  // Answers the nesting depth, 1 for an outermost begin. Each begin needs its own commit, since
  // only the one that brings the depth back to 0 pushes the group.
  virtual std::int32_t beginTransaction(const std::string& description) = 0;
  virtual void commitTransaction() = 0;
  // The cells keep their new contents, but the dropped changes can no longer be undone from here.
  virtual void rollbackTransaction() = 0;
  virtual void transaction(const std::string& description, const std::function<void()>& work) = 0;
  virtual void createSavepoint(const std::string& name) = 0;
  // False when no savepoint has the name; true even if nothing had to be undone to get there.
  virtual bool rollbackToSavepoint(const std::string& name) = 0;
  virtual void releaseSavepoint(const std::string& name) = 0;
  virtual std::size_t getSavepointCount() const = 0;
  virtual void recordCellChange(const CellAddress& address, const CellValue& oldValue,
                                const CellValue& newValue) = 0;
  virtual void recordRangeChange(const CellRange& range, std::vector<CellState> oldStates,
                                 std::vector<CellState> newStates) = 0;
  virtual void recordMerge(const CellRange& range, std::vector<CellState> savedStates) = 0;
  virtual void recordUnmerge(const CellRange& range) = 0;
  // An action built by the caller takes the same route as the built-in kinds: it may join an open
  // group, or merge with the newest entry if that one accepts it.
  virtual void recordAction(ActionPtr action) = 0;
};

class UndoRedoAPI : public IUndoRedoAPI {
 public:
  // The cell API is kept by reference and also handed to the actions built here, so it has to
  // outlive both this object and them.
  explicit UndoRedoAPI(ICellAPI& cellApi) : cellApi_(cellApi), transactions_(history_) {}

  bool undo() override { return history_.undo(); }
  bool redo() override { return history_.redo(); }
  bool canUndo() const override { return history_.canUndo(); }
  bool canRedo() const override { return history_.canRedo(); }
  std::string getUndoDescription() const override { return history_.getUndoDescription(); }
  std::string getRedoDescription() const override { return history_.getRedoDescription(); }
  // The stacks are not listed: both answer an empty list.
  std::vector<std::string> getUndoHistory() const override { return {}; }
  std::vector<std::string> getRedoHistory() const override { return {}; }
  // An open transaction is not touched: its outermost commit still pushes the group onto the
  // emptied history.
  void clear() override { history_.clear(); }
  // Takes effect at once: with 10 undoable actions, a count of 4 drops the oldest 6.
  void setMaxHistory(std::uint64_t count) override { history_.setMaxHistory(count); }
  void setMemoryLimit(std::uint64_t bytes) override { history_.setMemoryLimit(bytes); }
  std::int32_t beginTransaction(const std::string& description) override {
    return transactions_.begin(description);
  }
  void commitTransaction() override { transactions_.commit(); }
  void rollbackTransaction() override { transactions_.rollback(); }
  // Commits also when the work throws, then lets the exception go on.
  void transaction(const std::string& description, const std::function<void()>& work) override;
  void createSavepoint(const std::string& name) override { history_.createSavepoint(name); }
  bool rollbackToSavepoint(const std::string& name) override {
    return history_.rollbackToSavepoint(name);
  }
  void releaseSavepoint(const std::string&) override {}
  std::size_t getSavepointCount() const override { return history_.getSavepointCount(); }
  void recordCellChange(const CellAddress& address, const CellValue& oldValue,
                        const CellValue& newValue) override;
  void recordRangeChange(const CellRange& range, std::vector<CellState> oldStates,
                         std::vector<CellState> newStates) override;
  void recordMerge(const CellRange& range, std::vector<CellState> savedStates) override;
  void recordUnmerge(const CellRange& range) override;
  void recordAction(ActionPtr action) override { transactions_.record(std::move(action)); }

  // Read-only views; changes have to go through the methods above.
  const ActionHistory& history() const noexcept { return history_; }
  const TransactionManager& transactions() const noexcept { return transactions_; }

 private:
  ICellAPI& cellApi_;
  // Declared before transactions_, which keeps a reference to it: members are destroyed in reverse
  // order, so the history outlives its user.
  ActionHistory history_;
  TransactionManager transactions_;
};

}  // namespace tablarium::api::undo_api
