/*
 * Hides the rows that the engine's filters leave out by mapping logical rows (positions among the
 * shown rows) to physical sheet rows and back. The map is rebuilt on demand: readers call
 * RowMap_Sync, which compares the engine generation and reruns UpdateRowMapping when it has moved,
 * filling the ascending row list and a bit index for the reverse lookup. Pixel tops for uneven
 * rows come later still, on the first position query. When the map cannot be built, the grid falls
 * back to showing all rows. The collection commands at the end change the engine's filter and
 * bring the search panel and selection into line.
 */
#include "frontend/table/model/row_map.h"

#include <algorithm>
#include <bit>
#include <new>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/visible_range.h"

namespace {

// One stored top per 64 rows: a position query adds up at most 63 row heights, and a height change
// touches few entries.
constexpr int kTopsInterval = 64;

// Heights are read from the grid by physical row. A row of -1, as the lookups return for no row,
// counts as 0 high.
int ShownHeight(const Grid* grid, int physicalRow) {
  return physicalRow >= 0 && physicalRow < grid->rowCount
             ? grid->rows[static_cast<size_t>(physicalRow)].height
             : 0;
}

// Also true while the map is off, so RowMap_RowTop and RowMap_RowAtOffset deal with that case
// before they ask.
bool Uniform(const Grid* grid) {
  return grid->rowMap.filterActive == 0 || Grid_RowsUniform(grid);
}

// The engine's visible rows in one call when the statistics' count is right, else two.
bool FetchVisibleRows(const EngineWrapper* engine, const SS_FilterStats& stats,
                      std::vector<int>& rows) {
  int32_t got = 0;
  // Two spare slots let a correct count be told from a full buffer: with 10 rows counted, guess is
  // 12 and a result of 10 is known to be complete. The clamp keeps the addition from overflowing.
  const int32_t guess = std::clamp(stats.visible_rows, 0, INT32_MAX - 2) + 2;
  rows.resize(static_cast<size_t>(guess));
  if (!Engine_VisibleRows(engine, rows.data(), guess, got)) return false;
  // A full buffer may mean more rows exist, so the exact count is asked for first and the list is
  // read again at that size.
  if (got >= guess) {
    if (!Engine_VisibleRows(engine, nullptr, 0, got) || got < 1) return false;
    rows.resize(static_cast<size_t>(got));
    if (!Engine_VisibleRows(engine, rows.data(), got, got)) return false;
  }
  rows.resize(static_cast<size_t>(std::max(got, 0)));
  // Memory is given back only when more than an eighth is spare, since shrinking usually copies
  // the list.
  if (rows.capacity() > rows.size() + rows.size() / 8) rows.shrink_to_fit();
  // No visible row counts as failure, so BuildReverseIndex is not handed an empty list.
  return got >= 1;
}

// The reverse index needs rows in ascending order, which is how the engine lists them.
bool BuildReverseIndex(RowMap& m) {
  // Starting at -1 makes the check below reject negative rows as well as duplicates and rows out
  // of order. The map must not be empty, because the last row sets the number of words.
  int previous = -1;
  for (const int p : m.map) {
    if (p <= previous) return false;
    previous = p;
  }
  const size_t words = static_cast<size_t>(previous) / 64 + 1;
  m.shown.assign(words, RowMap::ShownWord{});
  for (const int p : m.map) m.shown[static_cast<size_t>(p) / 64].bits |= uint64_t{1} << (p % 64);
  // Running count of shown rows in the earlier words. For rows 3 and 70, word 0 has bit 3 and
  // before 0, word 1 has bit 6 and before 1.
  uint64_t before = 0;
  for (RowMap::ShownWord& w : m.shown) {
    w.before = before;
    before += static_cast<uint64_t>(std::popcount(w.bits));
  }
  return true;
}

// The block count rounds up, with one more entry for the total: 130 rows give 3 blocks, so the
// tops of rows 0, 64 and 128 and then the full height.
void BuildTops(const Grid* grid) {
  const RowMap& m = grid->rowMap;
  const size_t n = m.map.size(), blocks = (n + kTopsInterval - 1) / kTopsInterval;
  m.tops.assign(blocks + 1, 0);
  int64_t top = 0;
  for (size_t l = 0; l < n; ++l) {
    if (l % kTopsInterval == 0) m.tops[l / kTopsInterval] = top;
    top += ShownHeight(grid, m.map[l]);
  }
  m.tops[blocks] = top;
  m.topsValid = 1;
}

// The position of a physical row among the shown ones, -1 when it is not shown.
int ShownPosition(const RowMap& m, int physicalRow) {
  // The cast happens before the sign test, but the word is not used until both checks have passed.
  const size_t word = static_cast<size_t>(physicalRow) / 64;
  if (physicalRow < 0 || word >= m.shown.size()) return -1;
  const RowMap::ShownWord& w = m.shown[word];
  const uint64_t bit = uint64_t{1} << (physicalRow % 64);
  if ((w.bits & bit) == 0) return -1;
  // Shown rows in earlier words plus the set bits below this one. With rows 3 and 70 shown, row 70
  // gives 1 + 0 = 1.
  return static_cast<int>(w.before + static_cast<uint64_t>(std::popcount(w.bits & (bit - 1))));
}

// The reference is good until the map is next freed or rebuilt, which swaps the vector away.
const std::vector<int64_t>& Tops(const Grid* grid) {
  if (grid->rowMap.topsValid == 0) BuildTops(grid);
  return grid->rowMap.tops;
}

}  // namespace

