/*
 * Hands out and takes back entries of a grid's asyncOperations, keeping slotsInUse in step with
 * their active flags; the index from Take goes back to Release.
 */
#include "frontend/window/model/progress_slots.h"

#include <cwchar>

int ProgressSlot_Take(Grid* grid, const wchar_t* label) {
  if (grid == nullptr) return -1;
  for (std::size_t i = 0; i < grid->asyncOperations.size(); ++i) {
    ProgressSlot& slot = grid->asyncOperations[i];
    if (slot.active != 0) continue;
    slot = ProgressSlot{};
    slot.active = 1;
    std::wcsncpy(slot.label, label, std::size(slot.label) - 1);
    ++grid->slotsInUse;
    return static_cast<int>(i);
  }
  return -1;
}

void ProgressSlot_Release(Grid* grid, int slot, float progress) {
  if (grid == nullptr || slot < 0 || slot >= static_cast<int>(grid->asyncOperations.size())) return;
  ProgressSlot& s = grid->asyncOperations[static_cast<std::size_t>(slot)];
  // Counts down for an active slot alone, so releasing the same slot twice lowers the count once.
  if (s.active != 0 && grid->slotsInUse > 0) --grid->slotsInUse;
  s.active = 0;
  s.progress = progress;
  s.label[0] = L'\0';
}
