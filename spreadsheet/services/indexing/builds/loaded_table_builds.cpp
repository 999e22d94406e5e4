#include "spreadsheet/services/indexing/builds/loaded_table_builds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/task_pool.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/columns/spare_arrays.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/index_status_reporter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

// The index manager's progress reaches `receiver` on the manager's pool threads. It is
// uninstalled on every way out, and the uninstall waits for calls already inside, so no call
// comes after it is gone.
class ProgressRelay {
 public:
  ProgressRelay(AsyncIndexManager& manager,
                const std::function<void(const IndexBuildStatus&)>& receiver)
      : manager_(manager), state_(std::make_shared<State>()) {
    state_->receiver = &receiver;
    std::shared_ptr<State> state = state_;
    manager_.setProgressCallback([state](const IndexBuildStatus& s) {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->alive) return;
        ++state->inFlight;
      }
      if (*state->receiver) (*state->receiver)(s);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        --state->inFlight;
      }
      state->idle.notify_all();
    });
  }
  ~ProgressRelay() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->alive = false;
    }
    try {
      manager_.setProgressCallback({});
    } catch (...) {
      // A destructor must not throw; the relay is already marked dead, so no call reaches it.
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->inFlight == 0; });
  }
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    bool alive = true;
    int inFlight = 0;
    const std::function<void(const IndexBuildStatus&)>* receiver = nullptr;
  };

  AsyncIndexManager& manager_;
  std::shared_ptr<State> state_;
};

// The column that shows stored column `stored`: the copies read shown columns, the indexes are
// kept by stored ones, and the two differ under a column order not yet committed.
std::uint64_t shownColumnOf(const Sheet& sheet, std::uint64_t stored) {
  if (sheet.showsColumnsInPlace()) return stored;
  const std::vector<std::uint64_t> order = sheet.getColumnOrder();
  const auto it = std::find(order.begin(), order.end(), stored);
  return it != order.end() ? static_cast<std::uint64_t>(it - order.begin()) : stored;
}

