/*
 * Hands out a grid's few progress slots to long operations and composes the texts they show. A
 * slot goes from AllocateSlot through text and progress updates to CompleteSlot, after which
 * ProgressSlots_CleanupCompleted frees it once it has lingered, or to FreeSlot directly. The slots
 * and the slotsInUse count live in the grid; the refresh callback is shared by all grids and runs
 * synchronously inside the setters. The label functions touch no slot: they turn a phase and an
 * indexing status into text in a caller's buffer, which can then go to SetSlotText.
 */
#include "frontend/table/model/progress_slots.h"

#include "frontend/table/model/grid.h"

#include <cstdio>
#include <cwchar>

namespace {

// One callback for the whole process. It gets no argument, so it can't tell which grid or slot
// changed.
void (*g_refresh)() = nullptr;

constexpr std::size_t kLabelBuffer = 256;

void Refresh() {
  if (g_refresh != nullptr) g_refresh();
}

bool HasSlots(const Grid* grid) {
  return grid != nullptr && grid->slotCapacity > 0;
}

// Two upper bounds apply: the fixed slot count and the grid's own capacity, so a grid with
// capacity 0 rejects every index, and a null grid does too.
bool ValidSlot(const Grid* grid, int slot) {
  return HasSlots(grid) && slot >= 0 && slot < kSlotCount && slot < grid->slotCapacity;
}

// The per-kind labels. Phase 2 reads "<progress><counts or column> (<percent>)", or
// "<progress><percent>" without them; the column kinds name the column in work instead of
// counts, and their completion names it too when there is one.
struct LabelSet {
  const wchar_t* started;
  const wchar_t* progress;
  const wchar_t* complete;
  const wchar_t* completeColumn;  // null: the completion names no column
  const wchar_t* other;
  bool columnKind;
  // With it set, a status of 2 of 5 columns at 0.42 reads "Indexing: 2/5 (42%)" while
  // current_column is 0 or more, and "Indexing: 42%" when it is negative.
  bool countsNeedColumn;  // the load shows counts only while a column is in work
};

const LabelSet kLoad{L"Preparing to index...",
                     L"Indexing: ",
                     L"\u2713 Ready",
                     nullptr,
                     L"Processing...",
                     false,
                     true};
const LabelSet kIndexAll{L"Indexing...", L"Indexing: ",  L"\u2713 All indexes built",
                         nullptr,        L"Indexing...", false,
                         false};
const LabelSet kRebuildOne{L"Rebuilding...",
                           L"Rebuilding: ",
                           L"\u2713 Index rebuilt",
                           L"\u2713 Rebuilt: ",
                           L"Rebuilding...",
                           true,
                           false};
// Unlike the single rebuild this is not a column kind, so it shows counts whenever total_columns
// is above zero, whether or not a column is in work.
const LabelSet kRebuildAll{L"Rebuilding...",
                           L"Rebuilding: ",
                           L"\u2713 All indexes rebuilt",
                           nullptr,
                           L"Rebuilding...",
                           false,
                           false};
const LabelSet kBuildOne{L"Building index...",
                         L"Building: ",
                         L"\u2713 Index built",
                         L"\u2713 Built: ",
                         L"Building index...",
                         true,
                         false};

// Copies text into out, cut to capacity - 1 characters (swprintf leaves a short buffer
// unspecified).
void CopyCut(const wchar_t* text, wchar_t* out, std::size_t capacity) {
  // With no room even for the terminator nothing is written. Otherwise out ends up terminated, and
  // a null text gives an empty string.
  if (out == nullptr || capacity == 0) return;
  std::size_t n = 0;
  // n + 1 keeps the last place for the terminator: with capacity 4, "Ready" becomes "Rea".
  for (; text != nullptr && text[n] != L'\0' && n + 1 < capacity; ++n) out[n] = text[n];
  out[n] = L'\0';
}

// Phase 1 is the start, 2 the running work, 3 the end; any other number gives the set's fallback
// text. The caller must pass a buffer with room for the whole label, since cutting is left to
// CopyCut.
void FormatInto(const LabelSet& set, int phase, const SS_IndexingStatus* status, wchar_t* out,
                std::size_t capacity) {
  const SS_IndexingStatus empty{};
  const SS_IndexingStatus& s = status != nullptr ? *status : empty;
  // The status holds a fraction, so 0.42 is shown as 42%.
  const double percent = static_cast<double>(s.progress) * 100.0;
  const bool hasColumn = s.current_column >= 0;
  wchar_t column[32] = L"";
  if (hasColumn) std::swprintf(column, 32, L"Col %d", s.current_column);
  switch (phase) {
    case 1:
      // %ls means a wide string in each C library's wide printf, while plain %s differs between
      // Windows and the C standard.
      std::swprintf(out, capacity, L"%ls", set.started);
      return;
    case 2:
      if (set.columnKind && hasColumn) {
        std::swprintf(out, capacity, L"%ls%ls (%.0f%%)", set.progress, column, percent);
      } else if (!set.columnKind && s.total_columns > 0 && (hasColumn || !set.countsNeedColumn)) {
        std::swprintf(out, capacity, L"%ls%d/%d (%.0f%%)", set.progress, s.completed_columns,
                      s.total_columns, percent);
      } else {
        std::swprintf(out, capacity, L"%ls%.0f%%", set.progress, percent);
      }
      return;
    case 3:
      if (set.completeColumn != nullptr && hasColumn) {
        std::swprintf(out, capacity, L"%ls%ls", set.completeColumn, column);
      } else {
        std::swprintf(out, capacity, L"%ls", set.complete);
      }
      return;
    default:
      std::swprintf(out, capacity, L"%ls", set.other);
      return;
  }
}

// Composes in a local buffer larger than a slot's label and then cuts, so a caller's small buffer
// gets the beginning of the label instead of depending on how swprintf fails.
void Format(const LabelSet& set, int phase, const SS_IndexingStatus* status, wchar_t* out,
            std::size_t capacity) {
  wchar_t text[kLabelBuffer] = L"";
  FormatInto(set, phase, status, text, kLabelBuffer);
  CopyCut(text, out, capacity);
}

}  // namespace

