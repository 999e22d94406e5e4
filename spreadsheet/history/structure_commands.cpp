#include "spreadsheet/history/structure_commands.h"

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

InsertRowsCommand::InsertRowsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
    : sheet_(sheet), index_(index), count_(count) {}

bool InsertRowsCommand::execute() {
  sheet_.insertRows(index_, count_);
  markExecuted();
  return true;
}

bool InsertRowsCommand::undo() {
  sheet_.deleteRows(index_, count_);
  return true;
}

std::string InsertRowsCommand::getDescription() const {
  return "Insert " + std::to_string(count_) + " row(s) at " + rowText(index_);
}

DeleteRowsCommand::DeleteRowsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
    : sheet_(sheet), index_(index), count_(count) {}

bool DeleteRowsCommand::execute() {
  removed_ = sheet_.snapshotRows(index_, count_);
  sheet_.deleteRows(index_, count_);
  markExecuted();
  return true;
}

bool DeleteRowsCommand::undo() {
  if (!removed_) return true;
  sheet_.insertRows(index_, count_);
  sheet_.restoreSnapshot(*removed_);
  return true;
}

std::string DeleteRowsCommand::getDescription() const {
  return "Delete " + std::to_string(count_) + " row(s) from " + rowText(index_);
}

InsertColumnsCommand::InsertColumnsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
    : sheet_(sheet), index_(index), count_(count) {}

bool InsertColumnsCommand::execute() {
  sheet_.insertColumns(index_, count_);
  markExecuted();
  return true;
}

bool InsertColumnsCommand::undo() {
  sheet_.deleteColumns(index_, count_);
  return true;
}

std::string InsertColumnsCommand::getDescription() const {
  return "Insert " + std::to_string(count_) + " column(s) at " + columnToLetters(index_);
}

DeleteColumnsCommand::DeleteColumnsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
    : sheet_(sheet), index_(index), count_(count) {}

bool DeleteColumnsCommand::execute() {
  removed_ = sheet_.snapshotColumns(index_, count_);
  sheet_.deleteColumns(index_, count_);
  markExecuted();
  return true;
}

bool DeleteColumnsCommand::undo() {
  if (!removed_) return true;
  sheet_.insertColumns(index_, count_);
  sheet_.restoreSnapshot(*removed_);
  return true;
}

std::string DeleteColumnsCommand::getDescription() const {
  return "Delete " + std::to_string(count_) + " column(s) from " + columnToLetters(index_);
}

MoveColumnCommand::MoveColumnCommand(Sheet& sheet, std::uint64_t from, std::uint64_t to)
    : sheet_(sheet), from_(from), to_(to) {}

bool MoveColumnCommand::execute() {
  orderWasModified_ = sheet_.isColumnOrderModified();
  moved_ = sheet_.moveColumn(from_, to_);
  if (moved_ && from_ != to_) markExecuted();
  return moved_;
}

bool MoveColumnCommand::undo() {
  if (!moved_) return false;
  sheet_.moveColumn(to_, from_);
  // The order is the identity again; saying so keeps a save from writing it as a custom order.
  if (!orderWasModified_) sheet_.setColumnOrder({});
  return true;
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
