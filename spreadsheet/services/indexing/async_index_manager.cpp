/*
 * Builds column indexes on worker threads while searches go on, and swaps each finished index in
 * under one recursive lock. A build takes a generation number for its column, works in a temporary
 * IndexManager without the lock, and installs its result only if that number is still current.
 * Searches such as searchPrefix() read live_, or snapshot_ while the column is flagged in
 * rebuilding_, and check the candidates against the column's values. Dirty stamps tell whether an
 * edit came after a build was asked for. Callbacks are queued under the lock and run once the
 * outermost holder has released it.
 */
#include "spreadsheet/services/indexing/async_index_manager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/compact_column_indexes.h"
#include "spreadsheet/services/indexing/distinct_text_adder.h"
#include "spreadsheet/services/indexing/hmt_index.h"

namespace tablarium {
namespace {

// The fuzzy index of the non-empty texts `textAt(i)`, i < size (empty: no text), value i
// answering row `firstRow + i`; null when there are none.
template <class TextAt>
std::unique_ptr<hmt::HMTIndex> fuzzyIndexOf(std::size_t size, const TextAt& textAt,
                                            std::uint64_t firstRow) {
  // The first pass counts, so that the entries are reserved in one step. textAt is called several
  // times for one index and has to give the same text each time.
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += textAt(i).empty() ? 0u : 1u;
  if (count == 0) return nullptr;
  std::vector<hmt::Entry> entries;
  platform::reserveLargePages(entries, count);
  auto index = std::make_unique<hmt::HMTIndex>(hmt::HMTConfig{});
  hmt::DistinctTextAdder adder(index->stringPool(), textAt);
  for (std::size_t i = 0; i < size; ++i) {
    if (!textAt(i).empty()) entries.push_back({adder.add(i), firstRow + i});
  }
  index->buildTaking(std::move(entries));
  return index;
}

std::unique_ptr<hmt::HMTIndex> fuzzyIndexOf(const ColumnValues& values, std::uint64_t firstRow) {
  return fuzzyIndexOf(
      values.size(),
      [&values](std::size_t i) {
        const CellValue& v = values[i];
        // Values of other kinds are reported as empty text, so they get no entry but still take up
        // a row number.
        return v.getType() == CellType::Text ? v.textView() : std::string_view{};
      },
      firstRow);
}

// Ticks of 100 nanoseconds, 10,000 to the millisecond. The status times and the functions
// computing from them use the same unit.
std::int64_t nowTicks() {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
             platform::wallNow().time_since_epoch())
      .count();
}

std::string columnLabel(std::uint64_t column) {
  return "Column " + std::to_string(column);
}

// Bounds how often callbacks fire during a batch.
void statePause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Lets valuesOrNone() return a reference that stays valid when there is no provider.
const ColumnValues kNoValues;

// Row lists come back ascending whichever index answered.
void sortUnique(IndexRows& rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

enum FilterMode { kPrefix = 0, kContains = 1, kEquals = 2 };

}  // namespace

bool isInProgress(const IndexBuildStatus& s) noexcept {
  return s.state == IndexBuildState::Scheduled || s.state == IndexBuildState::InProgress;
}

// The share is capped at 1 because processedColumns can pass the total: buildIndexEx() counts the
// column it builds, inside a batch or not. Five columns done out of four give 1, not 1.25.
float progress(const IndexBuildStatus& s) noexcept {
  if (s.totalColumns == 0) return 0.0f;
  const float f = static_cast<float>(s.processedColumns) / static_cast<float>(s.totalColumns);
  return f > 1.0f ? 1.0f : f;
}

// Assumes the remaining columns take as long on average as the finished ones. With 1 of 4 columns
// done after 20,000,000 ticks, 2000 ms have passed, and 2000 / 0.25 - 2000 gives 6000 ms. The
// result is -1 when no build is in progress, nothing is finished or less than a millisecond has
// passed. `now` has to be in the same ticks as startTime.
std::int64_t estimatedRemainingMs(const IndexBuildStatus& s, std::int64_t now) noexcept {
  if (s.state != IndexBuildState::InProgress || s.startTime == 0 || s.totalColumns == 0) return -1;
  const float f = progress(s);
  const std::int64_t elapsed = now - s.startTime;
  if (!(f > 0.0f) || elapsed <= 9999) return -1;
  const float e = static_cast<float>(elapsed) / 10000.0f;
  const float rest = e / f - e;
  return rest < 1.0f ? 0 : static_cast<std::int64_t>(rest);
}

// Whole milliseconds, rounded down: 25,000 ticks give 2. A run that has not completed gives 0.
std::int64_t durationMs(const IndexBuildStatus& s) noexcept {
  if (s.state != IndexBuildState::Complete || s.startTime == 0 || s.endTime == 0) return 0;
  return (s.endTime - s.startTime) / 10000;
}

void AsyncIndexManager::Lock::lock() {
  m_.indexLock_.lock();
  // The depth is changed only while indexLock_ is held, so it needs no protection of its own.
  ++m_.lockDepth_;
  owns_ = true;
}

void AsyncIndexManager::Lock::unlock() {
  // The depth has to be read before the release, since another thread may change it right after.
  // Only the outermost release delivers: when searchPrefix() calls isColumnRebuilding(), the inner
  // release takes the depth from 2 to 1 and leaves the callbacks waiting, because the thread still
  // holds the lock.
  const bool outermost = --m_.lockDepth_ == 0;
  owns_ = false;
  m_.indexLock_.unlock();
  if (outermost) m_.deliver();
}

// Whoever finds calls queued and no one delivering drains the queue; a thread that finds another
// one delivering leaves its calls to it, so no thread waits on a callee.
void AsyncIndexManager::deliver() const {
  // indexLock_ is taken directly because releasing a Lock would call deliver() again.
  std::unique_lock<std::recursive_mutex> lock(indexLock_);
  if (delivering_ || pendingCalls_.empty()) return;
  delivering_ = true;
  while (!pendingCalls_.empty()) {
    // The call leaves the queue before the lock is released, as other threads and the callback
    // itself may add to the queue meanwhile. One thread drains at a time, so callbacks run one
    // after another in the order they were queued.
    std::function<void()> call = std::move(pendingCalls_.front());
    pendingCalls_.pop_front();
    lock.unlock();
    // An exception let through here would leave delivering_ set, and no later callback would be
    // delivered.
    try {
      call();
    } catch (const std::exception& e) {
      TBL_ERRLOG("[AsyncIndexManager] ", "Status callback failed: ", e.what());
    } catch (...) {
      TBL_ERRLOG("[AsyncIndexManager] ", "Status callback failed");
    }
    lock.lock();
  }
  delivering_ = false;
}

AsyncIndexManager::AsyncIndexManager(std::size_t workers) {
  if (workers == 0) {
    const unsigned cpus = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown; that and a single processor
    // both give one worker. Eight processors give seven.
    workers = cpus < 2 ? 1 : cpus - 1;
  }
  // The limit covers running and waiting builds together, so with all workers busy one more build
  // can stand ready.
  maxQueued_ = workers + 1;
  pool_ = std::make_unique<platform::TaskPool>(workers);
}

AsyncIndexManager::~AsyncIndexManager() {
  // submit() refuses new builds from here on, but those already accepted still run.
  stopAllTasks();
  // Runs what is still queued and joins the workers while every member is alive.
  pool_.reset();
}

// The lock is held while `fn` runs, so the reference is good only inside it, and a slow `fn` holds
// up searches and installs.
void AsyncIndexManager::withIndexes(const std::function<void(const IndexManager&)>& fn) const {
  Lock lock(*this);
  fn(live_);
}

void AsyncIndexManager::setDataProvider(ColumnDataProvider provider) {
  Lock lock(*this);
  dataProvider_ = std::move(provider);
  valueCache_.clear();
  valueCacheOrder_.clear();
}

void AsyncIndexManager::setProgressCallback(IndexProgressCallback callback) {
  Lock lock(*this);
  progressCallback_ = std::move(callback);
}

void AsyncIndexManager::setStatusCallback(IndexStatusCallback callback) {
  Lock lock(*this);
  statusCallback_ = std::move(callback);
}

IndexBuildStatus AsyncIndexManager::getStatus() const {
  // Takes only statusLock_, so a caller polling the status does not wait for a search or build
  // that holds indexLock_.
  std::lock_guard<std::mutex> lock(statusLock_);
  return status_;
}

// Caller holds indexLock_.
void AsyncIndexManager::updateStatus(const std::function<void(IndexBuildStatus&)>& change,
                                     bool progressCall) {
  // The callback gets a copy made under statusLock_, so it sees the status as it was at this
  // change even if it runs later. The locks nest with indexLock_ outside and statusLock_ inside;
  // code that takes both has to keep that order.
  IndexBuildStatus copy;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    change(status_);
    copy = status_;
  }
  if (progressCall && progressCallback_)
    pendingCalls_.push_back([cb = progressCallback_, copy] { cb(copy); });
}

