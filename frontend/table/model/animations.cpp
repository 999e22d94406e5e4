/*
 * Keeps a grid's list of timed cell flashes and works out how each one looks at a given tick. The
 * state lives in grid->animations, where count is the authority and entries is trimmed to match
 * it. Adding a flash only reports that a timer is needed; the caller starts it and stores its id.
 * Each tick then drops expired flashes and, once none remain, clears that id and asks the caller
 * to stop the timer.
 */
#include "frontend/table/model/animations.h"

#include <algorithm>

#include "frontend/common/model/test_log.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"

void AnimationSystem_Init(Grid* grid) {
  if (grid == nullptr) return;
  AnimationSystem& system = grid->animations;
  system.entries.clear();
  system.entries.reserve(kMaxAnimations);
  system.count = 0;
  system.capacity = kMaxAnimations;
  system.timerId = 0;
}

bool AnimationSystem_Add(Grid* grid, int column, int physicalRow, int type, int durationMs,
                         uint32_t now, bool* startTimer) {
  if (startTimer != nullptr) *startTimer = false;
  if (grid == nullptr) return false;
  AnimationSystem& system = grid->animations;
  // The capacity check comes before the search for a matching flash, so a full list also refuses a
  // restart.
  if (system.count >= system.capacity || column < 0 || column >= grid->colCount ||
      physicalRow < 0 || physicalRow >= grid->rowCount) {
    return false;
  }
  // Trimming to count first makes push_back land at index count.
  system.entries.resize(static_cast<size_t>(system.count));
  const CellAnimation flash{column, physicalRow, type, durationMs, now};
  const auto same =
      std::find_if(system.entries.begin(), system.entries.end(), [&flash](const CellAnimation& a) {
        return a.column == flash.column && a.row == flash.row && a.type == flash.type;
      });
  if (same != system.entries.end()) {
    *same = flash;
  } else {
    system.entries.push_back(flash);
    ++system.count;
  }
  // Whatever added the earlier flashes, none may be left without a timer to end it.
  if (startTimer != nullptr) {
    *startTimer = grid->hwndForInvalidate != nullptr && system.timerId == 0;
  }
  return true;
}

AnimationTick AnimationSystem_Update(Grid* grid, uint32_t now) {
  AnimationTick tick;
  if (grid == nullptr) return tick;
  AnimationSystem& system = grid->animations;
  const int before = system.count;
  // Held flashes of the test mode change only when one ends.
  tick.repaint = system.count > 0 && !TestLog_Enabled();
  // Going backwards, the entry moved into a gap has already been checked, so none is skipped: with
  // three entries and index 0 expired, entry 2 moves to 0 and count becomes 2.
  for (int i = system.count - 1; i >= 0; --i) {
    const CellAnimation& a = system.entries[static_cast<size_t>(i)];
    // Unsigned difference: the tick counter wraps after 49.7 days.
    if (now - a.startTick >= static_cast<uint32_t>(std::max(a.duration, 0))) {
      system.entries[static_cast<size_t>(i)] =
          system.entries[static_cast<size_t>(system.count - 1)];
      --system.count;
    }
  }
  system.entries.resize(static_cast<size_t>(system.count));
  if (system.count < before) tick.repaint = true;
  tick.ended = before > 0 && system.count == 0;
  // Clearing the id lets the next added flash request a timer again, and stopTimer is raised once
  // per timer.
  if (system.count == 0 && system.timerId != 0) {
    system.timerId = 0;
    tick.stopTimer = true;
  }
  return tick;
}

void AnimationSystem_FollowLines(Grid* grid, const LineEdit& edit) {
  if (grid == nullptr) return;
  AnimationSystem& system = grid->animations;
  system.entries.resize(static_cast<size_t>(system.count));
  std::erase_if(system.entries, [&edit](CellAnimation& a) {
    // A reference, so the shifted line is written back into the flash while the negative result
    // for a removed line erases it.
    int& line = edit.columns ? a.column : a.row;
    line = LineEdit_Apply(edit, line);
    return line < 0;
  });
  // The timer id stays set even if this empties the list; the next update then finds count 0 and
  // stops the timer.
  system.count = static_cast<int>(system.entries.size());
}

void AnimationSystem_Shutdown(Grid* grid) {
  if (grid == nullptr) return;
  grid->animations.entries.clear();
  grid->animations.count = 0;
  grid->animations.timerId = 0;
}

AnimationLook Animation_GetLook(const CellAnimation& animation, uint32_t now) {
  AnimationLook look;
  const uint32_t elapsed = TestLog_Enabled() ? 0 : now - animation.startTick;
  // A duration of zero or less counts as fully faded, which also avoids dividing by zero.
  const float p =
      animation.duration > 0
          ? std::min(1.0f, static_cast<float>(elapsed) / static_cast<float>(animation.duration))
          : 1.0f;
  // Fills start at 0.6 alpha, frames at 1: halfway, 300 of 600 ms, a fill has 0.3 and a frame 0.5.
  const float fill = (1.0f - p) * 0.6f;
  look.visible = true;
  switch (animation.type) {
    case kAnimationFrame:
      look.frame = true;
      look.strokeWidth = 3.0f;
      look.color = Color4{1.0f, 0.5f, 0.0f, 1.0f - p};
      break;
    case kAnimationFillOrange:
      look.color = Color4{1.0f, 0.65f, 0.0f, fill};
      break;
    case kAnimationFillRed:
      look.color = Color4{1.0f, 0.0f, 0.0f, fill};
      break;
    case kAnimationFillBlue:
      look.color = Color4{0.0f, 0.5f, 1.0f, fill};
      break;
    default:
      look.visible = false;
  }
  return look;
}

bool Animation_NearView(const Grid* grid, const GridRect& cell) {
  if (grid == nullptr) return false;
  return cell.right >= grid->scrollX && cell.left <= grid->scrollX + 1500.0 &&
         cell.bottom >= grid->scrollY && cell.top <= grid->scrollY + 700.0;
}

bool AnimationSystem_Running(const Grid* grid) {
  return grid->animations.count != 0;
}

bool AnimationSystem_Full(const Grid* grid) {
  return grid->animations.count >= grid->animations.capacity;
}
