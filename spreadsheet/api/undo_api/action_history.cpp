/*
 * Keeps two stacks of actions and moves an action between them as it is undone or redone. The
 * newest sits at the back of each, and trimming takes the oldest from the front of the undo stack.
 * The counters mirror the stack sizes, and the byte total spans both stacks, so undo and redo
 * leave it alone. TransactionManager sits in front: a recorded action goes straight to the
 * history, or into a composite that the outermost commit pushes as one step.
 */
#include "spreadsheet/api/undo_api/action_history.h"

#include <utility>

namespace tablarium::api::undo_api {

void ActionHistory::push(ActionPtr action) {
  // The action must not be null: it is dereferenced here or on the path below.
  if (!undoStack_.empty() && undoStack_.back()->canMergeWith(*action)) {
    // The merged action replaces the newest one, so its estimate replaces that one's too.
    ActionPtr merged = undoStack_.back()->mergeWith(action);
    memoryUsage_ -= undoStack_.back()->getMemoryUsage();
    memoryUsage_ += merged->getMemoryUsage();
    undoStack_.back() = std::move(merged);
    trimMemory();
    return;
  }
  memoryUsage_ += action->getMemoryUsage();
  undoStack_.push_back(std::move(action));
  // A new entry makes the undone ones unreachable; their bytes have to leave the total before the
  // stack is cleared.
  for (const ActionPtr& dropped : redoStack_) memoryUsage_ -= dropped->getMemoryUsage();
  redoStack_.clear();
  redoCount_ = 0;
  ++undoCount_;
  trimCount();
  trimMemory();
}

bool ActionHistory::undo() {
  if (undoStack_.empty()) return false;
  undoStack_.back()->undo();
  redoStack_.push_back(std::move(undoStack_.back()));
  undoStack_.pop_back();
  --undoCount_;
  ++redoCount_;
  return true;
}

bool ActionHistory::redo() {
  if (redoStack_.empty()) return false;
  redoStack_.back()->redo();
  undoStack_.push_back(std::move(redoStack_.back()));
  redoStack_.pop_back();
  --redoCount_;
  ++undoCount_;
  return true;
}

std::string ActionHistory::getUndoDescription() const {
  return undoStack_.empty() ? std::string() : undoStack_.back()->getDescription();
}

std::string ActionHistory::getRedoDescription() const {
  return redoStack_.empty() ? std::string() : redoStack_.back()->getDescription();
}

void ActionHistory::clear() {
  undoStack_.clear();
  redoStack_.clear();
  undoCount_ = 0;
  redoCount_ = 0;
  memoryUsage_ = 0;
}

void ActionHistory::setMaxHistory(std::uint64_t count) {
  maxHistory_ = count;
  trimCount();
}

void ActionHistory::setMemoryLimit(std::uint64_t bytes) {
  memoryLimit_ = bytes;
  trimMemory();
}

void ActionHistory::dropOldest() {
  // Subtracted while the action is still there to ask. An action has to give the same estimate as
  // when it was pushed, or the unsigned total drifts.
  memoryUsage_ -= undoStack_.front()->getMemoryUsage();
  undoStack_.pop_front();
  --undoCount_;
}

void ActionHistory::trimCount() {
  while (undoCount_ > maxHistory_ && !undoStack_.empty()) dropOldest();
}

// Undone actions count toward the total but are not dropped here, so the loop also ends once the
// undo stack is empty. A single action larger than the limit is dropped right after its push.
void ActionHistory::trimMemory() {
  while (memoryUsage_ > memoryLimit_ && !undoStack_.empty()) dropOldest();
}

void ActionHistory::createSavepoint(const std::string& name) {
  savepoints_.insert_or_assign(name, Savepoint{name, undoCount_, platform::wallNow()});
}

bool ActionHistory::rollbackToSavepoint(const std::string& name) {
  const auto it = savepoints_.find(name);
  if (it == savepoints_.end()) return false;
  const std::uint64_t position = it->second.position;
  // With the savepoint at 3 and 5 actions on the stack, this undoes two, and both can be redone.
  while (undoCount_ > position && undo()) {
  }
  return true;
}

std::int32_t TransactionManager::begin(const std::string& description) {
  if (depth_ == 0) current_ = std::make_shared<CompositeAction>(description);
  return ++depth_;
}

void TransactionManager::commit() {
  if (depth_ <= 0) return;
  // After two begins the depth is 2: the first commit only lowers it to 1, the second reaches 0
  // and pushes the group.
  if (--depth_ == 0) {
    if (current_ && !current_->isEmpty()) history_.push(current_);
    current_.reset();
  }
}

void TransactionManager::rollback() {
  // Leaves all nesting levels at once; commits still to come from outer levels then find depth 0
  // and do nothing.
  depth_ = 0;
  current_.reset();
}

void TransactionManager::record(ActionPtr action) {
  if (current_ && depth_ >= 1) {
    current_->add(std::move(action));
  } else {
    history_.push(std::move(action));
  }
}

}  // namespace tablarium::api::undo_api
