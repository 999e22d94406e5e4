#include "c_api/workbook.h"

#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

// Stand-in for the workbook facade until it lands: the sheet list, the shared history and the
// two services the interface uses, set up as the facade sets them up.
class Workbook {
 public:
  Workbook() : data(history), rowColumn(&history) {
    sheets.initialize();
    history.initialize();
    data.initialize();
    rowColumn.initialize();
    if (Sheet* sheet = sheets.getActiveSheet()) {
      data.setSheet(sheet);
      rowColumn.setSheet(sheet);
    }
  }

  SheetService sheets;
  HistoryService history{100};
  DataService data;
  RowColumnService rowColumn;
};

std::shared_ptr<Workbook> makeWorkbook() {
  return std::make_shared<Workbook>();
}

Sheet* activeSheet(Workbook& workbook) {
  Sheet* sheet = workbook.sheets.getActiveSheet();
  if (sheet != nullptr) workbook.data.setSheet(sheet);
  return sheet;
}
DataService& dataService(Workbook& workbook) {
  return workbook.data;
}
HistoryService& historyService(Workbook& workbook) {
  return workbook.history;
}
RowColumnService& rowColumnService(Workbook& workbook) {
  return workbook.rowColumn;
}
void recalculate(Workbook&) {}
void setAutoRecalculate(Workbook&, bool) {}

}  // namespace tablarium::capi