// Swapping with empty vectors releases their memory, which clear would keep. engineFiltered and
// generation are left alone on purpose: UpdateRowMapping calls this after a failed build, and the
// engine is still filtering then.
void RowMap_Free(Grid* grid) {
  if (grid == nullptr) return;
  RowMap& m = grid->rowMap;
  std::vector<int>().swap(m.map);
  std::vector<RowMap::ShownWord>().swap(m.shown);
  std::vector<int64_t>().swap(m.tops);
  m.topsValid = 0;
  m.logicalRowCount = grid->rowCount;
  m.filterActive = 0;
}

void UpdateRowMapping(Grid* grid) {
  if (grid == nullptr) return;
  RowMap_Free(grid);
  grid->rowMap.engineFiltered = 0;
  const EngineWrapper* engine = Grid_Engine(grid);
  // Recorded before the attempt, so a build that fails below also counts as done for this
  // generation.
  grid->rowMap.generation = Engine_Generation(engine);
  if (engine == nullptr) return;
  SS_FilterStats stats{};
  if (!Engine_FilterStats(engine, stats)) {
    SearchBox_SetCollectionFilter(grid, false);
    return;
  }
  SearchBox_SetCollectionFilter(grid, stats.collection_filter);
  if (!stats.any_filter_active) return;
  // Set before the build and kept if it fails. RowMap_ToEngineRow then answers -1 rather than
  // passing a sheet row to an engine that counts shown rows.
  grid->rowMap.engineFiltered = 1;
  RowMap& m = grid->rowMap;
  try {
    if (!FetchVisibleRows(engine, stats, m.map) || !BuildReverseIndex(m)) {
      RowMap_Free(grid);
      return;
    }
  } catch (const std::bad_alloc&) {
    RowMap_Free(grid);
    return;
  }
  // The count and the flag are set last, when both the list and its reverse index are complete.
  m.logicalRowCount = static_cast<int>(m.map.size());
  m.filterActive = 1;
}

// Takes a const grid so that readers can call it; the rebuild writes through the non-const owner
// pointer stored by RowMap_Init. Pointers and references into the map do not survive a rebuild.
void RowMap_Sync(const Grid* grid) {
  if (grid == nullptr || grid->spreadsheet == nullptr ||
      grid->rowMap.generation == grid->spreadsheet->generation) {
    return;
  }
  UpdateRowMapping(grid->rowMap.owner);
}

