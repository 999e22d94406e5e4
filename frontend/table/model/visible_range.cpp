/*
 * Works out which rows and columns a view shows from the scroll offsets, row heights and column
 * widths, and decides when a frame asks for cells. Uniform rows are found by division; others by
 * adding up heights from a known row top, taken from the row map or from checkpoints that store
 * the running height at regular intervals. Checkpoints are rebuilt on demand when marked invalid
 * or when the engine's row generation has moved. The uneven row count decides which way is used,
 * so code that changes row heights must keep it right. Ranges are half-open.
 */
#include "frontend/table/model/visible_range.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

// No bounds check: physicalRow must lie in [0, rowCount).
int RowHeight(const Grid* grid, int physicalRow) {
  return grid->rows[static_cast<size_t>(physicalRow)].height;
}

// Rows [start, end) shown in a view from offset to offset + extent, for rows of height h.
void UniformSpan(double offset, double extent, double h, int count, int& start, int& end) {
  // The 2e9 limit keeps the value within int before the cast. An offset of 250 and an extent of
  // 100 with rows 20 high give 12 and ceil(17.5) = 18, so rows 12 to 17. Needs h above 0 and count
  // at least 1.
  start = std::clamp(static_cast<int>(std::min(offset / h, 2e9)), 0, count - 1);
  end = static_cast<int>(std::min(std::ceil((offset + extent) / h), 2e9));
  // At least one row is returned, even for an extent of 0, which Grid_RowAtOffset relies on.
  end = std::clamp(end, start + 1, count);
}

}  // namespace

GridLayout Grid_Layout(const Grid* grid, float width, float height) {
  GridLayout l;
  if (grid == nullptr) return l;
  // A hidden filter row or bottom panel takes no space, while the scrollbar strips are taken off
  // in either case.
  const float filter = grid->filtersVisible != 0 ? grid->filterRowHeight : 0.0f;
  l.cellsLeft = grid->rowHeaderWidth;
  l.cellsTop = grid->inputBarHeight + grid->headerHeight + filter;
  l.cellsRight = width - grid->scrollBarWidth;
  l.cellsBottom = height - (grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0.0f) -
                  grid->scrollBarWidth;
  return l;
}

const char* Debouncing_ModeName(int mode) {
  static const char* const kNames[] = {"RESPONSIVE", "BALANCED", "PERFORMANCE", "MAX_PERFORMANCE"};
  return mode >= 0 && mode < 4 ? kNames[mode] : "";
}

void Debouncing_UpdateMode(Grid* grid) {
  if (grid == nullptr) return;
  const int rows = grid->rowCount;
  // More rows mean a longer wait between refreshes: 30000 rows give mode 2 and 150 + 50 * 2 = 250
  // ms.
  const int mode = rows <= 1000 ? 0 : rows <= 10000 ? 1 : rows <= 50000 ? 2 : 3;
  grid->debouncing.mode = mode;
  grid->debouncing.delayMs = 150 + 50 * mode;
}

void Grid_RecountUnevenRows(Grid* grid) {
  if (grid == nullptr) return;
  int64_t uneven = 0;
  if (grid->rowCount > 0) {
    const int base = RowHeight(grid, 0);
    // Rows are measured against row 0: heights 20, 20, 30 count 1, but 30, 20, 20 count 2.
    for (int r = 1; r < grid->rowCount; ++r) uneven += RowHeight(grid, r) != base ? 1 : 0;
  }
  grid->checkpoints.unevenRows = uneven;
  grid->checkpoints.uniformRowHeight = uneven == 0 ? 1 : 0;
}

bool Grid_RowsUniform(const Grid* grid) {
  // The height must be above 0 because callers divide by it. An empty grid is not uniform here,
  // though its recount sets the uniform flag.
  return grid->rowCount > 0 && grid->checkpoints.unevenRows == 0 && RowHeight(grid, 0) > 0;
}

bool Checkpoints_Current(const Grid* grid) {
  const RowCheckpoints& cp = grid->checkpoints;
  return cp.checkpointsValid != 0 && cp.generation == Engine_RowsGeneration(grid->spreadsheet);
}