// Caller holds indexLock_.
void AsyncIndexManager::changeState(IndexBuildState to,
                                    const std::function<void(IndexBuildStatus&)>& change,
                                    bool onlyFromScheduled) {
  IndexBuildStatus copy;
  IndexBuildState previous;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    previous = status_.state;
    // With onlyFromScheduled a late caller changes nothing and queues no callback, which keeps a
    // batch that has already completed from going back to InProgress.
    if (onlyFromScheduled && previous != IndexBuildState::Scheduled) return;
    status_.state = to;
    change(status_);
    copy = status_;
  }
  if (statusCallback_) {
    pendingCalls_.push_back([cb = statusCallback_, previous, to, copy] {
      cb(static_cast<std::int32_t>(previous), static_cast<std::int32_t>(to), copy);
    });
  }
  if (progressCallback_) pendingCalls_.push_back([cb = progressCallback_, copy] { cb(copy); });
  statePause();
}

void AsyncIndexManager::beginBatch(std::uint64_t count) {
  Lock lock(*this);
  // The counters are set before the batch is marked active, because runBatchTask() adds to
  // batchCompleted_ without the lock as soon as it sees the flag.
  batchTotal_.store(count);
  batchCompleted_.store(0);
  batchActive_.store(true);
  changeState(
      IndexBuildState::Scheduled,
      [count](IndexBuildStatus& s) {
        s.totalColumns = count;
        s.processedColumns = 0;
        s.currentColumn = 0;
        s.columnProgress = 0.0f;
        s.columnLabel.clear();
        s.indexKind.clear();
        s.startTime = nowTicks();
        s.endTime = 0;
        s.message = "Indexing scheduled...";
      },
      false);
  TBL_LOGF("[AsyncIndexManager] ", "Batch build started: %llu columns",
           static_cast<unsigned long long>(count));
}

void AsyncIndexManager::adjustTotalColumns(std::uint64_t count) {
  Lock lock(*this);
  // The total only grows; a smaller or equal count leaves it alone.
  if (batchTotal_.load() >= count) return;
  batchTotal_.store(count);
  std::lock_guard<std::mutex> status(statusLock_);
  status_.totalColumns = count;
}

// Caller holds indexLock_, which updateStatus() needs to queue the callback. A failed build is
// counted as well, with its error as the message.
void AsyncIndexManager::onColumnCompleted(std::uint64_t column, const std::string& message) {
  updateStatus(
      [&](IndexBuildStatus& s) {
        ++s.processedColumns;
        s.message = message.empty() ? "Completed column " + std::to_string(column) : message;
      },
      true);
}

void AsyncIndexManager::markComplete() {
  changeState(
      IndexBuildState::Complete,
      [](IndexBuildStatus& s) {
        s.columnProgress = 1.0f;
        s.endTime = nowTicks();
        s.message = "Indexing complete";
      },
      false);
}

