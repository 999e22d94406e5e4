/*
 * Runs, undoes and redoes commands along a bounded list, and wraps that list in a service that
 * answers with results instead of exceptions. A command reaches CommandHistory::execute directly
 * or, while a batch is open, as a member of the BatchCommand that the outermost endBatch hands
 * over. Undo and redo go through replay to inOwnFrame, which runs the command with the sheet's
 * later reorders taken into account. After each kept command and each clear, the sheets are told
 * which reorders the remaining steps still need.
 */
#include "spreadsheet/history/command_history.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "spreadsheet/storage/failure_texts.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

// ---- CommandHistory -----------------------------------------------------------------------------

CommandHistory::CommandHistory(std::size_t maxSize) : maxSize_(maxSize) {}

bool CommandHistory::execute(std::unique_ptr<ICommand> command) {
  if (!command) return false;
  // Both are read before the run: the command is moved into its entry afterwards, and the count
  // must be the one from before any reorder the command makes itself.
  Sheet* sheet = command->cellsSheet();
  const std::uint64_t reorders = sheet != nullptr ? sheet->reorderCount() : 0;
  // The step's place is had before the command stores anything: keeping a command that ran
  // allocates nothing, so it cannot fail once cells are written.
  if (failNextPlace_) {
    failNextPlace_ = false;
    throw std::bad_alloc();
  }
  // Room is needed for position_ + 1 entries, as keep drops the redo tail before it appends. The
  // extra place beyond maxSize_ is there because the new entry goes in before the oldest goes out.
  // With a maximum of 100 the requests are 8, 16, 32, 64 and then 101, not 128.
  if (commands_.capacity() == position_)
    commands_.reserve(std::min(maxSize_ + 1, std::max<std::size_t>(2 * position_, 8)));
  const auto keep = [&] {
    commands_.resize(position_);
    commands_.push_back({std::move(command), sheet, reorders, std::nullopt});
    ++position_;
    // At a maximum of 100, the 101st entry pushes out the first, and position_ returns from 101 to
    // 100 so that it still points past the newest step.
    if (commands_.size() > maxSize_) {
      commands_.erase(commands_.begin());
      --position_;
    }
    // Comes after the erase, so reorders that only the dropped step needed can be let go.
    keepNeededReorders();
  };
  try {
    // A false or any other exception leaves before keep has run, so the redo tail is still there.
    if (!command->execute()) return false;
  } catch (const PartlyWritten&) {
    keep();
    throw;
  }
  keep();
  return true;
}

template <class Step>
bool CommandHistory::inOwnFrame(Entry& entry, bool undoing, Step&& step) {
  Sheet* sheet = entry.sheet;
  std::vector<LineChange> changes;
  if (sheet != nullptr) entry.command->lineChanges(changes);
  std::optional<std::vector<Reorder>> before;
  // Copied before the step, since the undo may change the sheet's list. `changes` is filled only
  // when there is a sheet, so the pointer is not null here. On a redo `before` stays empty, and
  // storing it below clears the entry's old copy.
  if (undoing && !changes.empty()) before = sheet->keptReorders(entry.reorders);
  // With no sheet, or no reorder since the first run, the cells are where the command left them
  // and it runs without a frame.
  if (sheet == nullptr || sheet->reorderCount() == entry.reorders) {
    bool done = false;
    try {
      done = step(*entry.command);
    } catch (const PartlyWritten&) {
      entry.undoneReorders = std::move(before);
      throw;
    }
    entry.undoneReorders = std::move(before);
    return done;
  }
  if (undoing) {
    // Backwards means last change first, each inverted: an insert followed by a move becomes the
    // move's inverse, then the insert's.
    std::reverse(changes.begin(), changes.end());
    for (LineChange& change : changes) change = change.inverse();
  }
  // Points into entry.undoneReorders, which is therefore replaced only after frame.finish.
  const std::vector<Reorder>* kept =
      !undoing && entry.undoneReorders ? &*entry.undoneReorders : nullptr;
  Sheet::ReorderFrame frame(*sheet, entry.reorders, changes, kept);
  // Any other throw leaves the step as it was: the frame's end makes the reorders as they were.
  bool done = false;
  try {
    done = step(*entry.command);
  } catch (const PartlyWritten&) {
    // A run kept as done: the reorders follow the lines it changed, as after one that ended well.
    frame.finish(true);
    entry.undoneReorders = std::move(before);
    throw;
  }
  frame.finish(done);
  entry.undoneReorders = std::move(before);
  return done;
}

