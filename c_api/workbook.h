#pragma once
// The engine workbook one handle shows, and the few parts of it the interface reaches directly.
// Every place the interface touches the workbook's own type goes through this header, so the
// handle code does not depend on how the workbook object is put together.
#include <memory>
#include <string>
#include <string_view>

namespace tablarium {
class DataService;
class HistoryService;
class MergeService;
class RowColumnService;
class Sheet;
class Spreadsheet;
struct LoadedWorkbook;
}  // namespace tablarium

namespace tablarium::capi {

using Workbook = Spreadsheet;

// A new workbook with one empty sheet "Sheet1", active and known to its services. Starts no
// thread and reads nothing from disk.
std::shared_ptr<Workbook> makeWorkbook();
// A new workbook made of the sheets of a package read back, the first one active and known to
// its services. Null with `error` set when the workbook cannot take them.
std::shared_ptr<Workbook> makeWorkbook(LoadedWorkbook& loaded, std::string& error);

// The active sheet, handed to the workbook's services first; null when there is none.
Sheet* activeSheet(Workbook& workbook);
DataService& dataService(Workbook& workbook);
HistoryService& historyService(Workbook& workbook);
RowColumnService& rowColumnService(Workbook& workbook);
MergeService& mergeService(Workbook& workbook);
bool swapColumns(Workbook& workbook, std::string_view firstLetters, std::string_view secondLetters);
void recalculate(Workbook& workbook);
void setAutoRecalculate(Workbook& workbook, bool on);

}  // namespace tablarium::capi