// Returns false after a stop without running the task; the caller then has to do the work itself
// or give it up. With waitForRoom set, call it with indexLock_ released: a running build needs
// that lock to finish, and only a finished build makes room.
bool AsyncIndexManager::submit(std::function<void()> task, bool waitForRoom) {
  {
    Lock lock(*this);
    if (stopped_) return false;
  }
  {
    // Each queued build holds a whole column; wait for room rather than copy the whole table.
    std::unique_lock<std::mutex> lock(queueLock_);
    // Without waitForRoom the task is accepted over the limit too, and is still counted.
    if (waitForRoom) queueSpace_.wait(lock, [this] { return queued_ < maxQueued_; });
    ++queued_;
  }
  pool_->submit([this, task = std::move(task)]() mutable {
    task();
    // The column copy goes with the task; what it and the build's buffers held is given back
    // rather than kept by the allocator.
    task = nullptr;
    platform::releaseFreeMemory();
    {
      // The slot is given back only after the task and what it captured have been destroyed, so a
      // waiting submitter does not add its column too early.
      std::lock_guard<std::mutex> lock(queueLock_);
      --queued_;
    }
    queueSpace_.notify_one();
  });
  return true;
}

void AsyncIndexManager::stopAllTasks() {
  Lock lock(*this);
  stopped_ = true;
  // Queued builds still run and clear their own flags.
  for (auto it = rebuilding_.begin(); it != rebuilding_.end();) {
    if (it->second) {
      ++it;
    } else {
      rebuildProgress_.erase(it->first);
      it = rebuilding_.erase(it);
    }
  }
}

// Starts a new build for the column and makes earlier ones outdated; caller holds indexLock_. The
// edit count at this moment is kept, so the finished build can tell whether the column changed
// after it was asked for. The counter is shared by the columns, so a number is not handed out
// twice, even when columns move.
std::uint64_t AsyncIndexManager::nextGeneration(std::uint64_t column) {
  generationStamp_[column] = dirtyStamp_[column];
  return generation_[column] = ++generationCounter_;
}

bool AsyncIndexManager::isCurrent(std::uint64_t column, std::uint64_t generation) const {
  const auto it = generation_.find(column);
  return it != generation_.end() && it->second == generation;
}

// A background build that failed or was overtaken: its column answers from the live set again.
void AsyncIndexManager::abandonBuild(std::uint64_t column) {
  rebuilding_[column] = false;
  rebuildProgress_[column] = 1.0;
  snapshot_.removeColumnIndexes(column, true);
}

void AsyncIndexManager::forceAsyncBuild(std::uint64_t column, ColumnValues values,
                                        std::int32_t type) {
  scheduleBatchBuild(column, std::make_shared<const ColumnValues>(std::move(values)), type);
}

void AsyncIndexManager::forceAsyncBuild(std::uint64_t column,
                                        std::shared_ptr<const CompactColumn> values,
                                        std::int32_t type, bool waitForRoom) {
  // A null pointer is built as an empty column.
  if (!values) values = std::make_shared<const CompactColumn>();
  scheduleBatchBuild(column, std::move(values), type, waitForRoom);
}

template <class Values>
void AsyncIndexManager::scheduleBatchBuild(std::uint64_t column,
                                           std::shared_ptr<const Values> shared, std::int32_t type,
                                           bool waitForRoom) {
  std::uint64_t generation = 0;
  {
    Lock lock(*this);
    // The generation and the flag are set before the task is queued; a worker could otherwise
    // start, and even finish, before them. The shared pointer keeps the values alive until the
    // task has run.
    generation = nextGeneration(column);
    if (!stopped_) {
      rebuilding_[column] = true;
      rebuildProgress_[column] = 0.0;
      updateStatus(
          [column](IndexBuildStatus& s) {
            s.currentColumn = column;
            s.columnProgress = 0.0f;
            s.columnLabel = columnLabel(column);
            s.indexKind = "mixed";
            s.message = "Starting async build for column " + std::to_string(column);
          },
          true);
    }
  }
  if (submit([this, column, shared, type,
              generation] { runBatchTask(column, *shared, type, generation); },
             waitForRoom)) {
    return;
  }
  // Refused after a stop: build here rather than leave the column flagged for ever.
  runBatchTask(column, *shared, type, generation);
}

// Unlike submit(), this neither waits for room nor counts towards the limit.
bool AsyncIndexManager::submitUpkeep(std::function<void()> task) {
  {
    Lock lock(*this);
    if (stopped_) return false;
  }
  pool_->submit(std::move(task));
  return true;
}

// Replaces a column's index with one built from a copy while live_ goes on answering: rebuilding_
// is not set and no snapshot is made. After a stop it does nothing. `values` must contain every
// edit marked before the call, because the edit count is read here and only later edits are
// noticed.
void AsyncIndexManager::rebuildInBackground(std::uint64_t column, ColumnValues values,
                                            IndexTypeHint hint, std::uint64_t firstRow) {
  auto shared = std::make_shared<const ColumnValues>(std::move(values));
  std::uint64_t generation = 0;
  std::uint64_t stamp = 0;
  std::uint64_t fuzzyStamp = 0;
  bool withFuzzy = false;
  {
    Lock lock(*this);
    if (stopped_) return;
    generation = nextGeneration(column);
    stamp = dirtyStamp_[column];
    // An existing fuzzy index is refreshed along with the column; none is created for a column
    // without one.
    withFuzzy = hmt_.count(column) != 0;
    fuzzyStamp = ++fuzzyCopyCounter_;
  }
  submitUpkeep([this, column, shared, hint, generation, stamp, withFuzzy, firstRow, fuzzyStamp] {
    try {
      runRebuild(column, *shared, hint, generation, stamp, withFuzzy, firstRow, fuzzyStamp);
    } catch (const std::exception& e) {
      TBL_ERRLOG("[AsyncIndexManager] ", "Index rebuild failed for column ", column, ": ",
                 e.what());
    }
  });
}

