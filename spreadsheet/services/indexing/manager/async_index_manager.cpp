/*
 * Guards the column indexes, each column's build state and the batch reports with one index lock,
 * and hands background work to a task queue. Searches can use live_, or snapshot_ while a column
 * is being replaced; columns_ records whether a build is under way and which generation of it is
 * current. A build takes a generation, works outside the lock, and installs only if that
 * generation still holds for its column. Removing, clearing, shifting or swapping columns
 * therefore renews generations rather than waiting for builds. Copies that must survive a column
 * shift are tracked through followed_, whose column numbers are rewritten along with the indexes.
 */
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/log.h"
#include "platform/memory.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium {

// The same thread may lock again, as withColumnNow does through columnNow, so indexLock_ must
// allow recursion. The depth is changed only while the lock is held, which is what guards it.
void AsyncIndexManager::Lock::lock() {
  m_.indexLock_.lock();
  ++m_.lockDepth_;
  owns_ = true;
}

// Reports go out only when the outermost Lock lets go: with two nested Locks the inner release
// takes the depth from 2 to 1 and delivers nothing, the outer one takes it to 0 and may deliver.
void AsyncIndexManager::Lock::unlock() {
  // Asked before letting go, so that most releases do not take the lock again.
  const bool deliver = --m_.lockDepth_ == 0 && m_.reporter_.mayDeliver();
  owns_ = false;
  m_.indexLock_.unlock();
  if (deliver) m_.reporter_.deliver(m_.indexLock_);
}

AsyncIndexManager::AsyncIndexManager(std::size_t workers)
    : queue_(workers, [this] {
        // A stopped batch may never count its last column.
        Lock lock(*this);
        return !stopped_ && reporter_.batchActive();
      }) {}

AsyncIndexManager::~AsyncIndexManager() {
  // Refuses new work and clears the build flags first, so that the join waits only for tasks
  // already running.
  closeTasks();
  // Joins the workers while every member is alive; what is still queued ends without running.
  queue_.join();
}

void AsyncIndexManager::withIndexes(const std::function<void(const IndexManager&)>& fn) const {
  Lock lock(*this);
  fn(live_);
}

void AsyncIndexManager::setDataProvider(ColumnDataProvider provider) {
  Lock lock(*this);
  values_.setProvider(std::move(provider));
}

void AsyncIndexManager::setProgressCallback(IndexProgressCallback callback) {
  Lock lock(*this);
  reporter_.setProgressCallback(std::move(callback));
}

void AsyncIndexManager::setStatusCallback(IndexStatusCallback callback) {
  Lock lock(*this);
  reporter_.setStatusCallback(std::move(callback));
}

// Takes no index lock here, unlike its neighbours, so reporter_ has to guard its own status.
IndexBuildStatus AsyncIndexManager::getStatus() const {
  return reporter_.status();
}

// The number returned names the batch for finishBatch and endBatchColumns. Zero stands for no
// batch in those checks, hence the count is taken after the increment.
std::uint64_t AsyncIndexManager::beginBatch(std::uint64_t count) {
  Lock lock(*this);
  const std::uint64_t batch = batchSerial_.fetch_add(1) + 1;
  reporter_.beginBatch(count);
  TBL_LOGF("[AsyncIndexManager] ", "Batch build started: %llu columns",
           static_cast<unsigned long long>(count));
  return batch;
}

void AsyncIndexManager::finishBatch(std::uint64_t batch, bool cancelled) {
  Lock lock(*this);
  // A late finish of an earlier batch is ignored, or it would end the one that has begun since.
  if (batch != 0 && batch == batchUnderWay()) reporter_.finishBatch(cancelled);
}

void AsyncIndexManager::adjustTotalColumns(std::uint64_t count) {
  Lock lock(*this);
  reporter_.raiseBatchTotal(count);
}

// Returns false once stopped, and the caller must then build or drop the column itself. With
// waitForRoom the caller must not hold a Lock: the queue may wait for tasks that need that lock to
// finish.
bool AsyncIndexManager::submit(std::function<void()> task, bool waitForRoom) {
  {
    Lock lock(*this);
    if (stopped_) return false;
  }
  queue_.submit(std::move(task), waitForRoom);
  return true;
}

