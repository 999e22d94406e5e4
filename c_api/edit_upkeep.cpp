#include "c_api/edit_upkeep.h"

#include <functional>

#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

void ensureIndexReadAccess(SpreadsheetWrapper* h) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return;
  lendIndexHooks(h, *sheet);
  if (sheet->hasIndexReadAccess()) return;
  // Through the gate: a close may leave a step on the pool after the handle went. A table
  // swapped out is no longer the active one: its steps stop there.
  sheet->setIndexReadAccess([gate = h->gate, sheet](const std::function<void()>& step) {
    std::function<void()> hook;
    if (!gate->with([&](SpreadsheetWrapper* open) { hook = open->indexHoldHook.get(); }))
      return false;
    if (hook) hook();
    bool read = false;
    gate->with([&](SpreadsheetWrapper* open) {
      ReadHold hold(open, false);
      if (open->table.activeSheet != sheet) return;
      step();
      read = true;
    });
    return read;
  });
}

void lendIndexHooks(SpreadsheetWrapper* h, Sheet& sheet) {
  AsyncIndexManager* background = backgroundIndexes(&sheet);
  if (background == nullptr) return;
  background->setInstallHold(
      [hook = h->indexInstallHook](std::uint64_t column) { hook->run(column); });
  background->setHandOffHold(
      [hook = h->indexHandOffHook](std::uint64_t column) { hook->run(column); });
}

}  // namespace tablarium::capi
