#pragma once
// The texts of the cells around the visible range, the only source drawing reads. Every access
// takes the loader's lock: the background loader swaps the whole cache under it.
#include <string>

#include "frontend/table/model/grid.h"

// Fills the cache with logical rows [startRow, endRow) and columns [startCol, endCol) read from
// the engine in one ss_get_range_values call. False (cache invalid) when the engine fails.
bool ViewportCache_Load(Grid* grid, int startRow, int endRow, int startCol, int endCol);
void InvalidateViewportCache(Grid* grid);
bool IsCellInViewportCache(Grid* grid, int column, int physicalRow);
// False when the cache does not hold the cell; text is then left alone.
bool GetFromViewportCache(Grid* grid, int column, int physicalRow, std::wstring& text);
// Replaces a cached text after an edit; false when the cache does not hold the cell.
bool ViewportCache_Replace(Grid* grid, int column, int physicalRow, const wchar_t* text);

// The logical row of a physical row while the row map is active (-1 when hidden), else itself.
int RowMap_GetLogicalRow(const Grid* grid, int physicalRow);
int RowMap_GetPhysicalRow(const Grid* grid, int logicalRow);
