#pragma once
// The grid's row map: while filters or the collection filter hide rows, logical row i is the i-th
// row the engine reports visible. Also the one place where rows cross to the engine: the grid
// keeps physical rows; the exports that take or report logical rows under a filter (ss_get_cell,
// ss_set_cell_text, ss_clear_cell, the selection exports, the hits of the synchronous searches)
// get and give them through RowMap_ToEngineRow and RowMap_FromEngineRow; every other export
// (formulas, ranges, structure edits, background search hits) takes sheet rows as they are.
// Interface thread only.
#include <cstdint>
#include <vector>

struct EngineWrapper;
struct Grid;

// The rows shown under a filter (row_map.h). The engine's cell and selection exports read and
// report rows as logical rows whenever it has any filter on, so `engineFiltered` records that.
struct RowMap {
  std::vector<int> map;  // logical -> physical, ascending, only while active
  int logicalRowCount = 0;
  int filterActive = 0;
  int engineFiltered = 0;
  // Physical -> logical: one bit per physical row up to the last shown one, each word with the
  // number of bits set before it (side by side: one cache line per lookup).
  struct ShownWord {
    uint64_t bits = 0;
    uint64_t before = 0;
  };
  std::vector<ShownWord> shown;
  // Tops of logical rows 0, 64, 128 ... and the total height last, for uneven rows; built when
  // first asked for (positions are read through const grids, hence mutable).
  mutable std::vector<int64_t> tops;
  mutable int topsValid = 0;
  // The engine generation the map was built at; the first use after it moved rebuilds it.
  uint64_t generation = 0;
  Grid* owner = nullptr;
};

// Rebuilds the map from the engine's filter statistics and visible rows. On any failure, and when
// no row is visible, the map stays inactive and the grid shows all rows.
void UpdateRowMapping(Grid* grid);
void RowMap_Free(Grid* grid);
// Rebuilds the map when the engine's generation moved since it was built. Every reader below
// calls it first, so nothing reads a map that is behind the engine.
void RowMap_Sync(const Grid* grid);
// The map is active: filters or the collection hide rows.
bool RowMap_Active(const Grid* grid);

// logicalRowCount while the map or the collection filter is on, else rowCount.
int RowMap_GetLogicalRowCount(const Grid* grid);
// -1 outside the logical rows (or outside 0..rowCount - 1 while the map is off).
int RowMap_GetPhysicalRow(const Grid* grid, int logicalRow);
// -1 for a hidden row or one outside 0..rowCount - 1. Constant time.
int RowMap_GetLogicalRow(const Grid* grid, int physicalRow);
// Consecutive physical rows [first, first + count).
struct RowRun {
  int first = 0, count = 0;
};
// The physical rows behind logical rows [fromLogical, toLogical], clamped to the logical rows, as
// runs of consecutive sheet rows appended to `runs` in order.
void RowMap_PhysicalRuns(const Grid* grid, int fromLogical, int toLogical,
                         std::vector<RowRun>& runs);

// The shown physical rows, ascending (logical row i at index i), while the map is active; null
// while every row is shown.
const std::vector<int>* RowMap_ShownRows(const Grid* grid);
// The height of the physical row behind a logical row, 0 when there is none.
int RowMap_GetRowHeight(const Grid* grid, int logicalRow);

// Positions of logical rows in grid space, from prefix sums while rows are uneven; the top of
// row logicalRowCount is the content height.
double RowMap_RowTop(const Grid* grid, int logicalRow);
// The logical row whose span holds y, clamped to the rows; -1 without rows.
int RowMap_RowAtOffset(Grid* grid, double y);
// Keeps the prefix sums in step after a physical row's height changed by delta.
void RowMap_RowHeightChanged(Grid* grid, int physicalRow, int delta);

// The row to hand an export that takes logical rows under a filter; -1 when the row is hidden
// (or the engine filters and the map could not be built).
int RowMap_ToEngineRow(const RowMap& rows, int physicalRow);
// The physical row behind a row such an export reported; -1 when there is none.
int RowMap_FromEngineRow(const RowMap& rows, int engineRow);
// The same for the grid's own map.
int RowMap_ToEngineRow(const Grid* grid, int physicalRow);
int RowMap_FromEngineRow(const Grid* grid, int engineRow);
// The sheet rows of logical rows [startRow, endRow) from the row map; empty when it is off.
std::vector<int> RowMap_Slice(const Grid* grid, int startRow, int endRow);
// For row inserts and deletes while the map is active. Where rows inserted before logical row
// `logicalRow` go in the sheet: the row behind it, or one past the last shown row when it is the
// shown count; -1 when there is no such place.
int RowMap_InsertionRow(const Grid* grid, int logicalRow);
// The sheet rows behind up to `count` shown rows from `logicalRow` on when they are consecutive,
// else the one behind `logicalRow` alone; false when that row is not shown.
bool RowMap_DeletionRun(const Grid* grid, int logicalRow, int count, RowRun* run);

// The wrapper translates the rows of cell reads and writes through the grid's map from now on.
void RowMap_LendTo(Grid* grid, EngineWrapper* wrapper);
// A new grid's map: inactive, over rowCount rows.
void RowMap_Init(Grid* grid, int rowCount);
// The row count shown while no filter is on; an active map keeps its own.
void RowMap_SetUnfilteredRowCount(Grid* grid, int rowCount);
// Row heights changed: the tops of logical rows are measured again when next asked for.
void RowMap_HeightsChanged(Grid* grid);

// Collection commands behind the buttons under the search panel. Each returns true when it
// changed something: the window then posts WM_COLLECTION_CHANGED, updates the scrollbars and
// repaints.
bool Collection_AddSelectedRows(Grid* grid);
bool Collection_ToggleFilter(Grid* grid);
bool Collection_Clear(Grid* grid);
