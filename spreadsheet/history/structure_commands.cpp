#include "spreadsheet/history/structure_commands.h"

#include <new>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

std::string rowText(std::uint64_t index) {
  return std::to_string(index + 1);
}

// A whole logical row or column, up to the largest index, so rows stored past the row limit
// are included.
CellRange wholeRow(std::uint64_t row) {
  return CellRange(CellAddress(row, std::uint64_t{0}),
                   CellAddress(row, static_cast<std::uint64_t>(kMaxIndex)));
}

CellRange wholeColumn(std::uint64_t column) {
  return CellRange(CellAddress(std::uint64_t{0}, column),
                   CellAddress(static_cast<std::uint64_t>(kMaxIndex), column));
}

}  // namespace

BandCommand::BandCommand(Sheet& sheet, Axis axis, bool inserts, std::uint64_t index,
                         std::uint64_t count)
    : sheet_(sheet), axis_(axis), inserts_(inserts), index_(index), count_(count) {}

FormulaRewrites BandCommand::insertBand(const FormulaRewrites* undone) {
  return axis_ == Axis::Rows ? sheet_.insertRows(index_, count_, undone)
                             : sheet_.insertColumns(index_, count_, undone);
}

FormulaRewrites BandCommand::deleteBand(const FormulaRewrites* undone) {
  return axis_ == Axis::Rows ? sheet_.deleteRows(index_, count_, undone)
                             : sheet_.deleteColumns(index_, count_, undone);
}

bool BandCommand::execute() {
  // The sheet's column changes take stored columns, which show as they are once the order is
  // applied.
  if (axis_ == Axis::Columns) appliedOrder_ = sheet_.applyColumnOrder();
  try {
    if (inserts_) {
      rewritten_ = insertBand(nullptr);
    } else {
      removed_ = axis_ == Axis::Rows ? sheet_.snapshotRows(index_, count_)
                                     : sheet_.snapshotColumns(index_, count_);
      rewritten_ = deleteBand(nullptr);
    }
  } catch (...) {
    sheet_.restoreColumnOrder(appliedOrder_);
    throw;
  }
  markExecuted();
  return true;
}

bool BandCommand::undo() {
  // An order pending now (the undo of a move after a save) shows what the step left; applied,
  // the stored columns are those the step changed.
  if (axis_ == Axis::Columns) sheet_.applyColumnOrder();
  // Each band change is all or nothing, so a throw here has changed no line.
  if (bandUndone_) {
    // A run before undid the band and could not restore the order, nor take the band back.
  } else if (inserts_) {
    deleteBand(&rewritten_);
  } else if (removed_) {
    putBandBack();
  }
  bandUndone_ = false;
  try {
    sheet_.restoreColumnOrder(appliedOrder_);
  } catch (...) {
    // The band goes back in (or out) again, so that the undo changed nothing.
    try {
      rewritten_ = inserts_ ? insertBand(nullptr) : deleteBand(nullptr);
    } catch (...) {
      bandUndone_ = true;
      throw PartlyRestored();
    }
    throw;
  }
  return true;
}

void BandCommand::putBandBack() {
  if (!linesBack_) insertBand(&rewritten_);
  // Putting the lines' cells back changes nothing when it fails; the lines go again too, so that
  // the undo as a whole changed nothing and can be run again.
  try {
    sheet_.restoreSnapshot(*removed_);
  } catch (const PartlyRestored&) {
    takeLinesOut();
    throw std::bad_alloc();  // what came back went with the lines
  } catch (...) {
    takeLinesOut();
    throw;
  }
  linesBack_ = false;
}

void BandCommand::takeLinesOut() {
  try {
    rewritten_ = deleteBand(nullptr);
  } catch (...) {
    // The lines stay in, their cells not all back: the step stays, and the next undo puts only
    // the cells back.
    linesBack_ = true;
    throw PartlyRestored();
  }
  linesBack_ = false;
}

void BandCommand::lineChanges(std::vector<LineChange>& out) const {
  LineChange change{.columns = axis_ == Axis::Columns};
  (inserts_ ? change.addAt : change.removeAt) = index_;
  (inserts_ ? change.addCount : change.removeCount) = count_;
  out.push_back(change);
}

