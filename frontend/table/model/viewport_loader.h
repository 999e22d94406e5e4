#pragma once
// The background viewport loader. A loader thread only fetches and converts the texts of its
// request and hands the request back (AsyncViewportLoader::finished, then `notify`); the
// interface thread decides on requests, checks the drift, swaps the cache and asks again.
// Every function here runs on the interface thread; ticks are milliseconds of one clock,
// passed in so that the rules can be tested.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/table/model/grid.h"
#include "frontend/table/model/visible_range.h"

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