bool RowMap_Active(const Grid* grid) {
  if (grid == nullptr) return false;
  RowMap_Sync(grid);
  return grid->rowMap.filterActive != 0;
}

// While the map is off every row is shown (the collection filter may be on with a map that
// could not be built).
int RowMap_GetLogicalRowCount(const Grid* grid) {
  if (grid == nullptr) return 0;
  return RowMap_Active(grid) ? grid->rowMap.logicalRowCount : grid->rowCount;
}

int RowMap_GetPhysicalRow(const Grid* grid, int logicalRow) {
  if (grid == nullptr) return -1;
  RowMap_Sync(grid);
  // While the map is off, logical and physical rows are the same, and only the range is checked.
  if (grid->rowMap.filterActive == 0) {
    return logicalRow >= 0 && logicalRow < grid->rowCount ? logicalRow : -1;
  }
  const std::vector<int>& map = grid->rowMap.map;
  if (logicalRow < 0 || static_cast<size_t>(logicalRow) >= map.size()) return -1;
  return map[static_cast<size_t>(logicalRow)];
}

int RowMap_GetLogicalRow(const Grid* grid, int physicalRow) {
  if (grid == nullptr || physicalRow < 0 || physicalRow >= grid->rowCount) return -1;
  if (!RowMap_Active(grid)) return physicalRow;
  return ShownPosition(grid->rowMap, physicalRow);
}

// With rows 2, 3 and 7 shown, logical rows 0 to 2 give the runs {2, 2} and {7, 1}.
void RowMap_PhysicalRuns(const Grid* grid, int fromLogical, int toLogical,
                         std::vector<RowRun>& runs) {
  if (grid == nullptr) return;
  const int low = std::max(0, fromLogical);
  const int high = std::min(toLogical, RowMap_GetLogicalRowCount(grid) - 1);
  if (low > high) return;
  if (!RowMap_Active(grid)) {
    runs.push_back(RowRun{low, high - low + 1});
    return;
  }
  for (int l = low; l <= high; ++l) {
    const int p = grid->rowMap.map[static_cast<size_t>(l)];
    // Also joins a run already in the list when the first row follows on from it.
    if (!runs.empty() && runs.back().first + runs.back().count == p) {
      ++runs.back().count;
    } else {
      runs.push_back(RowRun{p, 1});
    }
  }
}

const std::vector<int>* RowMap_ShownRows(const Grid* grid) {
  return RowMap_Active(grid) ? &grid->rowMap.map : nullptr;
}

int RowMap_GetRowHeight(const Grid* grid, int logicalRow) {
  if (grid == nullptr) return 0;
  return ShownHeight(grid, RowMap_GetPhysicalRow(grid, logicalRow));
}

double RowMap_RowTop(const Grid* grid, int logicalRow) {
  if (grid == nullptr || logicalRow <= 0) return 0;
  if (!RowMap_Active(grid)) return Grid_GetRowTop(grid, logicalRow);
  const int n = grid->rowMap.logicalRowCount;
  // With equal heights any row's height will do, so row 0 is measured even if it is hidden.
  // Capping at n makes rows past the end give the content height.
  if (Uniform(grid)) return static_cast<double>(std::min(logicalRow, n)) * ShownHeight(grid, 0);
  const std::vector<int64_t>& tops = Tops(grid);
  if (logicalRow >= n) return static_cast<double>(tops.back());
  // For row 70 this starts from the stored top of row 64 and adds the heights of rows 64 to 69.
  const int first = logicalRow / kTopsInterval * kTopsInterval;
  int64_t top = tops[static_cast<size_t>(logicalRow / kTopsInterval)];
  for (int l = first; l < logicalRow; ++l) top += RowMap_GetRowHeight(grid, l);
  return static_cast<double>(top);
}