bool CommandHistory::undo() {
  if (!canUndo()) return false;
  // A throw leaves the step done: the undo changed nothing (or, PartlyRestored, undoing it again
  // completes it).
  const bool done =
      inOwnFrame(commands_[position_ - 1], true, [](ICommand& c) { return c.undo(); });
  // Reached on a false answer as well, so a refused undo still moves to the step before; only a
  // throw keeps the position.
  --position_;
  return done;
}

bool CommandHistory::redo() {
  if (!canRedo()) return false;
  // The position moves even when the run answers false, so a failing redo cannot be retried for
  // ever; a run that throws changed nothing and the step stays undone, unless it was kept as
  // done (PartlyWritten), as a first run would be.
  try {
    const bool ran =
        inOwnFrame(commands_[position_], false, [](ICommand& c) { return c.execute(); });
    ++position_;
    return ran;
  } catch (const PartlyWritten&) {
    ++position_;
    throw;
  }
}

void CommandHistory::clear() noexcept {
  commands_.clear();
  position_ = 0;
  keepNeededReorders();
}

// Finds the lowest reorder count among each sheet's entries: steps that ran at counts 4 and 7 make
// the sheet keep reorders from 4 on. Sheets are called through raw pointers, those told last time
// included, so a sheet must stay alive until its commands have left the history and this has run.
void CommandHistory::keepNeededReorders() noexcept {
  try {
    std::vector<std::pair<Sheet*, std::uint64_t>> needed;
    for (const Entry& entry : commands_) {
      if (entry.sheet == nullptr) continue;
      const auto it = std::find_if(needed.begin(), needed.end(),
                                   [&](const auto& n) { return n.first == entry.sheet; });
      if (it == needed.end()) {
        needed.emplace_back(entry.sheet, entry.reorders);
      } else {
        it->second = std::min(it->second, entry.reorders);
      }
    }
    // A sheet told last time that no entry names now is released with nullopt. This has to come
    // before reorderSheets_ is rebuilt, which forgets such sheets.
    for (Sheet* sheet : reorderSheets_) {
      if (std::none_of(needed.begin(), needed.end(),
                       [&](const auto& n) { return n.first == sheet; }))
        sheet->keepReordersFrom(std::nullopt);
    }
    reorderSheets_.clear();
    for (const auto& [sheet, first] : needed) {
      sheet->keepReordersFrom(first);
      reorderSheets_.push_back(sheet);
    }
  } catch (...) {
    // Out of memory for the short list: the sheets keep more reorders than needed until the next
    // step, which is harmless.
  }
}

std::string CommandHistory::getUndoDescription() const {
  return canUndo() ? commands_[position_ - 1].command->getDescription() : std::string();
}

std::string CommandHistory::getRedoDescription() const {
  return canRedo() ? commands_[position_].command->getDescription() : std::string();
}

// ---- BatchCommand -------------------------------------------------------------------------------

BatchCommand::BatchCommand(std::string description) : description_(std::move(description)) {}

std::size_t BatchCommand::add(std::unique_ptr<ICommand> command) {
  commands_.push_back(std::move(command));
  return commands_.size();
}

bool BatchCommand::execute() {
  if (!runMembers(commands_, [this] { markExecuted(); })) return false;
  markExecuted();
  return true;
}

bool BatchCommand::undo() {
  if (!isExecuted()) return false;
  // With false, a member that refuses does not stop the others, and the batch still answers true.
  return undoMembers(commands_, false);
}

bool BatchCommand::canUndo() const {
  // An empty batch that ran has nothing to take back, so it answers false although it is executed.
  return isExecuted() && !commands_.empty();
}

Sheet* BatchCommand::cellsSheet() const {
  return commonCellsSheet(commands_);
}

std::string BatchCommand::getDescription() const {
  if (!description_.empty()) return description_;
  if (commands_.empty()) return "Empty batch";
  if (commands_.size() == 1) return commands_.front()->getDescription();
  return "Batch of " + std::to_string(commands_.size()) + " operations";
}

// ---- HistoryService -----------------------------------------------------------------------------

namespace {

const char* const kNotInitialized = "HistoryService not initialized";

std::string messageOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

Result<void> resultOf(const HistoryService::Failure& f) {
  if (f.head == nullptr) return Result<void>::ok();
  return Result<void>::err(std::string(f.head) + f.detail);
}

}  // namespace

HistoryService::HistoryService(std::size_t maxSize) : history_(maxSize) {}

