#pragma once
// What a workbook package holds, as plain records the workbook hands over on save and gets back
// on load.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

struct NamedRangeRecord {
  std::string name;   // as the named-range service keys it
  std::string value;  // its range text
  friend bool operator==(const NamedRangeRecord&, const NamedRangeRecord&) = default;
};

// A workbook to save: its sheets in workbook order (not owned) and its named ranges.
struct PackageWorkbook {
  std::vector<Sheet*> sheets;
  std::vector<NamedRangeRecord> namedRanges;
};

// A workbook read back from a package.
struct LoadedWorkbook {
  std::vector<std::unique_ptr<Sheet>> sheets;
  std::vector<NamedRangeRecord> namedRanges;

  // The first sheet with exactly this name (byte for byte), or null.
  Sheet* findSheet(std::string_view name) const;
};

// Gives a sheet without an index manager its manager; empty leaves such sheets without one.
using IndexManagerFactory = std::function<std::shared_ptr<IIndexManager>()>;

// The sheet's index manager, attaching one from `factory` when it has none. Null when it has
// none and there is no factory.
std::shared_ptr<IIndexManager> getOrCreateIndexManager(Sheet& sheet,
                                                       const IndexManagerFactory& factory);

}  // namespace tablarium
