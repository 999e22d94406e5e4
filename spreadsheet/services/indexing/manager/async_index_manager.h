#pragma once
// AsyncIndexManager: every column index of one sheet. Builds run on the caller's thread or as
// tasks on the manager's own pool; while a column is rebuilt in the background its previous
// indexes stay in a snapshot that answers its searches. Fuzzy indexes are kept per text column.
//
// Pool tasks never read the sheet: whoever queues a build hands it the column's values. The data
// provider is only called on the caller's thread (search confirmation, fuzzy row offsets, the row
// texts of a column index object).
//
// Callbacks run on whichever thread reaches them (a pool thread for background builds), one at a
// time and in the order the status changed, after the index lock is released.
//
// Locks, always taken in this order and never the other way round:
//   1. the fuzzy rebuild lock: one fuzzy rebuild after row changes at a time;
//   2. the index lock (recursive): the index sets, the per-column records, the value cache, the
//      stop flag, the callbacks and their queued calls;
//   3. the status lock (IndexStatusReporter): the status record only.
// The queue lock (IndexBuildQueue) is taken with none of them held: a build is queued after the
// index lock is let go, as waiting for queue room would otherwise block every search.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/services/indexing/manager/column_build_state.h"
#include "spreadsheet/services/indexing/manager/column_value_cache.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"
#include "spreadsheet/services/indexing/manager/index_build_queue.h"
#include "spreadsheet/services/indexing/manager/index_status_reporter.h"

namespace tablarium {

struct IndexMemoryStats {
  std::uint64_t totalMb = 0;
  std::uint64_t numericMb = 0;
  std::uint64_t fuzzyMb = 0;
  std::uint64_t variableMb = 0;
  std::uint64_t indexedColumns = 0;
};

// A copy of a column for a fuzzy rebuild, with the stamps taken when it was copied.
struct FuzzyColumnCopy {
  std::uint64_t column = 0;
  std::shared_ptr<const ColumnValues> values;
  std::uint64_t copyStamp = 0;
  std::uint64_t dirtyStamp = 0;
};

class AsyncIndexManager;

// A column that a build copies over several holds of the table: its manager keeps `column` where
// the column's data is through column inserts, deletes and moves (none once deleted), so the
// build installs onto the column its data came from. Read `column` through the manager.
struct FollowedColumn {
  const AsyncIndexManager* manager = nullptr;
  std::optional<std::uint64_t> column;
  // Orders the column's fuzzy builds, as takeFuzzyCopyStamp does.
  std::uint64_t copyStamp = 0;
  // The column's dirty count when its copy (last) started: later marks leave the fuzzy index
  // built from it marked as written since.
  std::uint64_t dirtyStamp = 0;
};

class AsyncIndexManager {
 public:
  // `workers` 0 picks one less than the processor count (at least one). Threads start on the
  // first queued task, so a sheet that never builds in the background starts none.
  explicit AsyncIndexManager(std::size_t workers = 0);
  virtual ~AsyncIndexManager();
  AsyncIndexManager(const AsyncIndexManager&) = delete;
  AsyncIndexManager& operator=(const AsyncIndexManager&) = delete;

  // Locked read access to the live index set for callers outside the manager.
  void withIndexes(const std::function<void(const IndexManager&)>& fn) const;

