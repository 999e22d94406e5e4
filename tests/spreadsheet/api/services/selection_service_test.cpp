// The selection service: the active cell, one selection, and moves clamped at the table's edges.
#include <gtest/gtest.h>

#include <stdexcept>

#include "spreadsheet/api/services/selection_service.h"
#include "spreadsheet/core/cell.h"

namespace tablarium {
namespace selection_service_test {

// Single addresses such as "F6" pass through here too, so a one-cell selection is compared as a
// range like the larger ones.
CellRange R(const char* text) {
  return CellRange::parse(text);
}

class SelectionServiceTest : public ::testing::Test {
 protected:
  // The body runs after both members are built, so the service already holds the address of the
  // settings when the limits are written.
  SelectionServiceTest() {
    settings.maxRows = 1'048'576;
    settings.maxColumns = 16'384;
  }
  // Must stay above the service, which is built from its address: members are constructed in order
  // and destroyed in reverse, so the settings outlive their user.
  TableSettings settings;
  SelectionService service{&settings};
};

TEST_F(SelectionServiceTest, WholeSheetRowAndColumnSelectionsLeaveTheActiveCell) {
  EXPECT_EQ(service.getActiveCell(), CellAddress());
  EXPECT_EQ(service.getSelection(), R("A1"));
  EXPECT_EQ(service.getSelectedCellCount(), 1u);

  service.setActiveCell(CellAddress(5, 5));
  service.selectAll();
  // Addresses count from zero, so the last row is 1'048'576 - 1 and the last column 16'384 - 1.
  EXPECT_EQ(service.getSelection(), CellRange(CellAddress(0, 0), CellAddress(1'048'575, 16'383)));
  EXPECT_TRUE(service.isAllSelected());
  // 1'048'576 rows times 16'384 columns is 2^34, which a 32-bit count could not hold.
  EXPECT_EQ(service.getSelectedCellCount(), 17'179'869'184u);
  EXPECT_EQ(service.getActiveCell(), CellAddress(5, 5));

  // Replaces the whole-sheet selection instead of adding to it, which is why isAllSelected turns
  // false below.
  service.selectRow(4);
  EXPECT_TRUE(service.isRowFullySelected(4));
  EXPECT_FALSE(service.isRowFullySelected(5));
  EXPECT_FALSE(service.isAllSelected());
  service.selectColumn(2);
  EXPECT_TRUE(service.isColumnFullySelected(2));
  EXPECT_FALSE(service.isColumnFullySelected(3));
  EXPECT_TRUE(service.isCellSelected(CellAddress(1'048'575, 2)));

  service.setSelection(R("B2:C3"));
  // Spanned from the selection's start corner, not merged with the old selection.
  service.extendSelection(CellAddress::parse("A5"));
  // From B2:C3 the start corner B2 and the target A5 span rows 2 to 5 and columns A to B; column C
  // drops out.
  EXPECT_EQ(service.getSelection(), R("A2:B5"));
  service.extendSelection(CellAddress::parse("D1"));
  // The start corner is now A2, taken from the previous result. Had B2 been kept as an anchor, the
  // answer would be B1:D2.
  EXPECT_EQ(service.getSelection(), R("A1:D2"));
  service.collapseSelection();
  // Collapsing goes to the active cell (5, 5), set near the top of the test, and not to a corner
  // of A1:D2.
  EXPECT_EQ(service.getSelection(), R("F6"));

  // The target may lie on either side of the start, and the result is put in order. C3 with XFD1
  // spans rows 0 to 2 and columns 2 to 16'383; D4 has no influence.
  const struct {
    const char* from;
    const char* to;
    CellRange expected;
    bool all;
  } extensions[] = {
      {"A1", "XFD1048576", CellRange(CellAddress(0, 0), CellAddress(1'048'575, 16'383)), true},
      {"XFD1048576", "A1", CellRange(CellAddress(0, 0), CellAddress(1'048'575, 16'383)), true},
      {"C3:D4", "XFD1", CellRange(CellAddress(0, 2), CellAddress(2, 16'383)), false},
      {"B2", "A1048576", R("A2:B1048576"), false},
  };
  for (const auto& e : extensions) {
    service.setSelection(R(e.from));
    service.extendSelection(CellAddress::parse(e.to));
    EXPECT_EQ(service.getSelection(), e.expected) << e.from << " to " << e.to;
    EXPECT_EQ(service.isAllSelected(), e.all) << e.from << " to " << e.to;
  }
  EXPECT_EQ(service.getActiveCell(), CellAddress(5, 5));
}

TEST_F(SelectionServiceTest, MovesStopAtTheEdges) {
  // Each move is clamped on the axis it travels along. From row 1'048'570, 100 steps down stop at
  // 1'048'575, and the largest 64-bit step count must stop there too instead of wrapping around. A
  // rightward move leaves the out-of-range row 2'000'000 alone.
  const struct {
    CellAddress from;
    std::int32_t direction;
    std::uint64_t steps;
    CellAddress to;
  } moves[] = {
      {CellAddress(3, 0), SelectionService::kUp, 10, CellAddress(0, 0)},
      {CellAddress(0, 16'382), SelectionService::kRight, 5, CellAddress(0, 16'383)},
      {CellAddress(1'048'570, 1), SelectionService::kDown, 100, CellAddress(1'048'575, 1)},
      {CellAddress(4, 2), SelectionService::kLeft, 2, CellAddress(4, 0)},
      {CellAddress(4, 2), SelectionService::kDown, 3, CellAddress(7, 2)},
      {CellAddress(4, 2), SelectionService::kDown, ~std::uint64_t{0}, CellAddress(1'048'575, 2)},
      // Stored beyond the limit, then moved back inside.
      {CellAddress(2'000'000, 0), SelectionService::kRight, 1, CellAddress(2'000'000, 1)},
      {CellAddress(2'000'000, 0), SelectionService::kDown, 1, CellAddress(1'048'575, 0)},
  };
  for (const auto& m : moves) {
    // Set again for each case, so the last check shows that neither placing nor moving the active
    // cell touches the selection.
    service.setSelection(R("B2:C3"));
    service.setActiveCell(m.from);
    service.moveActiveCell(m.direction, m.steps);
    EXPECT_EQ(service.getActiveCell(), m.to) << m.from.toString() << " dir " << m.direction;
    EXPECT_EQ(service.getSelection(), R("B2:C3"));
  }
}

TEST_F(SelectionServiceTest, SelectionMovesOnlyWhenItStaysInside) {
  // Unlike the active cell, a selection that would cross an edge does not move at all. Column C is
  // index 2: 16'381 steps right bring it to 16'383, the last column, while 16'382 would need
  // 16'384 and leave B2:C3 in place.
  const struct {
    const char* from;
    std::int32_t direction;
    std::uint64_t steps;
    CellRange to;
  } moves[] = {
      {"B2:C3", SelectionService::kDown, 1, R("B3:C4")},
      {"B2:C3", SelectionService::kUp, 1, R("B1:C2")},
      {"B2:C3", SelectionService::kUp, 2, R("B2:C3")},
      {"B2:C3", SelectionService::kLeft, 2, R("B2:C3")},
      {"B2:C3", SelectionService::kRight, 16'382, R("B2:C3")},
      {"B2:C3", SelectionService::kRight, 16'381,
       CellRange(CellAddress(1, 16'382), CellAddress(2, 16'383))},
      {"A1048575:B1048576", SelectionService::kDown, 1, R("A1048575:B1048576")},
  };
  for (const auto& m : moves) {
    service.setSelection(R(m.from));
    service.moveSelection(m.direction, m.steps);
    EXPECT_EQ(service.getSelection(), m.to) << m.from << " dir " << m.direction;
  }

  // One cell is added on each side and cut at the sheet's edges: F6 gives three by three cells, a
  // corner cell two by two.
  const struct {
    CellAddress active;
    CellRange around;
  } blocks[] = {
      {CellAddress(0, 0), R("A1:B2")},
      {CellAddress(5, 5), R("E5:G7")},
      {CellAddress(1'048'575, 16'383),
       CellRange(CellAddress(1'048'574, 16'382), CellAddress(1'048'575, 16'383))},
  };
  for (const auto& b : blocks) {
    service.setActiveCell(b.active);
    service.selectAroundActiveCell(1, 1);
    EXPECT_EQ(service.getSelection(), b.around) << b.active.toString();
  }
}

TEST(SelectionServiceNoSettingsTest, SetActiveCellFailsAndChangesNothing) {
  SelectionService service(nullptr);
  service.setSelection(R("B2"));
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
          // exception and checks its type.
          service.setActiveCell(CellAddress(3, 3));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "SelectionService.settings is null");
          throw;
        }
      },
      std::runtime_error);
  // The failure has to come before any state is written: both the active cell and the selection
  // keep their earlier values.
  EXPECT_EQ(service.getActiveCell(), CellAddress());
  EXPECT_EQ(service.getSelection(), R("B2"));
  // The limits fall back to the sheet's instead of reading absent settings.
  service.selectAll();
  EXPECT_TRUE(service.isAllSelected());
  EXPECT_EQ(service.getSelectedCellCount(), 17'179'869'184u);
}

}  // namespace selection_service_test
}  // namespace tablarium
