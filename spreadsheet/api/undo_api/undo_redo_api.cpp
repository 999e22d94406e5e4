/*
 * Turns the record calls into action objects bound to the cell API and passes them to the
 * transaction manager, which puts them into an open group or sends them to the history. Recording
 * writes nothing to the cells, so the change itself is the caller's to make.
 */
#include "spreadsheet/api/undo_api/undo_redo_api.h"

#include <memory>
#include <utility>

namespace tablarium::api::undo_api {

void UndoRedoAPI::transaction(const std::string& description, const std::function<void()>& work) {
  beginTransaction(description);
  try {
    work();
  } catch (...) {
    // Without this commit the depth would stay raised and later records would keep gathering in
    // this group.
    commitTransaction();
    throw;
  }
  commitTransaction();
}

void UndoRedoAPI::recordCellChange(const CellAddress& address, const CellValue& oldValue,
                                   const CellValue& newValue) {
  // No formulas are passed, so undo and redo of this action write plain values.
  transactions_.record(std::make_shared<CellValueAction>(cellApi_, address, oldValue, newValue));
}

void UndoRedoAPI::recordRangeChange(const CellRange& range, std::vector<CellState> oldStates,
                                    std::vector<CellState> newStates) {
  transactions_.record(
      std::make_shared<RangeAction>(cellApi_, range, std::move(oldStates), std::move(newStates)));
}

void UndoRedoAPI::recordMerge(const CellRange& range, std::vector<CellState> savedStates) {
  transactions_.record(
      std::make_shared<MergeAction>(cellApi_, range, true, std::move(savedStates)));
}

void UndoRedoAPI::recordUnmerge(const CellRange& range) {
  // Undoing an unmerge only merges the range again, so there are no saved states to pass.
  transactions_.record(
      std::make_shared<MergeAction>(cellApi_, range, false, std::vector<CellState>{}));
}

}  // namespace tablarium::api::undo_api