void RebuildRowCheckpoints(Grid* grid) {
  if (grid == nullptr || grid->rowCount < 1) return;
  RowCheckpoints& cp = grid->checkpoints;
  cp.generation = Engine_RowsGeneration(grid->spreadsheet);
  cp.checkpointInterval = kCheckpointInterval;
  // Rounded up, so a last, shorter group gets its own entry. At an interval of 100, 250 rows give
  // n = 3: entries for rows 0, 100 and 200, then a fourth for the total height.
  const int64_t n =
      (static_cast<int64_t>(grid->rowCount) + kCheckpointInterval - 1) / kCheckpointInterval;
  try {
    cp.checkpoints.assign(static_cast<size_t>(n + 1), 0);
  } catch (const std::bad_alloc&) {
    // Left invalid when memory runs out; callers test Checkpoints_Current again after a rebuild
    // and then add up rows one by one.
    cp.checkpoints.clear();
    cp.checkpointCount = 0;
    cp.checkpointsValid = 0;
    return;
  }
  const int base = RowHeight(grid, 0);
  cp.uniformityChecked = 1;
  cp.firstRowHeight = cp.baseHeight = base;
  cp.uniformRowHeight = Grid_RowsUniform(grid) ? 1 : 0;
  int64_t total = 0;
  if (cp.uniformRowHeight != 0) {
    for (int64_t k = 0; k < n; ++k) {
      cp.checkpoints[static_cast<size_t>(k)] = int64_t{base} * kCheckpointInterval * k;
    }
    // Uses the row count rather than the number of groups, since the last group may be short.
    total = int64_t{base} * grid->rowCount;
  } else {
    for (int r = 0; r < grid->rowCount; ++r) {
      if (r % kCheckpointInterval == 0) cp.checkpoints[static_cast<size_t>(r / 100)] = total;
      total += RowHeight(grid, r);
    }
  }
  cp.checkpoints[static_cast<size_t>(n)] = total;
  cp.checkpointCount = static_cast<int>(n + 1);
  cp.checkpointsValid = 1;
}

int Grid_RowAtOffset(Grid* grid, double y) {
  if (grid == nullptr || grid->rowCount < 1) return -1;
  const int count = grid->rowCount;
  if (Grid_RowsUniform(grid)) {
    int start = 0, end = 0;
    // A negative y counts as 0, and one past the end gives the last row.
    UniformSpan(std::max(0.0, y), 0, RowHeight(grid, 0), count, start, end);
    return start;
  }
  RowCheckpoints& cp = grid->checkpoints;
  if (!Checkpoints_Current(grid)) RebuildRowCheckpoints(grid);
  int row = 0;
  double top = 0;
  if (Checkpoints_Current(grid)) {
    // The last checkpoint at or above y (the final entry is the total, not a row).
    const auto first = cp.checkpoints.begin();
    const auto last = first + (cp.checkpointCount - 1);
    // Tops are whole numbers, so comparing with floor(y) loses nothing. With tops 0, 2000, 4100
    // and y = 2000 the search stops at index 2, and stepping back gives checkpoint 1. A negative y
    // steps back to -1, which is raised to 0.
    auto it = std::upper_bound(first, last, static_cast<int64_t>(std::floor(y)));
    const auto k = std::max<std::ptrdiff_t>(0, (it - first) - 1);
    row = static_cast<int>(k) * cp.checkpointInterval;
    top = static_cast<double>(cp.checkpoints[static_cast<size_t>(k)]);
  }
  while (row < count - 1 && top + RowHeight(grid, row) <= y) top += RowHeight(grid, row++);
  return row;
}

int Grid_LogicalRowCount(const Grid* grid) {
  return RowMap_GetLogicalRowCount(grid);
}

double Grid_ContentHeight(Grid* grid) {
  const int n = Grid_LogicalRowCount(grid);
  if (n < 1) return 0;
  if (Grid_RowsUniform(grid)) return static_cast<double>(n) * RowHeight(grid, 0);
  // The top of row n, one past the last, is the height of all the mapped rows together.
  if (RowMap_Active(grid)) return RowMap_RowTop(grid, n);
  if (!Checkpoints_Current(grid)) RebuildRowCheckpoints(grid);
  if (Checkpoints_Current(grid)) {
    return static_cast<double>(grid->checkpoints.checkpoints.back());
  }
  // Reached only when the checkpoints could not be built.
  double total = 0;
  for (int r = 0; r < grid->rowCount; ++r) total += RowHeight(grid, r);
  return total;
}

CellRange CalculateVisibleRangeNoPadding(Grid* grid, double viewWidth, double viewHeight) {
  CellRange v;
  const int n = Grid_LogicalRowCount(grid);
  if (grid == nullptr || n < 1 || grid->colCount < 1) return v;
  const double top = grid->scrollY, bottom = grid->scrollY + viewHeight;
  if (Grid_RowsUniform(grid)) {
    UniformSpan(top, viewHeight, RowHeight(grid, 0), n, v.startRow, v.endRow);
  } else if (RowMap_Active(grid)) {
    v.startRow = RowMap_RowAtOffset(grid, top);
    double y = RowMap_RowTop(grid, v.startRow);
    int l = v.startRow;
    while (l < n && y < bottom) y += RowMap_GetRowHeight(grid, l++);
    // At least one row is kept, even for a view of no height.
    v.endRow = std::clamp(l, v.startRow + 1, n);
  } else {
    v.startRow = Grid_RowAtOffset(grid, top);
    double y = Grid_GetRowTop(grid, v.startRow);
    int r = v.startRow;
    while (r < n && y < bottom) y += RowHeight(grid, r++);
    v.endRow = std::clamp(r, v.startRow + 1, n);
  }
  // Columns: the one holding scrollX up to the last whose left edge lies inside the view.
  double x = 0;
  int c = 0;
  for (; c < grid->colCount - 1; ++c) {
    const double w = grid->columns[static_cast<size_t>(c)].width;
    // A column whose right edge just meets scrollX is not shown. With widths of 80, scrollX 80 and
    // a view 100 wide, the range starts at column 1 and ends before 3. An offset past the content
    // gives the last column.
    if (x + w > grid->scrollX) break;
    x += w;
  }
  v.startCol = c;
  for (; c < grid->colCount && x < grid->scrollX + viewWidth; ++c) {
    x += grid->columns[static_cast<size_t>(c)].width;
  }
  v.endCol = std::clamp(c, v.startCol + 1, grid->colCount);
  return v;
}

