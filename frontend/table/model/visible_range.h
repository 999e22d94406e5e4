#pragma once
// Where rows are: the uneven-row count, the row checkpoints, the visible range with its padding,
// the cells-area layout and the debouncing mode. Interface thread only.
#include <cstdint>
#include <vector>

struct Grid;

struct RowCheckpoints {
  int uniformityChecked = 0;
  int uniformRowHeight = 1;
  int firstRowHeight = 0;
  std::vector<int64_t> checkpoints;  // entry k: top of row k x interval; the last: total height
  int checkpointInterval = 100;
  int checkpointCount = 0;
  int checkpointsValid = 0;
  int baseHeight = 0;
  int rebuildPending = 0;
  // Rows whose height differs from row 0's; positions are arithmetic only while it is 0.
  int64_t unevenRows = 0;
  uint64_t generation = 0;  // the engine's rows generation the checkpoints were built at
};

struct Debouncing {
  uint32_t lastRequestTick = 0;  // 0 lets the next request through
  int delayMs = 150;
  int mode = 0;  // RESPONSIVE
};

inline constexpr int kCheckpointInterval = 100;
inline constexpr int kRowPadding = 20;
inline constexpr int kColumnPadding = 5;
inline constexpr int kFallbackRowHeight = 29;

// Rows are logical, ends exclusive.
struct CellRange {
  int startRow = 0, endRow = 0, startCol = 0, endCol = 0;
  bool operator==(const CellRange&) const = default;
};

// The cells area of a W x H table window, in DIP.
struct GridLayout {
  float cellsLeft = 0, cellsTop = 0, cellsRight = 0, cellsBottom = 0;
  float CellsWidth() const { return cellsRight > cellsLeft ? cellsRight - cellsLeft : 0.0f; }
  float CellsHeight() const { return cellsBottom > cellsTop ? cellsBottom - cellsTop : 0.0f; }
};
GridLayout Grid_Layout(const Grid* grid, float width, float height);

// "RESPONSIVE" .. "MAX_PERFORMANCE"; "" for an unknown mode.
const char* Debouncing_ModeName(int mode);
// Picks the mode and delay from rowCount.
void Debouncing_UpdateMode(Grid* grid);

// Counts again the rows whose height differs from row 0's (after zoom or a change of row 0).
void Grid_RecountUnevenRows(Grid* grid);
bool Grid_RowsUniform(const Grid* grid);

// The checkpoints were built from the rows as they are: valid, and at the engine's rows
// generation.
bool Checkpoints_Current(const Grid* grid);
void RebuildRowCheckpoints(Grid* grid);
// The physical row whose span holds y (grid space), clamped to the rows; -1 without rows.
int Grid_RowAtOffset(Grid* grid, double y);
// The total height of the logical rows.
double Grid_ContentHeight(Grid* grid);
int Grid_LogicalRowCount(const Grid* grid);

CellRange CalculateVisibleRangeNoPadding(Grid* grid, double viewWidth, double viewHeight);
CellRange CalculateVisibleRange(Grid* grid, double viewWidth, double viewHeight);
CellRange PadRange(const Grid* grid, CellRange range);

// Whether a cache holding `cached` (valid) holds every cell of `range`.
bool RangeCovers(const CellRange& cached, const CellRange& range);

// The frame's rule for asking the loader: the cache is invalid, behind the engine or does not
// hold the visible cells (drawn blank otherwise), or the debouncing delay has passed since the
// last request.
bool Frame_WantsLoad(Grid* grid, float cellsWidth, float cellsHeight, uint32_t now);

// What other components tell the row checkpoints and the debouncing.
// Rows were added, removed or reordered: uniformity is checked and checkpoints built again.
void Checkpoints_RowsChanged(Grid* grid);
// A row height may differ now: uniformity is checked again.
void Checkpoints_RecheckUniformity(Grid* grid);
// The checkpoints are built again when next needed.
void Checkpoints_Invalidate(Grid* grid);
// count rows of the default height were added below uneven rows.
void Checkpoints_UnevenRowsAdded(Grid* grid, int64_t count);
// One row other than row 0 became uneven (+1) or even (-1).
void Checkpoints_UnevenRowsChanged(Grid* grid, int delta);
// The top of the nearest checkpointed row at or above physicalRow; false without current
// checkpoints.
bool Checkpoints_Nearest(const Grid* grid, int physicalRow, int* row, double* top);
// Row `row` grew by change DIP: the checkpoints below it follow.
void Checkpoints_RowHeightChanged(Grid* grid, int row, int change);
// A load was asked for at now; the next one waits for the debouncing delay.
void Debouncing_Requested(Grid* grid, uint32_t now);
// The next load is asked for at once.
void Debouncing_AskNow(Grid* grid);
