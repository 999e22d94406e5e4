#pragma once
// What the package code and the facade's save need of a workbook: its sheets by name, its named
// ranges, adding a sheet by name, and an index manager on every sheet before a save.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/services/persistence/package_records.h"

namespace tablarium {

class Sheet;
class Spreadsheet;

class SpreadsheetPersistenceHelper {
 public:
  // Exact, case-sensitive; null when no sheet has the name.
  static Sheet* findSheetByName(const Spreadsheet& book, std::string_view name);
  // Name (as the named-range service keys it) -> range text.
  static std::map<std::string, std::string> getNamedRanges(const Spreadsheet& book);
  // Fails when the sheet service refuses the name, or changes it so that it is not found again.
  static Result<Sheet*> addSheet(Spreadsheet& book, std::string_view name);
  static std::shared_ptr<IIndexManager> getOrCreateIndexManager(Sheet& sheet);
  // Gives every sheet without one a background index manager; rebuilds nothing.
  static void ensureIndexManagers(Spreadsheet& book);
  // The sheets and named ranges as the package writer takes them.
  static PackageWorkbook packageOf(const Spreadsheet& book);
};

}  // namespace tablarium