  void setDataProvider(ColumnDataProvider provider);
  // Begins a batch of `count` columns and returns its serial. Only builds scheduled while it is
  // the batch under way count towards it: one of an earlier batch that ends later is not its.
  std::uint64_t beginBatch(std::uint64_t count);
  // Ends batch `batch`, if it is still under way, for a caller that builds its columns itself:
  // the status completes with every column counted, saying so when `cancelled`.
  void finishBatch(std::uint64_t batch, bool cancelled);
  void adjustTotalColumns(std::uint64_t count);
  IndexBuildStatus getStatus() const;
  // The status once the builds are done, or after `timeout`, whichever comes first.
  IndexBuildStatus getStatusOnceIdle(std::chrono::milliseconds timeout) const {
    return reporter_.statusOnceIdle(timeout);
  }
  IndexMemoryStats getMemoryStats() const;
  // What the fuzzy indexes hold, in bytes: texts, tree and rows.
  std::uint64_t fuzzyMemoryBytes() const;
  void setProgressCallback(IndexProgressCallback callback);
  void setStatusCallback(IndexStatusCallback callback);
  // Queued tasks still run; later background requests build on the caller's thread.
  void stopAllTasks();
  // The table is closed: as stopAllTasks, and queued tasks end without running while running
  // builds stop at their next step, installing nothing.
  void closeTasks();
  // The first step of closeTasks, for a closer that must not take the index lock: from its
  // return no queued task starts and every wait for queue room gives way.
  void closeQueue() { queue_.cancel(); }
  bool isClosed() const { return closed(); }
  // The builds of the batch under way that have not started end unbuilt, counted as dropped,
  // as does any the batch queues later; running ones go on, and the manager builds on as
  // before. Takes no lock but the queue's, so it may be called from a host's cancel.
  void cancelBatch();
  // Columns of batch `batch` never handed to a build (their copies were not taken): counted as
  // dropped.
  void endBatchColumns(std::uint64_t batch, const std::vector<std::uint64_t>& columns);
  // The columns of the latest batch built so far, and those dropped unbuilt.
  std::uint64_t batchBuilt() const { return reporter_.batchBuilt(); }
  std::uint64_t batchDropped() const { return reporter_.batchDropped(); }
  // Waits at most `bound` until no task of the pool is queued or running; whether none is.
  bool waitUntilIdle(std::chrono::milliseconds bound) { return queue_.waitIdle(bound); }

  void forceAsyncBuild(std::uint64_t column, ColumnValues values, std::int32_t type);
  // The same from a compact copy of the column (no CellValue array is made). `waitForRoom`
  // false queues it at once, for a caller that has made its copies already. `withFuzzy` also
  // builds the column's fuzzy index from the same copy, as buildHMTIndex of a compact column
  // does, before the column counts as done: the copy is let go as soon as the column is indexed.
  // The fuzzy index's hits are sheet rows: position 0 of the copy is sheet row `firstRow`.
  // With `followed` (whose column was `column` when the values were copied) the build goes onto
  // the column where those values are at each of its steps, and nowhere once it was deleted.
  // Within a batch the column ends exactly once, also when this throws.
  void forceAsyncBuild(std::uint64_t column, std::shared_ptr<const CompactColumn> values,
                       std::int32_t type, bool waitForRoom = true, bool withFuzzy = false,
                       std::uint64_t firstRow = 0,
                       std::shared_ptr<const FollowedColumn> followed = nullptr);
  // Waits until a build can be queued without waiting for room, so that a caller copies a
  // column only once its build can start; returns how many can be queued at once. Queued builds
  // run even after a stop, and end at once after a close, so the wait ends. Gives way, with 0,
  // at a close, a batch cancel or once `stop` says so.
  std::size_t waitForBuildRoom(const std::function<bool()>& stop = {}) {
    return queue_.waitForRoom(
        [this, &stop] { return batchCancelled(batchSerial_.load()) || (stop && stop()); });
  }
  // The rebuild after edits: resolves the type from `hint`, builds on the pool without the lock
  // and swaps the result in. Searches answer from the previous index meanwhile; the column stays
  // dirty when it changed again after `values` were taken. Also rebuilds its fuzzy index, if any,
  // whose hits are sheet rows: `values[0]` is sheet row `firstRow`. A column of at most
  // kInlineRebuildValues values is rebuilt on the caller's thread before this returns.
  void rebuildInBackground(std::uint64_t column, ColumnValues values, IndexTypeHint hint,
                           std::uint64_t firstRow);
  static constexpr std::size_t kInlineRebuildValues = 256;
  // The same for a column an undo put back: the index of `type` it had (none: as detected), and
  // its fuzzy index when `fuzzy`, go in where it has none.
  void restoreInBackground(std::uint64_t column, ColumnValues values,
                           std::optional<std::int32_t> type, bool fuzzy, std::uint64_t firstRow);
  // Before that, while the column is copied: it counts as rebuilding, and with `fuzzy` the typo
  // search reads its cells until its fuzzy index is in.
  void beginRestore(std::uint64_t column, bool fuzzy);
  // Queues small work on the pool without waiting for queue room; false once stopped.
  bool submitUpkeep(std::function<void()> task);
  // Runs before each background build installs its index (the column it was asked for), on the
  // build's thread with no lock held; empty for none. For tests that hold a build there.
  void setInstallHold(std::function<void(std::uint64_t column)> hold);
  // Runs as each batch build is handed over, before anything of it is made, on the caller's
  // thread with no lock held; empty for none. For tests: a throw there is a hand-off that fails.
  void setHandOffHold(std::function<void(std::uint64_t column)> hold);
  void buildIndex(std::uint64_t column, const ColumnValues& values, std::int32_t type) {
    buildIndexEx(column, values, type, true);
  }
  // `waitForRoom` false: a rebuild it queues goes in at once (for a caller holding the lock).
  void buildIndexEx(std::uint64_t column, const ColumnValues& values, std::int32_t type,
                    bool withChunks, bool waitForRoom = true);

