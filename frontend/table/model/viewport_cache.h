#pragma once
// The texts of the cells around the visible range, the only source drawing reads. Every access
// takes the loader's lock: the background loader swaps the whole cache under it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/visible_range.h"

struct Grid;

struct ViewportCache {
  int startRow = -1, startCol = -1;  // first cached row (logical) and column; -1 when empty
  int endRow = -1, endCol = -1;      // one past the last; -1 when empty
  std::vector<std::wstring> values;  // row-major, (endRow - startRow) x (endCol - startCol)
  int valid = 0;                     // the texts may be drawn
  int cachedRowCount = 0, cachedColCount = 0;
  // The engine generation the texts were read at: an older one is drawn as it is and read
  // again in the background.
  uint64_t generation = 0;
};

// The texts of logical rows [startRow, endRow) and columns [startCol, endCol), row-major, read
// through Engine_ReadCells: one block, or one read per visible row when rows are filtered (a
// failing row is skipped and the rows after it move up). Filtered rows are found in `rows` (the
// sheet rows of the range's logical rows, from startRow on) or, when it is null, asked of the
// engine. Touches no grid state, so the loader thread runs it. False on an engine error, an
// allocation failure or a set cancel flag (tested between steps). `scratch`, when given, holds the
// engine's records and is kept by the caller between fetches.
bool ViewportCache_Fetch(const EngineWrapper* engine, const CellRange& range, bool filtered,
                         const std::vector<int>* rows, const std::atomic<int>* cancel,
                         std::vector<std::wstring>& texts,
                         std::vector<SS_CellValue>* scratch = nullptr);
// Swaps texts in as the valid cache of range, read at the engine's `generation`.
void ViewportCache_Install(Grid* grid, const CellRange& range, std::vector<std::wstring>& texts,
                           uint64_t generation);
// Rows are filtered for the fetch: the row map or the collection filter is on.
bool Grid_RowsFiltered(const Grid* grid);

// Fills the cache with logical rows [startRow, endRow) and columns [startCol, endCol) read from
// the engine now. False (the cache left as it was) when the engine fails.
bool ViewportCache_Load(Grid* grid, int startRow, int endRow, int startCol, int endCol);
// The cache holds texts read before the engine's last change: they are drawn until the
// background loader has read them again.
bool ViewportCache_Behind(Grid* grid);
bool IsCellInViewportCache(Grid* grid, int column, int physicalRow);
// False when the cache does not hold the cell; text is then left alone.
bool GetFromViewportCache(Grid* grid, int column, int physicalRow, std::wstring& text);
// The cached text of a cell by its logical row, or null; the caller holds the loader's lock
// while it uses the text.
const std::wstring* ViewportCache_Peek(const Grid* grid, int column, int logicalRow);
// Replaces a cached text after an edit; false when the cache does not hold the cell.
bool ViewportCache_Replace(Grid* grid, int column, int physicalRow, const wchar_t* text);
// The cached logical rows and columns; true when the texts may be drawn, with `current` telling
// whether they were read at the engine's generation.
bool ViewportCache_Range(Grid* grid, CellRange& range, bool& current);
// The generation the texts were read at; the caller holds the loader's lock.
uint64_t ViewportCache_Generation(const Grid* grid);
