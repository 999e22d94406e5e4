#pragma once
// The grid's core operations: creation, the engine, DPI constants, zoom, column letters, cell
// rectangles, cell texts, row heights, auto-fit, growing and the local cell store. Interface
// thread only; every function accepts a null grid by doing nothing.
#include <cstddef>
#include <string>

#include "frontend/table/model/grid.h"

// colCount x rowCount, every field group at its starting value; null when allocation fails.
// baseFontSize is the 96-DPI base text size (it sizes the popup menu's items).
Grid* Grid_Create(int colCount, int rowCount, float baseFontSize = 12.0f);
void Grid_Destroy(Grid* grid);

bool Grid_AttachEngine(Grid* grid);
void Grid_DetachEngine(Grid* grid);
// The grid's engine wrapper, or null.
inline EngineWrapper* Grid_Engine(const Grid* grid) {
  return grid != nullptr ? grid->spreadsheet : nullptr;
}

// Sets dpiScale and the fixed sizes in DIP; discards any zoom scaling of the header sizes.
void Grid_SetDpiScale(Grid* grid, float scale);

// The numeric half of zooming: clamps to 0.5..2.0 and rescales widths, heights, the header
// sizes and the font multipliers. Returns false when the zoom did not change. Grid_SetZoom
// (grid_resources.h) adds the text formats.
bool Grid_ApplyZoom(Grid* grid, float zoom);

// Letters of a column index: A..Z, AA..ZZ, "???" from 702. Returns the characters written.
int FormatColumnName(int index, wchar_t* buffer, int capacity);

// Grid space: the cells area unscrolled. Out-of-range input gives the zero rectangle.
GridRect Grid_GetCellRect(const Grid* grid, int column, int physicalRow);
GridRect Grid_GetLogicalCellRect(const Grid* grid, int column, int logicalRow);
double Grid_GetRowTop(const Grid* grid, int physicalRow);
double Grid_GetColumnLeft(const Grid* grid, int column);

// A copy of the cell's display text: the cache can be swapped by the loader at any moment.
std::wstring GetCellValue(Grid* grid, int column, int physicalRow);
void SetCellValue(Grid* grid, int column, int physicalRow, const wchar_t* text);
bool Grid_SetCellValue(Grid* grid, int column, int physicalRow, const wchar_t* text);

bool Grid_SetRowHeight(Grid* grid, int row, int height);

// The auto-fit rule over the longest of the examined texts (in characters).
float AutoFitWidth(std::size_t longestText);
bool Grid_AutoFitColumn(Grid* grid, int column);
void Grid_AutoFitAllColumns(Grid* grid);

void GridClearData(Grid* grid);
void Grid_SetCellHighlight(Grid* grid, int column, int row, Color4 background, Color4 textColor);
void Grid_ClearLocalCell(Grid* grid, int column, int row);

// Grows the column, filter-text and row arrays to at least the given size; never shrinks.
// False on allocation failure, with the arrays as they were.
bool EnsureGridSize(Grid* grid, int columns, int rows);
// Makes room for `rows` row records and writes it once, changing nothing the grid holds: the
// first writing of fresh memory is slow (under Wine about 40 ms for 800,000 rows), so a load
// does it while its file is read, and the growth when the data comes only fills the room.
// Nothing happens when the room is there or cannot be had.
void Grid_PrepareRows(Grid* grid, int rows);
