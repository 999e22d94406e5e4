#pragma once
// What a sheet tells its column-index manager: the column-data delegate, the rebuild throttle
// after edits, the requests that index every typed column, and the replacement of the manager.
// Column indexes and fuzzy indexes hang off this part. Columns here are physical.
//
// Owned by its Sheet; every call comes on the caller's thread under the sheet's rules (no locks).
// The manager may call the column-data delegate from its own threads; the delegate reaches the
// sheet through a shared cell that detach() empties before the sheet goes away.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_index_manager.h"

namespace tablarium {

class Sheet;

class SheetIndexUpkeep {
 public:
  using ColumnTypes = std::map<std::uint64_t, CellType>;

  // `columnTypes` are the sheet's declared types; both must outlive this part.
  SheetIndexUpkeep(const Sheet& sheet, const ColumnTypes& columnTypes);
  SheetIndexUpkeep(const SheetIndexUpkeep&) = delete;
  SheetIndexUpkeep& operator=(const SheetIndexUpkeep&) = delete;
  ~SheetIndexUpkeep();

  // The delegate answers nothing from now on.
  void detach() noexcept;

  // Replaces the manager, hands an adapter the delegate and, with auto-indexing on, asks for an
  // index of every typed column.
  void setIndexManager(std::shared_ptr<IIndexManager> manager);
  const std::shared_ptr<IIndexManager>& indexManager() const noexcept { return manager_; }
  bool hasIndexManager() const noexcept { return manager_ != nullptr; }
  // Switching on with a manager set builds the missing indexes of the typed columns.
  void setAutoIndexing(bool on);
  bool isAutoIndexing() const noexcept { return autoIndexing_; }

  // A cell of the column changed: marks it dirty and runs the rebuild throttle.
  void columnChanged(std::uint64_t column);
  // The column's records moved to `to`; its index follows.
  void columnMoved(std::uint64_t from, std::uint64_t to);
  // Every cell went: the pending list and every index.
  void clearAll();

  void processPendingIndexUpdates();
  void flushPendingColumns();
  // Filled by no operation of the sheet.
  std::vector<CellAddress>& pendingChangedCells() noexcept { return pendingChangedCells_; }

 private:
  void handDataProvider();
  void requestAllIndexes();
  void noteColumnChanged(std::uint64_t column);
  void rebuildColumn(std::uint64_t column, IndexTypeHint hint);

  const Sheet& sheet_;
  const ColumnTypes& columnTypes_;
  std::shared_ptr<IIndexManager> manager_;
  std::unordered_map<std::uint64_t, std::uint64_t> columnChangeCounts_;
  // Monotonic: a wall clock set back would hold rebuilds off until it caught up again.
  std::unordered_map<std::uint64_t, platform::MonotonicTime> lastIndexRebuild_;
  bool indexRequestActive_ = false;
  bool autoIndexing_ = true;
  std::vector<CellAddress> pendingChangedCells_;
  // What the column-data delegate reaches the sheet through: index builds may run on other
  // threads, and detach() nulls it.
  std::shared_ptr<std::atomic<const Sheet*>> selfCell_;
};

}  // namespace tablarium
