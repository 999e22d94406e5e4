// The UI-state service: results around the selection, limits, and a snapshot round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/log.h"
#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/selection_service.h"
#include "spreadsheet/core/cell.h"
#include "spreadsheet/services/performance/trace_switch.h"
#include "spreadsheet/ui/state/ui_state_service.h"

namespace tablarium {
namespace {

// Turns A1 text into an address. Numeric rows and columns count from zero, so "B3" is row 2,
// column 1.
CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

class UIStateServiceTest : public ::testing::Test {
 protected:
  // These limits make XFD the last column. Members are built before this body runs, so the
  // selection service already holds the address of the settings when they are filled in.
  UIStateServiceTest() {
    settings.maxRows = 1'048'576;
    settings.maxColumns = 16'384;
  }
  // Declaration order matters: the selection service takes the address of the settings, and the UI
  // service takes the selection and the names, so each must be declared after what it uses.
  TableSettings settings;
  SelectionService selection{&settings};
  NamedRangesService names;
  UIStateService service{&selection, names};
};

TEST_F(UIStateServiceTest, SelectionCallsBecomeResults) {
  EXPECT_TRUE(service.isDisplayFlag());
  EXPECT_EQ(service.getFontSize(), 11.0f);
  EXPECT_FALSE(service.getLastActiveCell());

  // Lower-case text is accepted and names the same cell as "C4".
  ASSERT_TRUE(service.setActiveCellA1("c4").isOk());
  EXPECT_EQ(service.getActiveCell(), A("C4"));
  EXPECT_EQ(service.getLastActiveCell(), A("C4"));
  // The service puts its own prefix before the parser's message, which is why the text seems to
  // say the same thing twice.
  EXPECT_EQ(service.setActiveCellA1("4C").error().message,
            "Invalid cell address: Invalid cell address format: 4C");
  EXPECT_EQ(service.setSelectionA1("").error().message, "Invalid range: Empty cell range");

  ASSERT_TRUE(service.setSelectionA1("B2:D5").isOk());
  EXPECT_TRUE(service.isCellSelectedA1("C3"));
  EXPECT_FALSE(service.isCellSelectedA1("E1"));
  // Text that cannot be parsed answers false here instead of giving an error.
  EXPECT_FALSE(service.isCellSelectedA1("not a cell"));
  // The range grows from B2, the start of B2:D5, so the old far corner D5 drops out and A1:B2
  // remains.
  ASSERT_TRUE(service.extendSelection(A("A1")).isOk());
  EXPECT_EQ(service.getSelection(), R("A1:B2"));
  // Row index 3 is the row labelled 4, selected up to the last column. Collapsing afterwards
  // returns to C4, the cell made active at the start.
  ASSERT_TRUE(service.selectRow(3).isOk());
  EXPECT_TRUE(service.isCellSelected(A("XFD4")));
  ASSERT_TRUE(service.collapseSelection().isOk());
  EXPECT_EQ(service.getSelection(), R("C4"));

  // Selecting does not touch the last active cell; moving does.
  ASSERT_TRUE(service.selectAll().isOk());
  EXPECT_EQ(service.getLastActiveCell(), A("C4"));
  // Ten steps up from C4 would leave the sheet, so the move stops at row 1 and reports C1 as a
  // success.
  const Result<CellAddress> moved = service.moveActiveCell(SelectionService::kUp, 10);
  ASSERT_TRUE(moved.isOk());
  EXPECT_EQ(moved.value(), A("C1"));
  EXPECT_EQ(service.getLastActiveCell(), A("C1"));
}

TEST_F(UIStateServiceTest, FrozenPanesFontSizeAndNamedRangesHaveTheirLimits) {
  ASSERT_TRUE(service.setFrozenPanes(1000, 1000).isOk());
  // The limit is inclusive: 1000 passes and 1001 does not. A refused call changes neither value,
  // so the columns stay 1000 rather than becoming 0.
  EXPECT_EQ(service.setFrozenPanes(1001, 0).error().message,
            "Freeze limits exceeded: maximum 1000 rows/columns");
  EXPECT_EQ(service.getFrozenRows(), 1000u);
  EXPECT_EQ(service.getFrozenColumns(), 1000u);
  ASSERT_TRUE(service.unfreezePanes().isOk());
  EXPECT_EQ(service.getFrozenRows() + service.getFrozenColumns(), 0u);

  // Two values just outside the range, and NaN, for which both "below 6" and "above 72" are false,
  // so a plain pair of such tests would let it through.
  for (const float bad : {5.9f, 72.1f, std::nanf("")}) {
    EXPECT_EQ(service.setFontSize(bad).error().message,
              "Font size must be between 6 and 72 points");
  }
  EXPECT_EQ(service.getFontSize(), 11.0f);
  EXPECT_TRUE(service.setFontSize(72.0f).isOk());
  EXPECT_TRUE(service.setFontSize(6.0f).isOk());

  ASSERT_TRUE(service.addNamedRange("Total", "A1:A9").isOk());
  // A taken name is refused and not overwritten; the lookup below still gives A1:A9.
  EXPECT_EQ(service.addNamedRange("Total", "B1").error().message,
            "Failed to add named range: invalid name or range already exists");
  EXPECT_EQ(service.getNamedRange("Total").value(), "A1:A9");
  EXPECT_EQ(service.getNamedRange("None").error().message, "Named range not found: None");
  EXPECT_TRUE(service.removeNamedRange("Total").isOk());
  EXPECT_EQ(service.removeNamedRange("Total").error().message, "Named range not found: Total");
}

TEST_F(UIStateServiceTest, SnapshotRoundTrip) {
  service.setActiveCell(A("D7"));
  // The selection set next does not move the active cell: D7 and C5:E9 are both expected after the
  // restore.
  service.setSelectionA1("C5:E9");
  service.setFrozenPanes(2, 1);
  service.setDisplayFlag(false);
  service.setFontSize(14.0f);
  service.addNamedRange("Total", "A1:A9");
  service.addNamedRange("Head", "Sheet1!A1");
  const UIStateSnapshot saved = service.saveState();

  SelectionService otherSelection(&settings);
  NamedRangesService otherNames;
  // Present only in the target, to show that restoring replaces the names instead of merging them.
  otherNames.add("Stale", "B2");
  UIStateService other(&otherSelection, otherNames);
  ASSERT_TRUE(other.restoreState(saved).isOk());
  const UIStateSnapshot again = other.saveState();
  EXPECT_EQ(again.activeCell, A("D7"));
  EXPECT_EQ(again.selection, R("C5:E9"));
  EXPECT_EQ(again.frozenRows, 2u);
  EXPECT_EQ(again.frozenColumns, 1u);
  EXPECT_FALSE(again.displayFlag);
  EXPECT_EQ(again.fontSize, 14.0f);
  EXPECT_EQ(again.namedRanges, saved.namedRanges);
  EXPECT_FALSE(otherNames.exists("Stale"));
  EXPECT_EQ(again.lastActiveCell, A("D7"));

  // Saved values are taken unchecked; refused names are skipped; a saved A1 keeps the current
  // last active cell.
  UIStateSnapshot odd = saved;
  odd.fontSize = 100.0f;
  odd.frozenRows = 5000;
  odd.namedRanges["1bad"] = "A1";
  odd.lastActiveCell = CellAddress();
  // Makes B2 the last active cell before the restore. B2 must survive although the snapshot still
  // carries D7 as its active cell, so restoring the active cell does not count as a move.
  other.setActiveCell(A("B2"));
  ASSERT_TRUE(other.restoreState(odd).isOk());
  EXPECT_EQ(other.getFontSize(), 100.0f);
  EXPECT_EQ(other.getFrozenRows(), 5000u);
  EXPECT_FALSE(otherNames.exists("1bad"));
  // "Total" and "Head"; the refused name does not stop the others from being restored.
  EXPECT_EQ(otherNames.count(), 2u);
  EXPECT_EQ(other.getLastActiveCell(), A("B2"));
}

// Covers two separate failures: no selection service at all, and a service without settings. In
// both, the error comes back as a result, and the last active cell stays empty.
TEST(UIStateServiceBareTest, WithoutAWorkingSelectionServiceCallsFailWithTheirTexts) {
  NamedRangesService names;
  UIStateService none(nullptr, names);
  EXPECT_EQ(none.setActiveCell(A("B2")).error().message, "selectionService is null");
  EXPECT_EQ(none.selectAll().error().message, "Failed to select all: selectionService is null");
  EXPECT_EQ(none.restoreState(UIStateSnapshot{}).error().message,
            "Failed to import UI state: selectionService is null");
  EXPECT_FALSE(none.getLastActiveCell());

  SelectionService unset(nullptr);
  UIStateService bare(&unset, names);
  EXPECT_EQ(bare.setActiveCell(A("B2")).error().message,
            "Failed to set active cell: SelectionService.settings is null");
  EXPECT_EQ(bare.moveActiveCell(SelectionService::kDown, 1).error().message,
            "Failed to move active cell: SelectionService.settings is null");
  EXPECT_FALSE(bare.getLastActiveCell());
}

TEST_F(UIStateServiceTest, TraceLinesOnlyWithTheTraceSwitchOn) {
  platform::ScopedLogCapture capture(true);
  service.setActiveCell(A("B3"));
  EXPECT_TRUE(capture.lines().empty());
  setViewportTraceEnabled(true);
  service.setActiveCell(A("B3"));
  // The switch is set through a free function and outlives this test's objects, so it is turned
  // off before the assertions, where a failed ASSERT would leave the function early.
  setViewportTraceEnabled(false);
  const auto lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  // The address is logged as zero-based row, then column: B3 becomes (2, 1).
  EXPECT_EQ(lines.front(), "[D] UIStateService.setActiveCell: ENTER addr=(2, 1)");
  EXPECT_EQ(lines.back(), "[D] Result.ok() created, returning...");
}

}  // namespace
}  // namespace tablarium
