#pragma once
// Recorded changes of the undo/redo API: one cell, a range, a merge or unmerge, and a group.
// Each undoes and redoes itself through the cell API and estimates the bytes it holds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/i_cell_api.h"

namespace tablarium::api::undo_api {

class IUndoableAction;
using ActionPtr = std::shared_ptr<IUndoableAction>;

// Actions are held by shared pointers (make_shared): a merge may answer with the action itself.
class IUndoableAction : public std::enable_shared_from_this<IUndoableAction> {
 public:
  virtual ~IUndoableAction() = default;
  virtual void undo() = 0;
  virtual void redo() = 0;
  virtual std::string getDescription() const = 0;
  virtual std::uint64_t getMemoryUsage() const = 0;
  virtual bool canMergeWith(const IUndoableAction& other) const = 0;
  virtual ActionPtr mergeWith(const ActionPtr& other) = 0;
};

class CellValueAction : public IUndoableAction {
 public:
  // Changes of one cell this close together become one action.
  static constexpr std::chrono::seconds kMergeWindow{2};

  CellValueAction(ICellAPI& cellApi, const CellAddress& address, CellValue oldValue,
                  CellValue newValue, std::string oldFormula = {}, std::string newFormula = {});

  void undo() override;
  void redo() override;
  std::string getDescription() const override;
  std::uint64_t getMemoryUsage() const override;
  bool canMergeWith(const IUndoableAction& other) const override;
  ActionPtr mergeWith(const ActionPtr& other) override;

  const CellAddress& address() const noexcept { return address_; }
  const CellValue& oldValue() const noexcept { return oldValue_; }
  const CellValue& newValue() const noexcept { return newValue_; }
  platform::WallTime createdAt() const noexcept { return createdAt_; }

 private:
  void apply(const CellValue& value, const std::string& formula);

  ICellAPI& cellApi_;
  CellAddress address_;
  CellValue oldValue_;
  CellValue newValue_;
  std::string oldFormula_;
  std::string newFormula_;
  platform::WallTime createdAt_;
};

class RangeAction : public IUndoableAction {
 public:
  RangeAction(ICellAPI& cellApi, const CellRange& range, std::vector<CellState> oldStates,
              std::vector<CellState> newStates);

  void undo() override { apply(oldStates_); }
  void redo() override { apply(newStates_); }
  std::string getDescription() const override { return "Change range " + range_.toString(); }
  std::uint64_t getMemoryUsage() const override;
  bool canMergeWith(const IUndoableAction&) const override { return false; }
  ActionPtr mergeWith(const ActionPtr&) override { return shared_from_this(); }

 private:
  void apply(const std::vector<CellState>& states);

  ICellAPI& cellApi_;
  CellRange range_;
  std::vector<CellState> oldStates_;
  std::vector<CellState> newStates_;
};

class MergeAction : public IUndoableAction {
 public:
  // isMerge: the recorded change merged the range (else it unmerged it).
  MergeAction(ICellAPI& cellApi, const CellRange& range, bool isMerge,
              std::vector<CellState> savedStates);

  void undo() override;
  void redo() override;
  std::string getDescription() const override;
  std::uint64_t getMemoryUsage() const override;
  bool canMergeWith(const IUndoableAction&) const override { return false; }
  ActionPtr mergeWith(const ActionPtr&) override { return shared_from_this(); }

 private:
  ICellAPI& cellApi_;
  CellRange range_;
  bool isMerge_;
  std::vector<CellState> savedStates_;
};

class CompositeAction : public IUndoableAction {
 public:
  explicit CompositeAction(std::string description) : description_(std::move(description)) {}

  // Last to first.
  void undo() override;
  void redo() override;
  std::string getDescription() const override { return description_; }
  std::uint64_t getMemoryUsage() const override;
  bool canMergeWith(const IUndoableAction&) const override { return false; }
  ActionPtr mergeWith(const ActionPtr&) override { return shared_from_this(); }

  // The new number of actions.
  std::size_t add(ActionPtr action);
  bool isEmpty() const noexcept { return actions_.empty(); }

 private:
  std::vector<ActionPtr> actions_;
  std::string description_;
};

}  // namespace tablarium::api::undo_api