void AsyncIndexManager::runRebuild(std::uint64_t column, const ColumnValues& values,
                                   IndexTypeHint hint, std::uint64_t generation,
                                   std::uint64_t dirtyStamp, bool withFuzzy, std::uint64_t firstRow,
                                   std::uint64_t fuzzyStamp) {
  // The build itself runs without the lock; only the exchange at the end holds it.
  const std::int32_t type = resolveIndexType(values, hint);
  IndexManager temp;
  buildTemporary(temp, column, CompactColumn(values), type);
  std::unique_ptr<hmt::HMTIndex> fuzzy;
  if (withFuzzy && type == kIndexTypeText) {
    fuzzy = fuzzyIndexOf(values, firstRow);
  }
  // What is replaced is freed after the lock is let go: a large index takes a while to free.
  IndexManager replaced;
  std::unique_ptr<hmt::HMTIndex> replacedFuzzy;
  Lock lock(*this);
  if (!isCurrent(column, generation)) return;
  if (const std::optional<std::int32_t> old = live_.columnType(column))
    replaced.installColumnFrom(live_, column, *old);
  live_.removeColumnIndexes(column, false);
  installFrom(temp, column, type);
  if (type == kIndexTypeNone) live_.buildColumnIndexEx(column, values, type, true);
  // A background rebuild this one overtook installs nothing: its flag is cleared here.
  if (const auto r = rebuilding_.find(column); r != rebuilding_.end() && r->second)
    abandonBuild(column);
  // Changed again since the copy: the index misses that change until the next rebuild.
  if (dirtyStamp_[column] != dirtyStamp) live_.markDirty(column);
  if (withFuzzy && claimFuzzyStamp(column, fuzzyStamp)) {
    const auto it = hmt_.find(column);
    // The fuzzy index may have been removed since the rebuild was queued; it is then not brought
    // back. If the new values gave none, because the column is no longer text or has no non-empty
    // text, the old one is dropped.
    if (it != hmt_.end()) {
      replacedFuzzy = std::move(it->second);
      if (fuzzy) {
        it->second = std::move(fuzzy);
      } else {
        hmt_.erase(it);
      }
    }
  }
  dropCachedValues(column);
  lock.unlock();
}

