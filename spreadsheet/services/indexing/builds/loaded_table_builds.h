#pragma once
// The index build of a table just loaded: every column's copy taken in steps under the reader
// side and queued on the sheet's index manager, text columns first, then waited for.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/services/indexing/builds/column_builds.h"

namespace tablarium {

class AsyncIndexManagerAdapter;
class CompactColumn;
class Sheet;

struct LoadedTableProgress {
  std::function<bool()> cancelled;
  // The manager's own reports, on its pool threads; none comes once the build has returned.
  std::function<void(const IndexBuildStatus&)> reported;
  // The manager's status about every 50 ms while builds run, on the calling thread.
  std::function<void(const IndexBuildStatus&)> polled;
};

struct LoadedTableOutcome {
  // Cancelled: the indexing stopped (a cancel, or the table was closed) with columns unbuilt.
  // Failed: the queuing threw (`error`); the batch is cancelled and its columns ended as well.
  enum class End { NoSheet, NoManager, WrongManager, NoData, Done, Cancelled, Failed };
  End end = End::Done;
  std::uint64_t columns = 0;
  // The columns whose index went in.
  std::uint64_t built = 0;
  std::exception_ptr error;
};

// The used range's columns of `sheet` (0 when null), read under the reader side.
std::int32_t usedColumnCount(IndexHolds& holds, const Sheet* sheet);

// The columns in build order: those of `text` first (theirs are the long builds, the fuzzy index
// too, and the batch ends sooner when they start first), then the rest.
std::vector<std::uint64_t> textColumnsFirst(const std::vector<bool>& text);

// Takes the copies of `columns` (in that order); false when the table is gone.
using CopyColumns = std::function<bool(const std::vector<std::uint64_t>& columns,
                                       std::vector<std::shared_ptr<const CompactColumn>>& copies)>;

// Queues the builds of `order`'s columns on the adapter's manager, a text column (`text`) with
// its fuzzy index: a few columns copied side by side, each group only once the manager has room
// for its builds, so that no copy waits for a worker. Stops when `copy` fails, at a cancel, or
// when the manager's queue is closed or its batch cancelled. With `followed` (one per column)
// each build goes where its column is when it lands; `copy` then gives a null copy for a column
// deleted meanwhile. However it returns, a throw of `copy` or of a hand-off included, the columns
// of `order` never handed to a build are counted out of the manager's batch `batch` as dropped
// (a hand-off that throws counts its own column out).
void queueColumnBuilds(AsyncIndexManagerAdapter& adapter, std::uint64_t batch,
                       const std::vector<std::uint64_t>& order, const std::vector<bool>& text,
                       std::uint64_t firstRow, const CopyColumns& copy,
                       const std::function<bool()>& cancelled,
                       const std::vector<BuildTarget>& followed = {});

// Builds every column's index of `sheet`, the table just loaded (the caller keeps it alive). The
// queuing stops when another table replaces it, when its manager is closed or at a cancel; a
// cancel or a close while waiting cancels the batch's builds not started yet, and every column
// of the batch is counted out once, so no wait here outlasts them.
LoadedTableOutcome indexLoadedSheet(IndexHolds& holds, Sheet* sheet,
                                    const LoadedTableProgress& progress);

}  // namespace tablarium
