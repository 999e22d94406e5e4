/*
 * Turns each structure change into a command object and passes it to one shared runner. The public
 * methods first check readiness, then the arguments they can judge alone, and answer requests that
 * would change nothing without building a command. The runner hands the command to the history or
 * executes it itself, and turns exceptions into error results. Sizes are read straight from the
 * sheet.
 */
#include "spreadsheet/api/services/row_column_service.h"

#include <exception>
#include <string>

#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

const char* const kRowColumnNotReady = "RowColumnService not ready: no active sheet";

}  // namespace

RowColumnService::RowColumnService(HistoryService* history) : history_(history) {}

void RowColumnService::dispose() {
  // After this, initialising again is not enough: a sheet must be handed over too. The history
  // pointer is kept.
  sheet_ = nullptr;
  initialized_ = false;
}

// Dereferences the sheet, so callers must have checked isReady() first. The failure text is used
// when a directly run command returns false, and as the prefix for exceptions on either path.
template <class MakeCommand>
Result<void> RowColumnService::run(const char* failure, MakeCommand&& make) {
  try {
    // Built inside the try block so that an exception from the command's constructor also becomes
    // an error result.
    std::unique_ptr<ICommand> command = make(*sheet_);
    if (history_ != nullptr) {
      // Ownership of the command moves to the history here, so it must not be used afterwards.
      Result<void> done = history_->execute(std::move(command));
      if (!done.isOk()) return Result<void>::err(done.error().toString());
      return Result<void>::ok();
    }
    // Without a history the command is destroyed when this function returns, so nothing remains to
    // undo it with.
    if (!command->execute()) return Result<void>::err(failure);
  } catch (const std::exception& e) {
    return Result<void>::err(std::string(failure) + ": " + e.what());
  } catch (...) {
    return Result<void>::err(std::string(failure) + ": unknown error");
  }
  return Result<void>::ok();
}

Result<void> RowColumnService::insertRows(std::size_t index, std::size_t count) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  // Tested after readiness, so a count of 0 still fails when there is no sheet.
  if (count == 0) return Result<void>::ok();
  return run("Failed to insert rows",
             [&](Sheet& s) { return std::make_unique<InsertRowsCommand>(s, index, count); });
}

Result<void> RowColumnService::deleteRows(std::size_t index, std::size_t count) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  if (count == 0) return Result<void>::ok();
  // The index is passed on unchecked; this service sets no bounds of its own. The lambda may
  // capture by reference because it is called before this method returns.
  return run("Failed to delete rows",
             [&](Sheet& s) { return std::make_unique<DeleteRowsCommand>(s, index, count); });
}

Result<void> RowColumnService::clearRow(std::size_t index) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  // Runs a command whatever the row holds; there is no shortcut for a row that is already empty.
  return run("Failed to clear row",
             [&](Sheet& s) { return std::make_unique<ClearRowCommand>(s, index); });
}

Result<void> RowColumnService::insertColumns(std::size_t index, std::size_t count) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  if (count == 0) return Result<void>::ok();
  return run("Failed to insert columns",
             [&](Sheet& s) { return std::make_unique<InsertColumnsCommand>(s, index, count); });
}

Result<void> RowColumnService::deleteColumns(std::size_t index, std::size_t count) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  if (count == 0) return Result<void>::ok();
  return run("Failed to delete columns",
             [&](Sheet& s) { return std::make_unique<DeleteColumnsCommand>(s, index, count); });
}

Result<void> RowColumnService::clearColumn(std::size_t index) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  return run("Failed to clear column",
             [&](Sheet& s) { return std::make_unique<ClearColumnCommand>(s, index); });
}

Result<void> RowColumnService::setColumnWidth(std::size_t index, float width) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  // Zero is accepted. The width is not compared with the current one, so setting the same width
  // again still runs a command.
  if (width < 0.0f) return Result<void>::err("Column width must be non-negative");
  return run("Failed to set column width",
             [&](Sheet& s) { return std::make_unique<SetColumnWidthCommand>(s, index, width); });
}

Result<void> RowColumnService::setRowHeight(std::size_t index, float height) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  if (height < 0.0f) return Result<void>::err("Row height must be non-negative");
  return run("Failed to set row height",
             [&](Sheet& s) { return std::make_unique<SetRowHeightCommand>(s, index, height); });
}

Result<void> RowColumnService::moveColumn(std::size_t from, std::size_t to) {
  if (!isReady()) return Result<void>::err(kRowColumnNotReady);
  // Equal indexes succeed without being checked against the sheet.
  if (from == to) return Result<void>::ok();
  return run("Failed to move column",
             [&](Sheet& s) { return std::make_unique<MoveColumnCommand>(s, from, to); });
}

float RowColumnService::getColumnWidth(std::size_t index) const {
  // The readiness test also guards the null sheet. A caller cannot tell the fallback from a column
  // that really has this width.
  return isReady() ? sheet_->getColumnWidth(index) : 100.0f;
}

float RowColumnService::getRowHeight(std::size_t index) const {
  return isReady() ? sheet_->getRowHeight(index) : 20.0f;
}

}  // namespace tablarium