// Rows [firstRow, lastRow] of the column `target` follows, read kCopyRowsPerHold rows a hold of
// the reader side and put into the copy after it: a column of millions of rows under one hold
// kept every writer, a click's selection too, waiting for seconds. A copy that sees the sheet
// changed between its steps starts again, so it is what one hold would have copied; after a few
// such starts it takes the column under one hold. Null for a column deleted meanwhile; nothing
// once another table replaced `sheet` or `cancelled` says so between two steps.
std::optional<std::shared_ptr<const CompactColumn>> copyInSteps(
    IndexHolds& holds, const Sheet* sheet, const BuildTarget& target, std::uint64_t firstRow,
    std::uint64_t lastRow, const std::function<bool()>& cancelled) {
  constexpr int kStarts = 3;
  std::optional<CompactColumn::Steps> steps;
  std::uint64_t revision = 0;
  std::uint64_t layout = 0;
  std::uint64_t column = 0;
  int starts = 0;
  bool read = false;
  bool last = false;
  enum class End { Copying, Copied, Deleted, Replaced } end = End::Copying;
  while (end == End::Copying) {
    if (cancelled()) return std::nullopt;
    holds.underRead([&](Sheet* active) {
      if (active != sheet) {
        end = End::Replaced;
        return;
      }
      const std::optional<std::int32_t> now = targetColumn(active, target);
      if (!now) {
        end = End::Deleted;
        return;
      }
      const std::uint64_t shown = shownColumnOf(*sheet, static_cast<std::uint64_t>(*now));
      if (steps &&
          (sheet->revision() != revision || sheet->layoutRevision() != layout || shown != column))
        steps.reset();
      if (!steps) {
        steps.emplace(firstRow, lastRow);
        revision = sheet->revision();
        layout = sheet->layoutRevision();
        column = shown;
        ++starts;
      }
      if (starts > kStarts) {
        steps->copy(*sheet, column, std::numeric_limits<std::uint64_t>::max());
        end = End::Copied;
        return;
      }
      last = !steps->read(*sheet, column, kCopyRowsPerHold);
      read = true;
    });
    if (!read) continue;
    read = false;
    steps->add();
    if (last) end = End::Copied;
  }
  switch (end) {
    case End::Copied:
      return std::make_shared<const CompactColumn>(steps->finish());
    case End::Deleted:
      return std::shared_ptr<const CompactColumn>();
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<std::uint64_t> textColumnsFirst(const std::vector<bool>& text) {
  std::vector<std::uint64_t> order;
  order.reserve(text.size());
  for (const bool first : {true, false}) {
    for (std::uint64_t c = 0; c < text.size(); ++c) {
      if (text[c] == first) order.push_back(c);
    }
  }
  return order;
}

void queueColumnBuilds(AsyncIndexManagerAdapter& adapter, std::uint64_t batch,
                       const std::vector<std::uint64_t>& order, const std::vector<bool>& text,
                       std::uint64_t firstRow, const CopyColumns& copy,
                       const std::function<bool()>& cancelled,
                       const std::vector<BuildTarget>& followed) {
  // A copy made before its build can be queued only adds to the peak: the manager's room, not
  // the copier, sets how many copies there are at once (those being taken count against it). A
  // text column's fuzzy index is built from its copy in the same task, so no copy outlives its
  // column's build. Columns are copied one by one on threads of their own and each build is
  // queued as its copy lands: a group copied together waited for its longest column while the
  // builders idled, and copies on the shared pool queued behind the builds' own work there.
  constexpr std::size_t kCopiedAtOnce = 4;
  AsyncIndexManager& manager = adapter.getAsyncManager();
  struct Copied {
    std::uint64_t column = 0;
    std::shared_ptr<const CompactColumn> values;
  };
  std::mutex lock;
  std::condition_variable landed;
  std::deque<Copied> ready;
  std::size_t copying = 0;
  bool failed = false;
  // The queue was closed or the batch cancelled: no room comes any more.
  bool halted = false;
  std::exception_ptr error;
  std::size_t next = 0;
  std::vector<bool> handed(text.size(), false);
  // Taken before anything can fail, so that counting the columns out needs no memory then.
  std::vector<std::uint64_t> unqueued;
  unqueued.reserve(order.size());
  // Every way out, a throw included, counts the columns never handed to a build out of the
  // batch: a batch with columns nobody ends stays active for good.
  const auto countOut = [&] {
    for (const std::uint64_t c : order) {
      if (!handed[c]) unqueued.push_back(c);
    }
    manager.endBatchColumns(batch, unqueued);
  };
  try {
    // The arrays that builds let go of meanwhile go to the copies still to be taken.
    const spare_arrays::Gathering gathering;
    // Last, so that its threads are joined before what they use goes.
    platform::TaskPool copiers(kCopiedAtOnce);
    std::unique_lock<std::mutex> hold(lock);
    while (true) {
      while (!ready.empty() && !failed) {
        Copied c = std::move(ready.front());
        ready.pop_front();
        hold.unlock();
        handed[c.column] = true;
        adapter.buildIndexAsync(c.column, std::move(c.values), 4, true, text[c.column], firstRow,
                                followed.empty() ? nullptr : followed[c.column]);
        hold.lock();
      }
      ready.clear();
      const bool stopping = failed || halted || next == order.size() || (cancelled && cancelled());
      if (stopping && copying == 0) break;
      std::size_t room = 0;
      if (!stopping) {
        hold.unlock();
        room = manager.waitForBuildRoom(cancelled);
        hold.lock();
        halted = room == 0;
      }
      if (stopping || copying + ready.size() >= std::min(kCopiedAtOnce, room)) {
        landed.wait(hold, [&] { return !ready.empty() || copying == 0; });
        continue;
      }
      const std::uint64_t column = order[next++];
      ++copying;
      copiers.submit([&, column] {
        std::vector<std::shared_ptr<const CompactColumn>> copies;
        bool ok = false;
        std::exception_ptr thrown;
        try {
          ok = copy({column}, copies) && copies.size() == 1;
        } catch (...) {
          thrown = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> guard(lock);
          --copying;
          if (ok) {
            ready.push_back({column, std::move(copies.front())});
          } else {
            failed = true;
            if (thrown && !error) error = thrown;
          }
        }
        landed.notify_all();
      });
    }
    hold.unlock();
    if (error) std::rethrow_exception(error);
  } catch (...) {
    countOut();
    throw;
  }
  countOut();
}

std::int32_t usedColumnCount(IndexHolds& holds, const Sheet* sheet) {
  std::int32_t columns = 0;
  holds.underRead([&](Sheet*) {
    if (sheet != nullptr)
      columns = static_cast<std::int32_t>(sheet->getUsedRange().end.col.value() + 1);
  });
  return columns;
}

LoadedTableOutcome indexLoadedSheet(IndexHolds& holds, Sheet* sheet,
                                    const LoadedTableProgress& progress) {
  using End = LoadedTableOutcome::End;
  const auto cancelled = [&] { return progress.cancelled && progress.cancelled(); };
  if (sheet == nullptr) return {End::NoSheet, 0, 0, {}};
  if (!sheet->getIndexManager()) return {End::NoManager, 0, 0, {}};
  auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
  if (adapter == nullptr) return {End::WrongManager, 0, 0, {}};

  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::vector<bool> text;
  // Each column is followed from the hold that counts them: columns inserted, deleted or moved
  // while the builds run leave every build on the column its copy came from.
  std::vector<BuildTarget> followed;
  // Index rows count from the first data row, as every other build and every reader of them do.
  std::uint64_t firstRow = 0;
  holds.underRead([&](Sheet*) {
    firstRow = sheet->getFirstDataRow();
    try {
      const CellRange used = sheet->getUsedRange();
      rows = used.end.row.value() + 1;
      cols = used.end.col.value() + 1;
    } catch (...) {
      try {
        const CellRange bounds = sheet->getDataBounds();
        rows = bounds.end.row.value() + 1;
        cols = bounds.end.col.value() + 1;
      } catch (...) {
        // The totals only feed the progress figures: a load goes on without them.
      }
    }
    // A table with one empty cell has nothing to index.
    if (rows == 1 && cols == 1 && sheet->getCellValue(CellAddress(0, 0)).isEmpty()) rows = 0;
    if (rows <= firstRow) return;
    text.assign(static_cast<std::size_t>(cols), false);
    followed.resize(static_cast<std::size_t>(cols));
    for (std::uint64_t c = 0; c < cols; ++c) {
      text[c] = sheet->getColumnTypeManager().hasSpec(c) &&
                sheet->getColumnTypeSpec(c)->getType() == CellType::Text;
      followed[c] = followColumn(sheet, static_cast<std::int32_t>(c));
    }
  });
  if (rows <= firstRow || cols == 0) return {End::NoData, 0, 0, {}};

  AsyncIndexManager& manager = adapter->getAsyncManager();
  ProgressRelay relay(manager, progress.reported);
  const std::uint64_t batch = manager.beginBatch(cols);
  // A cancel or a close: the batch's waits give way, what is not built yet is dropped, and the
  // manager stays as it was for the table's later builds.
  const auto stopping = [&] { return cancelled() || manager.isClosed(); };
  const auto end = [&](End how) { return LoadedTableOutcome{how, cols, manager.batchBuilt(), {}}; };
  try {
    queueColumnBuilds(
        *adapter, batch, textColumnsFirst(text), text, firstRow,
        [&](const std::vector<std::uint64_t>& group,
            std::vector<std::shared_ptr<const CompactColumn>>& copies) {
          copies.clear();
          for (const std::uint64_t c : group) {
            std::optional<std::shared_ptr<const CompactColumn>> copy =
                copyInSteps(holds, sheet, followed[c], firstRow, rows - 1, stopping);
            if (!copy) return false;  // replaced by a later load, or cancelled
            copies.push_back(std::move(*copy));
          }
          return true;
        },
        stopping, followed);
  } catch (...) {
    manager.cancelBatch();
    LoadedTableOutcome failed = end(End::Failed);
    failed.error = std::current_exception();
    return failed;
  }

  // Woken as the last build ends, not at the next look.
  IndexBuildStatus s = manager.getStatusOnceIdle(std::chrono::milliseconds(100));
  while (true) {
    if (stopping()) {
      // Builds running now may still go in; none of the batch starts from here on.
      manager.cancelBatch();
      return end(End::Cancelled);
    }
    if (!isInProgress(s)) break;
    if (progress.polled) progress.polled(s);
    s = manager.getStatusOnceIdle(std::chrono::milliseconds(50));
  }
  return end(manager.batchDropped() != 0 ? End::Cancelled : End::Done);
}

}  // namespace tablarium
