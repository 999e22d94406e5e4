/*
 * Creates, grows and tears down a Grid record, and answers where its cells lie and what they hold.
 * Cell text has two homes: with an engine attached, reads come from the viewport cache and writes
 * go to the engine first; without one, both use the grid's own per-column store. Positions are
 * sums of column widths and row heights, and the row map and the checkpoints keep figures derived
 * from those heights, so whatever changes a height or adds rows must notify both. An engine is
 * attached after creation and detached before the record is deleted, with the background loader
 * stopped ahead of the engine.
 */
#include "frontend/table/model/grid_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <new>

#include "frontend/common/model/logger.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/animations.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"

namespace {

bool InColumns(const Grid* grid, int column) {
  return column >= 0 && column < grid->colCount;
}
bool InRows(const Grid* grid, int row) {
  return row >= 0 && row < grid->rowCount;
}

GridColumn MakeColumn(int index, Color4 color) {
  GridColumn column;
  column.color = color;
  FormatColumnName(index, column.name, 4);
  return column;
}

// A text as the engine's cell records hold it: cut to 255 bytes of UTF-8 on a character
// boundary.
std::wstring RecordText(const wchar_t* text) {
  const std::wstring_view whole(text);
  // One UTF-16 unit gives at most three bytes of UTF-8, so up to 85 units (85 * 3 = 255) fit
  // without being converted.
  if (whole.size() * 3 <= kRecordTextBytes) return std::wstring(whole);
  char bytes[kRecordTextBytes + 1];
  // The first 256 units are enough to fill the buffer, as each gives at least one byte; a text of
  // megabytes is therefore never converted whole.
  const std::size_t n =
      tablarium::frontend::Utf16ToUtf8(whole.substr(0, kRecordTextBytes + 1), bytes, sizeof bytes);
  return tablarium::frontend::Utf8ToWide(std::string_view(bytes, n));
}

GridRow MakeRow(int index) {
  GridRow row;
  row.number = index + 1;
  return row;
}

}  // namespace

// With a positive capacity the buffer is always ended with a NUL, even when the letters have to be
// cut.
int FormatColumnName(int index, wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  wchar_t letters[4] = {};
  if (index >= 0 && index < 26) {
    letters[0] = static_cast<wchar_t>(L'A' + index);
  } else if (index >= 26 && index < 702) {
    // Two letters count from index 26: 27 gives 1 / 26 = 0 and 1 % 26 = 1, so "AB"; 701 gives 25
    // and 25, so "ZZ".
    letters[0] = static_cast<wchar_t>(L'A' + (index - 26) / 26);
    letters[1] = static_cast<wchar_t>(L'A' + (index - 26) % 26);
  } else {
    // Negative indexes end here as well as those from 702.
    letters[0] = letters[1] = letters[2] = L'?';
  }
  int n = 0;
  // One place is kept for the NUL: capacity 2 turns "AB" into "A". The fourth element of letters
  // stays zero, so the loop ends after three letters at the latest.
  while (letters[n] != L'\0' && n < capacity - 1) {
    buffer[n] = letters[n];
    ++n;
  }
  buffer[n] = L'\0';
  return n;
}

Grid* Grid_Create(int colCount, int rowCount, float baseFontSize) {
  if (colCount < 0 || rowCount < 0) return nullptr;
  try {
    auto* grid = new Grid;
    grid->colCount = colCount;
    grid->rowCount = rowCount;
    RowMap_Init(grid, rowCount);
    ContextMenu_Init(grid, baseFontSize);
    AnimationSystem_Init(grid);
    grid->columns.reserve(static_cast<size_t>(colCount));
    for (int c = 0; c < colCount; ++c) {
      GridColumn column = MakeColumn(c, Color4{});
      grid->columns.push_back(column);
    }
    grid->filterTexts.resize(static_cast<size_t>(colCount));
    grid->rows.reserve(static_cast<size_t>(rowCount));
    for (int r = 0; r < rowCount; ++r) grid->rows.push_back(MakeRow(r));
    Debouncing_UpdateMode(grid);
    // The local store gets its size here and EnsureGridSize does not extend it, so code reading it
    // must check the vectors' own sizes and not only colCount and rowCount.
    grid->cells.resize(static_cast<size_t>(colCount));
    for (int c = 0; c < colCount; ++c) {
      auto& column = grid->cells[static_cast<size_t>(c)];
      column.resize(static_cast<size_t>(rowCount));
      for (int r = 0; r < rowCount; ++r) {
        column[static_cast<size_t>(r)].column = c;
        column[static_cast<size_t>(r)].row = r;
      }
    }
    return grid;
  } catch (const std::bad_alloc&) {
    return nullptr;  // the vectors free what they held
  }
}

