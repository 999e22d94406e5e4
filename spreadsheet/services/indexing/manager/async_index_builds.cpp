// The column builds of AsyncIndexManager: batch builds on its pool, rebuilds after edits, and
// builds on the caller's thread.
#include <exception>
#include <optional>
#include <type_traits>

#include "platform/log.h"
#include "platform/task_pool.h"
#include "spreadsheet/services/indexing/columns/build_stop.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"

namespace tablarium {
namespace {

std::string columnLabel(std::uint64_t column) {
  return "Column " + std::to_string(column);
}

}  // namespace

void AsyncIndexManager::forceAsyncBuild(std::uint64_t column, ColumnValues values,
                                        std::int32_t type) {
  scheduleBatchBuild(column, std::make_shared<const ColumnValues>(std::move(values)), type);
}

void AsyncIndexManager::forceAsyncBuild(std::uint64_t column,
                                        std::shared_ptr<const CompactColumn> values,
                                        std::int32_t type, bool waitForRoom, bool withFuzzy,
                                        std::uint64_t firstRow,
                                        std::shared_ptr<const FollowedColumn> followed) {
  if (!values) values = std::make_shared<const CompactColumn>();
  scheduleBatchBuild(column, std::move(values), type, waitForRoom, withFuzzy, firstRow,
                     std::move(followed));
}

std::optional<std::uint64_t> AsyncIndexManager::columnAt(std::uint64_t column,
                                                         const FollowedColumn* followed) const {
  return followed != nullptr ? columnNow(*followed) : std::optional<std::uint64_t>(column);
}

void AsyncIndexManager::batchColumnEnded(std::uint64_t batch, std::uint64_t column,
                                         const std::string& error, BatchEnd end) {
  // Under the lock, as a batch begins under it: a build of an earlier batch that ends after the
  // next one began would count towards it and name its column there.
  Lock lock(*this);
  if (batch == 0 || batch != batchUnderWay()) return;
  reporter_.batchColumnDone(reporter_.claimBatchColumn(), column, error, end == BatchEnd::Built,
                            end == BatchEnd::Dropped);
}

AsyncIndexManager::BatchWork::~BatchWork() {
  try {
    manager.endBatchWork(*this, BatchEnd::Dropped);
  } catch (...) {
    // A destructor must not throw; the batch then waits for its bound.
  }
}

void AsyncIndexManager::endBatchWork(BatchWork& work, BatchEnd end, const std::string& error) {
  if (work.ended.exchange(true)) return;
  if (end == BatchEnd::Failed || end == BatchEnd::Dropped) {
    Lock lock(*this);
    dropBatchBuild(work.column, work.generation, work.followed.get());
  }
  if (end == BatchEnd::Failed)
    TBL_ERRLOG("[AsyncIndexManager] ", "Index build failed for column ", work.column, ": ", error);
  batchColumnEnded(work.batch, work.column,
                   end == BatchEnd::Failed ? "Index build failed for column " +
                                                 std::to_string(work.column) + ": " + error
                   : end == BatchEnd::Dropped
                       ? "Column " + std::to_string(work.column) + " not indexed: cancelled"
                       : std::string(),
                   end);
}

template <class Values>
void AsyncIndexManager::scheduleBatchBuild(std::uint64_t column,
                                           std::shared_ptr<const Values> shared, std::int32_t type,
                                           bool waitForRoom, bool withFuzzy, std::uint64_t firstRow,
                                           std::shared_ptr<const FollowedColumn> followed) {
  // The record is made first, so that a throw after it still ends the column; one before it
  // ends the column here, as nothing else would count it out and the batch would wait for it.
  std::uint64_t batch = 0;
  std::shared_ptr<BatchWork> work;
  try {
    std::function<void(std::uint64_t)> handOff;
    {
      Lock lock(*this);
      batch = batchUnderWay();
      handOff = handOffHold_;
    }
    if (handOff) handOff(column);
    work = std::make_shared<BatchWork>(*this, column, followed, batch);
  } catch (...) {
    batchColumnEnded(batch, column, {}, BatchEnd::Dropped);
    throw;
  }
  std::uint64_t fuzzyStamp = 0;
  {
    Lock lock(*this);
    const std::optional<std::uint64_t> now = columnAt(column, followed.get());
    if (!now) {
      // Deleted since it was copied: nothing to build, and the batch counts it.
      lock.unlock();
      return endBatchWork(*work, BatchEnd::Gone);
    }
    column = *now;
    work->column = column;
    work->generation = nextGeneration(column);
    fuzzyStamp = followed ? followed->copyStamp : ++fuzzyCopyCounter_;
    // Edits marked since the copy started are missed by the build, which leaves them marked.
    if (followed) state(column).generationStamp = followed->dirtyStamp;
    if (!stopped_) {
      state(column).startBuild();
      state(column).followedBuild = followed != nullptr;
      reporter_.update(
          [column](IndexBuildStatus& s) {
            s.currentColumn = column;
            s.columnProgress = 0.0f;
            s.columnLabel = columnLabel(column);
            s.indexKind = "mixed";
            s.message = "Starting async build for column " + std::to_string(column);
          },
          true);
    } else if (state(column).rebuilding) {
      // Outdates the build that raised the flag, so it is this one's to clear.
      state(column).followedBuild = followed != nullptr;
    }
  }
  // A task the queue drops unrun lets its record go, which ends the column as dropped.
  if (submit([this, work, shared, type, withFuzzy, firstRow,
              fuzzyStamp] { runBatchTask(*work, *shared, type, withFuzzy, firstRow, fuzzyStamp); },
             waitForRoom)) {
    return;
  }
  // Refused after a stop: build here rather than leave the column flagged for ever.
  runBatchTask(*work, *shared, type, withFuzzy, firstRow, fuzzyStamp);
}

void AsyncIndexManager::rebuildInBackground(std::uint64_t column, ColumnValues values,
                                            IndexTypeHint hint, std::uint64_t firstRow) {
  RebuildJob job;
  job.hint = hint;
  job.firstRow = firstRow;
  queueRebuild(column, std::move(values), job);
}

void AsyncIndexManager::restoreInBackground(std::uint64_t column, ColumnValues values,
                                            std::optional<std::int32_t> type, bool fuzzy,
                                            std::uint64_t firstRow) {
  RebuildJob job;
  job.type = type;
  job.withFuzzy = fuzzy;
  job.restored = true;
  job.placesFuzzy = fuzzy;
  job.firstRow = firstRow;
  queueRebuild(column, std::move(values), job);
}

void AsyncIndexManager::beginRestore(std::uint64_t column, bool fuzzy) {
  Lock lock(*this);
  ColumnBuildState& s = state(column);
  s.startBuild();
  if (!fuzzy) return;
  s.cellsWritten = true;
  s.fuzzyOwed = true;
}

void AsyncIndexManager::queueRebuild(std::uint64_t column, ColumnValues values, RebuildJob job) {
  auto shared = std::make_shared<const ColumnValues>(std::move(values));
  bool here = false;
  {
    Lock lock(*this);
    if (closed()) {
      // Nothing builds for a closed table: the flag a restore raised goes, and searches read
      // the column's cells.
      if (const ColumnBuildState* s = findState(column); s != nullptr && s->rebuilding) {
        abandonBuild(column);
        live_.markDirty(column);
      }
      return;
    }
    // Stopped: built on this thread, as every background request is then.
    here = stopped_;
    job.generation = nextGeneration(column);
    ColumnBuildState& s = state(column);
    // The build it overtakes will find itself outdated and leave the flag alone: this one takes
    // it over and clears it however it ends. It does not follow its column, so a column shift
    // drops it and clears the flag then.
    if (s.rebuilding) s.followedBuild = false;
    // A column shift while it was copied cleared the flag that beginRestore raised.
    if (job.restored) s.startBuild();
    if (job.placesFuzzy) s.fuzzyOwed = true;
    job.dirtyStamp = s.dirtyStamp;
    if (!job.restored) {
      // An undo's build this one overtakes would have put the fuzzy index in: this one does,
      // from its later copy, since the overtaken one finds the column without its index then.
      job.withFuzzy = s.fuzzy != nullptr || s.fuzzyOwed;
      job.placesFuzzy = s.fuzzyOwed;
    }
    job.fuzzyStamp = ++fuzzyCopyCounter_;
  }
  auto rebuild = [this, column, shared, job] {
    try {
      runRebuild(column, *shared, job);
    } catch (const IndexBuildStopped&) {
      dropRebuild(column, job.generation);
    } catch (const std::exception& e) {
      dropRebuild(column, job.generation);
      TBL_ERRLOG("[AsyncIndexManager] ", "Index rebuild failed for column ", column, ": ",
                 e.what());
    }
  };
  // A short column is built at once: handing it to the pool (and starting its first thread)
  // costs more than the build.
  if (here || shared->size() <= kInlineRebuildValues) {
    rebuild();
  } else if (!submitUpkeep(rebuild)) {
    // Stopped meanwhile: the column stays dirty, so searches read its cells.
    dropRebuild(column, job.generation);
  }
}

void AsyncIndexManager::dropRebuild(std::uint64_t column, std::uint64_t generation) {
  Lock lock(*this);
  if (!isCurrent(column, generation) || !state(column).rebuilding) return;
  abandonBuild(column);
  live_.markDirty(column);
}

void AsyncIndexManager::setInstallHold(std::function<void(std::uint64_t column)> hold) {
  Lock lock(*this);
  installHold_ = std::move(hold);
}

void AsyncIndexManager::setHandOffHold(std::function<void(std::uint64_t column)> hold) {
  Lock lock(*this);
  handOffHold_ = std::move(hold);
}

void AsyncIndexManager::beforeInstall(std::uint64_t column) const {
  std::function<void(std::uint64_t)> hold;
  {
    Lock lock(*this);
    hold = installHold_;
  }
  if (hold) hold(column);
}

void AsyncIndexManager::runRebuild(std::uint64_t column, const ColumnValues& values,
                                   const RebuildJob& job) {
  const std::uint64_t generation = job.generation;
  if (closed()) return dropRebuild(column, generation);
  // A close stops the build part way.
  const std::function<bool()> stop = [this] { return closed(); };
  const BuildStop::Scope scope(&stop);
  const std::int32_t type = job.type ? *job.type : resolveIndexType(values, job.hint);
  IndexManager temp;
  buildTemporary(temp, column, CompactColumn(values), type);
  std::unique_ptr<hmt::HMTIndex> fuzzy;
  if (job.withFuzzy && type == kIndexTypeText) {
    fuzzy = fuzzyIndexOf(values, job.firstRow);
    // A text column emptied of texts keeps its (empty) fuzzy index for its next writes.
    if (!fuzzy) fuzzy = std::make_unique<hmt::HMTIndex>(hmt::HMTConfig{});
  }
  beforeInstall(column);
  if (closed()) return dropRebuild(column, generation);
  // What is replaced is freed after the lock is let go: a large index takes a while to free.
  IndexManager replaced;
  std::unique_ptr<hmt::HMTIndex> replacedFuzzy;
  Lock lock(*this);
  if (!isCurrent(column, generation)) {
    // Overtaken by another build of the column index; the fuzzy index has builds of its own,
    // ordered by their stamps (which a column shift voids).
    // A fuzzy index that an undo puts back goes in where none stands.
    std::uint64_t fuzzyStamp = job.fuzzyStamp;
    if (fuzzy && (state(column).fuzzy || job.placesFuzzy) &&
        live_.columnType(column).value_or(0) == kIndexTypeText &&
        claimFuzzyStamp(column, fuzzyStamp)) {
      replacedFuzzy = std::move(state(column).fuzzy);
      state(column).fuzzy = std::move(fuzzy);
      noteFuzzyCopy(column, job.dirtyStamp);
    }
    lock.unlock();
    return;
  }
  if (const std::optional<std::int32_t> old = live_.columnType(column))
    replaced.installColumnFrom(live_, column, *old);
  live_.removeColumnIndexes(column, false);
  live_.installColumnFrom(temp, column, type);
  if (type == kIndexTypeNone) live_.buildColumnIndexEx(column, values, type, true);
  ColumnBuildState& s = state(column);
  // A background rebuild this one overtook installs nothing: its flag is cleared here.
  if (s.rebuilding) abandonBuild(column);
  // Changed again since the copy: the index misses that change until the next rebuild.
  if (s.dirtyStamp != job.dirtyStamp) live_.markDirty(column);
  std::uint64_t fuzzyStamp = job.fuzzyStamp;
  if (job.withFuzzy && claimFuzzyStamp(column, fuzzyStamp) && (s.fuzzy || job.placesFuzzy)) {
    replacedFuzzy = std::move(s.fuzzy);
    s.fuzzy = std::move(fuzzy);
    noteFuzzyCopy(column, job.dirtyStamp);
  }
  // Paid, or the column is no longer text, as the undo's own build would have found it.
  if (job.placesFuzzy) s.fuzzyOwed = false;
  values_.drop(column);
  lock.unlock();
}

template <class Values>
void AsyncIndexManager::runBatchTask(BatchWork& work, const Values& values, std::int32_t type,
                                     bool withFuzzy, std::uint64_t firstRow,
                                     std::uint64_t fuzzyStamp) {
  const std::uint64_t column = work.column;
  const std::uint64_t generation = work.generation;
  const FollowedColumn* followed = work.followed.get();
  // No build of a closed table or a cancelled batch starts.
  if (closed() || batchCancelled(work.batch)) return endBatchWork(work, BatchEnd::Dropped);
  std::string error;
  bool installed = true;
  // A close stops the column's builds part way; what they built is dropped.
  const std::function<bool()> stop = [this] { return closed(); };
  const BuildStop::Scope scope(&stop);
  bool stoppedPartWay = false;
  const auto build = [&](const auto& of) {
    try {
      if constexpr (std::is_same_v<std::decay_t<decltype(of)>, CompactColumn>) {
        installed = rebuildColumnIndex(column, of, type, generation, followed);
      } else {
        installed = rebuildColumnIndex(column, of, type, generation);
      }
    } catch (const IndexBuildStopped&) {
      stoppedPartWay = true;
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
  };
  if constexpr (std::is_same_v<Values, CompactColumn>) {
    {
      Lock lock(*this);
      withFuzzy = withFuzzy && type == kIndexTypeText && !stopped_;
    }
    // A text column's repeats found once for its text keys, chunks, substring filter and fuzzy
    // index alike, rather than by each of them.
    std::optional<CompactColumn> distinct;
    try {
      // A copy taken from the store often comes in that form already.
      if (type == kIndexTypeText && values.texts() && values.texts()->distinctCount() == 0)
        distinct.emplace(values.withDistinctTexts());
    } catch (...) {
      distinct.reset();  // the builds meet the same failure and report it
    }
    const CompactColumn& texts = distinct ? *distinct : values;
    // The fuzzy index beside the column's other indexes: the longest build of a text column is
    // not made to wait for the others. It goes in once the column is indexed as text.
    std::unique_ptr<hmt::HMTIndex> fuzzy;
    platform::TaskPool::shared().parallelFor(
        0, withFuzzy ? 2 : 1, 1, [&](std::size_t lo, std::size_t hi) {
          const BuildStop::Scope onThisThread(&stop);
          for (std::size_t k = lo; k < hi; ++k) {
            if (k == 0) {
              build(texts);
              continue;
            }
            try {
              fuzzy = fuzzyIndexOf(texts, firstRow);
            } catch (const IndexBuildStopped&) {
              fuzzy.reset();
            } catch (const std::exception& e) {
              TBL_ERRLOG("[AsyncIndexManager] ", "Fuzzy index of column ", column,
                         " failed: ", e.what());
            }
          }
        });
    // The stamp keeps a fuzzy index of a copy taken before columns changed number out, unless
    // the copy was followed to where its column is now.
    if (fuzzy && error.empty() && !closed()) {
      Lock lock(*this);
      if (const std::optional<std::uint64_t> at = columnAt(column, followed)) {
        installHMT(
            *at, std::move(fuzzy), fuzzyStamp,
            followed != nullptr ? std::optional<std::uint64_t>(followed->dirtyStamp) : std::nullopt,
            followed != nullptr);
      }
    }
  } else {
    build(values);
  }
  if (!error.empty()) return endBatchWork(work, BatchEnd::Failed, error);
  endBatchWork(work, installed && !stoppedPartWay ? BatchEnd::Built : BatchEnd::Dropped);
}

void AsyncIndexManager::dropBatchBuild(std::uint64_t column, std::uint64_t generation,
                                       const FollowedColumn* followed) {
  const std::optional<std::uint64_t> at = columnAt(column, followed);
  if (at && isCurrent(*at, generation)) abandonBuild(*at);
}

bool AsyncIndexManager::rebuildColumnIndex(std::uint64_t column, const ColumnValues& values,
                                           std::int32_t type, std::uint64_t generation) {
  return rebuildColumnIndex(column, CompactColumn(values), type, generation);
}

bool AsyncIndexManager::rebuildColumnIndex(std::uint64_t column, const CompactColumn& values,
                                           std::int32_t type, std::uint64_t generation,
                                           const FollowedColumn* followed) {
  auto step = [&](double p, const char* kind, const char* message) {
    Lock lock(*this);
    const std::optional<std::uint64_t> at = columnAt(column, followed);
    if (!at || !isCurrent(*at, generation)) return;
    state(*at).progress = p;
    reporter_.update(
        [&](IndexBuildStatus& s) {
          s.currentColumn = column;
          s.columnProgress = static_cast<float>(p);
          s.columnLabel = columnLabel(column);
          s.indexKind = kind;
          s.message = message;
        },
        true);
  };
  // A closed table's build stops at its next step.
  const auto stopped = [&] {
    if (!closed()) return false;
    Lock lock(*this);
    dropBatchBuild(column, generation, followed);
    return true;
  };
  if (stopped()) return false;
  step(0.2, "rebuilding", "Building temporary index...");
  IndexManager temp;
  buildTemporary(temp, column, values, type);
  if (stopped()) return false;
  step(0.8, "swapping", "Swapping indexes...");
  beforeInstall(column);
  if (stopped()) return false;
  Lock lock(*this);
  const std::optional<std::uint64_t> at = columnAt(column, followed);
  // Deleted, or overtaken by a later build that indexes it.
  if (!at || !isCurrent(*at, generation)) return true;
  // Built for the column's number when it was asked for; it goes in where the column is now.
  if (*at != column) temp.shiftColumns(ColumnShift::move(column, *at));
  column = *at;
  live_.installColumnFrom(temp, column, type);
  ColumnBuildState& s = state(column);
  // Changed since the build was asked for: the index misses that change until the next rebuild.
  if (s.dirtyStamp != s.generationStamp) live_.markDirty(column);
  snapshot_.removeColumnIndexes(column, true);
  values_.drop(column);
  s.finishBuild();
  return true;
}

void AsyncIndexManager::buildIndexEx(std::uint64_t column, const ColumnValues& values,
                                     std::int32_t type, bool withChunks, bool waitForRoom) {
  Lock lock(*this);
  const char* kind = type == 3   ? "bool"
                     : type == 2 ? "range"
                     : type == 1 ? (withChunks ? "hmt" : "art")
                                 : "mixed";
  reporter_.update(
      [&](IndexBuildStatus& s) {
        s.currentColumn = column;
        s.columnProgress = 0.0f;
        s.columnLabel = columnLabel(column);
        s.indexKind = kind;
        s.message = "Building index for column " + std::to_string(column);
      },
      true);
  values_.drop(column);
  const std::uint64_t generation = nextGeneration(column);
  const std::optional<std::int32_t> recorded = live_.columnType(column);
  if (recorded && *recorded != type && !stopped_) {
    snapshot_.copyColumnFrom(live_, column);
    state(column).startBuild();
    auto copy = std::make_shared<const ColumnValues>(values);
    // The lock is released while waiting for queue room; the snapshot already answers.
    lock.unlock();
    const bool queued = submit(
        [this, column, copy, type, generation] {
          try {
            rebuildColumnIndex(column, *copy, type, generation);
          } catch (const std::exception& e) {
            Lock inner(*this);
            if (isCurrent(column, generation)) abandonBuild(column);
            TBL_ERRLOG("[AsyncIndexManager] ", "Index rebuild failed for column ", column, ": ",
                       e.what());
          }
        },
        waitForRoom);
    lock.lock();
    if (queued) {
      reporter_.update(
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
    state(column).finishBuild();
    return;
  }
  state(column).finishBuild();
  reporter_.update(
      [&](IndexBuildStatus& s) {
        s.columnProgress = 1.0f;
        s.message = "Index built for column " + std::to_string(column);
      },
      true);
  reporter_.columnCompleted(column, {});
}

}  // namespace tablarium
