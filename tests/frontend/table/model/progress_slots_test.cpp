/*
 * Exercises the fixed set of progress slots a grid carries, from taking a slot through showing
 * text and a fraction to giving it back, and the wording of slot labels. The first two tests each
 * work on small grids of their own and read the outcome through the accessors and the grid's
 * slotsInUse count. The label test needs no grid: it hands operation type, phase and status
 * straight to the formatter. The refresh callback is the one piece of state set without a grid.
 */
#include "frontend/table/model/progress_slots.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;

// The callback takes no arguments, so its count has to live outside the test.
int g_refreshes = 0;
void CountRefresh() {
  ++g_refreshes;
}

TEST(ProgressSlots, AllocateFreeAndLabels) {
  GridPtr grid(Grid_Create(2, 2));
  ProgressSlots_SetRefreshCallback(CountRefresh);
  g_refreshes = 0;
  EXPECT_EQ(AllocateSlot(grid.get()), 0);
  EXPECT_EQ(AllocateSlot(grid.get()), 1);
  EXPECT_EQ(AllocateSlot(grid.get()), 2);
  // All three slots are taken: the call returns -1 and triggers no refresh, so the count below
  // stays at 3.
  EXPECT_EQ(AllocateSlot(grid.get()), -1);
  EXPECT_EQ(g_refreshes, 3);
  EXPECT_EQ(ProgressSlots_ActiveCount(grid.get()), 3);
  EXPECT_EQ(ProgressSlots_ShownCount(grid.get()), 0);  // no label yet

  // A label longer than the slot keeps what fits, 95 characters.
  const std::wstring longLabel(120, L'x');
  SetSlotText(grid.get(), 1, longLabel.c_str());
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(grid.get(), 1)),
            longLabel.substr(0, kSlotLabelCapacity - 1));
  EXPECT_TRUE(ProgressSlot_IsShown(grid.get(), 1));
  SetSlotProgress(grid.get(), 1, 0.5f);
  EXPECT_FLOAT_EQ(ProgressSlot_GetProgress(grid.get(), 1), 0.5f);

  FreeSlot(grid.get(), 1);
  EXPECT_FALSE(ProgressSlot_IsActive(grid.get(), 1));
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(grid.get(), 1)), L"");
  FreeSlot(grid.get(), 1);  // twice: only a diagnostic
  FreeSlot(grid.get(), 7);
  // Three taken less one freed: neither the second free of slot 1 nor the out-of-range 7 may lower
  // the count again.
  EXPECT_EQ(grid->slotsInUse, 2);
  EXPECT_EQ(AllocateSlot(grid.get()), 1);
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(nullptr, 0)), L"");
  // Registered without a grid, the callback would outlast this one and be called during later
  // tests.
  ProgressSlots_SetRefreshCallback(nullptr);
}

TEST(ProgressSlots, ACompletedSlotLingersTwoSeconds) {
  // Ticks near the 32-bit wrap as well: the difference is taken unsigned.
  for (const uint32_t t : {1000u, 0xFFFFFF00u}) {
    GridPtr grid(Grid_Create(2, 2));
    const int slot = AllocateSlot(grid.get());
    // An active slot without a label does not count as shown, so the IsShown check below needs
    // this text.
    SetSlotText(grid.get(), slot, L"Loading");
    CompleteSlot(grid.get(), slot, t);
    // For the second start tick, t + 1999 wraps to 1743, yet 1743 - t is still 1999 unsigned. The
    // limit is inclusive: 2000 frees the slot.
    EXPECT_FALSE(ProgressSlots_CleanupCompleted(grid.get(), t + 1999));
    EXPECT_TRUE(ProgressSlot_IsShown(grid.get(), slot));
    EXPECT_TRUE(ProgressSlots_CleanupCompleted(grid.get(), t + 2000));
    EXPECT_FALSE(ProgressSlot_IsActive(grid.get(), slot));
    EXPECT_EQ(grid->slotsInUse, 0);
  }
}

