#pragma once
// A command's writes that throw once they have stored something (memory running out part way
// through a long write, an index's upkeep failing) put back what the command found before the
// failure goes on: a command that fails has changed nothing. When putting back throws as well,
// `keep` makes the command keep `before` as its undo snapshot and PartlyWritten goes on instead,
// saying whether the cells hold what the write left or, the putting back having ended part way
// too, a mix.
#include <exception>
#include <utility>

#include "spreadsheet/history/command.h"
#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

template <class Keep, class Write>
auto restoredOnThrow(Sheet& sheet, CellSnapshot& before, Keep&& keep, Write&& write) {
  try {
    return std::forward<Write>(write)();
  } catch (...) {
    try {
      sheet.restoreSnapshot(before);
    } catch (...) {
      keep();
      throw partlyWrittenFrom(std::current_exception());
    }
    throw;
  }
}

}  // namespace tablarium
