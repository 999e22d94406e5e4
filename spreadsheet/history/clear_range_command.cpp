/*
 * Clears a range in three steps: snapshot it, list the addresses it stores, then write an empty
 * value to each. The snapshot reaches before_ once every write is accepted, and undo restores from
 * it.
 */
#include "spreadsheet/history/clear_range_command.h"

#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/history/restore_on_throw.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

ClearRangeCommand::ClearRangeCommand(Sheet& sheet, const CellRange& range)
    : sheet_(sheet), range_(range) {}

bool ClearRangeCommand::execute() {
  CellSnapshot before = sheet_.snapshotRange(range_);
  // The walk may hold the store's iterators, so the writes wait until it is done.
  std::vector<CellAddress> stored;
  sheet_.forEachStoredCellInRange(
      range_, [&](const CellAddress& address, const CellValue&, std::string_view) {
        stored.push_back(address);
        return true;
      });
  const auto keep = [&] { keepExecuted(before_, before); };
  const bool written = restoredOnThrow(sheet_, before, keep, [&] {
    for (const CellAddress& address : stored) {
      if (!sheet_.setCellValue(address, CellValue()).isOk()) return false;
    }
    return true;
  });
  // A refusal comes back as false, not as a throw, and cells earlier in the list are already empty
  // by then, so they are put back here. This needs `before` intact, which keep would have moved
  // away.
  if (!written) {
    sheet_.restoreSnapshot(before);
    return false;
  }
  keep();
  return true;
}

bool ClearRangeCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string ClearRangeCommand::getDescription() const {
  return "Clear range " + range_.toString();
}

}  // namespace tablarium
