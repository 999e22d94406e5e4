// Row permutation of a range: the store moves the records, the sheet tells its listeners once.
#include <cstdint>
#include <vector>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {

bool Sheet::permuteRows(const CellRange& range, const std::vector<std::uint32_t>& order,
                        bool gather) {
  if (static_cast<std::uint64_t>(range.rowCount()) != order.size()) return false;
  std::vector<std::uint32_t> columns;
  for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
    columns.push_back(static_cast<std::uint32_t>(physicalOf(static_cast<std::uint64_t>(c))));
  }
  if (!storage_->permuteRows(static_cast<std::uint32_t>(range.start.row.asInt()), order, columns,
                             gather)) {
    return false;
  }
  bumpRevision();
  std::vector<std::uint64_t> changed(columns.begin(), columns.end());
  SheetChange change = rangeChange(range);
  change.columns = &changed;
  change.valuesChanged = true;
  // As for value writes: a rebuild is asked for only with auto-indexing on; built indexes are
  // marked stale either way, since every row position of the columns may have changed.
  change.index =
      indexUpkeep_.isAutoIndexing() ? SheetChange::Index::Rebuild : SheetChange::Index::Mark;
  report(change);
  return true;
}

}  // namespace tablarium