  bool buildHMTIndex(std::uint64_t column, const ColumnValues& values);
  // The same build in two steps, for a caller that copies the column under a lock of its own:
  // the row offset of the values (nothing when the column is not indexed as text; may call the
  // data provider), then the build, which holds the index lock only to install the result.
  std::optional<std::uint64_t> hmtRowOffset(std::uint64_t column, std::size_t valueCount) const;
  // `copyStamp` (from takeFuzzyCopyStamp when the values were copied; 0: taken now) orders the
  // fuzzy builds of a column: one from an older copy never replaces one from a newer copy.
  // `dirtyStamp` (dirtyCount when the values were copied; none: now) tells whether the column
  // was written since.
  bool buildHMTIndexUnlocked(std::uint64_t column, const ColumnValues& values,
                             std::uint64_t headerOffset, std::uint64_t copyStamp = 0,
                             std::optional<std::uint64_t> dirtyStamp = std::nullopt);
  std::uint64_t takeFuzzyCopyStamp();

  // Starts following a column for a build that copies it in steps. Its copy restarts from the
  // stamps of restartCopy when the column changed number meanwhile.
  std::shared_ptr<FollowedColumn> followColumn(std::uint64_t column);
  void restartCopy(FollowedColumn& followed) const;
  // Where the followed column is now; none once deleted or when another manager follows it.
  std::optional<std::uint64_t> columnNow(const FollowedColumn& followed) const;
  // The builds of a followed column's copy, onto the column where it is at install time: false
  // (nothing built) once it was deleted. `changed` (the copy moved under edits) leaves the
  // column dirty. The fuzzy build gives false for a column not indexed as text, where it
  // builds nothing, and true where its index went in or a newer copy's stands; an empty fuzzy
  // index is kept where the column has no text.
  bool buildIndex(const FollowedColumn& followed, const ColumnValues& values, std::int32_t type,
                  bool changed);
  std::optional<bool> buildHMTIndexUnlocked(const FollowedColumn& followed,
                                            const ColumnValues& values, std::uint64_t headerOffset);
  // Runs `body` with the followed column's number under the index lock, which keeps the column
  // there meanwhile; false, without a call, once it was deleted. A build in `body` must not wait
  // for queue room.
  bool withColumnNow(const FollowedColumn& followed,
                     const std::function<void(std::uint64_t column)>& body);
  // A fuzzy index without texts, for a text column that has none yet; false when the column is
  // not indexed as text.
  bool buildEmptyHMTIndex(std::uint64_t column);
  // After rows changed places: the fuzzy indexes of the copies built again on the shared pool
  // (values[0] is sheet row `firstRow`). A request older than the latest is skipped and one runs
  // at a time, so the latest rows are installed last. The tasks hold `owner`, which keeps this
  // manager alive.
  void rebuildFuzzyIndexes(std::shared_ptr<const void> owner, std::vector<FuzzyColumnCopy> copies,
                           std::uint64_t firstRow);
  bool hasHMTIndex(std::uint64_t column) const;
  bool hasHMT(std::uint64_t column) const { return hasHMTIndex(column); }
  // Whether the column was marked dirty since the copy its fuzzy index came from, so that the
  // index may lack those cells; without one, whether cells were written since it last had one.
  // Other index builds leave this.
  bool writtenSinceHMTIndex(std::uint64_t column) const;
  // Cells of the column were written (beside the dirty mark, which moves of rows also set).
  void noteCellsWritten(std::uint64_t column);
  void buildHMTIndexAsync(std::uint64_t column, ColumnValues values);
  // The fuzzy index from a compact column, its positions taken as they are: no row offset is
  // looked up (that would copy the whole column through the data provider).
  bool buildHMTIndex(std::uint64_t column, const CompactColumn& values);
  // Those builds for several columns side by side on the shared pool. A column whose build
  // fails is logged and left without a fuzzy index; none starts once `stop` says so. Returns
  // how many were built.
  using CompactColumns =
      std::vector<std::pair<std::uint64_t, std::shared_ptr<const CompactColumn>>>;
  std::uint64_t buildHMTIndexes(const CompactColumns& columns,
                                const std::function<bool()>& stop = nullptr);
  void removeHMTIndex(std::uint64_t column);
  IndexRows fuzzySearch(std::uint64_t column, const std::string& query,
                        std::uint8_t maxDistance) const;
  IndexRows searchHMT(std::uint64_t column, const std::string& query,
                      std::uint8_t maxDistance) const {
    return fuzzySearch(column, query, maxDistance);
  }
  std::uint64_t getHMTIndexCount() const;
  void clearHMTIndexes();