void ProgressSlots_SetRefreshCallback(void (*refresh)()) {
  g_refresh = refresh;
}

int AllocateSlot(Grid* grid) {
  if (!HasSlots(grid)) return -1;
  for (int i = 0; i < kSlotCount && i < grid->slotCapacity; ++i) {
    ProgressSlot& slot = grid->asyncOperations[static_cast<size_t>(i)];
    if (slot.active != 0) continue;
    // Clears what the last user left, including the completed mark and end tick, which FreeSlot
    // does not reset. Without this a reused slot could be freed by the next cleanup.
    slot = ProgressSlot{};
    slot.active = 1;
    ++grid->slotsInUse;
    Refresh();
    return i;
  }
  return -1;
}

void FreeSlot(Grid* grid, int slot) {
  // Testing active as well keeps a second free of the same slot from lowering slotsInUse twice.
  if (!ValidSlot(grid, slot) || grid->asyncOperations[static_cast<size_t>(slot)].active == 0) {
    std::fprintf(stderr, "[FreeSlot] invalid slot %d\n", slot);
    return;
  }
  ProgressSlot& s = grid->asyncOperations[static_cast<size_t>(slot)];
  s.active = 0;
  s.progress = 0;
  s.label[0] = L'\0';
  // The count is lowered before the refresh, so the callback already sees the slot as free.
  --grid->slotsInUse;
  Refresh();
}

void SetSlotText(Grid* grid, int slot, const wchar_t* text) {
  if (!ValidSlot(grid, slot)) {
    std::fprintf(stderr, "[SetSlotText] invalid slot %d\n", slot);
    return;
  }
  // The index is checked but not whether the slot is active; a label set on an inactive slot stays
  // unseen by ProgressSlot_IsShown.
  CopyCut(text, grid->asyncOperations[static_cast<size_t>(slot)].label, kSlotLabelCapacity);
  Refresh();
}

void SetSlotProgress(Grid* grid, int slot, float value) {
  if (!ValidSlot(grid, slot)) return;
  grid->asyncOperations[static_cast<size_t>(slot)].progress = value;
  Refresh();
}

// Only marks the end: the slot stays active with its label and progress, and so stays shown until
// a cleanup or FreeSlot. Calling it again restarts the linger time.
void CompleteSlot(Grid* grid, int slot, uint32_t now) {
  if (!ValidSlot(grid, slot)) return;
  ProgressSlot& s = grid->asyncOperations[static_cast<size_t>(slot)];
  s.endTick = now;
  s.completed = 1;
  Refresh();
}

bool ProgressSlots_CleanupCompleted(Grid* grid, uint32_t now) {
  if (!HasSlots(grid)) return false;
  bool freed = false;
  for (int i = 0; i < kSlotCount && i < grid->slotCapacity; ++i) {
    const ProgressSlot& s = grid->asyncOperations[static_cast<size_t>(i)];
    // Unsigned difference: right across the wrap of the 32-bit tick.
    if (s.active != 0 && s.completed != 0 && now - s.endTick >= kSlotLingerMs) {
      FreeSlot(grid, i);
      freed = true;
    }
  }
  return freed;
}

