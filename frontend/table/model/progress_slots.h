#pragma once
// The three progress slots of a table (Grid::asyncOperations) and the rules that label them.
// The status bar reads them; every change calls the refresh callback the main window installs
// (its status bar repaints at once). Interface thread only.
#include <cstddef>
#include <cstdint>

#include "c_api/tablarium.h"

struct Grid;

// Room for what a busy step says whole ("Redoing Insert 1000 row(s) at 1048576..." and the name
// of the file a save writes); the status bar cuts a label only where the bar has no room.
inline constexpr int kSlotLabelCapacity = 96;  // 95 characters and the terminator

struct ProgressSlot {
  float progress = 0;
  wchar_t label[kSlotLabelCapacity] = {};
  int active = 0;
  uint32_t endTick = 0;
  int completed = 0;
};

inline constexpr int kSlotCount = 3;
inline constexpr uint32_t kSlotLingerMs = 2000;  // a completed slot stays shown this long

// The main window's StatusBar_Refresh; null (the default) refreshes nothing.
void ProgressSlots_SetRefreshCallback(void (*refresh)());

// The first inactive slot, reset and made active; -1 when all three are in use.
int AllocateSlot(Grid* grid);
void FreeSlot(Grid* grid, int slot);
void SetSlotText(Grid* grid, int slot, const wchar_t* text);  // keeps 95 characters
void SetSlotProgress(Grid* grid, int slot, float value);
// Marks the slot completed at now; it is freed by the first cleanup 2 s or more later.
void CompleteSlot(Grid* grid, int slot, uint32_t now);
// Frees every completed slot whose end lies 2000 ms or more before now; true when one was freed.
bool ProgressSlots_CleanupCompleted(Grid* grid, uint32_t now);

// Short forms for the panels' own operations: a slot taken with its label (-1 when all are busy),
// and released leaving the given progress; a slot outside the table's slots is ignored.
int ProgressSlot_Take(Grid* grid, const wchar_t* label);
void ProgressSlot_Release(Grid* grid, int slot, float progress);

// Read side, for the status bar. A slot is shown when it is active and has a label.
bool ProgressSlot_IsActive(const Grid* grid, int slot);
bool ProgressSlot_IsShown(const Grid* grid, int slot);
const wchar_t* ProgressSlot_GetLabel(const Grid* grid, int slot);  // "" for a bad slot
float ProgressSlot_GetProgress(const Grid* grid, int slot);
int ProgressSlots_ActiveCount(const Grid* grid);
int ProgressSlots_ShownCount(const Grid* grid);
// Slots taken and not yet freed.
int ProgressSlots_InUse(const Grid* grid);
// The slot was completed and waits to be freed.
bool ProgressSlot_IsCompleted(const Grid* grid, int slot);

// The label rule: one function per operation kind, and the dispatch by operation type. Each
// writes at most capacity - 1 characters and a terminator.
void FormatLoadIndexingLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                             std::size_t capacity);
void FormatIndexAllLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                         std::size_t capacity);
void FormatRebuildIndexLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                             std::size_t capacity);
void FormatRebuildAllLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                           std::size_t capacity);
void FormatBuildIndexLabel(int phase, const SS_IndexingStatus* status, wchar_t* out,
                           std::size_t capacity);
void FormatSlotLabel(int operationType, int phase, const SS_IndexingStatus* status, wchar_t* out,
                     std::size_t capacity);
