#pragma once
// Cell flashes: up to 256 fading cell animations per grid, their timing against a tick the
// caller passes (the system's millisecond tick in the program, any clock in tests) and their
// look. The window part runs timer kAnimationTimerId while any exist and draws them. In the test
// mode (a test log is open) a flash keeps the look of its start until it ends, on time, and a
// tick repaints only when one ended, so frames stay stable and scenarios can see it come and go.
// Interface thread only.
#include <cstdint>
#include <vector>

#include "frontend/table/model/grid_records.h"

struct Grid;
struct LineEdit;

struct CellAnimation {
  int column = 0, row = 0, type = 0, duration = 0;
  uint32_t startTick = 0;
};

struct AnimationSystem {
  std::vector<CellAnimation> entries;  // room for `capacity`
  int count = 0;
  int capacity = 256;
  uintptr_t timerId = 0;
};

inline constexpr uintptr_t kAnimationTimerId = 1003;
inline constexpr unsigned kAnimationPeriodMs = 16;
inline constexpr int kMaxAnimations = 256;

enum AnimationType {
  kAnimationFrame = 0,       // an orange frame around the cell
  kAnimationFillOrange = 1,  // the cell filled
  kAnimationFillRed = 2,
  kAnimationFillBlue = 3,
};

void AnimationSystem_Init(Grid* grid);
// False when 256 run or the cell lies outside the grid. A flash of a cell that already has one
// of the same type starts that one again. Sets startTimer when the grid has a window and no timer
// runs; the window then starts the timer and stores its id in `animations.timerId`.
bool AnimationSystem_Add(Grid* grid, int column, int physicalRow, int type, int durationMs,
                         uint32_t now, bool* startTimer = nullptr);

struct AnimationTick {
  bool repaint = false;    // the look changed: a flash is fading, or one ended
  bool stopTimer = false;  // the last one expired: the window kills the timer
  bool ended = false;      // no flash is left after some were
};
// Removes the expired animations (the last entry fills each gap).
AnimationTick AnimationSystem_Update(Grid* grid, uint32_t now);
// Flashes follow the rows or columns a structure edit moves; one on a removed line ends.
void AnimationSystem_FollowLines(Grid* grid, const LineEdit& edit);
// Drops every animation; the window kills a running timer first.
void AnimationSystem_Shutdown(Grid* grid);
// Some animation is under way.
bool AnimationSystem_Running(const Grid* grid);
// No further animation can be added (256 run).
bool AnimationSystem_Full(const Grid* grid);

struct AnimationLook {
  bool frame = false;  // else a fill
  float strokeWidth = 0;
  Color4 color{};
  bool visible = false;  // an unknown type draws nothing
};
// The look at `now`: the alpha fades with p = min(1, elapsed / duration).
AnimationLook Animation_GetLook(const CellAnimation& animation, uint32_t now);
// Whether a cell rectangle (grid space) lies near enough the view to be drawn: not wholly left
// of or above the scroll position, starting at most 1,500 DIP right and 700 DIP below it.
bool Animation_NearView(const Grid* grid, const GridRect& cell);
