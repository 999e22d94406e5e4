/*
 * Creates the engine workbook and forwards the interface's calls to it, with the full workbook
 * type included here so that the header can do with a forward declaration. The accessors return
 * references or pointers into the workbook, so the caller must keep it alive while using them.
 */
#include "c_api/workbook.h"

#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/services/persistence/package_records.h"

namespace tablarium::capi {

std::shared_ptr<Workbook> makeWorkbook() {
  return std::make_shared<Workbook>();
}

std::shared_ptr<Workbook> makeWorkbook(LoadedWorkbook& loaded, std::string& error) {
  auto workbook = std::make_shared<Workbook>();
  const Result<void> taken = workbook->adoptLoadedWorkbook(loaded);
  // On failure only the message leaves this function: the half-made workbook is destroyed with its
  // last shared pointer.
  if (!taken) {
    error = taken.error().message;
    return nullptr;
  }
  return workbook;
}

Sheet* activeSheet(Workbook& workbook) {
  return workbook.getActiveSheet();
}
DataService& dataService(Workbook& workbook) {
  return workbook.getDataService();
}
HistoryService& historyService(Workbook& workbook) {
  return workbook.getHistoryService();
}
RowColumnService& rowColumnService(Workbook& workbook) {
  return workbook.getRowColumnService();
}
MergeService& mergeService(Workbook& workbook) {
  return workbook.getMergeService();
}
bool swapColumns(Workbook& workbook, std::string_view firstLetters,
                 std::string_view secondLetters) {
  return workbook.swapColumns(firstLetters, secondLetters);
}
void recalculate(Workbook& workbook) {
  workbook.recalculate();
}
void setAutoRecalculate(Workbook& workbook, bool on) {
  workbook.setAutoRecalculate(on);
}

}  // namespace tablarium::capi
