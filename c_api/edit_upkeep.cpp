#include "c_api/edit_upkeep.h"

#include <functional>

#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

void ensureIndexReadAccess(SpreadsheetWrapper* h) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr || sheet->hasIndexReadAccess()) return;
  // The sheet goes only after the table's index work was drained, and a table swapped out is
  // no longer the active one: its steps stop there.
  sheet->setIndexReadAccess([h, sheet](const std::function<void()>& step) {
    h->indexHoldHook.run();
    ReadHold hold(h, false);
    if (h->table.activeSheet != sheet) return false;
    step();
    return true;
  });
}

}  // namespace tablarium::capi