  bool isColumnRebuilding(std::uint64_t column) const;
  double getColumnRebuildProgress(std::uint64_t column) const;

  IndexRows searchPrefix(std::uint64_t column, const std::string& text) const;
  IndexRows searchContains(std::uint64_t column, const std::string& text) const;
  IndexRows searchExact(std::uint64_t column, const CellValue& value) const;
  IndexRows searchTextExact(std::uint64_t column, const std::string& text) const;
  // Rows whose folded text may equal the folded `text`, from the column's text index alone (the
  // column is not read): a superset of the matches, ascending; `exact` tells whether every row's
  // folded text was found equal. None while the column waits for or undergoes a rebuild, or has
  // no text index.
  std::optional<IndexRows> textEqualCandidates(std::uint64_t column, std::string_view text,
                                               bool& exact) const;
  IndexRows searchRange(std::uint64_t column, const CellValue& low, const CellValue& high) const;
  // Calls `fn` with the column's range index under the index lock while the column is indexed
  // as numbers (type 2) and neither waits for nor undergoes a rebuild; false, without a call,
  // otherwise. `fn` may read the index from other threads until it returns.
  bool withCurrentNumberIndex(std::uint64_t column,
                              const std::function<void(const RangeIndex&)>& fn) const;
  // The column's substring pre-filter, only while it matches the column's values: none while the
  // column waits for or undergoes a rebuild, nor after a restore from bytes.
  std::shared_ptr<const SubstringFilter> substringFilter(std::uint64_t column) const;

  void waitForRebuilds() const;
  std::vector<std::uint64_t> getRebuildingColumns() const;
  void removeIndex(std::uint64_t column);
  void removeIndexOfKind(std::uint64_t column, IndexManager::BlobKind kind);
  bool hasIndex(std::uint64_t column) const;
  std::int32_t getIndexType(std::uint64_t column) const;
  void markDirty(std::uint64_t column);
  // How many times the column was marked dirty: a background rebuild clears the mark, not this.
  std::uint64_t dirtyCount(std::uint64_t column) const;
  bool isDirty(std::uint64_t column) const;
  bool isRebuilding() const;
  double getRebuildProgress() const;
  void clearAll();
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t column) const;
  std::uint64_t getIndexEntryCount(std::uint64_t column) const;
  IndexBytes serialize() const;
  // The same blob taken a column at a time, for a save's cache entry made beside edits: the
  // index lock is held only while one column's index is copied, so a writer waits for one copy
  // at most, not for the whole blob. `stop` is asked before each column with no lock held;
  // nothing once it says so. A column changed between two steps goes in as it is when taken.
  std::optional<IndexBytes> serializeInSteps(const std::function<bool()>& stop) const;
  // Bounded, all-or-nothing reader: false (and nothing changed) on bytes that are not a whole
  // index blob.
  bool deserialize(const IndexBytes& bytes);
  // Takes indexes read elsewhere (a checked cache load) in place of the live ones.
  void adopt(IndexManager&& read);
  // Every index of a column, its fuzzy index, marks and build state follow it through the
  // shift; builds and fuzzy copies in flight were made for the old numbers and install nothing.
  void shiftColumnIndexes(const ColumnShift& shift);
  void swapColumnIndexes(std::uint64_t a, std::uint64_t b);