void HistoryService::dispose() {
  history_.clear();
  initialized_ = false;
}

Result<void> HistoryService::execute(std::unique_ptr<ICommand> command) {
  if (!initialized_) return Result<void>::err(kNotInitialized);
  try {
    if (batchDepth_ > 0 && openBatch_) {
      openBatch_->add(std::move(command));
      return Result<void>::ok();
    }
    // Taken before the move, because a command that fails is destroyed inside history_.execute. A
    // null command gives an empty description and is then refused there.
    const std::string description = command ? command->getDescription() : std::string();
    if (!history_.execute(std::move(command))) {
      return Result<void>::err("Failed to execute command: " + description);
    }
  } catch (...) {
    return Result<void>::err("Exception during command execution: " +
                             messageOf(std::current_exception()));
  }
  return Result<void>::ok();
}

// Each failure is returned as pointers to text, so nothing is allocated here for the message.
// Where `detail` comes from what(), the exception pointer travels along to keep that text alive.
HistoryService::Failure HistoryService::replay(bool redo) noexcept {
  namespace texts = failure_texts;
  if (!initialized_) return {kNotInitialized, "", nullptr};
  if (redo ? !history_.canRedo() : !history_.canUndo())
    return {redo ? texts::kNothingToRedo : texts::kNothingToUndo, "", nullptr};
  const char* nothingChanged = redo ? texts::kRedoNothingChanged : texts::kUndoNothingChanged;
  try {
    if (redo) {
      history_.redo();
    } else {
      history_.undo();
    }
  } catch (const PartlyWritten& kept) {
    return {texts::kRedoKept, kept.what(), std::current_exception()};
  } catch (const PartlyRestored& partly) {
    return {partly.cellsKept() ? texts::kUndoCellsKept : texts::kUndoMixed, "", nullptr};
  } catch (const std::exception& e) {
    return {nothingChanged, e.what(), std::current_exception()};
  } catch (...) {
    return {nothingChanged, "unknown error", std::current_exception()};
  }
  return {};
}

Result<void> HistoryService::undo() {
  // The Failure temporary lives to the end of this expression, so its text is still valid while
  // resultOf copies it.
  return resultOf(replay(false));
}

Result<void> HistoryService::redo() {
  return resultOf(replay(true));
}

bool HistoryService::canUndo() const {
  return initialized_ && history_.canUndo();
}

bool HistoryService::canRedo() const {
  return initialized_ && history_.canRedo();
}

std::string HistoryService::getUndoDescription() const {
  return initialized_ ? history_.getUndoDescription() : std::string();
}

std::string HistoryService::getRedoDescription() const {
  return initialized_ ? history_.getRedoDescription() : std::string();
}

void HistoryService::clear() {
  if (initialized_) history_.clear();
}

std::size_t HistoryService::getHistorySize() const {
  return initialized_ ? history_.getCount() : 0;
}

void HistoryService::beginBatch(const std::string& description) {
  // Two nested begins give depth 2 and one batch; the first endBatch lowers it to 1 and runs
  // nothing, the second reaches 0 and runs the batch.
  if (batchDepth_++ == 0) openBatch_ = std::make_unique<BatchCommand>(description);
}

Result<void> HistoryService::endBatch() {
  if (batchDepth_ <= 0) return Result<void>::err("No active batch to end");
  if (--batchDepth_ > 0) return Result<void>::ok();
  // Taken out before the run, so the service holds no open batch whatever the outcome; a batch
  // that fails outright is destroyed with its members.
  std::unique_ptr<BatchCommand> batch = std::move(openBatch_);
  if (!batch || batch->isEmpty()) return Result<void>::ok();
  try {
    if (!history_.execute(std::move(batch))) {
      return Result<void>::err("Failed to add batch to history");
    }
  } catch (const PartlyWritten& kept) {
    return Result<void>::err(kept.what());
  } catch (...) {
    return Result<void>::failure(ErrorCode::InvalidOperation, "Failed to add batch to history",
                                 messageOf(std::current_exception()));
  }
  return Result<void>::ok();
}

Result<void> HistoryService::cancelBatch() {
  if (batchDepth_ <= 0) return Result<void>::err("No active batch to cancel");
  // Drops to 0 rather than by one level, so an endBatch still due from an outer level answers "No
  // active batch to end".
  batchDepth_ = 0;
  openBatch_.reset();
  return Result<void>::ok();
}

}  // namespace tablarium
