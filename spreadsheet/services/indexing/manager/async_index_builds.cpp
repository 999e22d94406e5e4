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

void AsyncIndexManager::batchColumnEnded(std::uint64_t column, const std::string& error) {
  if (!reporter_.batchActive()) return;
  const std::uint64_t claimed = reporter_.claimBatchColumn();
  Lock lock(*this);
  reporter_.batchColumnDone(claimed, column, error);
}

template <class Values>
void AsyncIndexManager::scheduleBatchBuild(std::uint64_t column,
                                           std::shared_ptr<const Values> shared, std::int32_t type,
                                           bool waitForRoom, bool withFuzzy, std::uint64_t firstRow,
                                           std::shared_ptr<const FollowedColumn> followed) {
  std::uint64_t generation = 0;
  std::uint64_t fuzzyStamp = 0;
  {
    Lock lock(*this);
    const std::optional<std::uint64_t> now = columnAt(column, followed.get());
    if (!now) {
      // Deleted since it was copied: nothing to build, and the batch counts it.
      lock.unlock();
      batchColumnEnded(column, {});
      return;
    }
    column = *now;
    generation = nextGeneration(column);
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
  if (submit(
          [this, column, shared, type, generation, withFuzzy, firstRow, fuzzyStamp, followed] {
            runBatchTask(column, *shared, type, generation, withFuzzy, firstRow, fuzzyStamp,
                         followed.get());
          },
          waitForRoom)) {
    return;
  }
  // Refused after a stop: build here rather than leave the column flagged for ever.
  runBatchTask(column, *shared, type, generation, withFuzzy, firstRow, fuzzyStamp, followed.get());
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
  job.firstRow = firstRow;
  queueRebuild(column, std::move(values), job);
}

void AsyncIndexManager::beginRestore(std::uint64_t column, bool fuzzy) {
  Lock lock(*this);
  ColumnBuildState& s = state(column);
  s.startBuild();
  if (fuzzy) s.cellsWritten = true;
}

void AsyncIndexManager::queueRebuild(std::uint64_t column, ColumnValues values, RebuildJob job) {
  auto shared = std::make_shared<const ColumnValues>(std::move(values));
  {
    Lock lock(*this);
    if (stopped_) return;
    job.generation = nextGeneration(column);
    ColumnBuildState& s = state(column);
    // The build it overtakes will find itself outdated and leave the flag alone: this one takes
    // it over and clears it however it ends. It does not follow its column, so a column shift
    // drops it and clears the flag then.
    if (s.rebuilding) s.followedBuild = false;
    // A column shift while it was copied cleared the flag that beginRestore raised.
    if (job.restored) s.startBuild();
    job.dirtyStamp = s.dirtyStamp;
    if (!job.restored) job.withFuzzy = s.fuzzy != nullptr;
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
  if (shared->size() <= kInlineRebuildValues) {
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
    if (fuzzy && (state(column).fuzzy || job.restored) &&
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
  if (job.withFuzzy && claimFuzzyStamp(column, fuzzyStamp) && (s.fuzzy || job.restored)) {
    replacedFuzzy = std::move(s.fuzzy);
    s.fuzzy = std::move(fuzzy);
    noteFuzzyCopy(column, job.dirtyStamp);
  }
  values_.drop(column);
  lock.unlock();
}

template <class Values>
void AsyncIndexManager::runBatchTask(std::uint64_t column, const Values& values, std::int32_t type,
                                     std::uint64_t generation, bool withFuzzy,
                                     std::uint64_t firstRow, std::uint64_t fuzzyStamp,
                                     const FollowedColumn* followed) {
  if (closed()) {
    Lock lock(*this);
    return dropBatchBuild(column, generation, followed);
  }
  std::string error;
  // A close stops the column's builds part way; what they built is dropped.
  const std::function<bool()> stop = [this] { return closed(); };
  const BuildStop::Scope scope(&stop);
  bool stoppedPartWay = false;
  const auto build = [&](const auto& of) {
    try {
      if constexpr (std::is_same_v<std::decay_t<decltype(of)>, CompactColumn>) {
        rebuildColumnIndex(column, of, type, generation, followed);
      } else {
        rebuildColumnIndex(column, of, type, generation);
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
  if (stoppedPartWay) {
    Lock lock(*this);
    dropBatchBuild(column, generation, followed);
  }
  if (!error.empty()) {
    Lock lock(*this);
    dropBatchBuild(column, generation, followed);
    TBL_ERRLOG("[AsyncIndexManager] ", "Index build failed for column ", column, ": ", error);
  }
  batchColumnEnded(column, error.empty() ? std::string()
                                         : "Index build failed for column " +
                                               std::to_string(column) + ": " + error);
}

void AsyncIndexManager::dropBatchBuild(std::uint64_t column, std::uint64_t generation,
                                       const FollowedColumn* followed) {
  const std::optional<std::uint64_t> at = columnAt(column, followed);
  if (at && isCurrent(*at, generation)) abandonBuild(*at);
}

void AsyncIndexManager::rebuildColumnIndex(std::uint64_t column, const ColumnValues& values,
                                           std::int32_t type, std::uint64_t generation) {
  rebuildColumnIndex(column, CompactColumn(values), type, generation);
}

void AsyncIndexManager::rebuildColumnIndex(std::uint64_t column, const CompactColumn& values,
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
  if (stopped()) return;
  step(0.2, "rebuilding", "Building temporary index...");
  IndexManager temp;
  buildTemporary(temp, column, values, type);
  if (stopped()) return;
  step(0.8, "swapping", "Swapping indexes...");
  beforeInstall(column);
  if (stopped()) return;
  Lock lock(*this);
  const std::optional<std::uint64_t> at = columnAt(column, followed);
  if (!at || !isCurrent(*at, generation)) return;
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