CellRange PadRange(const Grid* grid, CellRange v) {
  // An empty range stays empty; padding would give it rows and hide from callers that nothing is
  // visible.
  if (v.endRow <= v.startRow || v.endCol <= v.startCol) return v;
  v.startRow = std::max(0, v.startRow - kRowPadding);
  v.endRow = std::min(Grid_LogicalRowCount(grid), v.endRow + kRowPadding);
  v.startCol = std::max(0, v.startCol - kColumnPadding);
  v.endCol = std::min(grid->colCount, v.endCol + kColumnPadding);
  return v;
}

CellRange CalculateVisibleRange(Grid* grid, double viewWidth, double viewHeight) {
  return PadRange(grid, CalculateVisibleRangeNoPadding(grid, viewWidth, viewHeight));
}

bool RangeCovers(const CellRange& cached, const CellRange& range) {
  return cached.startRow <= range.startRow && cached.endRow >= range.endRow &&
         cached.startCol <= range.startCol && cached.endCol >= range.endCol;
}

bool Frame_WantsLoad(Grid* grid, float cellsWidth, float cellsHeight, uint32_t now) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return false;
  const CellRange visible = CalculateVisibleRangeNoPadding(grid, cellsWidth, cellsHeight);
  CellRange cached;
  bool current = false;
  // ViewportCache_Range fills cached and current first, so the order of these tests matters.
  // Missing or outdated cells are asked for at once, without waiting for the delay below.
  if (!ViewportCache_Range(grid, cached, current) || !current || !RangeCovers(cached, visible)) {
    return true;
  }
  const Debouncing& d = grid->debouncing;
  // The unsigned difference stays right when the tick counter wraps round.
  return d.lastRequestTick == 0 || now - d.lastRequestTick >= static_cast<uint32_t>(d.delayMs);
}

// Leaves unevenRows alone, so a caller that adds, removes or resizes rows must update that count
// too, or Grid_RowsUniform answers from the old one.
void Checkpoints_RowsChanged(Grid* grid) {
  grid->checkpoints.uniformityChecked = 0;
  grid->checkpoints.checkpointsValid = 0;
}

void Checkpoints_RecheckUniformity(Grid* grid) {
  grid->checkpoints.uniformityChecked = 0;
}

void Checkpoints_Invalidate(Grid* grid) {
  grid->checkpoints.checkpointsValid = 0;
}

void Checkpoints_UnevenRowsAdded(Grid* grid, int64_t count) {
  grid->checkpoints.unevenRows += count;
  grid->checkpoints.uniformRowHeight = 0;
}

// delta is the change in the number of rows that differ from row 0. A new height for row 0 itself
// changes what all the others are measured against and needs Grid_RecountUnevenRows.
void Checkpoints_UnevenRowsChanged(Grid* grid, int delta) {
  RowCheckpoints& cp = grid->checkpoints;
  cp.unevenRows += delta;
  cp.uniformRowHeight = cp.unevenRows == 0 ? 1 : 0;
}

bool Checkpoints_Nearest(const Grid* grid, int physicalRow, int* row, double* top) {
  const RowCheckpoints& cp = grid->checkpoints;
  // The grid is const here, so outdated checkpoints are refused rather than rebuilt.
  if (!Checkpoints_Current(grid) || cp.checkpointCount <= 0 || cp.checkpointInterval <= 0) {
    return false;
  }
  // At an interval of 100, row 257 gives k = 2: row 200 and the summed height of rows 0 to 199.
  // The caller adds the rest.
  const int k = std::min(physicalRow / cp.checkpointInterval, cp.checkpointCount - 1);
  *row = k * cp.checkpointInterval;
  *top = static_cast<double>(cp.checkpoints[static_cast<size_t>(k)]);
  return true;
}

void Checkpoints_RowHeightChanged(Grid* grid, int row, int change) {
  RowCheckpoints& cp = grid->checkpoints;
  if (change == 0 || !Checkpoints_Current(grid) || cp.checkpointInterval <= 0) return;
  // An entry holds the height above its first row, so the changed row's own group keeps its entry.
  // At an interval of 100, row 150 growing by 6 adds 6 to entry 2 and those after it, the total
  // included.
  for (int k = row / cp.checkpointInterval + 1; k < cp.checkpointCount; ++k) {
    cp.checkpoints[static_cast<size_t>(k)] += change;
  }
}

void Debouncing_Requested(Grid* grid, uint32_t now) {
  // Zero is kept to mean "ask now", so a real tick of 0 is stored as 1.
  grid->debouncing.lastRequestTick = now != 0 ? now : 1;
}

void Debouncing_AskNow(Grid* grid) {
  // Makes the next Frame_WantsLoad true even if the cache covers the view and is current.
  grid->debouncing.lastRequestTick = 0;
}