int RowMap_RowAtOffset(Grid* grid, double y) {
  if (grid == nullptr) return -1;
  const int n = RowMap_GetLogicalRowCount(grid);
  if (n < 1) return -1;
  if (!RowMap_Active(grid)) return Grid_RowAtOffset(grid, y);
  if (Uniform(grid)) {
    // At least 1, so that rows of height 0 do not cause a division by zero.
    const int h = std::max(1, ShownHeight(grid, 0));
    return static_cast<int>(std::clamp(y / h, 0.0, static_cast<double>(n - 1)));
  }
  const std::vector<int64_t>& tops = Tops(grid);
  // The last block whose top is at or above y (the final entry is the total, not a block).
  const auto first = tops.begin(), last = tops.end() - 1;
  // The search finds the first block starting below y, and the one before it is wanted. With block
  // tops 0, 1280 and 2400, y = 1500 finds index 2, so the walk starts in block 1 at row 64.
  const auto it = std::upper_bound(first, last, static_cast<int64_t>(std::max(0.0, y)));
  const int block = static_cast<int>(std::max<std::ptrdiff_t>(0, (it - first) - 1));
  int row = block * kTopsInterval;
  double top = static_cast<double>(tops[static_cast<size_t>(block)]);
  // Rows of height 0 are stepped over, and a y past the end stops at the last row.
  while (row < n - 1 && top + RowMap_GetRowHeight(grid, row) <= y) {
    top += RowMap_GetRowHeight(grid, row++);
  }
  return row;
}

// Row 70 lies in block 1, so only the tops from index 2 on move, the total included; within a
// block heights are read afresh. Tops not yet built need nothing, as BuildTops measures the
// current heights.
void RowMap_RowHeightChanged(Grid* grid, int physicalRow, int delta) {
  if (grid == nullptr || delta == 0 || grid->rowMap.topsValid == 0) return;
  const int logical = RowMap_GetLogicalRow(grid, physicalRow);
  // The lookup above may have rebuilt the map and switched it off, so the flag is read after it.
  if (logical < 0 || grid->rowMap.filterActive == 0) return;
  std::vector<int64_t>& tops = grid->rowMap.tops;
  for (size_t k = static_cast<size_t>(logical / kTopsInterval) + 1; k < tops.size(); ++k) {
    tops[k] += delta;
  }
}

int RowMap_ToEngineRow(const RowMap& rows, int physicalRow) {
  RowMap_Sync(rows.owner);
  if (physicalRow < 0) return -1;
  if (rows.engineFiltered == 0) return physicalRow;
  // The engine's row number is the position among the shown rows. A hidden row has none, and
  // neither has any row when the build failed.
  return rows.filterActive != 0 ? ShownPosition(rows, physicalRow) : -1;
}

int RowMap_FromEngineRow(const RowMap& rows, int engineRow) {
  RowMap_Sync(rows.owner);
  if (engineRow < 0) return -1;
  if (rows.engineFiltered == 0) return engineRow;
  if (rows.filterActive == 0 || static_cast<size_t>(engineRow) >= rows.map.size()) return -1;
  return rows.map[static_cast<size_t>(engineRow)];
}

bool Collection_AddSelectedRows(Grid* grid) {
  EngineWrapper* engine = Grid_Engine(grid);
  if (!Engine_CollectionAddSelected(engine)) return false;
  SearchBox_SetCollectionSize(grid, static_cast<uint64_t>(Engine_CollectionSize(engine)));
  return true;
}

bool Collection_ToggleFilter(Grid* grid) {
  EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr) return false;
  const bool enable = !SearchBox_CollectionFilterOn(grid);
  // Turning the filter on needs a collection with rows in it; turning it off is possible at any
  // time.
  if (enable && Engine_CollectionSize(engine) == 0) return false;
  Engine_CollectionShow(engine, enable);
  SearchBox_SetCollectionFilter(grid, enable);
  Grid_ResetSelection(grid);  // the selection's rows count the shown rows, which changed
  SearchBox_SetCollectionSize(grid, static_cast<uint64_t>(Engine_CollectionSize(engine)));
  return true;
}

