/*
 * Reads cells for a grid on a worker thread while the interface thread decides what to read and
 * when. Request fills a ViewportLoadRequest with copies of what the read needs, queues it under
 * workLock and makes it current; the worker fetches the texts, puts the request on `finished`
 * under the cache lock and calls notify. AsyncLoad_Complete then installs or drops the result and
 * starts a pending or padded follow-up load. A request handed back that is no longer current is
 * ignored. AsyncLoad_Shutdown joins the worker, and AsyncLoad_Reopen must run before requests are
 * taken again.
 */
#include "frontend/table/model/viewport_loader.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "frontend/common/model/logger.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

void RunRequest(Grid* grid, std::shared_ptr<ViewportLoadRequest> request,
                std::vector<SS_CellValue>& scratch) {
  ViewportLoadRequest& r = *request;
  r.loaded = r.range;
  // A range ending at 130 in a table of 120 rows is read up to 120. If nothing is left, the fetch
  // refuses the range and the request goes back with ok 0.
  r.loaded.endRow = std::min(r.loaded.endRow, r.rowCount);
  r.loaded.endCol = std::min(r.loaded.endCol, r.colCount);
  // The flag is tested first, so a request cancelled while it was queued costs no engine read.
  r.ok = r.cancel.load() == 0 && ViewportCache_Fetch(r.engine, r.loaded, r.filtered != 0,
                                                     r.useRows != 0 ? &r.rows : nullptr, &r.cancel,
                                                     r.texts, &scratch)
             ? 1
             : 0;
  void (*notify)(Grid*) = nullptr;
  {
    std::lock_guard<std::mutex> hold(grid->loader.lock);
    // The results are written before this push, and the lock makes them visible to the interface
    // thread. That thread may free the request once the lock is released, so r is not used after
    // this block.
    grid->loader.finished.push_back(std::move(request));
    notify = grid->loader.notify;
  }
  // Called after the lock is released, so a callee that takes the same lock does not deadlock.
  if (notify != nullptr) notify(grid);
}

// A thread kept for the table's life: starting one per load cost more than the fetch.
void LoaderThread(Grid* grid) {
  AsyncViewportLoader& l = grid->loader;
  std::vector<SS_CellValue> scratch;  // the engine's records, kept between loads
  for (;;) {
    std::shared_ptr<ViewportLoadRequest> request;
    {
      std::unique_lock<std::mutex> hold(l.workLock);
      l.wake.wait(hold, [&l] { return l.stopWorker != 0 || !l.queued.empty(); });
      // A stop wins over requests still queued.
      if (l.stopWorker != 0) return;
      request = std::move(l.queued.front());
      l.queued.erase(l.queued.begin());
      // Only a request that will run takes the spare buffer; a cancelled one would carry it off
      // and be dropped with it.
      if (request->cancel.load() == 0) request->texts.swap(l.spareTexts);
    }
    RunRequest(grid, std::move(request), scratch);
  }
}