// Device resources go first, while the rest of the record is still whole for the callback. The
// loader is shut down again after the detach because Grid_DetachEngine returns early when no
// engine was attached.
void Grid_Destroy(Grid* grid) {
  if (grid == nullptr) return;
  if (grid->releaseDeviceResources != nullptr) grid->releaseDeviceResources(grid);
  Grid_DetachEngine(grid);
  AsyncLoad_Shutdown(grid);
  delete grid;
}

bool Grid_AttachEngine(Grid* grid) {
  if (grid == nullptr) return false;
  // The global start is tried only when it has not been done yet; when it fails the grid stays
  // without an engine and keeps using its local store.
  if (SpreadsheetWrapper_IsInitialized() == 0 && SpreadsheetWrapper_GlobalInit() == 0) {
    return false;
  }
  EngineWrapper* wrapper = SpreadsheetWrapper_Create();
  if (wrapper == nullptr) return false;
  grid->spreadsheet = wrapper;
  RowMap_LendTo(grid, wrapper);
  // Counterpart of the shutdown in Grid_DetachEngine, so that a grid can take a new engine after
  // giving one up.
  AsyncLoad_Reopen(grid);
  SpreadsheetWrapper_SetCacheSize(wrapper, static_cast<int>(kEngineCacheEntries));
  return true;
}

void Grid_DetachEngine(Grid* grid) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return;
  AsyncLoad_Shutdown(grid);  // no loader thread may outlive the engine handle
  SpreadsheetWrapper_Destroy(grid->spreadsheet);
  grid->spreadsheet = nullptr;
}

// The sizes are in DIP and so the same for every scale; only dpiScale carries the factor.
void Grid_SetDpiScale(Grid* grid, float scale) {
  if (grid == nullptr) return;
  grid->dpiScale = scale;
  grid->headerHeight = 25.0f;
  grid->rowHeaderWidth = 50.0f;
  grid->inputBarHeight = 3.0f;
  grid->statusBarHeight = 28.8f;
  grid->scrollBarWidth = 20.0f;
  grid->filterRowHeight = 25.0f;
}

bool Grid_ApplyZoom(Grid* grid, float zoom) {
  // std::clamp passes a NaN through, and multiplying by it would turn every width into NaN.
  if (grid == nullptr || std::isnan(zoom)) return false;
  const float next = std::clamp(zoom, kMinZoom, kMaxZoom);
  // Everything is scaled by the step from the old zoom to the new one, so widths set by hand keep
  // their proportion: a width of 100 becomes 150 on going from 1.0 to 1.5, and 200 on going on to
  // 2.0.
  const float ratio = next / grid->zoom;
  if (ratio == 1.0f) return false;
  for (GridColumn& column : grid->columns) column.width *= ratio;
  for (GridRow& row : grid->rows) {
    // Heights are whole numbers: 29 at a ratio of 1.1 is 31.9 and becomes 32. The limits of
    // Grid_SetRowHeight are not applied here, so a zoomed-out row may be lower than kMinRowHeight.
    row.height = static_cast<int>(std::lround(static_cast<float>(row.height) * ratio));
  }
  grid->headerHeight *= ratio;
  grid->rowHeaderWidth *= ratio;
  grid->zoom = next;
  grid->cellFontScale = next;
  grid->headerFontScale = next * 0.9f;
  // The heights were written straight into the records, so everything derived from them has to be
  // told or renewed before the next position is asked for.
  Checkpoints_RowsChanged(grid);
  RowMap_HeightsChanged(grid);
  Grid_RecountUnevenRows(grid);  // rounding can make equal heights differ
  return true;
}

// Adds up the widths before the column, so the cost grows with the index. The index is not
// checked: it may be at most colCount, which gives the width of all columns together.
double Grid_GetColumnLeft(const Grid* grid, int column) {
  double left = 0;
  for (int c = 0; c < column; ++c) left += grid->columns[static_cast<size_t>(c)].width;
  return left;
}

