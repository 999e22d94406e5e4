#pragma once
// Cell flashes in the table window: timer 1003 (16 ms) runs while any exist, and each frame
// draws them over the cells (model/animations.h holds their timing and look). Interface thread
// only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/table_control.h"

// Adds a flash of the cell (physical row) for durationMs and starts the timer with the first
// one. False when it was refused (256 run, the cell lies outside the grid). In the test mode the
// flash holds still until it ends, and the test log says when the last one ended.
bool TableControl_AddAnimation(TableControl* control, int column, int physicalRow, int type,
                               int durationMs);
// The timer's tick: expired flashes go, the timer stops with the last one.
void TableControl_OnAnimationTimer(TableControl* control);
// Stops a running timer and drops every flash.
void TableControl_StopAnimations(TableControl* control);
// Draws the flashes; the target's transform places grid point (scrollX, scrollY) at the cells
// area's top-left corner, inside its clip.
void DrawAnimations(ID2D1RenderTarget* renderTarget, Grid* grid);
