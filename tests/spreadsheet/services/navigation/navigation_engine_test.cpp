#include "spreadsheet/services/navigation/navigation_engine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

CellAddress at(const char* a1) {
  return CellAddress::parse(a1);
}

void fill(Sheet& sheet, std::initializer_list<const char*> cells) {
  for (const char* a1 : cells) sheet.setCellValue(at(a1), CellValue(a1));
}

// Column B: rows 2 and 4 (1-based) filled; column D: rows 3 to 7; rows 1 to 5 of column F;
// the block H2:I3.
class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() {
    fill(sheet, {"B2", "B4", "D3", "D4", "D5", "D6", "D7", "F1", "F2", "F3", "F4", "F5", "H2", "H3",
                 "I2", "I3"});
  }
  Sheet sheet{"Nav"};
  const NavigationEngine& nav = sheet.getNavigationEngine();
};

TEST(NavigationEmptyTest, EmptySheetAndNoSource) {
  Sheet sheet("Empty");
  const NavigationEngine& nav = sheet.getNavigationEngine();
  EXPECT_EQ(nav.getUsedRange(), CellRange::parse("A1:A1"));
  EXPECT_EQ(nav.getLastUsedRow(), 0u);
  EXPECT_EQ(nav.getLastUsedColumn(), 0u);
  EXPECT_EQ(nav.jumpToBlockEdge(at("C1"), NavigationEngine::Up), at("C1"));

  const NavigationEngine detached(nullptr);
  EXPECT_EQ(detached.getLastCell(), at("A1"));
  EXPECT_EQ(detached.getUsedRange(), CellRange::parse("A1:A1"));
  EXPECT_EQ(detached.jumpToDataEnd(at("C3"), NavigationEngine::Down), at("C3"));
  EXPECT_EQ(detached.jumpToBlockEdge(at("C3"), NavigationEngine::Down), at("C3"));
}

TEST_F(NavigationTest, UsedRangeAndCorners) {
  EXPECT_EQ(nav.getUsedRange(), CellRange::parse("A1:I7"));
  EXPECT_EQ(sheet.getUsedRange(), CellRange::parse("A1:I7"));
  EXPECT_EQ(nav.getLastCell(), at("I7"));
  EXPECT_EQ(nav.gotoCorner(0), at("A1"));
  EXPECT_EQ(nav.gotoCorner(1), at("I1"));
  EXPECT_EQ(nav.gotoCorner(2), at("A7"));
  EXPECT_EQ(nav.gotoCorner(3), at("I7"));
}

TEST_F(NavigationTest, JumpToDataEnd) {
  struct Case {
    const char* from;
    int direction;
    const char* expected;
  };
  const Case cases[] = {
      {"B6", NavigationEngine::Up, "B4"},  // nearest filled above
      {"B2", NavigationEngine::Up, "B1"},  // nothing above: row 0
      {"B2", NavigationEngine::Down, "B4"},
      {"B4", NavigationEngine::Down, "B7"},  // nothing below: the last used row
      {"C9", NavigationEngine::Down, "C7"},  // from below the data: up to the last used row
      {"E2", NavigationEngine::Left, "B2"},
      {"A2", NavigationEngine::Left, "A2"},
      {"C2", NavigationEngine::Right, "F2"},
      {"I4", NavigationEngine::Right, "I4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav.jumpToDataEnd(at(c.from), c.direction).toString(), c.expected)
        << c.from << " direction " << c.direction;
  }
  // navigate's own codes: 0 down, 1 up, 2 right, 3 left.
  EXPECT_EQ(nav.navigate(at("B2"), 0), at("B4"));
  EXPECT_EQ(nav.navigate(at("B6"), 1), at("B4"));
  EXPECT_EQ(nav.navigate(at("G2"), 2), at("H2"));
  EXPECT_EQ(nav.navigate(at("E2"), 3), at("B2"));
}

TEST_F(NavigationTest, JumpToBlockEdge) {
  struct Case {
    const char* from;
    int direction;
    const char* expected;
  };
  const Case cases[] = {
      {"D3", NavigationEngine::Down, "D7"},  // inside a block: its last cell
      {"D7", NavigationEngine::Down, "D7"},  // the last cell of a block stays
      {"D1", NavigationEngine::Down, "D7"},  // from empty: across the gap and the block
      {"D5", NavigationEngine::Up, "D3"},      {"F5", NavigationEngine::Up, "F1"},  // ends on row 0
      {"E9", NavigationEngine::Up, "E1"},                                           // empty column
      {"J9", NavigationEngine::Right, "XFD9"},  // empty row: the last column
      {"H2", NavigationEngine::Right, "I2"},   {"I2", NavigationEngine::Left, "H2"},
      {"A1", NavigationEngine::Left, "A1"},  // cannot move
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav.jumpToBlockEdge(at(c.from), c.direction).toString(), c.expected)
        << c.from << " direction " << c.direction;
  }
}

TEST_F(NavigationTest, CurrentRegion) {
  EXPECT_EQ(nav.getCurrentRegion(at("I3")), CellRange::parse("H2:I3"));
  EXPECT_EQ(nav.getCurrentRegion(at("F3")), CellRange::parse("F1:F5"));
  EXPECT_EQ(nav.getCurrentRegion(at("G4")), CellRange::parse("G4:G4"));

  Sheet corner("Corner");
  fill(corner, {"A1", "A2", "B1", "B2"});
  EXPECT_EQ(corner.getNavigationEngine().getCurrentRegion(at("B2")), CellRange::parse("A1:B2"));
}

// A table imported past the row limit: moves reach its last rows.
TEST(NavigationLongTableTest, WalksReachRowsBeyondTheLimit) {
  Sheet sheet("Long");
  const std::int32_t last = 1'200'000;
  sheet.placeCellValue(CellAddress(last, 1), CellValue(1.0));
  const NavigationEngine& nav = sheet.getNavigationEngine();
  EXPECT_EQ(nav.getLastUsedRow(), static_cast<std::uint64_t>(last));
  EXPECT_EQ(nav.jumpToDataEnd(at("B1"), NavigationEngine::Down), CellAddress(last, 1));
  EXPECT_EQ(nav.jumpToBlockEdge(at("A1"), NavigationEngine::Down), CellAddress(last, 0));
  EXPECT_EQ(nav.jumpToBlockEdge(at("B1"), NavigationEngine::Down), CellAddress(last, 1));
}

}  // namespace
}  // namespace tablarium
