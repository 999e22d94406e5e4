#pragma once
// The background viewport loader. A loader thread only fetches and converts the texts of its
// request and hands the request back (AsyncViewportLoader::finished, then `notify`); the
// interface thread decides on requests, checks the drift, swaps the cache and asks again.
// Every function here runs on the interface thread; ticks are milliseconds of one clock,
// passed in so that the rules can be tested.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/table/model/visible_range.h"

struct Grid;
struct EngineWrapper;
struct ViewportLoadRequest;

// The loader thread only fetches and converts; the interface thread decides, swaps and asks
// again when a finished request is handed back through `finished` (viewport_loader.h).
struct AsyncViewportLoader {
  std::mutex lock;  // guards the viewport cache and `finished`
  int loadStartRow = 0, loadStartCol = 0, loadEndRow = 0, loadEndCol = 0;
  std::shared_ptr<ViewportLoadRequest> current;  // the request owning the loader
  // One loader thread per table, started with the first request and joined at shutdown; it
  // takes the requests in `queued` in order (an abandoned one may still run ahead of the
  // current one). `workLock` guards `queued`, `spareTexts` and `stopWorker`.
  std::thread worker;
  std::mutex workLock;
  std::condition_variable wake;
  std::vector<std::shared_ptr<ViewportLoadRequest>> queued;
  // The texts the last swap replaced: the next load writes over them instead of allocating,
  // and they are not freed on the interface thread.
  std::vector<std::wstring> spareTexts;
  int stopWorker = 0;
  std::vector<std::shared_ptr<ViewportLoadRequest>> finished;  // handed back by the thread
  // Called by the loader thread after it handed back a request; the table window posts itself
  // a message. May be null (the owner then polls).
  void (*notify)(Grid*) = nullptr;
  int asyncActive = 0;
  int cancelRequested = 0;
  uint32_t loadStartTick = 0;
  int reRequest = 0;
  float lastCellsWidth = 0, lastCellsHeight = 0;  // seen by the scrollbar update
  int throttleMs = 5;
  uint32_t lastRequestTick = 0;
  int throttleArmed = 0;  // a request has passed the throttle before
  int pendingRequest = 0;
  float pendingWidth = 0, pendingHeight = 0;
  int shutDown = 0;
};

inline constexpr uint32_t kLoadCancelWindowMs = 100;  // younger loads give way to newer asks
inline constexpr int kJumpRows = 50;                  // further: the unpadded range first
inline constexpr int kMaxDriftRows = 150;             // further: the result is discarded

// Everything a loader thread reads, copied when the request is made.
struct ViewportLoadRequest {
  const EngineWrapper* engine = nullptr;
  uint64_t generation = 0;  // of the engine when the request was made
  int rowCount = 0, colCount = 0;
  int filtered = 0;
  int useRows = 0;        // rows holds the sheet rows of the range (the row map is on)
  std::vector<int> rows;  // from range.startRow on
  float viewWidth = 0, viewHeight = 0;
  CellRange range;
  int noPadding = 0;
  std::atomic<int> cancel{0};  // set by the interface thread only
  // Written by the loader thread before it hands the request back.
  std::vector<std::wstring> texts;
  CellRange loaded;  // range clamped to the counts
  int ok = 0;
};

// What the completion did, for the caller's repaint and the test log.
enum class LoadOutcome { kNone, kInstalled, kDiscarded, kFailed, kAbandoned };

// Hands the request to the table's loader thread (started with the first one) when it passes
// the throttle, is not covered by the cache and is no duplicate; a request during a load is
// remembered as pending (and cancels the load when it is younger than 100 ms). True when a load
// was started.
bool AsyncLoad_Request(Grid* grid, float viewWidth, float viewHeight, uint32_t now);
// Takes the requests the loader thread handed back and completes them: installs a result whose view
// moved at most 150 rows, then starts the pending request or the padded follow-up. Returns the
// outcome of the last completed current request.
LoadOutcome AsyncLoad_Complete(Grid* grid, uint32_t now);
// A frame's load decision: clamps the scroll offsets to the content first (UpdateD2DScrollbars
// for the client size), then asks for the rows the view now shows when Frame_WantsLoad says so.
// A jump past the end (Ctrl+End centres the last cell) is clamped here, so the load asked for is
// the one the frame draws. True when a load was started.
bool Frame_RequestLoad(Grid* grid, float width, float height, uint32_t now);
// Asks the running load to stop and frees the loader for a new one at once.
void AsyncLoad_Cancel(Grid* grid);
// Cancels, stops and joins the loader thread and drops what it handed back; the next request
// after the engine is attached again starts a new thread.
void AsyncLoad_Shutdown(Grid* grid);
// An engine is attached again after AsyncLoad_Shutdown: requests are taken again.
void AsyncLoad_Reopen(Grid* grid);
// The lock under which a request is handed back and the viewport cache is swapped; every reader
// of the cache holds it.
std::mutex& AsyncLoad_Lock(Grid* grid);
// What the loader thread calls after it handed back a request; null: the owner polls.
void AsyncLoad_SetNotify(Grid* grid, void (*notify)(Grid*));
// Records the cells area's size; true when it differs from the one recorded before.
bool AsyncLoad_ViewResized(Grid* grid, float cellsWidth, float cellsHeight);
