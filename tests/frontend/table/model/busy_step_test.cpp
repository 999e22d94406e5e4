#include "frontend/table/model/busy_step.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/structure_edit.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;

TEST(BusyStep, ALongStepIsOneOfAboutTwoMillionCellsOrMore) {
  struct Case {
    std::int64_t rows, columns;
    bool longStep;
  };
  const Case cases[] = {
      {789185, 17, true},    // the table that froze for about a second
      {117647, 17, false},   // 1,999,999 cells
      {117648, 17, true},    // 2,000,016
      {2'000'000, 1, true},  // exactly at the bound
      {1'999'999, 1, false},
      {666'667, 3, true},   // 2,000,001
      {666'666, 3, false},  // 1,999,998
      {0, 17, false},
      {789185, 0, false},
      {-5, 10, false},
      {INT64_C(1) << 40, INT64_C(1) << 40, true},  // no overflow on absurd sizes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BusyStep_ExpectLong(c.rows, c.columns), c.longStep) << c.rows << " x " << c.columns;
  }
}

TEST(BusyStep, TheWatchShowsOnceAfterItsDelayThenRefreshesAtItsPace) {
  BusyWatch watch(1000, kLongSaveMs);
  EXPECT_FALSE(watch.ShowDue(1000));
  EXPECT_FALSE(watch.RefreshDue(1400));  // nothing to refresh before it shows
  EXPECT_FALSE(watch.ShowDue(1499.9));
  EXPECT_FALSE(watch.Shown());
  EXPECT_TRUE(watch.ShowDue(1500));
  EXPECT_TRUE(watch.Shown());
  EXPECT_FALSE(watch.ShowDue(1501));  // once only
  EXPECT_FALSE(watch.RefreshDue(1500 + kBusyRefreshMs - 1));
  EXPECT_TRUE(watch.RefreshDue(1500 + kBusyRefreshMs));
  EXPECT_FALSE(watch.RefreshDue(1500 + kBusyRefreshMs + 1));
  EXPECT_TRUE(watch.RefreshDue(1500 + 3 * kBusyRefreshMs));  // a late tick refreshes at once

  BusyWatch atOnce(50, 0);  // a step known to be long shows on its first look
  EXPECT_TRUE(atOnce.ShowDue(50));
}

TEST(BusyStep, LabelsSayWhatRunsWithinTheSlot) {
  constexpr std::size_t kSlot = 31;
  struct Case {
    BusyStepKind kind;
    int column;
    std::wstring description, expected;
  };
  const Case cases[] = {
      {BusyStepKind::kDeleteColumn, 3, L"", L"Deleting column D..."},
      {BusyStepKind::kInsertColumn, 27, L"ignored", L"Inserting column AB..."},
      {BusyStepKind::kInsertColumn, -1, L"", L"Inserting column..."},
      {BusyStepKind::kUndo, 3, L"Delete column", L"Undoing Delete column..."},
      {BusyStepKind::kRedo, -1, L"", L"Redoing..."},
      {BusyStepKind::kUndo, -1, L"Set value of a very long cell description",
       L"Undoing Set value of a very ..."},
  };
  for (const Case& c : cases) {
    const std::wstring label = BusyStep_Label(c.kind, c.column, c.description, kSlot);
    EXPECT_EQ(label, c.expected);
    EXPECT_LE(label.size(), kSlot);
  }
}

TEST(BusyStep, TheSaveLabelNamesTheFileAndKeepsItsShareReadable) {
  constexpr std::size_t kSlot = 31;
  struct Case {
    std::wstring path;
    double progress;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"Z:\\work\\data\\big1g.csv", 0.42, L"Saving big1g.csv 42%"},
      {L"/work/data/big1g.csv", 0.999, L"Saving big1g.csv 99%"},  // never 100 before the end
      {L"big1g.csv", 1.0, L"Saving big1g.csv 100%"},
      {L"C:\\a\\big1g.csv", 1.7, L"Saving big1g.csv 100%"},
      {L"C:\\a\\big1g.csv", 0, L"Saving big1g.csv 0%"},
      {L"C:\\a\\big1g.csv", -1, L"Saving big1g.csv..."},
      // A long name keeps its start and its extension; the share stays whole.
      {L"C:\\a\\quarterly_orders_all_regions_2026.csv", 0.05, L"Saving quarterly..._2026.csv 5%"},
      {L"C:\\a\\quarterly_orders_all_regions_2026.csv", -1, L"Saving quarterly..._2026.csv..."},
  };
  for (const Case& c : cases) {
    const std::wstring label = BusyStep_SaveLabel(c.path, c.progress, kSlot);
    EXPECT_EQ(label, c.expected) << c.progress;
    EXPECT_LE(label.size(), kSlot);
  }
  EXPECT_EQ(BusyStep_SaveLabel(L"x.csv", 0.5, 5), L"Savin");  // a tiny room: cut, never over
}

// The sign of an undo or redo goes up only for the grid's own structure steps, which are the long
// ones on a big table; a cell edit's undo is quick at any size.
TEST(BusyStep, OnlyAStructureStepCountsAsTheNextHistoryStepToSignal) {
  GridPtr grid = MakeCsvGrid("a0,b0,c0\na1,b1,c1\n", 3, 2);
  std::string description = "stale";
  EXPECT_FALSE(Grid_NextStepIsStructureEdit(grid.get(), false, &description));
  EXPECT_EQ(description, "");
  ASSERT_TRUE(Grid_DeleteColumns(grid.get(), 1, 1));
  EXPECT_TRUE(Grid_NextStepIsStructureEdit(grid.get(), false, &description));
  EXPECT_FALSE(description.empty());
  EXPECT_FALSE(Grid_NextStepIsStructureEdit(grid.get(), true));
  ASSERT_EQ(ss_set_cell_text(grid->spreadsheet->handle, 0, 0, "x"), SS_OK);  // not the grid's
  EXPECT_FALSE(Grid_NextStepIsStructureEdit(grid.get(), false));
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_TRUE(Grid_NextStepIsStructureEdit(grid.get(), false));
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_TRUE(Grid_NextStepIsStructureEdit(grid.get(), true));
  EXPECT_FALSE(Grid_NextStepIsStructureEdit(nullptr, false));
}

// The undo of a column delete said "Undoing Delete 1 column(s) f..." in a bar with room to spare:
// the slot kept 31 characters. The history's own description reaches the bar whole.
TEST(BusyStep, TheUndoAndRedoLabelsOfAColumnStepFitTheirSlotWhole) {
  GridPtr grid = MakeCsvGrid("a0,b0,c0\na1,b1,c1\n", 3, 2);
  ASSERT_TRUE(Grid_DeleteColumns(grid.get(), 1, 1));
  const auto shown = [&](BusyStepKind kind, bool redo) {
    std::string description;
    EXPECT_TRUE(Grid_NextStepIsStructureEdit(grid.get(), redo, &description));
    const std::wstring label = BusyStep_Label(
        kind, -1, std::wstring(description.begin(), description.end()), kSlotLabelCapacity - 1);
    const int slot = ProgressSlot_Take(grid.get(), label.c_str());
    EXPECT_GE(slot, 0);
    const std::wstring text = ProgressSlot_GetLabel(grid.get(), slot);
    FreeSlot(grid.get(), slot);
    return text;
  };
  EXPECT_EQ(shown(BusyStepKind::kUndo, false), L"Undoing Delete 1 column(s) from B...");
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(shown(BusyStepKind::kRedo, true), L"Redoing Delete 1 column(s) from B...");
}

}  // namespace