double Grid_GetRowTop(const Grid* grid, int physicalRow) {
  // With equal heights the top is a product, such as 3 * 29 = 87 for row 3. The test for a row
  // above 0 also keeps rows[0] from being read in a grid without rows.
  if (physicalRow > 0 && Grid_RowsUniform(grid)) {
    return static_cast<double>(physicalRow) * grid->rows[0].height;
  }
  int first = 0;
  double top = 0;
  // Uneven heights are summed from the nearest checkpoint on, which spares adding up millions of
  // rows from the start.
  Checkpoints_Nearest(grid, physicalRow, &first, &top);  // else from row 0
  for (int r = first; r < physicalRow; ++r) top += grid->rows[static_cast<size_t>(r)].height;
  return top;
}

GridRect Grid_GetCellRect(const Grid* grid, int column, int physicalRow) {
  if (grid == nullptr || !InColumns(grid, column) || !InRows(grid, physicalRow)) return {};
  GridRect rect;
  rect.left = Grid_GetColumnLeft(grid, column);
  rect.right = rect.left + grid->columns[static_cast<size_t>(column)].width;
  rect.top = Grid_GetRowTop(grid, physicalRow);
  rect.bottom = rect.top + grid->rows[static_cast<size_t>(physicalRow)].height;
  return rect;
}

GridRect Grid_GetLogicalCellRect(const Grid* grid, int column, int logicalRow) {
  // Without an active row map logical and physical rows are the same, so the plain rectangle
  // serves.
  if (grid == nullptr || !RowMap_Active(grid)) {
    return Grid_GetCellRect(grid, column, logicalRow);
  }
  const int physical = RowMap_GetPhysicalRow(grid, logicalRow);
  if (!InColumns(grid, column) || !InRows(grid, physical)) return {};
  GridRect rect;
  rect.left = Grid_GetColumnLeft(grid, column);
  rect.right = rect.left + grid->columns[static_cast<size_t>(column)].width;
  // The top follows the shown order and so comes from the row map, while the height belongs to the
  // physical record.
  rect.top = RowMap_RowTop(grid, logicalRow);
  rect.bottom = rect.top + grid->rows[static_cast<size_t>(physical)].height;
  return rect;
}

std::wstring GetCellValue(Grid* grid, int column, int physicalRow) {
  std::wstring text;
  if (grid == nullptr || !InColumns(grid, column) || !InRows(grid, physicalRow)) return text;
  if (grid->spreadsheet != nullptr) {
    // The lookup's outcome is not passed on, so an empty text does not prove that the engine's
    // cell is empty.
    GetFromViewportCache(grid, column, physicalRow, text);  // the engine is never asked here
    return text;
  }
  // A row or column added by EnsureGridSize passes the checks above but has no local cell; it
  // reads as empty.
  if (static_cast<size_t>(column) < grid->cells.size() &&
      static_cast<size_t>(physicalRow) < grid->cells[static_cast<size_t>(column)].size()) {
    text = grid->cells[static_cast<size_t>(column)][static_cast<size_t>(physicalRow)].text;
  }
  return text;
}

// A null or empty text clears the cell. Nothing is returned: a bad position or an engine failure
// shows only in the log.
void SetCellValue(Grid* grid, int column, int physicalRow, const wchar_t* text) {
  if (grid == nullptr) return;
  if (!InColumns(grid, column) || !InRows(grid, physicalRow)) {
    Logger_Print(LOG_LEVEL_ERROR, "[SetCellValue] ERROR: Invalid parameters\n");
    return;
  }
  const bool empty = text == nullptr || text[0] == L'\0';
  if (grid->spreadsheet != nullptr) {
    const int ok =
        empty ? SpreadsheetWrapper_ClearCell(grid->spreadsheet, column, physicalRow)
              : SpreadsheetWrapper_SetCellText(grid->spreadsheet, column, physicalRow, text);
    // When the engine refuses, the cache is left alone, so the cell goes on showing what the
    // engine still holds.
    if (ok == 0) {
      const wchar_t* error = SpreadsheetWrapper_GetLastError();
      if (error[0] != L'\0') Logger_Print(LOG_LEVEL_WARN, "[SetCellValue] Warning: %ls\n", error);
      return;
    }
    // The edited cell shows at once; the rest of the cache is behind (formulas that read the
    // cell) and is read again in the background. It shows what the engine's cell records give,
    // the text's first 255 bytes: a cell of megabytes would otherwise be laid out whole at every
    // paint.
    ViewportCache_Replace(grid, column, physicalRow, empty ? nullptr : RecordText(text).c_str());
    return;
  }
  if (static_cast<size_t>(column) < grid->cells.size() &&
      static_cast<size_t>(physicalRow) < grid->cells[static_cast<size_t>(column)].size()) {
    grid->cells[static_cast<size_t>(column)][static_cast<size_t>(physicalRow)].text =
        empty ? L"" : text;
  }
}

