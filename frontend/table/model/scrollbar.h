#pragma once
// The grid's own scrollbars: geometry, clamping, presses, thumb drags. Pure arithmetic in DIP;
// the window part draws the rectangles stored here. Interface thread only.
#include <cstdint>

#include "frontend/table/model/grid_records.h"

struct Grid;

// Zero until the table control initialises its scrollbars.
struct GridScrollbar {
  int visible = 0, hover = 0, dragging = 0, arrowPressed = 0;
  int64_t position = 0, content = 0, view = 0;  // DIP; 64 bits for tall tables
  GridRect thumb, track, firstArrow, secondArrow;
  float dragAnchorX = 0, dragAnchorY = 0;
};

inline constexpr float kScrollMinThumb = 20.0f;
inline constexpr double kScrollArrowStepRows = 20.0;     // DIP per vertical arrow press
inline constexpr double kScrollArrowStepColumns = 50.0;  // DIP per horizontal arrow press

void Scrollbar_Init(Grid* grid);
// Recomputes content, view, position, visibility and the rectangles of both bars for a W x H
// window, and clamps the scroll offsets (the cache becomes invalid when they move or the
// cells area changes size).
void UpdateD2DScrollbars(Grid* grid, float width, float height);
// A press at (x, y) DIP; true when it belongs to the scrollbars.
// The point lies on a shown scrollbar (above a docked bottom panel, the horizontal one from x 0)
// or in the square between them: right and double clicks there do nothing.
bool Scrollbar_InStrips(const Grid* grid, float x, float y, float width, float height);
bool HandleD2DScrollbarMouse(Grid* grid, float x, float y, bool pressed, float width, float height);
// A pointer move; true when a drag is under way or a thumb's hover state changed.
bool Scrollbar_OnDrag(Grid* grid, float x, float y);
// The button's release; true when a drag or arrow press ended (the next frame loads at once).
bool Scrollbar_EndDrag(Grid* grid);
void Grid_SetScrollPosition(Grid* grid, bool vertical, double value);

// A thumb of either bar is being dragged.
bool Scrollbar_Dragging(const Grid* grid);
// What is drawn of a bar, in the rectangles UpdateD2DScrollbars placed.
struct ScrollbarShape {
  int visible = 0;
  GridRect track, thumb, firstArrow, secondArrow;
};
ScrollbarShape Scrollbar_Shape(const Grid* grid, bool vertical);
