/*
 * Replays recorded changes through the cell API, each action holding what it needs for both
 * directions. A cell or range action picks its old or new side and writes it with its own apply, a
 * merge action switches between merging and unmerging, and a composite passes the call on to its
 * members. Byte estimates are built from fixed sizes per action and per state; ActionHistory adds
 * and later subtracts them, so an estimate must not change while its action is on a stack.
 */
#include "spreadsheet/api/undo_api/undoable_actions.h"

#include <utility>

#include "spreadsheet/core/address_walk.h"

namespace tablarium::api::undo_api {

namespace {
// Flat estimates, not measurements: a long text in a cell value does not raise them.
constexpr std::uint64_t kCellActionBytes = 276;
constexpr std::uint64_t kStateBytes = 216;
constexpr std::uint64_t kRangeActionBytes = 200;
constexpr std::uint64_t kMergeActionBytes = 100;
}  // namespace

CellValueAction::CellValueAction(ICellAPI& cellApi, const CellAddress& address, CellValue oldValue,
                                 CellValue newValue, std::string oldFormula, std::string newFormula)
    : cellApi_(cellApi),
      address_(address),
      oldValue_(std::move(oldValue)),
      newValue_(std::move(newValue)),
      oldFormula_(std::move(oldFormula)),
      newFormula_(std::move(newFormula)),
      createdAt_(platform::wallNow()) {}

void CellValueAction::apply(const CellValue& value, const std::string& formula) {
  // A formula wins over the value, which is then not written at all.
  if (!formula.empty()) {
    cellApi_.setCellFormula(address_, formula);
  } else {
    cellApi_.setCellValue(address_, value);
  }
}

void CellValueAction::undo() {
  apply(oldValue_, oldFormula_);
}

void CellValueAction::redo() {
  apply(newValue_, newFormula_);
}

std::string CellValueAction::getDescription() const {
  return "Change formula at " + address_.toString();
}

std::uint64_t CellValueAction::getMemoryUsage() const {
  // With no old formula and a new one of six characters this gives 276 + 0 + 6 = 282.
  return kCellActionBytes + oldFormula_.size() + newFormula_.size();
}

bool CellValueAction::canMergeWith(const IUndoableAction& other) const {
  const auto* cell = dynamic_cast<const CellValueAction*>(&other);
  // Only the age of this action counts, and strictly: a change arriving exactly 2 seconds later is
  // not merged.
  return cell != nullptr && cell->address_ == address_ &&
         platform::wallNow() - createdAt_ < kMergeWindow;
}

ActionPtr CellValueAction::mergeWith(const ActionPtr& other) {
  const auto* cell = dynamic_cast<const CellValueAction*>(other.get());
  if (cell == nullptr) return shared_from_this();
  // Keeps the older start and the newer end: 1 to 2 followed by 2 to 3 becomes 1 to 3, so one undo
  // restores 1. The result gets a fresh creation time, so the window slides: changes at 0, 1.5 and
  // 3 seconds all end up in one action.
  return std::make_shared<CellValueAction>(cellApi_, address_, oldValue_, cell->newValue_,
                                           oldFormula_, cell->newFormula_);
}

RangeAction::RangeAction(ICellAPI& cellApi, const CellRange& range,
                         std::vector<CellState> oldStates, std::vector<CellState> newStates)
    : cellApi_(cellApi),
      range_(range),
      oldStates_(std::move(oldStates)),
      newStates_(std::move(newStates)) {}

void RangeAction::apply(const std::vector<CellState>& states) {
  std::size_t i = 0;
  forEachAddress(range_, [&](const CellAddress& a) {
    // States are matched by position, not by their own address, so they must come in the order the
    // walk visits the range. With fewer states than cells, the remaining cells are left alone.
    if (i >= states.size()) return;
    const CellState& state = states[i++];
    cellApi_.setCellValue(a, state.value);
    if (!state.formula.empty()) cellApi_.setCellFormula(a, state.formula);
  });
}

std::uint64_t RangeAction::getMemoryUsage() const {
  // Three old and three new states give 6 * 216 + 200 = 1496.
  return (oldStates_.size() + newStates_.size()) * kStateBytes + kRangeActionBytes;
}

MergeAction::MergeAction(ICellAPI& cellApi, const CellRange& range, bool isMerge,
                         std::vector<CellState> savedStates)
    : cellApi_(cellApi), range_(range), isMerge_(isMerge), savedStates_(std::move(savedStates)) {}

void MergeAction::undo() {
  if (!isMerge_) {
    cellApi_.mergeRange(range_);
    return;
  }
  // The merge is taken apart first, then the saved values go back. Here each state is written to
  // its own address, and one outside the range is ignored.
  cellApi_.unmergeCell(range_.start);
  for (const CellState& state : savedStates_) {
    if (range_.contains(state.address)) cellApi_.setCellValue(state.address, state.value);
  }
}

void MergeAction::redo() {
  if (isMerge_) {
    cellApi_.mergeRange(range_);
  } else {
    cellApi_.unmergeCell(range_.start);
  }
}

std::string MergeAction::getDescription() const {
  return std::string(isMerge_ ? "Merge" : "Unmerge") + " cells " + range_.toString();
}

std::uint64_t MergeAction::getMemoryUsage() const {
  return savedStates_.size() * kStateBytes + kMergeActionBytes;
}

void CompositeAction::undo() {
  // The order matters when one cell changed twice, 1 to 2 and then 2 to 3: going backwards writes
  // 2 and then 1, while going forwards would end on 2.
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) (*it)->undo();
}

void CompositeAction::redo() {
  for (const ActionPtr& action : actions_) action->redo();
}

std::uint64_t CompositeAction::getMemoryUsage() const {
  std::uint64_t total = 0;
  for (const ActionPtr& action : actions_) total += action->getMemoryUsage();
  return total;
}

std::size_t CompositeAction::add(ActionPtr action) {
  // Appends without trying to merge, so quick changes of one cell inside a transaction stay
  // separate members.
  actions_.push_back(std::move(action));
  return actions_.size();
}

}  // namespace tablarium::api::undo_api
