/*
 * Answers questions about a workbook through its sheet and named-range services, and readies it
 * for packaging. The helper keeps no state: each static method works on the book or sheet passed
 * in. Both read paths meet in packageOf, which fills one record with the sheets and the named
 * ranges, while ensureIndexManagers walks the same sheet list and gets each manager through
 * getOrCreateIndexManager.
 */
#include "spreadsheet/api/spreadsheet_persistence_helper.h"

#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

Sheet* SpreadsheetPersistenceHelper::findSheetByName(const Spreadsheet& book,
                                                     std::string_view name) {
  for (Sheet* sheet : book.getSheetService().getAllSheets())
    if (sheet->getName() == name) return sheet;
  return nullptr;
}

std::map<std::string, std::string> SpreadsheetPersistenceHelper::getNamedRanges(
    const Spreadsheet& book) {
  return book.getNamedRangesService().getAll();
}

Result<Sheet*> SpreadsheetPersistenceHelper::addSheet(Spreadsheet& book, std::string_view name) {
  SheetService& sheets = book.getSheetService();
  // Only the success of the creation is used; the sheet handed back comes from the lookup below,
  // under the name the caller asked for.
  const Result<Sheet*> made = sheets.createSheet(name);
  if (!made) return Result<Sheet*>::err(made.errorText());
  Result<Sheet*> found = sheets.findSheet(name);
  if (!found) return Result<Sheet*>::err(found.errorText());
  return found;
}

std::shared_ptr<IIndexManager> SpreadsheetPersistenceHelper::getOrCreateIndexManager(Sheet& sheet) {
  // A manager is made only when the sheet has none, so an existing one is kept and repeated calls
  // do not replace it.
  if (!sheet.hasIndexManager()) sheet.setIndexManager(std::make_shared<AsyncIndexManagerAdapter>());
  return sheet.getIndexManager();
}

void SpreadsheetPersistenceHelper::ensureIndexManagers(Spreadsheet& book) {
  for (Sheet* sheet : book.getSheetService().getAllSheets())
    getOrCreateIndexManager(*sheet)->rebuildDirtyIndexes({});
}

PackageWorkbook SpreadsheetPersistenceHelper::packageOf(const Spreadsheet& book) {
  PackageWorkbook workbook;
  // The record points at the book's own sheets, so the book has to outlive it.
  workbook.sheets = book.getSheetService().getAllSheets();
  for (const auto& [name, range] : book.getNamedRangesService().getAll())
    workbook.namedRanges.push_back(NamedRangeRecord{name, range});
  return workbook;
}

}  // namespace tablarium