// True says that the position was valid, not that the engine took the text; a refusal is dealt
// with inside SetCellValue.
bool Grid_SetCellValue(Grid* grid, int column, int physicalRow, const wchar_t* text) {
  if (grid == nullptr || !InColumns(grid, column) || !InRows(grid, physicalRow)) {
    Logger_Print(LOG_LEVEL_ERROR, "[Grid_SetCellValue] ERROR: Invalid parameters\n");
    return false;
  }
  SetCellValue(grid, column, physicalRow, text);
  return true;
}

bool Grid_SetRowHeight(Grid* grid, int row, int height) {
  if (grid == nullptr || !InRows(grid, row)) return false;
  const int stored = std::clamp(height, kMinRowHeight, kMaxRowHeight);
  GridRow& record = grid->rows[static_cast<size_t>(row)];
  // The change is taken after clamping: asking for 10 on a row of 29 stores 29 and reports a
  // change of 0.
  const int change = stored - record.height;
  // Row 0 is the height the others are compared with, so changing it can alter the verdict on each
  // row and needs a full recount.
  if (row == 0) {
    record.height = stored;
    if (change != 0) Grid_RecountUnevenRows(grid);
  } else {
    const int base = grid->rows[0].height;
    // Another row shifts the count by at most one. With a base of 29, going from 29 to 40 gives
    // +1, from 40 to 50 gives 0 and from 40 to 29 gives -1. This must run before the new height is
    // stored, as it reads the old one.
    Checkpoints_UnevenRowsChanged(grid, (stored != base ? 1 : 0) - (record.height != base ? 1 : 0));
    record.height = stored;
  }
  RowMap_RowHeightChanged(grid, row, change);
  Checkpoints_RowHeightChanged(grid, row, change);
  return true;
}

// Estimates 8 DIP a character plus 20, adds 5 % and keeps the result within 80 to 400: 10
// characters give 100 * 1.05 = 105, no text gives 52.5 and so 80, and 46 characters give 407.4 and
// so 400.
float AutoFitWidth(std::size_t longestText) {
  float width = 50.0f;
  if (longestText > 0) width = std::max(width, static_cast<float>(longestText) * 8.0f + 20.0f);
  return std::clamp(width * 1.05f, 80.0f, 400.0f);
}

bool Grid_AutoFitColumn(Grid* grid, int column) {
  if (grid == nullptr || !InColumns(grid, column)) return false;
  GridColumn& record = grid->columns[static_cast<size_t>(column)];
  // A column at or past the engine's last one gets a flat width and no text is read for it.
  if (grid->spreadsheet != nullptr &&
      column >= SpreadsheetWrapper_GetLastColumn(grid->spreadsheet)) {
    record.width = 100.0f;
    return true;
  }
  std::size_t longest = 0;
  const int examined = std::min(grid->rowCount, kAutoFitRows);
  for (int row = 0; row < examined; ++row) {
    std::size_t length = 0;
    if (grid->spreadsheet != nullptr) {
      // The engine is asked directly because the viewport cache need not hold the first rows when
      // the view is scrolled elsewhere.
      length = std::wcslen(SpreadsheetWrapper_GetCellText(grid->spreadsheet, column, row));
    } else {
      length = GetCellValue(grid, column, row).size();
    }
    longest = std::max(longest, length);
  }
  record.width = AutoFitWidth(longest);
  return true;
}

void Grid_AutoFitAllColumns(Grid* grid) {
  if (grid == nullptr) return;
  for (int c = 0; c < grid->colCount; ++c) Grid_AutoFitColumn(grid, c);
}

