#include "frontend/table/model/viewport_loader.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/window/model/logger.h"

namespace {

void LoaderThread(Grid* grid, std::shared_ptr<ViewportLoadRequest> request) {
  ViewportLoadRequest& r = *request;
  r.loaded = r.range;
  r.loaded.endRow = std::min(r.loaded.endRow, r.rowCount);
  r.loaded.endCol = std::min(r.loaded.endCol, r.colCount);
  r.ok = ViewportCache_Fetch(r.engine, r.loaded, r.filtered != 0,
                             r.useRows != 0 ? &r.rows : nullptr, &r.cancel, r.texts)
             ? 1
             : 0;
  void (*notify)(Grid*) = nullptr;
  {
    std::lock_guard<std::mutex> hold(grid->loader.lock);
    grid->loader.finished.push_back(std::move(request));
    notify = grid->loader.notify;
  }
  if (notify != nullptr) notify(grid);
}

// Joins the threads whose requests were handed back; `all` waits for every one.
void JoinThreads(AsyncViewportLoader& loader, bool all) {
  auto& threads = loader.threads;
  for (size_t i = 0; i < threads.size();) {
    bool handedBack = all;
    if (!handedBack) {
      std::lock_guard<std::mutex> hold(loader.lock);
      handedBack = std::find(loader.finished.begin(), loader.finished.end(), threads[i].second) !=
                   loader.finished.end();
    }
    if (handedBack) {
      threads[i].first.join();
      threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

bool CacheRange(Grid* grid, CellRange& range) {
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  const ViewportCache& c = grid->viewport;
  range = {c.startRow, c.endRow, c.startCol, c.endCol};
  return c.valid != 0;
}

}  // namespace

bool AsyncLoad_Request(Grid* grid, float viewWidth, float viewHeight, uint32_t now) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return false;
  AsyncViewportLoader& l = grid->loader;
  if (l.shutDown != 0) return false;
  JoinThreads(l, false);
  if (l.reRequest == 0 && l.throttleArmed != 0 &&
      now - l.lastRequestTick < static_cast<uint32_t>(l.throttleMs)) {
    return false;
  }
  l.throttleArmed = 1;
  l.lastRequestTick = now;
  if (l.asyncActive != 0) {
    l.pendingRequest = 1;
    l.pendingWidth = viewWidth, l.pendingHeight = viewHeight;
    if (now - l.loadStartTick < kLoadCancelWindowMs) {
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
  const bool valid = CacheRange(grid, cached);
  // A cache that misses visible cells is as good as none: those cells would stay blank.
  const bool usable = valid && RangeCovers(cached, visible);
  const bool near = usable && std::abs(padded.startRow - cached.startRow) <= kJumpRows;
  const CellRange range = near ? padded : visible;
  if (l.reRequest == 0 && valid && RangeCovers(cached, range)) return false;
  if (l.pendingRequest != 0 &&
      CalculateVisibleRange(grid, l.pendingWidth, l.pendingHeight) == range) {
    return false;
  }
  l.reRequest = 0;
  auto request = std::make_shared<ViewportLoadRequest>();
  request->engine = grid->spreadsheet->handle;
  request->rowCount = Grid_LogicalRowCount(grid);
  request->colCount = grid->colCount;
  request->filtered = Grid_RowsFiltered(grid) ? 1 : 0;
  if (grid->rowMap.filterActive != 0) {
    request->useRows = 1;
    request->rows = RowMap_Slice(grid, range.startRow, range.endRow);
  }
  request->viewWidth = viewWidth, request->viewHeight = viewHeight;
  request->range = range;
  request->noPadding = near ? 0 : 1;
  try {
    l.threads.emplace_back(std::thread(LoaderThread, grid, request), request);
  } catch (const std::system_error&) {
    return false;
  }
  l.current = std::move(request);
  l.asyncActive = 1;
  l.cancelRequested = 0;
  l.loadStartTick = now;
  l.loadStartRow = range.startRow, l.loadEndRow = range.endRow;
  l.loadStartCol = range.startCol, l.loadEndCol = range.endCol;
  return true;
}

LoadOutcome AsyncLoad_Complete(Grid* grid, uint32_t now) {
  if (grid == nullptr) return LoadOutcome::kNone;
  AsyncViewportLoader& l = grid->loader;
  std::vector<std::shared_ptr<ViewportLoadRequest>> done;
  {
    std::lock_guard<std::mutex> hold(l.lock);
    done.swap(l.finished);
  }
  for (const auto& request : done) {
    for (size_t i = 0; i < l.threads.size(); ++i) {
      if (l.threads[i].second == request) {
        l.threads[i].first.join();
        l.threads.erase(l.threads.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  LoadOutcome outcome = LoadOutcome::kNone;
  for (auto& request : done) {
    if (request != l.current) {
      if (outcome == LoadOutcome::kNone) outcome = LoadOutcome::kAbandoned;
      continue;
    }
    l.current.reset();
    l.asyncActive = 0;
    l.cancelRequested = 0;
    bool followUp = false;
    if (request->ok != 0 && request->cancel.load() == 0) {
      const CellRange now_range =
          CalculateVisibleRange(grid, request->viewWidth, request->viewHeight);
      if (std::abs(now_range.startRow - request->range.startRow) <= kMaxDriftRows) {
        ViewportCache_Install(grid, request->loaded, request->texts);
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
    if (l.pendingRequest != 0) {
      l.pendingRequest = 0;
      AsyncLoad_Request(grid, l.pendingWidth, l.pendingHeight, now);
    } else if (followUp) {
      AsyncLoad_Request(grid, request->viewWidth, request->viewHeight, now);
    }
  }
  return outcome;
}

void AsyncLoad_Cancel(Grid* grid) {
  if (grid == nullptr) return;
  AsyncViewportLoader& l = grid->loader;
  if (l.asyncActive == 0 || l.current == nullptr) return;
  // The thread keeps running to its next check; its request is no longer current, so what it
  // hands back is dropped.
  l.current->cancel.store(1);
  l.current.reset();
  l.asyncActive = 0;
  l.cancelRequested = 0;
}

void AsyncLoad_Shutdown(Grid* grid) {
  if (grid == nullptr) return;
  AsyncLoad_Cancel(grid);
  for (auto& entry : grid->loader.threads) entry.second->cancel.store(1);
  JoinThreads(grid->loader, true);
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  grid->loader.finished.clear();
  grid->loader.pendingRequest = 0;
  grid->loader.shutDown = 1;
}
