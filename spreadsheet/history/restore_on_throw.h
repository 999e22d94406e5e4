#pragma once
// A command's writes that throw once they have stored something (memory running out part way
// through a long write, an index's upkeep failing) put back what the command found before the
// failure goes on: a command that fails has changed nothing.
#include <utility>

#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

template <class Write>
auto restoredOnThrow(Sheet& sheet, const CellSnapshot& before, Write&& write) {
  try {
    return std::forward<Write>(write)();
  } catch (...) {
    sheet.restoreSnapshot(before);
    throw;
  }
}

}  // namespace tablarium