bool Collection_Clear(Grid* grid) {
  EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr) return false;
  // The filter goes off before the collection it shows is emptied.
  if (SearchBox_CollectionFilterOn(grid)) Engine_CollectionShow(engine, false);
  if (Engine_CollectionSize(engine) != 0) Engine_CollectionClear(engine);
  SearchBox_SetCollectionSize(grid, static_cast<uint64_t>(Engine_CollectionSize(engine)));
  // The engine may keep its collection filter on; the map takes the flag from it again.
  RowMap_Sync(grid);
  Grid_ResetSelection(grid);
  return true;
}

int RowMap_ToEngineRow(const Grid* grid, int physicalRow) {
  return RowMap_ToEngineRow(grid->rowMap, physicalRow);
}

int RowMap_FromEngineRow(const Grid* grid, int engineRow) {
  return RowMap_FromEngineRow(grid->rowMap, engineRow);
}

// Out-of-range ends are clamped: with rows 2, 3 and 7 shown, the range from 1 to 9 gives 3 and 7.
std::vector<int> RowMap_Slice(const Grid* grid, int startRow, int endRow) {
  std::vector<int> slice;
  if (!RowMap_Active(grid)) return slice;
  const std::vector<int>& map = grid->rowMap.map;
  const size_t first = static_cast<size_t>(std::max(0, startRow));
  const size_t last = std::min(map.size(), static_cast<size_t>(std::max(0, endRow)));
  if (first < last)
    slice.assign(map.begin() + static_cast<std::ptrdiff_t>(first),
                 map.begin() + static_cast<std::ptrdiff_t>(last));
  return slice;
}

// With rows 2, 3 and 7 shown, logical row 2 gives sheet row 7 and logical row 3 gives 8. It reads
// the map as it stands, without a sync, and an inactive map has an empty list and so gives -1.
int RowMap_InsertionRow(const Grid* grid, int logicalRow) {
  const RowMap& map = grid->rowMap;
  if (logicalRow < 0 || logicalRow > map.logicalRowCount ||
      map.logicalRowCount != static_cast<int>(map.map.size()) || map.map.empty()) {
    return -1;
  }
  return logicalRow < map.logicalRowCount ? map.map[static_cast<size_t>(logicalRow)]
                                          : map.map.back() + 1;
}

// With rows 2, 3, 4 and 9 shown, three rows from 0 give {2, 3}, but four give {2, 1}, since 9
// breaks the run. A caller deleting more must ask again for the rest.
bool RowMap_DeletionRun(const Grid* grid, int logicalRow, int count, RowRun* run) {
  const std::vector<int>& map = grid->rowMap.map;
  if (logicalRow < 0 || logicalRow >= static_cast<int>(map.size())) return false;
  int n = std::min(count, static_cast<int>(map.size()) - logicalRow);
  const int start = map[static_cast<size_t>(logicalRow)];
  // Only consecutive sheet rows go in one call.
  for (int i = 1; i < n; ++i) {
    if (map[static_cast<size_t>(logicalRow + i)] != start + i) {
      n = 1;
      break;
    }
  }
  *run = {start, n};
  return true;
}

// The wrapper holds a pointer into the grid, so the grid must stay in place for as long as the
// wrapper uses it.
void RowMap_LendTo(Grid* grid, EngineWrapper* wrapper) {
  wrapper->rows = &grid->rowMap;
}

// The owner must be set before the first sync, as the rebuild goes through it.
void RowMap_Init(Grid* grid, int rowCount) {
  grid->rowMap.logicalRowCount = rowCount;
  grid->rowMap.owner = grid;
}

void RowMap_SetUnfilteredRowCount(Grid* grid, int rowCount) {
  // An active map's count has to stay equal to the length of its list; RowMap_InsertionRow checks
  // this.
  if (!RowMap_Active(grid)) grid->rowMap.logicalRowCount = rowCount;
}

void RowMap_HeightsChanged(Grid* grid) {
  grid->rowMap.topsValid = 0;
}