// Runs one build and does the bookkeeping of its batch. An exception is turned into an error
// message, so a failed column still counts as completed and the batch can reach its end.
template <class Values>
void AsyncIndexManager::runBatchTask(std::uint64_t column, const Values& values, std::int32_t type,
                                     std::uint64_t generation) {
  std::string error;
  try {
    rebuildColumnIndex(column, values, type, generation);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (!error.empty()) {
    Lock lock(*this);
    // If a newer build has taken over the column, its flag must stay, so the failure is only
    // logged.
    if (isCurrent(column, generation)) abandonBuild(column);
    TBL_ERRLOG("[AsyncIndexManager] ", "Index build failed for column ", column, ": ", error);
  }
  if (!batchActive_.load()) return;
  // fetch_add gives each build its own place: with three columns, `old` is 0, 1 and 2. The build
  // with 0 starts the InProgress state; the one with 2 meets 2 + 1 >= 3 and completes the batch.
  const std::uint64_t old = batchCompleted_.fetch_add(1);
  Lock lock(*this);
  if (old == 0) {
    // The lock is taken after the count, so the last build may get it first and complete the
    // batch. The condition that the state is still Scheduled then stops the first build from
    // undoing that.
    changeState(
        IndexBuildState::InProgress,
        [](IndexBuildStatus& s) { s.message = "Indexing in progress..."; }, true);
  }
  onColumnCompleted(column, error.empty() ? std::string()
                                          : "Index build failed for column " +
                                                std::to_string(column) + ": " + error);
  // exchange() lets a single build report completion even if more builds finish than were
  // announced.
  if (old + 1 >= batchTotal_.load() && batchActive_.exchange(false)) markComplete();
}

void AsyncIndexManager::installFrom(IndexManager& temp, std::uint64_t column, std::int32_t type) {
  live_.installColumnFrom(temp, column, type);
}

void AsyncIndexManager::rebuildColumnIndex(std::uint64_t column, const ColumnValues& values,
                                           std::int32_t type, std::uint64_t generation) {
  rebuildColumnIndex(column, CompactColumn(values), type, generation);
}

// Takes the lock only for the progress steps and the final exchange, so searches continue while
// the temporary index is built.
void AsyncIndexManager::rebuildColumnIndex(std::uint64_t column, const CompactColumn& values,
                                           std::int32_t type, std::uint64_t generation) {
  auto step = [&](double p, const char* kind, const char* message) {
    Lock lock(*this);
    // An overtaken build must not overwrite the progress of the newer one.
    if (!isCurrent(column, generation)) return;
    rebuildProgress_[column] = p;
    updateStatus(
        [&](IndexBuildStatus& s) {
          s.currentColumn = column;
          s.columnProgress = static_cast<float>(p);
          s.columnLabel = columnLabel(column);
          s.indexKind = kind;
          s.message = message;
        },
        true);
  };
  step(0.2, "rebuilding", "Building temporary index...");
  IndexManager temp;
  buildTemporary(temp, column, values, type);
  step(0.8, "swapping", "Swapping indexes...");
  Lock lock(*this);
  // An overtaken build leaves without touching the flag; whoever took the newer generation settles
  // it.
  if (!isCurrent(column, generation)) return;
  installFrom(temp, column, type);
  // Changed since the build was asked for: the index misses that change until the next rebuild.
  if (dirtyStamp_[column] != generationStamp_[column]) live_.markDirty(column);
  // The snapshot goes and the flag is cleared in the same hold of the lock that installs the new
  // index, so a search meets either the old index or the new one and no gap between them.
  snapshot_.removeColumnIndexes(column, true);
  dropCachedValues(column);
  rebuildProgress_[column] = 1.0;
  rebuilding_[column] = false;
}

// Takes one of three ways. A column recorded with another type is rebuilt on a worker while a
// snapshot answers, unless a stop was asked for; a missing or dirty index is built right here
// under the lock; a clean index of the same type is left alone. A new generation is taken in each
// case, so a build still in flight from an earlier request is discarded.
void AsyncIndexManager::buildIndexEx(std::uint64_t column, const ColumnValues& values,
                                     std::int32_t type, bool withChunks) {
  Lock lock(*this);
  const char* kind = type == 3   ? "bool"
                     : type == 2 ? "range"
                     : type == 1 ? (withChunks ? "hmt" : "art")
                                 : "mixed";
  updateStatus(
      [&](IndexBuildStatus& s) {
        s.currentColumn = column;
        s.columnProgress = 0.0f;
        s.columnLabel = columnLabel(column);
        s.indexKind = kind;
        s.message = "Building index for column " + std::to_string(column);
      },
      true);
  dropCachedValues(column);
  const std::uint64_t generation = nextGeneration(column);
  const std::optional<std::int32_t> recorded = live_.columnType(column);
  if (recorded && *recorded != type && !stopped_) {
    // The flag sends searches to snapshot_, so the snapshot has to be filled in the same hold of
    // the lock.
    snapshot_.copyColumnFrom(live_, column);
    rebuilding_[column] = true;
    rebuildProgress_[column] = 0.0;
    // The task can outlive this call, while `values` belongs to the caller, so the task gets its
    // own copy.
    auto copy = std::make_shared<const ColumnValues>(values);
    // The lock is released while waiting for queue room; the snapshot already answers.
    lock.unlock();
    const bool queued = submit([this, column, copy, type, generation] {
      try {
        rebuildColumnIndex(column, *copy, type, generation);
      } catch (const std::exception& e) {
        Lock inner(*this);
        if (isCurrent(column, generation)) abandonBuild(column);
        TBL_ERRLOG("[AsyncIndexManager] ", "Index rebuild failed for column ", column, ": ",
                   e.what());
      }
    });
    lock.lock();
    if (queued) {
      updateStatus(
          [&](IndexBuildStatus& s) {
            s.columnProgress = 0.1f;
            s.message = "Async rebuild started for column " + std::to_string(column);
          },
          true);
      return;
    }
    // Refused after a stop: nothing would clear the flag, so build here instead.
    snapshot_.removeColumnIndexes(column, true);
    live_.removeColumnIndexes(column, false);
    live_.buildColumnIndexEx(column, values, type, withChunks);
  } else if (!recorded || *recorded != type || live_.isDirty(column)) {
    live_.removeColumnIndexes(column, false);
    live_.buildColumnIndexEx(column, values, type, withChunks);
  } else {
    // An earlier build overtaken by the generation taken above will not clear its flag, so that is
    // done here.
    rebuilding_[column] = false;
    rebuildProgress_[column] = 1.0;
    return;
  }
  rebuilding_[column] = false;
  rebuildProgress_[column] = 1.0;
  updateStatus(
      [&](IndexBuildStatus& s) {
        s.columnProgress = 1.0f;
        s.message = "Index built for column " + std::to_string(column);
      },
      true);
  onColumnCompleted(column, {});
}

bool AsyncIndexManager::buildHMTIndex(std::uint64_t column, const ColumnValues& values) {
  const std::optional<std::uint64_t> offset = hmtRowOffset(column, values.size());
  return offset && buildHMTIndexUnlocked(column, values, *offset);
}

// Rows the provider's column has beyond the given values are taken to stand before them. With 101
// provider values and 100 given, the offset is 1 and value 0 answers row 1. Fewer provider values,
// or no provider, give 0. A column not recorded as text gives no offset, and no index is built.
std::optional<std::uint64_t> AsyncIndexManager::hmtRowOffset(std::uint64_t column,
                                                             std::size_t valueCount) const {
  Lock lock(*this);
  if (live_.columnType(column).value_or(0) != kIndexTypeText) return std::nullopt;
  std::uint64_t headerOffset = 0;
  if (dataProvider_) {
    // Only the length is wanted: the array is not kept in the value cache, where it would pin a
    // whole column's copy after the build.
    const std::size_t n = valueCache_.count(column) != 0 ? valueCache_.at(column)->size()
                                                         : dataProvider_(column).size();
    if (n >= valueCount) headerOffset = n - valueCount;
  }
  return headerOffset;
}

bool AsyncIndexManager::buildHMTIndexUnlocked(std::uint64_t column, const ColumnValues& values,
                                              std::uint64_t headerOffset, std::uint64_t copyStamp) {
  // Built without the index lock: edits mark columns dirty under it, and a writer must not wait
  // for a whole fuzzy build.
  std::unique_ptr<hmt::HMTIndex> index = fuzzyIndexOf(values, headerOffset);
  // A column without any non-empty text gives no index; an earlier fuzzy index then stays in
  // place.
  return index && installHMT(column, std::move(index), copyStamp);
}

bool AsyncIndexManager::buildHMTIndex(std::uint64_t column, const CompactColumn& values) {
  {
    Lock lock(*this);
    // Checked before the build to save the work; installHMT() checks again, as the type can change
    // in between.
    if (live_.columnType(column).value_or(0) != kIndexTypeText) return false;
  }
  const ColumnTexts* texts = values.texts().get();
  if (texts == nullptr) return false;
  // Value i answers row i here; the provider is not asked for an offset.
  std::unique_ptr<hmt::HMTIndex> index = fuzzyIndexOf(
      texts->size(), [texts](std::size_t i) { return texts->at(i); }, 0);
  if (!index) return false;
  return installHMT(column, std::move(index));
}

// Returns how many indexes were installed. `stop` is asked before each column and may be called
// from several threads at once; a build already begun is finished.
std::uint64_t AsyncIndexManager::buildHMTIndexes(const CompactColumns& columns,
                                                 const std::function<bool()>& stop) {
  std::atomic<std::uint64_t> built{0};
  // Each build is one thread's work; running them side by side is what makes them quick.
  platform::TaskPool::shared().parallelFor(
      0, columns.size(), 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
          if (stop && stop()) return;
          const auto& [column, values] = columns[k];
          try {
            if (values && buildHMTIndex(column, *values)) built.fetch_add(1);
          } catch (const std::exception& e) {
            TBL_ERRLOG("[AsyncIndexManager] ", "Fuzzy index of column ", column,
                       " failed: ", e.what());
          }
        }
      });
  platform::releaseFreeMemory();
  return built.load();
}

// Take the stamp when the values are copied and pass it to the build. The index from the later
// copy then wins whichever build ends first: once stamp 6 is installed, a build with stamp 5 is
// turned away.
std::uint64_t AsyncIndexManager::takeFuzzyCopyStamp() {
  Lock lock(*this);
  return ++fuzzyCopyCounter_;
}

// Caller holds indexLock_. A stamp of 0 means none was taken: it is replaced, for the caller as
// well, by a fresh highest one, which is accepted. An equal stamp is accepted too.
bool AsyncIndexManager::claimFuzzyStamp(std::uint64_t column, std::uint64_t& copyStamp) {
  if (copyStamp == 0) copyStamp = ++fuzzyCopyCounter_;
  std::uint64_t& installed = hmtCopyStamp_[column];
  if (installed > copyStamp) return false;
  installed = copyStamp;
  return true;
}