bool AsyncIndexManager::submitUpkeep(std::function<void()> task) {
  {
    Lock lock(*this);
    if (stopped_) return false;
  }
  queue_.submitUpkeep(std::move(task));
  return true;
}

void AsyncIndexManager::stopAllTasks() {
  Lock lock(*this);
  stopped_ = true;
  // Queued builds still run and clear their own flags.
  for (auto& [c, s] : columns_) {
    // Columns with a build under way keep their state, since that build still has to find and
    // clear its flag.
    if (!s.rebuilding) s.forgetBuild();
  }
}

void AsyncIndexManager::cancelBatch() {
  // Marks only the latest batch, by its number. Its tasks that have not started yet end as dropped
  // when runBatchTask looks at that mark.
  if (reporter_.batchActive()) cancelledBatch_.store(batchSerial_.load());
  queue_.wakeWaiters();
}

// Counts out columns that will get no build, so that the batch total can still be reached. Nothing
// is counted if the batch is no longer the one under way.
void AsyncIndexManager::endBatchColumns(std::uint64_t batch,
                                        const std::vector<std::uint64_t>& columns) {
  for (const std::uint64_t column : columns) batchColumnEnded(batch, column, {}, BatchEnd::Dropped);
}

void AsyncIndexManager::closeTasks() {
  queue_.cancel();
  stopAllTasks();
  // No build goes in from now on, so none counts as under way.
  Lock lock(*this);
  // stopAllTasks passed over the columns being rebuilt; their flags go here, so waitForRebuilds
  // can return. The state exists for each key visited, so abandonBuild inserts nothing during the
  // loop.
  for (auto& [c, s] : columns_) {
    if (s.rebuilding) abandonBuild(c);
  }
}

// Creates the record of a column not seen before; const readers use findState, which does not.
ColumnBuildState& AsyncIndexManager::state(std::uint64_t column) {
  return columns_[column];
}

const ColumnBuildState* AsyncIndexManager::findState(std::uint64_t column) const {
  const auto it = columns_.find(column);
  return it == columns_.end() ? nullptr : &it->second;
}

// Outdates earlier builds of the column and notes how many edits it had seen. With dirtyStamp at
// 4, generationStamp becomes 4; an edit during the build makes it 5, and rebuildColumnIndex then
// installs the index marked dirty.
std::uint64_t AsyncIndexManager::nextGeneration(std::uint64_t column) {
  ColumnBuildState& s = state(column);
  s.generationStamp = s.dirtyStamp;
  // One counter serves all columns, so a generation stays unique when a shift moves it to another
  // column number.
  return s.generation = ++generationCounter_;
}

void AsyncIndexManager::outdateAllBuilds() {
  for (auto& [c, s] : columns_) s.generation = ++generationCounter_;
}

bool AsyncIndexManager::isCurrent(std::uint64_t column, std::uint64_t generation) const {
  const ColumnBuildState* s = findState(column);
  return s != nullptr && s->generation == generation;
}

// A background build that failed or was overtaken: its column answers from the live set again.
void AsyncIndexManager::abandonBuild(std::uint64_t column) {
  state(column).finishBuild();
  snapshot_.removeColumnIndexes(column, true);
}

bool AsyncIndexManager::isColumnRebuilding(std::uint64_t column) const {
  Lock lock(*this);
  const ColumnBuildState* s = findState(column);
  return s != nullptr && s->rebuilding;
}

double AsyncIndexManager::getColumnRebuildProgress(std::uint64_t column) const {
  Lock lock(*this);
  const ColumnBuildState* s = findState(column);
  return s == nullptr ? 0.0 : s->progress.value_or(0.0);
}