 protected:
  // The unlocked build step of a background build.
  virtual void buildTemporary(IndexManager& temp, std::uint64_t column, const CompactColumn& values,
                              std::int32_t type) {
    temp.buildColumnIndexEx(column, values, type, true);
  }

 private:
  // The index lock; releasing the outermost hold delivers the queued callback calls.
  class Lock {
   public:
    explicit Lock(const AsyncIndexManager& m) : m_(m) { lock(); }
    ~Lock() {
      if (owns_) unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

   private:
    const AsyncIndexManager& m_;
    bool owns_ = false;
  };

  // The fuzzy index of the column's text values, value i answering row `firstRow + i`; null when
  // it has no text.
  static std::unique_ptr<hmt::HMTIndex> fuzzyIndexOf(const ColumnValues& values,
                                                     std::uint64_t firstRow);
  // The same from a compact column, position i answering row `firstRow + i`.
  static std::unique_ptr<hmt::HMTIndex> fuzzyIndexOf(const CompactColumn& values,
                                                     std::uint64_t firstRow = 0);
  // How a batch column's build ended.
  enum class BatchEnd { Built, Failed, Gone, Dropped };
  // One batch column's build from its scheduling to its end. endBatchWork ends it once,
  // whichever path gets there first: its flag cleared unless it was built, and counted out of
  // the batch. A build its queue drops unrun ends as dropped when the record goes.
  struct BatchWork {
    BatchWork(AsyncIndexManager& m, std::uint64_t c, std::shared_ptr<const FollowedColumn> f,
              std::uint64_t b)
        : manager(m), column(c), batch(b), followed(std::move(f)) {}
    ~BatchWork();
    BatchWork(const BatchWork&) = delete;
    BatchWork& operator=(const BatchWork&) = delete;
    AsyncIndexManager& manager;
    std::uint64_t column = 0;
    std::uint64_t generation = 0;
    // The serial of the batch under way when it was scheduled; 0 outside a batch.
    std::uint64_t batch = 0;
    std::shared_ptr<const FollowedColumn> followed;
    std::atomic<bool> ended{false};
  };
  void endBatchWork(BatchWork& work, BatchEnd end, const std::string& error = {});
  bool batchCancelled(std::uint64_t batch) const {
    return batch != 0 && cancelledBatch_.load() == batch;
  }
  ColumnBuildState& state(std::uint64_t column);
  const ColumnBuildState* findState(std::uint64_t column) const;
  // `followed`: where the column is now, else `column` (none once deleted). Under the lock.
  std::optional<std::uint64_t> columnAt(std::uint64_t column, const FollowedColumn* followed) const;
  bool rebuildColumnIndex(std::uint64_t column, const ColumnValues& values, std::int32_t type,
                          std::uint64_t generation);
  // False when a close stopped it before its index went in.
  bool rebuildColumnIndex(std::uint64_t column, const CompactColumn& values, std::int32_t type,
                          std::uint64_t generation, const FollowedColumn* followed = nullptr);
  template <class Values>
  void runBatchTask(BatchWork& work, const Values& values, std::int32_t type, bool withFuzzy,
                    std::uint64_t firstRow, std::uint64_t fuzzyStamp);
  template <class Values>
  void scheduleBatchBuild(std::uint64_t column, std::shared_ptr<const Values> values,
                          std::int32_t type, bool waitForRoom = true, bool withFuzzy = false,
                          std::uint64_t firstRow = 0,
                          std::shared_ptr<const FollowedColumn> followed = nullptr);
  // A column of batch `batch` ends: counted, with its error message when it failed, while that
  // batch is the one under way.
  void batchColumnEnded(std::uint64_t batch, std::uint64_t column, const std::string& error,
                        BatchEnd end);
  // Under the lock: the serial of the batch under way, 0 when none is.
  std::uint64_t batchUnderWay() const { return reporter_.batchActive() ? batchSerial_.load() : 0; }
  // `followed`: the copy was followed through column shifts, so the shifts since do not void it.
  bool installHMT(std::uint64_t column, std::unique_ptr<hmt::HMTIndex> index,
                  std::uint64_t copyStamp = 0,
                  std::optional<std::uint64_t> dirtyStamp = std::nullopt, bool followed = false);
  // Under the lock: whether a fuzzy index from the copy of `copyStamp` may replace the column's.
  bool claimFuzzyStamp(std::uint64_t column, std::uint64_t& copyStamp, bool followed = false);
  // Under the lock: the fuzzy index's copy had the column's dirty count `dirtyStamp`.
  void noteFuzzyCopy(std::uint64_t column, std::optional<std::uint64_t> dirtyStamp);
  std::uint64_t nextGeneration(std::uint64_t column);
  // Every build in flight becomes outdated.
  void outdateAllBuilds();
  bool isCurrent(std::uint64_t column, std::uint64_t generation) const;
  void abandonBuild(std::uint64_t column);
  // A rebuild after edits that cannot run: its flag, if it took one, is cleared.
  void dropRebuild(std::uint64_t column, std::uint64_t generation);
  void beforeInstall(std::uint64_t column) const;
  bool closed() const { return queue_.cancelled(); }
  // Under the lock, for a batch build that stops: its flag is cleared if it is still the
  // column's latest.
  void dropBatchBuild(std::uint64_t column, std::uint64_t generation,
                      const FollowedColumn* followed);
  bool submit(std::function<void()> task, bool waitForRoom = true);
  IndexRows filterRows(std::uint64_t column, IndexRows rows, const std::string& query,
                       int mode) const;
  struct RebuildJob {
    IndexTypeHint hint = kIndexHintDetect;
    std::optional<std::int32_t> type;  // none: resolved from `hint`
    bool withFuzzy = false;
    bool restored = false;
    // May put a fuzzy index where the column has none: an undo's, or one it owes.
    bool placesFuzzy = false;
    std::uint64_t firstRow = 0;
    std::uint64_t generation = 0;
    std::uint64_t dirtyStamp = 0;
    std::uint64_t fuzzyStamp = 0;
  };
  void queueRebuild(std::uint64_t column, ColumnValues values, RebuildJob job);
  void runRebuild(std::uint64_t column, const ColumnValues& values, const RebuildJob& job);