bool AsyncIndexManager::installHMT(std::uint64_t column, std::unique_ptr<hmt::HMTIndex> index,
                                   std::uint64_t copyStamp) {
  Lock lock(*this);
  // The column may have stopped being text meanwhile.
  if (live_.columnType(column).value_or(0) != kIndexTypeText) return false;
  if (!claimFuzzyStamp(column, copyStamp)) return false;
  hmt_[column] = std::move(index);
  return true;
}

void AsyncIndexManager::buildHMTIndexAsync(std::uint64_t column, ColumnValues values) {
  auto shared = std::make_shared<const ColumnValues>(std::move(values));
  // After a stop the index is built on the calling thread.
  if (!submit([this, column, shared] { buildHMTIndex(column, *shared); })) {
    buildHMTIndex(column, *shared);
  }
}

bool AsyncIndexManager::hasHMTIndex(std::uint64_t column) const {
  Lock lock(*this);
  return hmt_.count(column) != 0;
}

void AsyncIndexManager::removeHMTIndex(std::uint64_t column) {
  Lock lock(*this);
  hmt_.erase(column);
}

std::uint64_t AsyncIndexManager::getHMTIndexCount() const {
  Lock lock(*this);
  return hmt_.size();
}

void AsyncIndexManager::clearHMTIndexes() {
  Lock lock(*this);
  hmt_.clear();
}

IndexRows AsyncIndexManager::fuzzySearch(std::uint64_t column, const std::string& query,
                                         std::uint8_t maxDistance) const {
  Lock lock(*this);
  const auto it = hmt_.find(column);
  if (it == hmt_.end()) return {};
  IndexRows rows;
  // Rows keep the order in which the index returns its results; they are not sorted here.
  for (const hmt::SearchResult& r : it->second->fuzzySearch(query, maxDistance))
    rows.push_back(r.externalId);
  return rows;
}

// May be called by a search that already holds the lock, since indexLock_ is recursive.
bool AsyncIndexManager::isColumnRebuilding(std::uint64_t column) const {
  Lock lock(*this);
  const auto it = rebuilding_.find(column);
  return it != rebuilding_.end() && it->second;
}

double AsyncIndexManager::getColumnRebuildProgress(std::uint64_t column) const {
  Lock lock(*this);
  const auto it = rebuildProgress_.find(column);
  return it == rebuildProgress_.end() ? 0.0 : it->second;
}

// The reference lasts only while the cache holds the array; loading another column or marking an
// edit may free it. Hold indexLock_ while using it, and call this only with a provider set.
const ColumnValues& AsyncIndexManager::columnValues(std::uint64_t column) const {
  return *sharedColumnValues(column);
}

std::shared_ptr<const ColumnValues> AsyncIndexManager::sharedColumnValues(
    std::uint64_t column) const {
  const auto it = valueCache_.find(column);
  if (it != valueCache_.end()) {
    // A hit moves the column to the back of the order, so the front is the one unused for longest
    // and is evicted first.
    valueCacheOrder_.remove(column);
    valueCacheOrder_.push_back(column);
    return it->second;
  }
  // The provider is called before anything is evicted, so an exception leaves the cache as it was.
  // The shared pointer lets a caller keep the array after its eviction.
  auto values = std::make_shared<const ColumnValues>(dataProvider_(column));
  if (valueCache_.size() >= kValueCacheCapacity && !valueCacheOrder_.empty()) {
    valueCache_.erase(valueCacheOrder_.front());
    valueCacheOrder_.pop_front();
  }
  valueCacheOrder_.push_back(column);
  return valueCache_[column] = std::move(values);
}

const ColumnValues& AsyncIndexManager::valuesOrNone(std::uint64_t column) const {
  return dataProvider_ ? columnValues(column) : kNoValues;
}

// The map and the order list have to name the same columns, because eviction picks from one and
// erases from the other.
void AsyncIndexManager::dropCachedValues(std::uint64_t column) const {
  valueCache_.erase(column);
  valueCacheOrder_.remove(column);
}

void AsyncIndexManager::dropCachedValues() const {
  valueCache_.clear();
  valueCacheOrder_.clear();
}

// Checks candidate rows against the column's values, since an index may offer rows that do not
// match or that changed after it was built. Rows past the end or now empty are dropped. Without a
// provider, or with an empty column, there is nothing to check against and the candidates are
// returned as they are.
IndexRows AsyncIndexManager::filterRows(std::uint64_t column, IndexRows rows,
                                        const std::string& query, int mode) const {
  if (!dataProvider_ || rows.empty()) return rows;
  const ColumnValues& values = columnValues(column);
  if (values.empty()) return rows;
  const std::string folded = foldCase(query);
  std::string scratch;
  IndexRows kept;
  for (const std::uint64_t r : rows) {
    if (r >= values.size() || values[r].isEmpty()) continue;
    const std::string& text = values[r].get<std::string>();
    bool ok = false;
    switch (mode) {
      case kPrefix:
        ok = foldedStartsWith(text, folded, scratch);
        break;
      case kContains:
        foldCaseInto(text, scratch);
        ok = scratch.find(folded) != std::string::npos;
        break;
      default:
        ok = foldedEquals(text, folded, scratch);
    }
    if (ok) kept.push_back(r);
  }
  return kept;
}

// While the column is being rebuilt the snapshot gives the candidates, from its text index if it
// has one, else from its chunk lists. Chunks are searched one by one, so their rows are joined,
// sorted and freed of repeats before filterRows() checks them.
IndexRows AsyncIndexManager::searchPrefix(std::uint64_t column, const std::string& text) const {
  Lock lock(*this);
  IndexRows rows;
  if (isColumnRebuilding(column)) {
    if (const auto it = snapshot_.textIndexes().find(column); it != snapshot_.textIndexes().end()) {
      rows = it->second.findPrefixCandidates(text);
    } else if (const auto c = snapshot_.chunkLists().find(column);
               c != snapshot_.chunkLists().end()) {
      for (const MTreeIndex& chunk : c->second) {
        const IndexRows part = chunk.searchPrefix(text);
        rows.insert(rows.end(), part.begin(), part.end());
      }
    }
    sortUnique(rows);
  } else {
    rows = live_.searchPrefix(column, text, valuesOrNone(column));
  }
  return filterRows(column, std::move(rows), text, kPrefix);
}

