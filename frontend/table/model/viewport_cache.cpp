#include "frontend/table/model/viewport_cache.h"

#include <algorithm>
#include <new>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/text_convert.h"
#include "frontend/table/model/viewport_loader.h"

namespace {

// The cache index of a cell, or -1; the caller holds the lock.
long LogicalIndex(const Grid& grid, int column, int row) {
  const ViewportCache& cache = grid.viewport;
  if (cache.valid == 0 || row < cache.startRow || row >= cache.endRow || column < cache.startCol ||
      column >= cache.endCol) {
    return -1;
  }
  return static_cast<long>(row - cache.startRow) * cache.cachedColCount + (column - cache.startCol);
}

long CacheIndex(const Grid& grid, int column, int physicalRow) {
  return LogicalIndex(grid, column, RowMap_GetLogicalRow(&grid, physicalRow));
}

}  // namespace

bool Grid_RowsFiltered(const Grid* grid) {
  return grid->rowMap.filterActive != 0 || grid->searchBox.collectionFilterActive != 0;
}

std::vector<int> RowMap_Slice(const Grid* grid, int startRow, int endRow) {
  std::vector<int> slice;
  if (grid == nullptr || grid->rowMap.filterActive == 0) return slice;
  const std::vector<int>& map = grid->rowMap.map;
  const size_t first = static_cast<size_t>(std::max(0, startRow));
  const size_t last = std::min(map.size(), static_cast<size_t>(std::max(0, endRow)));
  if (first < last)
    slice.assign(map.begin() + static_cast<std::ptrdiff_t>(first),
                 map.begin() + static_cast<std::ptrdiff_t>(last));
  return slice;
}

bool ViewportCache_Fetch(SpreadsheetWrapper* engine, const CellRange& range, bool filtered,
                         const std::vector<int>* rows, const std::atomic<int>* cancel,
                         std::vector<std::wstring>& texts, std::vector<SS_CellValue>* scratch) {
  const auto stop = [cancel] { return cancel != nullptr && cancel->load() != 0; };
  const int rowCount = range.endRow - range.startRow, cols = range.endCol - range.startCol;
  if (engine == nullptr || range.startRow < 0 || range.startCol < 0 || rowCount < 1 || cols < 1) {
    return false;
  }
  std::vector<SS_CellValue> own;
  std::vector<SS_CellValue>& values = scratch != nullptr ? *scratch : own;
  std::vector<int> asked;  // sheet rows of logical rows 0 .. endRow - 1
  int32_t count = 0;
  try {
    if (filtered && rows == nullptr) {
      // Only the first endRow visible rows are needed.
      int32_t got = 0;
      asked.resize(static_cast<size_t>(range.endRow));
      if (ss_get_visible_rows(engine, asked.data(), range.endRow, &got) != SS_OK) got = 0;
      asked.resize(static_cast<size_t>(std::clamp(got, 0, range.endRow)));
    }
    values.resize(static_cast<size_t>(rowCount) * static_cast<size_t>(cols));
    texts.resize(values.size());  // texts already there keep their storage for reuse
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (stop()) return false;
  if (filtered) {
    const auto sheetRow = [&](int j) -> int {
      if (rows != nullptr) {
        const size_t k = static_cast<size_t>(j - range.startRow);
        return k < rows->size() ? (*rows)[k] : -1;
      }
      return static_cast<size_t>(j) < asked.size() ? asked[static_cast<size_t>(j)] : -1;
    };
    for (int j = range.startRow; j < range.endRow; ++j) {
      if (stop()) return false;
      const int p = sheetRow(j);
      if (p < 0) break;
      const SS_Range one{p, range.startCol, p, range.endCol - 1};
      int32_t got = 0;
      if (ss_get_range_values(engine, &one, values.data() + count,
                              static_cast<int32_t>(values.size()) - count, &got) == SS_OK) {
        count += got;
      }
    }
  } else {
    const SS_Range all{range.startRow, range.startCol, range.endRow - 1, range.endCol - 1};
    if (ss_get_range_values(engine, &all, values.data(), static_cast<int32_t>(values.size()),
                            &count) != SS_OK) {
      return false;
    }
  }
  char number[40];
  const size_t cells = static_cast<size_t>(rowCount) * static_cast<size_t>(cols);
  const size_t filled = std::min(cells, static_cast<size_t>(std::max(count, 0)));
  try {
    for (size_t i = 0; i < filled; ++i) {
      if (i % (5 * static_cast<size_t>(cols)) == 0 && stop()) return false;
      tablarium::frontend::Utf8ToWide(CellValueDisplayText(values[i], number), texts[i]);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = filled; i < cells; ++i) texts[i].clear();  // cells the engine did not fill
  return true;
}

void ViewportCache_Install(Grid* grid, const CellRange& range, std::vector<std::wstring>& texts) {
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  ViewportCache& cache = grid->viewport;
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
  if (!ViewportCache_Fetch(grid->spreadsheet->handle, range, Grid_RowsFiltered(grid),
                           grid->rowMap.filterActive != 0 ? &rows : nullptr, nullptr, texts)) {
    InvalidateViewportCache(grid);
    return false;
  }
  ViewportCache_Install(grid, range, texts);
  return true;
}

void InvalidateViewportCache(Grid* grid) {
  if (grid == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(grid->loader.lock);
    grid->viewport.valid = 0;
  }
  if (grid->loader.asyncActive != 0 && grid->loader.cancelRequested == 0) AsyncLoad_Cancel(grid);
  grid->debouncing.lastRequestTick = 0;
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

const std::wstring* ViewportCache_Peek(const Grid* grid, int column, int logicalRow) {
  const long index = LogicalIndex(*grid, column, logicalRow);
  return index < 0 ? nullptr : &grid->viewport.values[static_cast<size_t>(index)];
}

bool ViewportCache_Replace(Grid* grid, int column, int physicalRow, const wchar_t* text) {
  if (grid == nullptr) return false;
  std::lock_guard<std::mutex> hold(grid->loader.lock);
  const long index = CacheIndex(*grid, column, physicalRow);
  if (index < 0) return false;
  grid->viewport.values[static_cast<size_t>(index)] = text != nullptr ? text : L"";
  return true;
}