// Polls every 10 ms. Must not be called with a Lock held, as the builds need that lock to clear
// their flags.
void AsyncIndexManager::waitForRebuilds() const {
  while (isRebuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<std::uint64_t> AsyncIndexManager::getRebuildingColumns() const {
  Lock lock(*this);
  std::vector<std::uint64_t> out;
  for (const auto& [c, s] : columns_)
    if (s.rebuilding) out.push_back(c);
  return out;
}

bool AsyncIndexManager::isRebuilding() const {
  Lock lock(*this);
  return std::any_of(columns_.begin(), columns_.end(),
                     [](const auto& e) { return e.second.rebuilding; });
}

// Averages only the columns still rebuilding, so it can fall: at 0.2 and 0.8 it gives 0.5, and
// once the second finishes it gives 0.2. With none rebuilding it is 1.0.
double AsyncIndexManager::getRebuildProgress() const {
  Lock lock(*this);
  double sum = 0.0;
  std::size_t n = 0;
  for (const auto& [c, s] : columns_) {
    if (!s.rebuilding) continue;
    sum += s.progress.value_or(0.0);
    ++n;
  }
  return n == 0 ? 1.0 : sum / static_cast<double>(n);
}

void AsyncIndexManager::removeIndex(std::uint64_t column) {
  Lock lock(*this);
  live_.removeColumnIndexes(column, true);
  snapshot_.removeColumnIndexes(column, true);
  state(column).forgetBuild();
  // A column build in flight now finds itself outdated and cannot bring the removed index back.
  nextGeneration(column);
  values_.drop(column);
}

void AsyncIndexManager::removeIndexOfKind(std::uint64_t column, IndexManager::BlobKind kind) {
  Lock lock(*this);
  live_.removeColumnIndexOfKind(column, kind);
  snapshot_.removeColumnIndexOfKind(column, kind);
  // The type stays recorded: the next build of the column must not take it as up to date.
  live_.markDirty(column);
  values_.drop(column);
}

bool AsyncIndexManager::hasIndex(std::uint64_t column) const {
  Lock lock(*this);
  return live_.hasIndex(column);
}

std::int32_t AsyncIndexManager::getIndexType(std::uint64_t column) const {
  Lock lock(*this);
  return live_.columnType(column).value_or(0);
}

// Also counts the edit, which live_.markDirty alone does not. Builds compare this count with the
// one taken at their copy to learn whether they missed a change.
void AsyncIndexManager::markDirty(std::uint64_t column) {
  Lock lock(*this);
  live_.markDirty(column);
  ++state(column).dirtyStamp;
  values_.drop(column);
}

std::uint64_t AsyncIndexManager::dirtyCount(std::uint64_t column) const {
  Lock lock(*this);
  const ColumnBuildState* s = findState(column);
  return s == nullptr ? 0 : s->dirtyStamp;
}

bool AsyncIndexManager::isDirty(std::uint64_t column) const {
  Lock lock(*this);
  return live_.isDirty(column);
}

void AsyncIndexManager::clearAll() {
  Lock lock(*this);
  live_.clear();
  snapshot_.clear();
  for (auto& [c, s] : columns_) s.forgetBuild();
  // The records stay in columns_, so their generations must change to keep builds in flight out of
  // the cleared set.
  outdateAllBuilds();
  values_.clear();
}

// An estimate, not a count: a range index gives 100 whatever its size, otherwise each chunk counts
// as 64, so 3 chunks give 192. A column with neither gives 0.
std::uint64_t AsyncIndexManager::getIndexEntryCount(std::uint64_t column) const {
  Lock lock(*this);
  if (live_.rangeIndexes().count(column) != 0) return 100;
  const auto it = live_.chunkLists().find(column);
  return it == live_.chunkLists().end() ? 0 : 64 * it->second.size();
}

std::uint64_t AsyncIndexManager::fuzzyMemoryBytes() const {
  Lock lock(*this);
  std::uint64_t bytes = 0;
  for (const auto& [c, state] : columns_)
    if (state.fuzzy) bytes += state.fuzzy->memoryUsage();
  return bytes;
}

// Only the fuzzy indexes are measured; range and text indexes count as a flat 1 and 5 each.
IndexMemoryStats AsyncIndexManager::getMemoryStats() const {
  Lock lock(*this);
  IndexMemoryStats s;
  s.numericMb = live_.rangeIndexes().size();
  // Whole division for each column: 40000 chunks add 1 and 32767 add 0. The fuzzy bytes below are
  // summed before rounding down, so two indexes of 600 KiB add 1.
  for (const auto& [c, chunks] : live_.chunkLists()) s.fuzzyMb += chunks.size() / 32768;
  std::uint64_t fuzzy = 0;
  for (const auto& [c, state] : columns_)
    if (state.fuzzy) fuzzy += state.fuzzy->memoryUsage();
  s.fuzzyMb += fuzzy >> 20;
  s.variableMb = 5 * live_.textIndexes().size();
  s.totalMb = s.numericMb + s.fuzzyMb + s.variableMb;
  s.indexedColumns = live_.columnTypes().size();
  return s;
}

IndexBytes AsyncIndexManager::serialize() const {
  Lock lock(*this);
  return live_.serialize();
}

// Takes the lock anew for each column so that other work gets in between. The entries may thus
// date from different moments, unlike those of serialize. Returns nothing if stop asks for an end;
// an empty stop never does.
std::optional<IndexBytes> AsyncIndexManager::serializeInSteps(
    const std::function<bool()>& stop) const {
  std::vector<std::uint64_t> columns;
  std::size_t estimate = 5;
  {
    Lock lock(*this);
    columns.reserve(live_.columnTypes().size());
    for (const auto& [column, type] : live_.columnTypes()) {
      columns.push_back(column);
      estimate += live_.blobColumnSize(column);
    }
  }
  // Faulted in side by side outside the lock; a column grown meanwhile extends it.
  IndexBytes blob;
  platform::resizeZeroedSideBySide(blob, estimate);
  std::size_t at = 0;
  IndexManager::beginBlob(blob, at);
  std::uint32_t count = 0;
  for (const std::uint64_t column : columns) {
    if (stop && stop()) return std::nullopt;
    std::optional<IndexManager::BlobColumn> entry;
    {
      Lock lock(*this);
      entry = live_.blobColumn(column);
    }
    // A column whose index went meanwhile is left out, as it would be from a later blob.
    if (!entry) continue;
    IndexManager::appendBlobColumn(blob, at, *entry);
    ++count;
  }
  if (stop && stop()) return std::nullopt;
  // The count is known only now, since columns may have been left out on the way.
  IndexManager::endBlob(blob, at, count);
  return blob;
}

bool AsyncIndexManager::deserialize(const IndexBytes& bytes) {
  Lock lock(*this);
  values_.clear();
  return live_.deserialize(bytes);
}

// Replaces the live set only; snapshot_, the build flags and the generations stay as they are.
void AsyncIndexManager::adopt(IndexManager&& read) {
  Lock lock(*this);
  values_.clear();
  live_ = std::move(read);
}

void AsyncIndexManager::shiftColumnIndexes(const ColumnShift& shift) {
  Lock lock(*this);
  live_.shiftColumns(shift);
  snapshot_.shiftColumns(shift);
  // The build state and the fuzzy index move with their column.
  shift.apply(columns_);
  // Builds in flight were made for the old positions (the columns between shift too): they are
  // dropped, and their columns keep the previous index, marked for the next rebuild. A build
  // that follows its column goes on and lands where the column is now.
  for (auto& [c, s] : columns_) {
    if (!s.rebuilding || s.followedBuild) continue;
    abandonBuild(c);
    live_.markDirty(c);
  }
  // Runs after the loop above, so the builds just abandoned are outdated too. A followed build
  // keeps its generation, which moved with its column's state and still matches at the new number.
  for (auto& [c, s] : columns_) {
    if (!s.rebuilding) s.generation = ++generationCounter_;
  }
  // Fuzzy copies stamped so far belong to the old numbering. With the counter at 12, a copy
  // stamped 9 falls under the floor, while the next one gets 13.
  fuzzyCopyFloor_ = fuzzyCopyCounter_;
  values_.clear();
  std::erase_if(followed_, [&](const std::weak_ptr<FollowedColumn>& weak) {
    const std::shared_ptr<FollowedColumn> f = weak.lock();
    if (!f) return true;
    // A deleted column leaves this empty, and it stays empty through later shifts.
    if (f->column) f->column = shift.map(*f->column);
    return false;
  });
}

// Call before copying the cells: an edit during the copy then raises the column's count past the
// one noted here, and the index goes in marked dirty. The caller owns the record; followed_ holds
// it weakly and expired entries are cleared here.
std::shared_ptr<FollowedColumn> AsyncIndexManager::followColumn(std::uint64_t column) {
  auto followed = std::make_shared<FollowedColumn>();
  followed->manager = this;
  followed->column = column;
  Lock lock(*this);
  followed->copyStamp = ++fuzzyCopyCounter_;
  followed->dirtyStamp = state(column).dirtyStamp;
  std::erase_if(followed_, [](const std::weak_ptr<FollowedColumn>& f) { return f.expired(); });
  followed_.push_back(followed);
  return followed;
}

// For a copy begun again from the start: edits before this point are in the new copy and must not
// mark its index dirty. The copyStamp is kept.
void AsyncIndexManager::restartCopy(FollowedColumn& followed) const {
  Lock lock(*this);
  const ColumnBuildState* s = followed.column ? findState(*followed.column) : nullptr;
  followed.dirtyStamp = s == nullptr ? 0 : s->dirtyStamp;
}

std::optional<std::uint64_t> AsyncIndexManager::columnNow(const FollowedColumn& followed) const {
  if (followed.manager != this) return std::nullopt;
  Lock lock(*this);
  return followed.column;
}

bool AsyncIndexManager::withColumnNow(const FollowedColumn& followed,
                                      const std::function<void(std::uint64_t column)>& body) {
  // Held through the body, so that the column keeps its number until the index is in.
  Lock lock(*this);
  const std::optional<std::uint64_t> column = columnNow(followed);
  if (!column) return false;
  body(*column);
  return true;
}

bool AsyncIndexManager::buildIndex(const FollowedColumn& followed, const ColumnValues& values,
                                   std::int32_t type, bool changed) {
  return withColumnNow(followed, [&](std::uint64_t column) {
    // Does not wait for queue room: withColumnNow holds the lock throughout, and the release
    // inside buildIndexEx only lowers the depth, so workers could not get on.
    buildIndexEx(column, values, type, true, false);
    // Must follow the build. The count then exceeds the one noted with the generation, so a
    // rebuild still queued also installs its index as dirty.
    if (changed) markDirty(column);
  });
}

void AsyncIndexManager::swapColumnIndexes(std::uint64_t a, std::uint64_t b) {
  Lock lock(*this);
  live_.swapColumns(a, b);
  snapshot_.swapColumns(a, b);
  ColumnBuildState& sa = state(a);
  // May insert a record while sa is in use, so columns_ must keep references valid across an
  // insert.
  ColumnBuildState& sb = state(b);
  std::swap(sa.rebuilding, sb.rebuilding);
  std::swap(sa.followedBuild, sb.followedBuild);
  std::swap(sa.progress, sb.progress);
  // Unlike a shift, a swap also drops builds that follow their column. The flags were exchanged
  // above, so the dirty mark lands where the column now is.
  for (const std::uint64_t c : {a, b}) {
    if (state(c).rebuilding) {
      abandonBuild(c);
      live_.markDirty(c);
    }
    nextGeneration(c);
  }
  values_.drop(a);
  values_.drop(b);
  for (const std::weak_ptr<FollowedColumn>& weak : followed_) {
    const std::shared_ptr<FollowedColumn> f = weak.lock();
    if (!f || !f->column) continue;
    // Exactly one branch may run: with 2 and 5 swapped, a second separate test would send a copy
    // just moved from 2 to 5 back to 2.
    if (*f->column == a) {
      f->column = b;
    } else if (*f->column == b) {
      f->column = a;
    }
  }
}

}  // namespace tablarium