IndexRows AsyncIndexManager::searchContains(std::uint64_t column, const std::string& text) const {
  Lock lock(*this);
  IndexRows rows;
  if (isColumnRebuilding(column)) {
    if (const auto it = snapshot_.textIndexes().find(column); it != snapshot_.textIndexes().end())
      rows = it->second.findContaining(text);
    sortUnique(rows);
  } else {
    rows = live_.searchContains(column, text, valuesOrNone(column));
  }
  return filterRows(column, std::move(rows), text, kContains);
}

IndexRows AsyncIndexManager::searchExact(std::uint64_t column, const CellValue& value) const {
  Lock lock(*this);
  const ColumnValues& values = valuesOrNone(column);
  if (isColumnRebuilding(column)) return snapshot_.searchExact(column, value, values);
  return live_.searchExact(column, value, values);
}

// Asks only the chunk lists of live_; the rows they give are then compared with the whole text by
// filterRows().
IndexRows AsyncIndexManager::searchTextExact(std::uint64_t column, const std::string& text) const {
  Lock lock(*this);
  IndexRows rows;
  if (const auto c = live_.chunkLists().find(column); c != live_.chunkLists().end()) {
    for (const MTreeIndex& chunk : c->second) {
      const IndexRows part = chunk.searchExact(text);
      rows.insert(rows.end(), part.begin(), part.end());
    }
  }
  return filterRows(column, std::move(rows), text, kEquals);
}

IndexRows AsyncIndexManager::searchRange(std::uint64_t column, const CellValue& low,
                                         const CellValue& high) const {
  Lock lock(*this);
  if (isColumnRebuilding(column)) {
    const auto it = snapshot_.rangeIndexes().find(column);
    // A snapshot without a range index falls through to the live set.
    if (it != snapshot_.rangeIndexes().end()) return it->second.findRange(low, high);
  }
  return live_.searchRange(column, low, high);
}

