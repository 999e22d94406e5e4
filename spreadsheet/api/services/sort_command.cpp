/*
 * Applies a row order to a sheet and reverts it through the same permuteRows call with the last
 * argument flipped; applied_ lets undo run once per successful execute.
 */
#include "spreadsheet/api/services/sort_command.h"

#include <utility>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {

SortCommand::SortCommand(Sheet& sheet, const CellRange& range, std::vector<std::uint32_t> order)
    : sheet_(sheet), range_(range), order_(std::move(order)) {}

bool SortCommand::execute() {
  // An empty order succeeds without touching the sheet, and undo skips it likewise.
  if (order_.empty()) {
    applied_ = true;
    markExecuted();
    return true;
  }
  if (!sheet_.permuteRows(range_, order_, true)) return false;
  applied_ = true;
  markExecuted();
  return true;
}

bool SortCommand::undo() {
  if (!applied_) return false;
  if (!order_.empty()) sheet_.permuteRows(range_, order_, false);
  applied_ = false;
  return true;
}

std::string SortCommand::description() const {
  return "Sort range " + range_.toString();
}

}  // namespace tablarium