  mutable std::recursive_mutex indexLock_;
  mutable std::size_t lockDepth_ = 0;
  IndexManager live_;
  // The previous indexes of the columns rebuilt in the background, answering their searches.
  IndexManager snapshot_;
  std::map<std::uint64_t, ColumnBuildState> columns_;
  std::uint64_t generationCounter_ = 0;
  std::uint64_t fuzzyCopyCounter_ = 0;
  // The fuzzy copy stamps up to this one were taken before columns last changed number.
  std::uint64_t fuzzyCopyFloor_ = 0;
  // Values read through the data provider only on the caller's thread, under the lock.
  mutable ColumnValueCache values_;
  bool stopped_ = false;
  // The serial of the latest batch begun, and of the latest one cancelled.
  std::atomic<std::uint64_t> batchSerial_{0};
  std::atomic<std::uint64_t> cancelledBatch_{0};
  std::function<void(std::uint64_t)> installHold_;
  std::function<void(std::uint64_t)> handOffHold_;
  // Its queued calls are delivered when a const reader lets the lock go.
  mutable IndexStatusReporter reporter_;

  // The columns that builds follow; expired ones are dropped at the next shift.
  std::vector<std::weak_ptr<FollowedColumn>> followed_;

  // rebuildFuzzyIndexes: the latest request's number, and one build at a time.
  std::atomic<std::uint64_t> fuzzyRebuildGeneration_{0};
  std::mutex fuzzyRebuilding_;

  // Last: destroyed first, after the destructor has joined its workers.
  IndexBuildQueue queue_;
};

}  // namespace tablarium