// No value means the index cannot answer and the caller has to find the rows another way; an empty
// list means no row matches. `exact` tells whether the rows are matches already or still need
// their texts compared. It is set only when the column is neither dirty nor being rebuilt.
std::optional<IndexRows> AsyncIndexManager::textEqualCandidates(std::uint64_t column,
                                                                std::string_view text,
                                                                bool& exact) const {
  Lock lock(*this);
  if (isColumnRebuilding(column) || live_.isDirty(column)) return std::nullopt;
  IndexRows rows;
  // The chunk lists compare the folded texts themselves; the sorted keys only narrow.
  exact = live_.chunkLists().count(column) != 0;
  if (const auto c = live_.chunkLists().find(column); c != live_.chunkLists().end()) {
    for (const MTreeIndex& chunk : c->second) {
      const IndexRows part = chunk.searchExact(text);
      rows.insert(rows.end(), part.begin(), part.end());
    }
  } else if (const auto t = live_.textIndexes().find(column); t != live_.textIndexes().end()) {
    rows = t->second.findExact(text);
  } else {
    return std::nullopt;
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The shared pointer keeps the filter usable after the lock is released. A dirty column gives
// null, since a filter that misses a recent edit could rule out a row that now matches.
std::shared_ptr<const SubstringFilter> AsyncIndexManager::substringFilter(
    std::uint64_t column) const {
  Lock lock(*this);
  if (isColumnRebuilding(column) || live_.isDirty(column)) return nullptr;
  const auto it = live_.substringFilters().find(column);
  return it == live_.substringFilters().end() ? nullptr : it->second;
}

// Polls every 10 ms and holds no lock while it sleeps, since the builds need indexLock_ to finish;
// the caller must not hold it either. Work from rebuildInBackground() is not waited for, as it
// sets no flag.
void AsyncIndexManager::waitForRebuilds() const {
  while (isRebuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<std::uint64_t> AsyncIndexManager::getRebuildingColumns() const {
  Lock lock(*this);
  std::vector<std::uint64_t> out;
  for (const auto& [c, on] : rebuilding_)
    if (on) out.push_back(c);
  return out;
}

void AsyncIndexManager::removeIndex(std::uint64_t column) {
  Lock lock(*this);
  live_.removeColumnIndexes(column, true);
  snapshot_.removeColumnIndexes(column, true);
  rebuilding_.erase(column);
  rebuildProgress_.erase(column);
  // This outdates a build in flight, so it cannot bring the removed index back.
  nextGeneration(column);
  dropCachedValues(column);
}

void AsyncIndexManager::removeIndexOfKind(std::uint64_t column, IndexManager::BlobKind kind) {
  Lock lock(*this);
  live_.removeColumnIndexOfKind(column, kind);
  snapshot_.removeColumnIndexOfKind(column, kind);
  // The type stays recorded: the next build of the column must not take it as up to date.
  live_.markDirty(column);
  dropCachedValues(column);
}

bool AsyncIndexManager::hasIndex(std::uint64_t column) const {
  Lock lock(*this);
  return live_.hasIndex(column);
}

std::int32_t AsyncIndexManager::getIndexType(std::uint64_t column) const {
  Lock lock(*this);
  return live_.columnType(column).value_or(0);
}

void AsyncIndexManager::markDirty(std::uint64_t column) {
  Lock lock(*this);
  live_.markDirty(column);
  // Builds compare this count with the one they noted at the start. The dirty flag alone could not
  // tell an edit made before the build was asked for from one made after.
  ++dirtyStamp_[column];
  dropCachedValues(column);
}

std::uint64_t AsyncIndexManager::dirtyCount(std::uint64_t column) const {
  Lock lock(*this);
  const auto it = dirtyStamp_.find(column);
  return it == dirtyStamp_.end() ? 0 : it->second;
}

bool AsyncIndexManager::isDirty(std::uint64_t column) const {
  Lock lock(*this);
  return live_.isDirty(column);
}

bool AsyncIndexManager::isRebuilding() const {
  Lock lock(*this);
  return std::any_of(rebuilding_.begin(), rebuilding_.end(),
                     [](const auto& e) { return e.second; });
}

double AsyncIndexManager::getRebuildProgress() const {
  Lock lock(*this);
  double sum = 0.0;
  std::size_t n = 0;
  for (const auto& [c, on] : rebuilding_) {
    if (!on) continue;
    const auto it = rebuildProgress_.find(c);
    sum += it == rebuildProgress_.end() ? 0.0 : it->second;
    ++n;
  }
  return n == 0 ? 1.0 : sum / static_cast<double>(n);
}

void AsyncIndexManager::clearAll() {
  Lock lock(*this);
  live_.clear();
  snapshot_.clear();
  rebuilding_.clear();
  rebuildProgress_.clear();
  // Each column given a build through nextGeneration() has an entry here, so builds in flight lose
  // their claim to install. The fuzzy indexes are separate and are cleared by clearHMTIndexes().
  for (auto& [c, g] : generation_) g = ++generationCounter_;
  dropCachedValues();
}

std::shared_ptr<IColumnIndex> AsyncIndexManager::getColumnIndex(std::uint64_t column) const {
  Lock lock(*this);
  // Type and index have to come from the same set, because during a rebuild the snapshot may hold
  // the column under its previous type.
  const IndexManager& set = isColumnRebuilding(column) ? snapshot_ : live_;
  const std::int32_t type = set.columnType(column).value_or(0);
  if (type == kIndexTypeText) {
    const auto it = set.textIndexes().find(column);
    if (it == set.textIndexes().end()) return nullptr;
    auto index = std::make_shared<CompactTextIndex>();
    // The keys only narrow a look-up; the row texts answer it. They are read from the sheet now,
    // so they match the keys only while no change waits for a rebuild: otherwise the object says
    // it is dirty.
    index->setIndex(it->second, dataProvider_ ? sharedColumnValues(column)
                                              : std::make_shared<const ColumnValues>());
    if (live_.isDirty(column) || isColumnRebuilding(column)) index->markDirty();
    return index;
  }
  if (type == kIndexTypeNumber) {
    const auto it = set.rangeIndexes().find(column);
    if (it == set.rangeIndexes().end()) return nullptr;
    auto index = std::make_shared<CompactRangeIndex>();
    index->setIndex(it->second);
    return index;
  }
  // Only text and number columns have a wrapper object; other types give null.
  return nullptr;
}

// A rough figure and not a count: 100 for a range index whatever its size, otherwise 64 for each
// chunk, so three chunks give 192.
std::uint64_t AsyncIndexManager::getIndexEntryCount(std::uint64_t column) const {
  Lock lock(*this);
  if (live_.rangeIndexes().count(column) != 0) return 100;
  const auto it = live_.chunkLists().find(column);
  return it == live_.chunkLists().end() ? 0 : 64 * it->second.size();
}

IndexMemoryStats AsyncIndexManager::getMemoryStats() const {
  Lock lock(*this);
  IndexMemoryStats s;
  s.numericMb = live_.rangeIndexes().size();
  // Integer division for each column: a list of 40,000 chunks adds 1 and one of 30,000 adds
  // nothing. The sizes here are estimates from numbers of indexes and chunks, not measured memory.
  for (const auto& [c, chunks] : live_.chunkLists()) s.fuzzyMb += chunks.size() / 32768;
  s.variableMb = 5 * live_.textIndexes().size();
  s.totalMb = s.numericMb + s.fuzzyMb + s.variableMb;
  s.indexedColumns = live_.columnTypes().size();
  return s;
}

// Only live_ is written; the snapshot and the fuzzy indexes are not part of the bytes.
IndexBytes AsyncIndexManager::serialize() const {
  Lock lock(*this);
  return live_.serialize();
}

bool AsyncIndexManager::deserialize(const IndexBytes& bytes) {
  Lock lock(*this);
  dropCachedValues();
  return live_.deserialize(bytes);
}

void AsyncIndexManager::moveColumnIndex(std::uint64_t from, std::uint64_t to) {
  Lock lock(*this);
  live_.moveColumn(from, to);
  snapshot_.moveColumn(from, to);
  auto moveEntry = [from, to](auto& map) {
    const auto it = map.find(from);
    if (it == map.end()) return;
    // The value is copied out before erase() ends the iterator, and is stored last so that it also
    // replaces an entry already at `to`.
    auto v = it->second;
    map.erase(it);
    map[to] = v;
  };
  // The flags move first, so that abandonBuild() below finds the snapshot, already moved, under
  // the new column number.
  moveEntry(rebuilding_);
  moveEntry(rebuildProgress_);
  // Builds in flight were made for the old positions (the columns between shift too): they are
  // dropped, and their columns keep the previous index, marked for the next rebuild.
  for (auto& [c, on] : rebuilding_) {
    if (!on) continue;
    // abandonBuild() writes to the map being walked, but only under a key already there, so the
    // walk stays valid.
    abandonBuild(c);
    live_.markDirty(c);
  }
  // This also outdates rebuildInBackground() work, which has no flag for the loop above to find.
  for (auto& [c, g] : generation_) g = ++generationCounter_;
  // Every column between the two shifted too.
  dropCachedValues();
}

void AsyncIndexManager::swapColumnIndexes(std::uint64_t a, std::uint64_t b) {
  Lock lock(*this);
  live_.swapColumns(a, b);
  snapshot_.swapColumns(a, b);
  auto swapEntry = [a, b](auto& map) {
    const auto ia = map.find(a);
    const auto ib = map.find(b);
    // Both values are read before either entry is erased, and a missing one stays missing on the
    // other side: if only `a` had an entry, afterwards only `b` has one.
    std::optional<typename std::decay_t<decltype(map)>::mapped_type> va, vb;
    if (ia != map.end()) va = ia->second;
    if (ib != map.end()) vb = ib->second;
    map.erase(a);
    map.erase(b);
    if (va) map[b] = *va;
    if (vb) map[a] = *vb;
  };
  swapEntry(rebuilding_);
  swapEntry(rebuildProgress_);
  for (const std::uint64_t c : {a, b}) {
    if (rebuilding_.count(c) != 0 && rebuilding_[c]) {
      abandonBuild(c);
      live_.markDirty(c);
    }
    // Done for unflagged columns too, because a background rebuild sets no flag and would
    // otherwise install the values of the other column.
    nextGeneration(c);
  }
  dropCachedValues(a);
  dropCachedValues(b);
}

}  // namespace tablarium
