#pragma once
// A sheet's own background index manager that counts the look-ups reaching it, so that a test
// can tell an index really answered. Install it with Sheet::setIndexManager.
#include <cstdint>
#include <memory>
#include <string>

#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::test_support {

class CountingIndexManager : public AsyncIndexManagerAdapter {
 public:
  CountingIndexManager() : AsyncIndexManagerAdapter(1) {}

  // Indexes each column from the sheet's current values, as the sheet's own requests do.
  void indexColumns(const Sheet& sheet, std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t c = first; c <= last; ++c) {
      buildIndex(c, sheet.getColumnDataForIndex(c), kIndexHintDetect);
    }
  }

  IndexRows searchPattern(std::uint64_t column, const std::string& pattern) const override {
    ++lookups;
    return AsyncIndexManagerAdapter::searchPattern(column, pattern);
  }
  IndexRows searchContains(std::uint64_t column, const std::string& text) const override {
    ++lookups;
    return AsyncIndexManagerAdapter::searchContains(column, text);
  }
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t column) const override {
    auto index = AsyncIndexManagerAdapter::getColumnIndex(column);
    if (index != nullptr) ++lookups;
    return index;
  }

  mutable int lookups = 0;
};

}  // namespace tablarium::test_support