std::string BandCommand::getDescription() const {
  const bool rows = axis_ == Axis::Rows;
  return std::string(inserts_ ? "Insert " : "Delete ") + std::to_string(count_) +
         (rows ? " row(s) " : " column(s) ") + (inserts_ ? "at " : "from ") +
         (rows ? rowText(index_) : columnToLetters(index_));
}

MoveColumnCommand::MoveColumnCommand(Sheet& sheet, std::uint64_t from, std::uint64_t to)
    : sheet_(sheet), from_(from), to_(to) {}

bool MoveColumnCommand::execute() {
  orderWasModified_ = sheet_.isColumnOrderModified();
  std::optional<FormulaRewrites> rewritten = sheet_.moveColumnAndReferences(from_, to_);
  moved_ = rewritten.has_value();
  if (!moved_) return false;
  rewritten_ = std::move(*rewritten);
  if (from_ != to_) markExecuted();
  return true;
}

bool MoveColumnCommand::undo() {
  if (!moved_) return false;
  sheet_.moveColumnAndReferences(to_, from_, &rewritten_);
  // An order that is the identity again is said to be one, which keeps a save from writing it as
  // a custom order. After a save in between (a save commits the order) the move back leaves an
  // order of its own.
  if (!orderWasModified_ && sheet_.showsColumnsInPlace()) sheet_.setColumnOrder({});
  return true;
}

void MoveColumnCommand::lineChanges(std::vector<LineChange>& out) const {
  if (from_ != to_)
    out.push_back(
        {.columns = true, .removeAt = from_, .removeCount = 1, .addAt = to_, .addCount = 1});
}

std::string MoveColumnCommand::getDescription() const {
  return "Move column " + columnToLetters(from_) + " to " + columnToLetters(to_);
}

ClearRowCommand::ClearRowCommand(Sheet& sheet, std::uint64_t index)
    : sheet_(sheet), index_(index) {}

bool ClearRowCommand::execute() {
  cleared_ = sheet_.snapshotRange(wholeRow(index_));
  sheet_.clearRange(wholeRow(index_));
  markExecuted();
  return true;
}

bool ClearRowCommand::undo() {
  if (cleared_) sheet_.restoreSnapshot(*cleared_);
  return true;
}

std::string ClearRowCommand::getDescription() const {
  return "Clear row " + rowText(index_);
}

ClearColumnCommand::ClearColumnCommand(Sheet& sheet, std::uint64_t index)
    : sheet_(sheet), index_(index) {}

bool ClearColumnCommand::execute() {
  cleared_ = sheet_.snapshotRange(wholeColumn(index_));
  sheet_.clearRange(wholeColumn(index_));
  markExecuted();
  return true;
}

bool ClearColumnCommand::undo() {
  if (cleared_) sheet_.restoreSnapshot(*cleared_);
  return true;
}

std::string ClearColumnCommand::getDescription() const {
  return "Clear column " + columnToLetters(index_);
}

SetColumnWidthCommand::SetColumnWidthCommand(Sheet& sheet, std::uint64_t index, float width)
    : sheet_(sheet), index_(index), size_(width) {}

bool SetColumnWidthCommand::execute() {
  old_ = sheet_.getColumnWidth(index_);
  sheet_.setColumnWidth(index_, size_);
  markExecuted();
  return true;
}

bool SetColumnWidthCommand::undo() {
  sheet_.setColumnWidth(index_, old_);
  return true;
}

std::string SetColumnWidthCommand::getDescription() const {
  return "Resize column " + columnToLetters(index_);
}

SetRowHeightCommand::SetRowHeightCommand(Sheet& sheet, std::uint64_t index, float height)
    : sheet_(sheet), index_(index), size_(height) {}

bool SetRowHeightCommand::execute() {
  old_ = sheet_.getRowHeight(index_);
  sheet_.setRowHeight(index_, size_);
  markExecuted();
  return true;
}

bool SetRowHeightCommand::undo() {
  sheet_.setRowHeight(index_, old_);
  return true;
}

std::string SetRowHeightCommand::getDescription() const {
  return "Resize row " + rowText(index_);
}

}  // namespace tablarium