bool ProgressSlot_IsActive(const Grid* grid, int slot) {
  return ValidSlot(grid, slot) && grid->asyncOperations[static_cast<size_t>(slot)].active != 0;
}

bool ProgressSlot_IsShown(const Grid* grid, int slot) {
  return ProgressSlot_IsActive(grid, slot) &&
         grid->asyncOperations[static_cast<size_t>(slot)].label[0] != L'\0';
}

const wchar_t* ProgressSlot_GetLabel(const Grid* grid, int slot) {
  return ValidSlot(grid, slot) ? grid->asyncOperations[static_cast<size_t>(slot)].label : L"";
}

float ProgressSlot_GetProgress(const Grid* grid, int slot) {
  return ValidSlot(grid, slot) ? grid->asyncOperations[static_cast<size_t>(slot)].progress : 0.0f;
}

int ProgressSlots_ActiveCount(const Grid* grid) {
  int n = 0;
  // Goes through ProgressSlot_IsActive, so a null grid or one with fewer slots simply counts less.
  for (int i = 0; i < kSlotCount; ++i) n += ProgressSlot_IsActive(grid, i) ? 1 : 0;
  return n;
}

int ProgressSlots_ShownCount(const Grid* grid) {
  int n = 0;
  for (int i = 0; i < kSlotCount; ++i) n += ProgressSlot_IsShown(grid, i) ? 1 : 0;
  return n;
}

int ProgressSlots_InUse(const Grid* grid) {
  // Reads the running count rather than the slots; the grid must not be null.
  return grid->slotsInUse;
}

bool ProgressSlot_IsCompleted(const Grid* grid, int slot) {
  return ValidSlot(grid, slot) && grid->asyncOperations[static_cast<size_t>(slot)].completed != 0;
}

void FormatLoadIndexingLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                             std::size_t capacity) {
  Format(kLoad, phase, status, out, capacity);
}
void FormatIndexAllLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                         std::size_t capacity) {
  Format(kIndexAll, phase, status, out, capacity);
}
void FormatRebuildIndexLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                             std::size_t capacity) {
  Format(kRebuildOne, phase, status, out, capacity);
}
void FormatRebuildAllLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                           std::size_t capacity) {
  Format(kRebuildAll, phase, status, out, capacity);
}
void FormatBuildIndexLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                           std::size_t capacity) {
  Format(kBuildOne, phase, status, out, capacity);
}

// Picks the label set by operation type. The single-column builds share one wording whatever kind
// of index they make, and an unknown type gets a plain percentage regardless of phase, 0% without
// a status.
void FormatSlotLabel(int operationType, int phase, const SS_IndexingStatus* status, wchar_t* out,
                     std::size_t capacity) {
  switch (operationType) {
    case SS_OP_GENERIC:
      FormatLoadIndexingLabel(phase, status, out, capacity);
      return;
    case SS_OP_BUILD_ALL_INDEXES:
      FormatIndexAllLabel(phase, status, out, capacity);
      return;
    case SS_OP_REBUILD_COLUMN_INDEX:
      FormatRebuildIndexLabel(phase, status, out, capacity);
      return;
    case SS_OP_REBUILD_ALL_INDEXES:
      FormatRebuildAllLabel(phase, status, out, capacity);
      return;
    case SS_OP_BUILD_COLUMN_INDEX:
    case SS_OP_BUILD_HMT_INDEX:
    case SS_OP_BUILD_ART_INDEX:
    case SS_OP_BUILD_RANGE_INDEX:
    case SS_OP_BUILD_BOOL_INDEX:
      FormatBuildIndexLabel(phase, status, out, capacity);
      return;
    default: {
      wchar_t text[kLabelBuffer];
      std::swprintf(text, kLabelBuffer, L"Operation: %.0f%%",
                    status != nullptr ? status->progress * 100.0 : 0.0);
      CopyCut(text, out, capacity);
      return;
    }
  }
}

int ProgressSlot_Take(Grid* grid, const wchar_t* label) {
  const int slot = AllocateSlot(grid);
  // AllocateSlot has already refreshed once with an empty label, so the slot becomes shown only
  // with this call.
  if (slot >= 0) SetSlotText(grid, slot, label);
  return slot;
}

void ProgressSlot_Release(Grid* grid, int slot, float progress) {
  if (!ValidSlot(grid, slot)) return;
  // The active test avoids FreeSlot's error message for a slot that cleanup has already freed.
  if (grid->asyncOperations[static_cast<size_t>(slot)].active != 0) FreeSlot(grid, slot);
  // Must follow FreeSlot, which zeroes the progress. The value can be read from the freed slot
  // until AllocateSlot resets it.
  grid->asyncOperations[static_cast<size_t>(slot)].progress = progress;
}
