#pragma once
// What a sheet tells its column-index manager: the column-data delegate, the rebuild throttle
// after edits, the requests that index every typed column, and the replacement of the manager.
// Column indexes and fuzzy indexes hang off this part. Columns here are physical.
//
// Owned by its Sheet; every call comes on the caller's thread under the sheet's rules (no locks).
// The manager may call the column-data delegate from its own threads; the delegate reaches the
// sheet through a shared cell that detach() empties before the sheet goes away.
//
// A rebuild after edits never copies or builds a whole column on the writer's thread: the writer
// only starts a copy of the column, which is taken a bounded number of rows at a time (on the
// manager's pool under the owner's reader hold when the owner gave a read access, else a step on
// each later write), kept current by patching the rows written meanwhile, and then built in the
// background (a short column at once). Until the new index is in, the column stays marked dirty.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/column_shift.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/column_copy.h"
#include "spreadsheet/storage/sheet_change.h"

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

  // The delegate answers nothing from now on, and no copy step reads the sheet. Copiers inside
  // the owner's read access are waited for up to kDetachWait: an access that reaches objects
  // of its owner must find them gone by itself after that.
  void detach() noexcept;
  static constexpr std::chrono::milliseconds kDetachWait{1000};

  // Replaces the manager, hands an adapter the delegate and, with auto-indexing on, asks for an
  // index of every typed column.
  void setIndexManager(std::shared_ptr<IIndexManager> manager);
  const std::shared_ptr<IIndexManager>& indexManager() const noexcept { return manager_; }
  bool hasIndexManager() const noexcept { return manager_ != nullptr; }
  // Switching on with a manager set builds the missing indexes of the typed columns.
  void setAutoIndexing(bool on);
  // Switching on, with the missing indexes of the typed columns (column, kind hint) handed to
  // `build` rather than built here: for a caller that builds them in the background.
  // Switching off, `writes` says what the cell values written until it is on again are to the
  // indexes: Stale (they mark their columns dirty, with no rebuild counted) or Indexed (the
  // indexes were restored from those very cells, as a load has them: nothing is marked).
  using MissingIndexes = std::vector<std::pair<std::uint64_t, IndexTypeHint>>;
  enum class WritesWhileOff : std::uint8_t { Stale, Indexed };
  void setAutoIndexing(bool on, const std::function<void(const MissingIndexes&)>& build,
                       WritesWhileOff writes = WritesWhileOff::Stale);
  bool isAutoIndexing() const noexcept { return autoIndexing_; }
  // Whether a cell value written now marks its column's indexes dirty without counting toward a
  // rebuild: auto-indexing off with writes taken as stale.
  bool marksWritesOnly() const noexcept {
    return !autoIndexing_ && offWrites_ == WritesWhileOff::Stale;
  }

  // Runs `step` under the owner's reader hold and returns true; false when the sheet can no
  // longer be read that way.
  using ReadAccess = std::function<bool(const std::function<void()>& step)>;
  void setReadAccess(ReadAccess access);
  bool hasReadAccess() const;
  // Rows copied per step of a column copy.
  static constexpr std::uint64_t kRowsPerStep = 4096;

  // The sheet's change notice: the only place that marks indexes dirty. Stored cells changed
  // mark their columns (and count toward a rebuild when the notice asks); moved rows or columns
  // are structureChanged, and the fuzzy indexes, which hold sheet rows, are built again.
  void heard(const SheetChange& change);

  // A cell of the column changed (at `row`, when one cell): marks it dirty and runs the rebuild
  // throttle.
  void columnChanged(std::uint64_t column, std::optional<std::uint64_t> row = std::nullopt);
  // Rows were inserted, deleted or moved, or stored columns changed place without a column shift
  // (a commit of the order, a band put back), from physical column `firstColumn` on: the indexed
  // columns there are marked dirty (and rebuilt as after a change). A deletion of columns comes
  // as a column shift instead.
  void structureChanged(std::uint64_t firstColumn);
  // Column copies not finished yet (for tests and diagnostics).
  std::size_t copiesInProgress() const;
  // Stored columns changed number (inserted, deleted, one moved): every index and what the
  // upkeep keeps per column follows its column; a deleted column's go.
  void columnsShifted(const ColumnShift& shift);
  // The indexes a column has, so that an undo that puts the column back can build them again.
  std::vector<KeptColumnIndexes> indexesOf(std::uint64_t first, std::uint64_t last) const;
  // Builds the kept indexes again from the columns' cells: in the background when the owner gave
  // a read access, else on the caller's thread.
  void restoreIndexes(const std::vector<KeptColumnIndexes>& kept);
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
  void rebuildFuzzyIndexes();
  void startCopy(std::uint64_t column);
  // Queues the kept indexes' rebuild behind a copy of the column; false when it cannot be.
  bool copyKept(const KeptColumnIndexes& k);

 public:
  // What the background copier shares with this part; it outlives the sheet.
  struct Copies {
    mutable std::mutex mutex;
    const Sheet* sheet = nullptr;  // null once detached
    IIndexManager* manager = nullptr;
    ReadAccess access;
    std::map<std::uint64_t, ColumnCopy> columns;
    bool runnerQueued = false;
    // Copiers inside `access`; detach() waits a while for none.
    int inAccess = 0;
    std::condition_variable idle;
  };

 private:
  // Copies up to `rows` rows of the pending columns and hands finished ones to the manager.
  // Returns whether copies remain. Caller holds `copies.mutex` with the sheet attached.
  static bool stepCopies(Copies& copies, std::uint64_t rows);
  static void runCopies(const std::shared_ptr<Copies>& copies);
  // Caller holds the mutex. False when the pool refused the copier.
  bool driveCopies(std::unique_lock<std::mutex>& lock);

  const Sheet& sheet_;
  const ColumnTypes& columnTypes_;
  std::shared_ptr<IIndexManager> manager_;
  std::unordered_map<std::uint64_t, std::uint64_t> columnChangeCounts_;
  // Monotonic: a wall clock set back would hold rebuilds off until it caught up again.
  std::unordered_map<std::uint64_t, platform::MonotonicTime> lastIndexRebuild_;
  bool indexRequestActive_ = false;
  bool autoIndexing_ = true;
  WritesWhileOff offWrites_ = WritesWhileOff::Stale;
  std::vector<CellAddress> pendingChangedCells_;
  // What the column-data delegate reaches the sheet through: index builds may run on other
  // threads, and detach() nulls it.
  std::shared_ptr<std::atomic<const Sheet*>> selfCell_;
  std::shared_ptr<Copies> copies_;
};

}  // namespace tablarium
