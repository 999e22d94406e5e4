/*
 * Connects the animation model's cell flashes to the window's timer and its painting. Adding a
 * flash hands it to the model, which says whether the timer has to start; each tick asks the model
 * whether to stop the timer, log the end or repaint. DrawAnimations reads the same entries with
 * the clock at the time of the paint, so a flash's look follows the time passed and not the number
 * of ticks. Adding, ticking and drawing all read GetTickCount, and their times are comparable only
 * because of that.
 */
#include "frontend/table/animation_view.h"

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/animations.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/table_control.h"

bool TableControl_AddAnimation(TableControl* control, int column, int physicalRow, int type,
                               int durationMs) {
  if (control == nullptr || control->grid == nullptr) return false;
  Grid* grid = control->grid;
  bool startTimer = false;
  if (!AnimationSystem_Add(grid, column, physicalRow, type, durationMs, GetTickCount(),
                           &startTimer)) {
    return false;
  }
  // A timer that cannot start leaves the flash to later repaints and ticks.
  if (startTimer) {
    grid->animations.timerId =
        SetTimer(TableControl_GetHwnd(control), TIMER_ID_ANIMATION, kAnimationTimerMs, nullptr);
  }
  // Shows the flash with the next paint instead of waiting for the first tick.
  InvalidateRect(TableControl_GetHwnd(control), nullptr, FALSE);
  return true;
}

void TableControl_OnAnimationTimer(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  Grid* grid = control->grid;
  const AnimationTick tick = AnimationSystem_Update(grid, GetTickCount());
  // The model forgets the id when the last flash went; a stray tick stops the timer too.
  if (tick.stopTimer || grid->animations.count == 0) {
    KillTimer(TableControl_GetHwnd(control), TIMER_ID_ANIMATION);
    grid->animations.timerId = 0;
  }
  if (tick.ended) TestLog_Write("FLASH ended");
  if (tick.repaint) InvalidateRect(TableControl_GetHwnd(control), nullptr, FALSE);
}

void TableControl_StopAnimations(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  // The timer is stopped before the model is shut down, because the id that tells whether one runs
  // is kept in the model's state.
  if (control->grid->animations.timerId != 0)
    KillTimer(TableControl_GetHwnd(control), TIMER_ID_ANIMATION);
  AnimationSystem_Shutdown(control->grid);
}

void DrawAnimations(ID2D1RenderTarget* rt, Grid* grid) {
  if (rt == nullptr || grid == nullptr || grid->animations.count == 0) return;
  const uint32_t now = GetTickCount();
  for (int i = 0; i < grid->animations.count; ++i) {
    const CellAnimation& a = grid->animations.entries[static_cast<size_t>(i)];
    // Flashes belong to sheet rows; under a filter a hidden row has no place.
    const int logical = RowMap_GetLogicalRow(grid, a.row);
    if (logical < 0) continue;
    const GridRect cell = Grid_GetLogicalCellRect(grid, a.column, logical);
    // Cells away from the view are passed over before a brush is made for them.
    if (!Animation_NearView(grid, cell)) continue;
    const AnimationLook look = Animation_GetLook(a, now);
    if (!look.visible) continue;
    ComPtr<ID2D1SolidColorBrush> brush;
    // Each flash has its own colour and gets its own brush for this frame; a failure skips that
    // flash and the others are still drawn.
    if (FAILED(rt->CreateSolidColorBrush(ToD2D(look.color), &brush))) continue;
    // Grid coordinates become view coordinates: a cell whose left edge is at 500 is drawn at 20
    // when scrollX is 480.
    const D2D1_RECT_F rect = D2D1::RectF(static_cast<float>(cell.left - grid->scrollX),
                                         static_cast<float>(cell.top - grid->scrollY),
                                         static_cast<float>(cell.right - grid->scrollX),
                                         static_cast<float>(cell.bottom - grid->scrollY));
    if (look.frame) {
      rt->DrawRectangle(rect, brush.Get(), look.strokeWidth);
    } else {
      rt->FillRectangle(rect, brush.Get());
    }
  }
}
