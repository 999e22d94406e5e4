#include "frontend/table/model/animations.h"

#include <algorithm>

#include "frontend/common/model/test_log.h"
#include "frontend/table/model/grid.h"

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
  if (system.count >= system.capacity || column < 0 || column >= grid->colCount ||
      physicalRow < 0 || physicalRow >= grid->rowCount) {
    return false;
  }
  system.entries.resize(static_cast<size_t>(system.count));
  system.entries.push_back(CellAnimation{column, physicalRow, type, durationMs, now});
  ++system.count;
  if (startTimer != nullptr) {
    *startTimer = system.count == 1 && grid->hwndForInvalidate != nullptr && system.timerId == 0 &&
                  !TestLog_Enabled();
  }
  return true;
}

AnimationTick AnimationSystem_Update(Grid* grid, uint32_t now) {
  AnimationTick tick;
  if (grid == nullptr) return tick;
  AnimationSystem& system = grid->animations;
  tick.repaint = system.count > 0;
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
  if (system.count == 0 && system.timerId != 0) {
    system.timerId = 0;
    tick.stopTimer = true;
  }
  return tick;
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
  const float p =
      animation.duration > 0
          ? std::min(1.0f, static_cast<float>(elapsed) / static_cast<float>(animation.duration))
          : 1.0f;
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