bool StartWorker(AsyncViewportLoader& l, Grid* grid) {
  // The thread stays joinable from its start until AsyncLoad_Shutdown joins it, so one worker
  // serves all loads in between.
  if (l.worker.joinable()) return true;
  {
    std::lock_guard<std::mutex> hold(l.workLock);
    // A shutdown leaves this at 1, and a new thread would quit at its first test.
    l.stopWorker = 0;
  }
  try {
    l.worker = std::thread(LoaderThread, grid);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

namespace {

bool Request(Grid* grid, float viewWidth, float viewHeight, uint32_t now, bool throttle) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return false;
  AsyncViewportLoader& l = grid->loader;
  if (l.shutDown != 0) return false;
  // A cache behind the engine is read again at once: the throttle spaces out scrolling only.
  if (throttle && l.reRequest == 0 && l.throttleArmed != 0 && !ViewportCache_Behind(grid) &&
      now - l.lastRequestTick < static_cast<uint32_t>(l.throttleMs)) {
    // Rows neither the running read nor the cache holds are read anyway (when the running read
    // ends, or now): the frame that asked has drawn them blank, and no later frame may come to
    // ask again.
    const CellRange visible = CalculateVisibleRangeNoPadding(grid, viewWidth, viewHeight);
    const bool rows = visible.endRow > visible.startRow && visible.endCol > visible.startCol;
    if (l.asyncActive != 0) {
      const CellRange running{l.loadStartRow, l.loadEndRow, l.loadStartCol, l.loadEndCol};
      // The ask is remembered only when the running read misses visible cells, and that read is
      // not cancelled for it.
      if (rows && !RangeCovers(running, visible)) {
        l.pendingRequest = 1;
        l.pendingWidth = viewWidth, l.pendingHeight = viewHeight;
      }
      return false;
    }
    CellRange cached;
    bool current = false;
    // Falls through to a load when the cache is empty or misses visible cells, even inside the
    // throttle time.
    if (!rows || (ViewportCache_Range(grid, cached, current) && RangeCovers(cached, visible))) {
      return false;
    }
  }
  // Only asks that get past the throttle move the tick, so a steady run of refused ones cannot
  // keep putting off the next load.
  l.throttleArmed = 1;
  l.lastRequestTick = now;
  if (l.asyncActive != 0) {
    // Only the view size is kept; the scroll offsets are read afresh when the pending request
    // runs, so it loads where the view is by then.
    l.pendingRequest = 1;
    l.pendingWidth = viewWidth, l.pendingHeight = viewHeight;
    // With a load started at tick 1000, an ask at 1060 cancels it, while one at 1100 lets it
    // finish and runs after it.
    if (now - l.loadStartTick < kLoadCancelWindowMs) {
      // The cancelled request stays current, so AsyncLoad_Complete still sees it come back and
      // then starts the pending one.
      l.current->cancel.store(1);
      l.cancelRequested = 1;
      Logger_Print(LOG_LEVEL_DEBUG, "[AsyncLoad] pending request saved\n");
    }
    return false;
  }
  const CellRange visible = CalculateVisibleRangeNoPadding(grid, viewWidth, viewHeight);
  const CellRange padded = PadRange(grid, visible);
  if (visible.endRow <= visible.startRow || visible.endCol <= visible.startCol) return false;
  CellRange cached;
  bool current = false;
  const bool valid = ViewportCache_Range(grid, cached, current);
  // A cache that misses visible cells is as good as none: those cells would stay blank.
  const bool usable = valid && RangeCovers(cached, visible);
  // With a usable cache starting at row 130, a padded start of 170 is 40 rows off and the padded
  // range is read. A start of 200 is 70 off, so the smaller visible range is read first and the
  // padding follows.
  const bool near = usable && std::abs(padded.startRow - cached.startRow) <= kJumpRows;
  const CellRange range = near ? padded : visible;
  // reRequest, set after an unpadded install, gets past both this test and the throttle.
  if (l.reRequest == 0 && valid && current && RangeCovers(cached, range)) return false;
  if (l.pendingRequest != 0 &&
      CalculateVisibleRange(grid, l.pendingWidth, l.pendingHeight) == range) {
    return false;
  }
  l.reRequest = 0;
  auto request = std::make_shared<ViewportLoadRequest>();
  request->engine = grid->spreadsheet;
  // Taken before the read: if the engine changes while the worker reads, the installed texts count
  // as behind and are read again.
  request->generation = Engine_Generation(grid->spreadsheet);
  request->rowCount = Grid_LogicalRowCount(grid);
  request->colCount = grid->colCount;
  request->filtered = Grid_RowsFiltered(grid) ? 1 : 0;
  if (RowMap_Active(grid)) {
    request->useRows = 1;
    // Sliced here because the worker must not touch the grid's row map.
    request->rows = RowMap_Slice(grid, range.startRow, range.endRow);
  }
  request->viewWidth = viewWidth, request->viewHeight = viewHeight;
  request->range = range;
  request->noPadding = near ? 0 : 1;
  // The thread is started before anything is queued or marked active, so a failed start leaves no
  // load that would never finish.
  if (!StartWorker(l, grid)) return false;
  {
    std::lock_guard<std::mutex> hold(l.workLock);
    l.queued.push_back(request);
  }
  l.wake.notify_one();
  // The worker may already have handed the request back by now. That does not matter, as current
  // is compared only in AsyncLoad_Complete, on this same thread.
  l.current = std::move(request);
  l.asyncActive = 1;
  l.cancelRequested = 0;
  l.loadStartTick = now;
  l.loadStartRow = range.startRow, l.loadEndRow = range.endRow;
  l.loadStartCol = range.startCol, l.loadEndCol = range.endCol;
  return true;
}

}  // namespace

bool AsyncLoad_Request(Grid* grid, float viewWidth, float viewHeight, uint32_t now) {
  return Request(grid, viewWidth, viewHeight, now, true);
}

LoadOutcome AsyncLoad_Complete(Grid* grid, uint32_t now) {
  if (grid == nullptr) return LoadOutcome::kNone;
  AsyncViewportLoader& l = grid->loader;
  std::vector<std::shared_ptr<ViewportLoadRequest>> done;
  {
    std::lock_guard<std::mutex> hold(l.lock);
    // Taken out in one swap, because ViewportCache_Install below locks the same mutex and would
    // deadlock if it were still held.
    done.swap(l.finished);
  }
  LoadOutcome outcome = LoadOutcome::kNone;
  for (auto& request : done) {
    if (request != l.current) {
      if (outcome == LoadOutcome::kNone) outcome = LoadOutcome::kAbandoned;
      continue;
    }
    // The loader is freed before the result is judged, so that the Request calls below can start a
    // new load.
    l.current.reset();
    l.asyncActive = 0;
    l.cancelRequested = 0;
    bool followUp = false;
    // The flag is tested again because a cancel may have come after the fetch had succeeded.
    if (request->ok != 0 && request->cancel.load() == 0) {
      const CellRange now_range =
          CalculateVisibleRange(grid, request->viewWidth, request->viewHeight);
      // A request starting at row 1000 is installed when the view's padded range now starts at
      // 1140, and dropped when it starts at 1200.
      if (std::abs(now_range.startRow - request->range.startRow) <= kMaxDriftRows) {
        ViewportCache_Install(grid, request->loaded, request->texts, request->generation);
        {
          std::lock_guard<std::mutex> hold(l.workLock);
          // After the install, texts holds the strings the cache had before; the next load writes
          // over them.
          l.spareTexts.swap(request->texts);
        }
        if (request->noPadding != 0) l.reRequest = 1;
        followUp = request->noPadding != 0;
        outcome = LoadOutcome::kInstalled;
      } else {
        Logger_Print(LOG_LEVEL_DEBUG, "[AsyncLoad] Outdated data discarded\n");
        outcome = LoadOutcome::kDiscarded;
      }
    } else {
      outcome = LoadOutcome::kFailed;
    }
    // A pending ask takes the place of the padded follow-up, since it reflects the newer view.
    if (l.pendingRequest != 0) {
      l.pendingRequest = 0;
      Request(grid, l.pendingWidth, l.pendingHeight, now, false);
    } else if (followUp) {
      AsyncLoad_Request(grid, request->viewWidth, request->viewHeight, now);
    }
  }
  return outcome;
}

bool Frame_RequestLoad(Grid* grid, float width, float height, uint32_t now) {
  if (grid == nullptr) return false;
  // Asked for after the scroll offsets are clamped, the load covers the rows drawn.
  UpdateD2DScrollbars(grid, width, height);
  if (grid->spreadsheet == nullptr) return false;
  const GridLayout layout = Grid_Layout(grid, width, height);
  const float cellsWidth = layout.CellsWidth(), cellsHeight = layout.CellsHeight();
  if (!Frame_WantsLoad(grid, cellsWidth, cellsHeight, now)) return false;
  const bool started = AsyncLoad_Request(grid, cellsWidth, cellsHeight, now);
  // Recorded even when no load started, so a view that is covered and current waits the full delay
  // before it asks again.
  Debouncing_Requested(grid, now);
  return started;
}

void AsyncLoad_Cancel(Grid* grid) {
  if (grid == nullptr) return;
  AsyncViewportLoader& l = grid->loader;
  if (l.asyncActive == 0 || l.current == nullptr) return;
  // The thread runs on to its next check (or skips the request when it has not begun it); the
  // request is no longer current, so what it hands back is dropped.
  l.current->cancel.store(1);
  // Dropping the request from current, unlike the cancel in Request, lets a new load start without
  // waiting for this one to come back.
  l.current.reset();
  l.asyncActive = 0;
  l.cancelRequested = 0;
}

void AsyncLoad_Shutdown(Grid* grid) {
  if (grid == nullptr) return;
  AsyncViewportLoader& l = grid->loader;
  AsyncLoad_Cancel(grid);
  {
    std::lock_guard<std::mutex> hold(l.workLock);
    for (auto& request : l.queued) request->cancel.store(1);
    l.queued.clear();
    l.spareTexts.clear();
    // Set under workLock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    l.stopWorker = 1;
  }
  l.wake.notify_one();
  // The running load, if any, stops at its next check; the engine handle stays until then.
  if (l.worker.joinable()) l.worker.join();
  // Locked only after the join: the worker needs this lock to hand back its last request, and
  // holding it during the join would deadlock.
  std::lock_guard<std::mutex> hold(l.lock);
  l.finished.clear();
  l.pendingRequest = 0;
  l.shutDown = 1;
}

std::mutex& AsyncLoad_Lock(Grid* grid) {
  return grid->loader.lock;
}

void AsyncLoad_SetNotify(Grid* grid, void (*notify)(Grid*)) {
  grid->loader.notify = notify;
}

void AsyncLoad_Reopen(Grid* grid) {
  grid->loader.shutDown = 0;
}

bool AsyncLoad_ViewResized(Grid* grid, float cellsWidth, float cellsHeight) {
  AsyncViewportLoader& l = grid->loader;
  // The recorded size starts at zero, so the first real size counts as a change.
  if (cellsWidth == l.lastCellsWidth && cellsHeight == l.lastCellsHeight) return false;
  l.lastCellsWidth = cellsWidth, l.lastCellsHeight = cellsHeight;
  return true;
}