void GridClearData(Grid* grid) {
  if (grid == nullptr) return;
  // With an engine attached its cells are left as they are and only the selection state is reset.
  if (grid->spreadsheet == nullptr) {
    for (auto& column : grid->cells) {
      for (GridCell& cell : column) {
        cell.text.clear();
        cell.highlighted = 0;
        cell.merged = 0;
        cell.colSpan = cell.rowSpan = 1;
      }
    }
  }
  MultiSelection_Forget(grid);
  MultiSelection_ForgetDrag(grid);
  grid->currentCol = grid->currentRow = -1;
}

namespace {

// Checks against the store's own sizes; null makes the callers below do nothing for a cell the
// store does not have.
GridCell* LocalCell(Grid* grid, int column, int row) {
  if (grid == nullptr || column < 0 || row < 0 ||
      static_cast<size_t>(column) >= grid->cells.size() ||
      static_cast<size_t>(row) >= grid->cells[static_cast<size_t>(column)].size()) {
    return nullptr;
  }
  return &grid->cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

}  // namespace

void Grid_SetCellHighlight(Grid* grid, int column, int row, Color4 background, Color4 textColor) {
  if (GridCell* cell = LocalCell(grid, column, row)) {
    cell->background = background;
    cell->textColor = textColor;
    cell->highlighted = 1;
  }
}

// Merge flags and spans stay, unlike in GridClearData, and the colours stay behind a cleared
// highlight flag.
void Grid_ClearLocalCell(Grid* grid, int column, int row) {
  if (GridCell* cell = LocalCell(grid, column, row)) {
    cell->text.clear();
    cell->highlighted = 0;
  }
}

void Grid_PrepareRows(Grid* grid, int rows) {
  // Comparing with the capacity makes a repeated call cost nothing and leaves alone a request
  // below the rows already held.
  if (grid == nullptr || rows <= 0 || static_cast<size_t>(rows) <= grid->rows.capacity()) return;
  const size_t held = grid->rows.size();
  try {
    grid->rows.reserve(static_cast<size_t>(rows));
    // Shrinking keeps the room.
    grid->rows.resize(static_cast<size_t>(rows));
    grid->rows.resize(held);
  } catch (const std::bad_alloc&) {
    grid->rows.resize(held);
  }
}

bool EnsureGridSize(Grid* grid, int columns, int rows) {
  if (grid == nullptr) return false;
  // Each direction grows by itself: a grid of 10 columns and 100 rows asked for 5 and 200 becomes
  // 10 and 200.
  const int targetColumns = std::max(columns, grid->colCount);
  const int targetRows = std::max(rows, grid->rowCount);
  if (targetColumns == grid->colCount && targetRows == grid->rowCount) return true;
  try {
    // Reserve everything first, so that a failure leaves the arrays as they were.
    grid->columns.reserve(static_cast<size_t>(targetColumns));
    grid->filterTexts.reserve(static_cast<size_t>(targetColumns));
    grid->rows.reserve(static_cast<size_t>(targetRows));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The loops start from the old counts, so colCount and rowCount may only be raised after them
  // and after the uneven-row count below.
  for (int c = grid->colCount; c < targetColumns; ++c) {
    grid->columns.push_back(MakeColumn(c, Color4{0.9f, 0.9f, 0.9f, 1.0f}));
    grid->filterTexts.emplace_back();
  }
  for (int r = grid->rowCount; r < targetRows; ++r) grid->rows.push_back(MakeRow(r));
  if (grid->rowCount == 0) {
    Grid_RecountUnevenRows(grid);
  } else if (grid->rows[0].height != GridRow{}.height) {
    // New rows have the default height, so when row 0 has another one each of them is uneven:
    // growing from 100 to 150 rows under a first row of 40 adds 50. A grid that had no rows had
    // nothing to compare with and is recounted instead.
    Checkpoints_UnevenRowsAdded(grid, targetRows - grid->rowCount);
  }
  Checkpoints_Invalidate(grid);
  RowMap_HeightsChanged(grid);
  grid->colCount = targetColumns;
  grid->rowCount = targetRows;
  RowMap_SetUnfilteredRowCount(grid, targetRows);
  return true;
}