// Fields not set here stay zero; a column of -1 means no particular column.
SS_IndexingStatus Status(float progress, int total, int completed, int column) {
  SS_IndexingStatus s{};
  s.progress = progress;
  s.total_columns = total;
  s.completed_columns = completed;
  s.current_column = column;
  return s;
}

TEST(ProgressSlots, LabelRule) {
  // Generic progress shows counts only when a column is given, build-all when the total is above
  // zero. Column 0 is a real column, and 0.666 rounds to 67%.
  const struct {
    int type, phase;
    SS_IndexingStatus status;
    const wchar_t* label;
  } cases[] = {
      {SS_OP_GENERIC, 1, Status(0, 0, 0, -1), L"Preparing to index..."},
      {SS_OP_GENERIC, 2, Status(0.42f, 10, 4, 3), L"Indexing: 4/10 (42%)"},
      {SS_OP_GENERIC, 2, Status(0.42f, 10, 4, -1), L"Indexing: 42%"},
      {SS_OP_GENERIC, 3, Status(1, 10, 10, -1), L"\u2713 Ready"},
      {SS_OP_GENERIC, 7, Status(0, 0, 0, -1), L"Processing..."},
      {SS_OP_BUILD_ALL_INDEXES, 2, Status(0.5f, 8, 4, -1), L"Indexing: 4/8 (50%)"},
      {SS_OP_BUILD_ALL_INDEXES, 2, Status(0.5f, 0, 0, -1), L"Indexing: 50%"},
      {SS_OP_BUILD_ALL_INDEXES, 3, Status(1, 8, 8, -1), L"\u2713 All indexes built"},
      {SS_OP_REBUILD_COLUMN_INDEX, 2, Status(0.25f, 1, 0, 5), L"Rebuilding: Col 5 (25%)"},
      {SS_OP_REBUILD_COLUMN_INDEX, 2, Status(0.25f, 1, 0, -1), L"Rebuilding: 25%"},
      {SS_OP_REBUILD_COLUMN_INDEX, 3, Status(1, 1, 1, 5), L"\u2713 Rebuilt: Col 5"},
      {SS_OP_REBUILD_COLUMN_INDEX, 3, Status(1, 1, 1, -1), L"\u2713 Index rebuilt"},
      {SS_OP_REBUILD_ALL_INDEXES, 1, Status(0, 0, 0, -1), L"Rebuilding..."},
      {SS_OP_REBUILD_ALL_INDEXES, 2, Status(0.3f, 10, 3, -1), L"Rebuilding: 3/10 (30%)"},
      {SS_OP_REBUILD_ALL_INDEXES, 3, Status(1, 10, 10, -1), L"\u2713 All indexes rebuilt"},
      {SS_OP_BUILD_HMT_INDEX, 1, Status(0, 0, 0, -1), L"Building index..."},
      {SS_OP_BUILD_ART_INDEX, 2, Status(0.9f, 1, 0, 2), L"Building: Col 2 (90%)"},
      {SS_OP_BUILD_COLUMN_INDEX, 3, Status(1, 1, 1, -1), L"\u2713 Index built"},
      {SS_OP_BUILD_BOOL_INDEX, 3, Status(1, 1, 1, 0), L"\u2713 Built: Col 0"},
      {SS_OP_BUILD_RANGE_INDEX, 0, Status(0, 0, 0, -1), L"Building index..."},
      {42, 2, Status(0.666f, 0, 0, -1), L"Operation: 67%"},
  };
  for (const auto& c : cases) {
    wchar_t out[256];
    FormatSlotLabel(c.type, c.phase, &c.status, out, 256);
    EXPECT_EQ(std::wstring(out), c.label) << "type " << c.type << " phase " << c.phase;
  }
  // Eight places hold seven characters and the terminator; this phase's label also works without a
  // status.
  wchar_t small[8];
  FormatSlotLabel(SS_OP_GENERIC, 1, nullptr, small, 8);
  EXPECT_EQ(std::wstring(small), L"Prepari");
}

}  // namespace
