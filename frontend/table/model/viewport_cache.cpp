/*
 * Reads blocks of cell texts from the engine and keeps one such block per grid for the lookups to
 * answer from. ViewportCache_Fetch fills a caller's vector without touching the grid, and
 * ViewportCache_Install then swaps that vector in under the loader's lock, so the engine read
 * itself runs without the lock. Lookups by physical row sync the row map before locking, turn the
 * row into a logical one and then into an index of the row-major vector. The generation stored
 * with the texts tells whether the engine has changed since they were read.
 */
#include "frontend/table/model/viewport_cache.h"

#include <algorithm>
#include <new>
#include <vector>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/viewport_loader.h"

namespace {

// The cache index of a cell, or -1; the caller holds the lock.
long LogicalIndex(const Grid& grid, int column, int row) {
  const ViewportCache& cache = grid.viewport;
  if (cache.valid == 0 || row < cache.startRow || row >= cache.endRow || column < cache.startCol ||
      column >= cache.endCol) {
    return -1;
  }
  // With rows 100 to 150 and columns 2 to 12 cached, row 103 and column 5 give 3 * 10 + 3 = 33.
  return static_cast<long>(row - cache.startRow) * cache.cachedColCount + (column - cache.startCol);
}

// Reads the row map as it stands, so callers run RowMap_Sync before they take the lock.
long CacheIndex(const Grid& grid, int column, int physicalRow) {
  return LogicalIndex(grid, column, RowMap_GetLogicalRow(&grid, physicalRow));
}

}  // namespace

bool Grid_RowsFiltered(const Grid* grid) {
  return RowMap_Active(grid) || SearchBox_CollectionFilterOn(grid);
}

bool ViewportCache_Fetch(const EngineWrapper* engine, const CellRange& range, bool filtered,
                         const std::vector<int>* rows, const std::atomic<int>* cancel,
                         std::vector<std::wstring>& texts, std::vector<SS_CellValue>* scratch) {
  const auto stop = [cancel] { return cancel != nullptr && cancel->load() != 0; };
  const int rowCount = range.endRow - range.startRow, cols = range.endCol - range.startCol;
  // Refusing empty ranges also keeps cols above zero for the modulo in the loop below.
  if (engine == nullptr || range.startRow < 0 || range.startCol < 0 || rowCount < 1 || cols < 1) {
    return false;
  }
  std::vector<SS_CellValue> own;
  std::vector<SS_CellValue>& values = scratch != nullptr ? *scratch : own;
  int32_t count = 0;
  try {
    values.resize(static_cast<size_t>(rowCount) * static_cast<size_t>(cols));
    texts.resize(values.size());  // texts already there keep their storage for reuse
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (stop()) return false;
  if (!Engine_ReadCells(engine, range.startRow, range.endRow, range.startCol, range.endCol,
                        filtered, rows, cancel, values, count)) {
    // After a false return texts may mix old and new strings, so the caller must not install it.
    return false;
  }
  char number[40];
  const size_t cells = static_cast<size_t>(rowCount) * static_cast<size_t>(cols);
  // A count of -1 gives 0 and one larger than the block gives cells, so the loop stays inside both
  // vectors.
  const size_t filled = std::min(cells, static_cast<size_t>(std::max(count, 0)));
  try {
    for (size_t i = 0; i < filled; ++i) {
      // The flag is tested once per five rows: with 10 columns at i = 0, 50, 100 and so on.
      if (i % (5 * static_cast<size_t>(cols)) == 0 && stop()) return false;
      tablarium::frontend::Utf8ToWide(CellValueDisplayText(values[i], number), texts[i]);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Reused texts may still hold strings of an earlier load, which would otherwise be drawn in
  // these cells.
  for (size_t i = filled; i < cells; ++i) texts[i].clear();  // cells the engine did not fill
  return true;
}

void ViewportCache_Install(Grid* grid, const CellRange& range, std::vector<std::wstring>& texts,
                           uint64_t generation) {
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  ViewportCache& cache = grid->viewport;
  cache.generation = generation;
  // A swap keeps the time under the lock short and hands the replaced strings back to the caller,
  // which may reuse them.
  cache.values.swap(texts);
  cache.startRow = range.startRow, cache.endRow = range.endRow;
  cache.startCol = range.startCol, cache.endCol = range.endCol;
  cache.cachedRowCount = range.endRow - range.startRow;
  cache.cachedColCount = range.endCol - range.startCol;
  cache.valid = 1;
}

bool ViewportCache_Load(Grid* grid, int startRow, int endRow, int startCol, int endCol) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return false;
  const CellRange range{startRow, endRow, startCol, endCol};
  std::vector<std::wstring> texts;
  const std::vector<int> rows = RowMap_Slice(grid, startRow, endRow);
  const bool filtered = Grid_RowsFiltered(grid);
  // The row slice is passed only when the row map is on; with the collection filter alone, null
  // makes the fetch ask the engine for the rows.
  if (!ViewportCache_Fetch(grid->spreadsheet, range, filtered,
                           RowMap_Active(grid) ? &rows : nullptr, nullptr, texts)) {
    return false;  // what the cache holds stays behind and is read again in the background
  }
  ViewportCache_Install(grid, range, texts, Engine_Generation(grid->spreadsheet));
  return true;
}

bool ViewportCache_Behind(Grid* grid) {
  if (grid == nullptr) return false;
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  // An empty cache is not behind, since it has no texts to refresh.
  return grid->viewport.valid != 0 &&
         grid->viewport.generation != Engine_Generation(grid->spreadsheet);
}

// The row map is brought up to date before the lock is taken: no engine call waits under it.
bool IsCellInViewportCache(Grid* grid, int column, int physicalRow) {
  if (grid == nullptr) return false;
  RowMap_Sync(grid);
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  return CacheIndex(*grid, column, physicalRow) >= 0;
}

bool GetFromViewportCache(Grid* grid, int column, int physicalRow, std::wstring& text) {
  if (grid == nullptr) return false;
  RowMap_Sync(grid);
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  const long index = CacheIndex(*grid, column, physicalRow);
  if (index < 0) return false;
  // Copied under the lock, so the caller's text outlives the next swap.
  text = grid->viewport.values[static_cast<size_t>(index)];
  return true;
}

// Takes a logical row, so it needs no row map lookup. The pointer leads into the cache's own
// vector, which the next install swaps out.
const std::wstring* ViewportCache_Peek(const Grid* grid, int column, int logicalRow) {
  const long index = LogicalIndex(*grid, column, logicalRow);
  return index < 0 ? nullptr : &grid->viewport.values[static_cast<size_t>(index)];
}

bool ViewportCache_Replace(Grid* grid, int column, int physicalRow, const wchar_t* text) {
  if (grid == nullptr) return false;
  RowMap_Sync(grid);
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  const long index = CacheIndex(*grid, column, physicalRow);
  if (index < 0) return false;
  // The generation is left alone: if the edit raised the engine's, the cache still counts as
  // behind and is read again.
  grid->viewport.values[static_cast<size_t>(index)] = text != nullptr ? text : L"";
  return true;
}

bool ViewportCache_Range(Grid* grid, CellRange& range, bool& current) {
  std::lock_guard<std::mutex> hold(AsyncLoad_Lock(grid));
  const ViewportCache& c = grid->viewport;
  // Filled even when the cache is empty, so callers must test the result before using the range.
  range = {c.startRow, c.endRow, c.startCol, c.endCol};
  current = c.generation == Engine_Generation(grid->spreadsheet);
  return c.valid != 0;
}

uint64_t ViewportCache_Generation(const Grid* grid) {
  return grid->viewport.generation;
}
