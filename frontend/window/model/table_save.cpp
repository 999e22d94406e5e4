#include "frontend/window/model/table_save.h"

#include "frontend/table/model/engine_wrapper.h"

bool Grid_SavesVisibleRowsOnly(const Grid* grid) {
  return grid->filtersVisible != 0 || grid->rowMap.filterActive != 0 ||
         grid->searchBox.collectionFilterActive != 0 ||
         (grid->searchBox.hasSearchResults != 0 && grid->searchBox.searchResultsCount > 0);
}

bool Grid_SaveSpreadsheetFile(Grid* grid, const wchar_t* path) {
  if (grid == nullptr || grid->spreadsheet == nullptr) {
    SpreadsheetWrapper_SetLastError("No table to save");
    return false;
  }
  const int written = Grid_SavesVisibleRowsOnly(grid)
                          ? SpreadsheetWrapper_ExportCSVFiltered(grid->spreadsheet, path)
                          : SpreadsheetWrapper_ExportCSV(grid->spreadsheet, path);
  return written != 0;
}

bool Table_HasUnsavedChanges(const TableControl* table) {
  return table != nullptr && table->wrapper != nullptr && table->wrapper->modified != 0;
}

void Table_MarkModified(TableControl* table) {
  if (table == nullptr) return;
  table->modified = 1;
  if (table->wrapper != nullptr) table->wrapper->modified = 1;
}

void Table_MarkSaved(TableControl* table) {
  if (table == nullptr) return;
  table->modified = 0;
  if (table->wrapper != nullptr) table->wrapper->modified = 0;
}
