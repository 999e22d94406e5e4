#include "frontend/table/model/viewport_cache.h"

#include <new>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/text_convert.h"

namespace {

// The cache index of a cell, or -1; the caller holds the lock.
long CacheIndex(const Grid& grid, int column, int physicalRow) {
  const ViewportCache& cache = grid.viewport;
  const int row = RowMap_GetLogicalRow(&grid, physicalRow);
  if (cache.valid == 0 || row < cache.startRow || row >= cache.endRow || column < cache.startCol ||
      column >= cache.endCol) {
    return -1;
  }
  return static_cast<long>(row - cache.startRow) * cache.cachedColCount + (column - cache.startCol);
}

}  // namespace

int RowMap_GetLogicalRow(const Grid* grid, int physicalRow) {
  if (grid == nullptr || grid->rowMap.filterActive == 0) return physicalRow;
  const std::vector<int>& map = grid->rowMap.map;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] == physicalRow) return static_cast<int>(i);
  }
  return -1;
}

int RowMap_GetPhysicalRow(const Grid* grid, int logicalRow) {
  if (grid == nullptr || grid->rowMap.filterActive == 0) return logicalRow;
  if (logicalRow < 0 || static_cast<size_t>(logicalRow) >= grid->rowMap.map.size()) return -1;
  return grid->rowMap.map[static_cast<size_t>(logicalRow)];
}

bool ViewportCache_Load(Grid* grid, int startRow, int endRow, int startCol, int endCol) {
  if (grid == nullptr || grid->spreadsheet == nullptr || startRow < 0 || startCol < 0 ||
      endRow <= startRow || endCol <= startCol) {
    return false;
  }
  const int rows = endRow - startRow, cols = endCol - startCol;
  std::vector<SS_CellValue> values;
  std::vector<std::wstring> texts;
  try {
    values.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    texts.resize(values.size());
  } catch (const std::bad_alloc&) {
    InvalidateViewportCache(grid);
    return false;
  }
  const SS_Range range{startRow, startCol, endRow - 1, endCol - 1};
  int32_t count = 0;
  if (ss_get_range_values(grid->spreadsheet->handle, &range, values.data(),
                          static_cast<int32_t>(values.size()), &count) != SS_OK) {
    InvalidateViewportCache(grid);
    return false;
  }
  char number[40];
  for (size_t i = 0; i < values.size() && i < static_cast<size_t>(count); ++i) {
    texts[i] = tablarium::frontend::Utf8ToWide(CellValueDisplayText(values[i], number));
  }
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  ViewportCache& cache = grid->viewport;
  cache.values.swap(texts);
  cache.startRow = startRow, cache.endRow = endRow;
  cache.startCol = startCol, cache.endCol = endCol;
  cache.cachedRowCount = rows, cache.cachedColCount = cols;
  cache.valid = 1;
  return true;
}

void InvalidateViewportCache(Grid* grid) {
  if (grid == nullptr) return;
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  grid->viewport.valid = 0;
}

bool IsCellInViewportCache(Grid* grid, int column, int physicalRow) {
  if (grid == nullptr) return false;
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  return CacheIndex(*grid, column, physicalRow) >= 0;
}

bool GetFromViewportCache(Grid* grid, int column, int physicalRow, std::wstring& text) {
  if (grid == nullptr) return false;
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  const long index = CacheIndex(*grid, column, physicalRow);
  if (index < 0) return false;
  text = grid->viewport.values[static_cast<size_t>(index)];
  return true;
}

bool ViewportCache_Replace(Grid* grid, int column, int physicalRow, const wchar_t* text) {
  if (grid == nullptr) return false;
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  const long index = CacheIndex(*grid, column, physicalRow);
  if (index < 0) return false;
  grid->viewport.values[static_cast<size_t>(index)] = text != nullptr ? text : L"";
  return true;
}
