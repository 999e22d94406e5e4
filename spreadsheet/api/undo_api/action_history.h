#pragma once
// The undo and redo stacks of the undo/redo API, bounded by a count and by a byte estimate, with
// merging of quick successive changes of one cell and named savepoints.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "spreadsheet/api/undo_api/undoable_actions.h"

namespace tablarium::api::undo_api {

struct Savepoint {
  std::string name;
  std::uint64_t position = 0;  // the undo count when it was made
  platform::WallTime createdAt{};
};

class ActionHistory {
 public:
  static constexpr std::uint64_t kDefaultMaxHistory = 1000;
  static constexpr std::uint64_t kDefaultMemoryLimit = 104'857'600;

  void push(ActionPtr action);
  // An action whose undo (redo) throws stays where it was; the exception reaches the caller.
  bool undo();
  bool redo();
  bool canUndo() const noexcept { return !undoStack_.empty(); }
  bool canRedo() const noexcept { return !redoStack_.empty(); }
  std::string getUndoDescription() const;
  std::string getRedoDescription() const;
  // Savepoints stay.
  void clear();
  void setMaxHistory(std::uint64_t count);
  void setMemoryLimit(std::uint64_t bytes);
  void createSavepoint(const std::string& name);
  bool rollbackToSavepoint(const std::string& name);
  std::size_t getSavepointCount() const noexcept { return savepoints_.size(); }

  std::uint64_t undoCount() const noexcept { return undoCount_; }
  std::uint64_t redoCount() const noexcept { return redoCount_; }
  // Estimated bytes of the actions on both stacks.
  std::uint64_t memoryUsage() const noexcept { return memoryUsage_; }

 private:
  void dropOldest();
  void trimCount();
  void trimMemory();

  std::deque<ActionPtr> undoStack_;
  std::deque<ActionPtr> redoStack_;
  std::uint64_t undoCount_ = 0;
  std::uint64_t redoCount_ = 0;
  std::uint64_t maxHistory_ = kDefaultMaxHistory;
  std::uint64_t memoryLimit_ = kDefaultMemoryLimit;
  std::uint64_t memoryUsage_ = 0;
  std::unordered_map<std::string, Savepoint> savepoints_;
};

// Gathers the actions recorded between begin and the matching commit into one composite.
class TransactionManager {
 public:
  explicit TransactionManager(ActionHistory& history) : history_(history) {}

  // The new depth; nested begins only deepen.
  std::int32_t begin(const std::string& description);
  // The outermost commit pushes what was gathered, when anything was.
  void commit();
  // Drops what was gathered without undoing it.
  void rollback();
  void record(ActionPtr action);
  bool isInTransaction() const noexcept { return depth_ > 0; }
  std::int32_t depth() const noexcept { return depth_; }

 private:
  ActionHistory& history_;
  std::shared_ptr<CompositeAction> current_;
  std::int32_t depth_ = 0;
};

}  // namespace tablarium::api::undo_api
