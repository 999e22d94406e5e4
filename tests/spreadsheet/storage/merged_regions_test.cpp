/*
 * Exercises MergedRegions on its own, without a sheet: adding, finding and removing regions, and
 * shifting them as rows and columns come and go. A region is added with its main cell and the
 * cells and types it preserves, and removeAt hands those preserved maps back, which is how the
 * tests see where the cells have moved. Line positions are zero-based, while ranges are written as
 * text, so row 2 is the 3 in A3.
 */
#include "spreadsheet/storage/merged_regions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tablarium {
namespace merged_regions_test {

CellRange R(const char* text) {
  return CellRange::parse(text);
}
CellAddress A(const char* text) {
  return CellAddress::parse(text);
}

TEST(MergedRegionsTest, AddRefusesOverlapsIncludingTouchingCorners) {
  MergedRegions list;
  EXPECT_TRUE(list.add(R("B2:C3"), Cell(), {}, {}));
  // Shares only the corner cell C3 with the first region, which is enough to be refused. D2:E3
  // below lies directly beside B2:C3 without a common cell and is accepted.
  EXPECT_FALSE(list.add(R("C3:D4"), Cell(), {}, {}));
  EXPECT_TRUE(list.add(R("D2:E3"), Cell(), {}, {}));
  EXPECT_FALSE(list.add(R("B2:C3"), Cell(), {}, {}));
  EXPECT_FALSE(list.add(R("A1:Z99"), Cell(), {}, {}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.regions()[0].range, R("B2:C3"));
  EXPECT_EQ(list.regions()[1].range, R("D2:E3"));
}

// A fully transparent colour is replaced by an opaque one, black for text and white for the
// background, and any alignment gives way to centre and middle. The value is kept, and so is a
// background that is already opaque.
TEST(MergedRegionsTest, MainCellIsCentredAndMadeVisible) {
  Cell main(CellValue("title"));
  main.style.textColor = Color(0, 0, 0, 0);
  main.style.backgroundColor = Color(0, 0, 0, 0);
  main.style.horizontalAlign = Alignment::Right;
  main.style.verticalAlign = Alignment::Bottom;
  MergedRegions list;
  // Stops the test on failure, since the next line indexes the list.
  ASSERT_TRUE(list.add(R("A1:B1"), main, {}, {}));
  const Cell& stored = list.regions()[0].mainCell;
  EXPECT_EQ(stored.style.textColor, Color(0, 0, 0, 255));
  EXPECT_EQ(stored.style.backgroundColor, Color(255, 255, 255, 255));
  EXPECT_EQ(stored.style.horizontalAlign, Alignment::Center);
  EXPECT_EQ(stored.style.verticalAlign, Alignment::Middle);
  EXPECT_EQ(stored.getValue(), CellValue("title"));

  Cell red;
  red.style.backgroundColor = Color(255, 0, 0, 255);
  ASSERT_TRUE(list.add(R("D1:E1"), red, {}, {}));
  EXPECT_EQ(list.regions()[1].mainCell.style.backgroundColor, Color(255, 0, 0, 255));

  const MergedRegion blank;
  EXPECT_EQ(blank.range, R("A1"));
  EXPECT_TRUE(blank.preservedData.empty());
}

TEST(MergedRegionsTest, FindAndRemove) {
  MergedRegions list;
  MergedRegion::CellMap kept{{A("B2"), Cell(CellValue("b2"))}, {A("C3"), Cell(CellValue("c3"))}};
  MergedRegion::TypeMap types{{A("B2"), 1}, {A("C3"), 2}};
  ASSERT_TRUE(list.add(R("B2:C3"), Cell(CellValue("b2")), kept, types));
  const MergedRegion* found = list.find(A("C3"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->range, R("B2:C3"));
  EXPECT_TRUE(found->isMainCell(A("B2")));
  EXPECT_FALSE(found->isMainCell(A("C3")));
  EXPECT_EQ(list.find(A("A1")), nullptr);

  // B2:C2 lies inside the region but is not its exact range, so nothing is removed and both maps
  // come back empty.
  auto none = list.removeAt(R("B2:C2"));
  EXPECT_TRUE(none.cells.empty());
  EXPECT_TRUE(none.types.empty());
  EXPECT_EQ(list.size(), 1u);

  auto removed = list.removeAt(R("B2:C3"));
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(removed.cells.size(), 2u);
  EXPECT_EQ(removed.cells.at(A("C3")).getValue(), CellValue("c3"));
  EXPECT_EQ(removed.types.at(A("C3")), 2);
}

// One insertion or deletion of count lines at first, applied to a list holding a single region.
struct LineCase {
  const char* before;
  bool insert;
  std::uint64_t first;
  std::uint64_t count;
  const char* after;  // nullptr: the region is gone
};

// B2:C3 covers rows 1 and 2. Two rows inserted at 2 land inside and stretch it to B2:C5, at 1 they
// push it down whole to B4:C5, and at 3 they leave it alone. Deleting rows 2 and 3 from A3:A6,
// rows 2 to 5, leaves two rows that close up to A3:A4.
TEST(MergedRegionsTest, RowChanges) {
  const LineCase cases[] = {
      {"B2:C3", true, 2, 2, "B2:C5"},  {"B2:C3", true, 1, 2, "B4:C5"},
      {"B2:C3", true, 3, 2, "B2:C3"},  {"B2:C3", false, 1, 2, nullptr},
      {"A2:A5", false, 2, 2, "A2:A3"}, {"A3:A6", false, 2, 2, "A3:A4"},
      {"A1:A3", false, 2, 2, "A1:A2"}, {"A6:A7", false, 1, 2, "A4:A5"},
      {"A1:A2", false, 5, 9, "A1:A2"},
  };
  for (const auto& c : cases) {
    MergedRegions list;
    ASSERT_TRUE(list.add(R(c.before), Cell(), {}, {}));
    if (c.insert) {
      list.insertRows(c.first, c.count);
    } else {
      list.deleteRows(c.first, c.count);
    }
    if (c.after == nullptr) {
      EXPECT_TRUE(list.empty()) << c.before;
    } else {
      ASSERT_EQ(list.size(), 1u) << c.before;
      EXPECT_EQ(list.regions()[0].range, R(c.after))
          << c.before << (c.insert ? " insert " : " delete ") << c.first;
    }
  }
}

TEST(MergedRegionsTest, ColumnChangesLeaveRowsAlone) {
  MergedRegions list;
  ASSERT_TRUE(list.add(R("B2:D3"), Cell(), {}, {}));
  ASSERT_TRUE(list.add(R("F2:F3"), Cell(), {}, {}));
  list.insertColumns(2, 1);  // inside the first, before the second
  EXPECT_EQ(list.regions()[0].range, R("B2:E3"));
  EXPECT_EQ(list.regions()[1].range, R("G2:G3"));
  // The first region covers columns 1 to 4 by now; losing column 1 leaves three, which move to 0
  // to 2. The second goes from column 6 to 4.
  list.deleteColumns(0, 2);  // A and B: the first region loses its first column
  EXPECT_EQ(list.regions()[0].range, R("A2:C3"));
  EXPECT_EQ(list.regions()[1].range, R("E2:E3"));
  // Column 4 is all that the second region has, so the region goes with it.
  list.deleteColumns(4, 1);
  ASSERT_EQ(list.size(), 1u);
}

TEST(MergedRegionsTest, PreservedCellsFollowTheSheet) {
  MergedRegions list;
  MergedRegion::CellMap kept{{A("A2"), Cell(CellValue("a2"))},
                             {A("A3"), Cell(CellValue("a3"))},
                             {A("A4"), Cell(CellValue("a4"))}};
  MergedRegion::TypeMap types{{A("A2"), 1}, {A("A3"), 2}, {A("A4"), 3}};
  ASSERT_TRUE(list.add(R("A2:A4"), Cell(CellValue("a2")), kept, types));
  list.insertRows(2, 1);  // a row inside: A3 and A4 move to A4 and A5
  list.deleteRows(1, 1);  // the main row goes: everything moves up by one
  // The range reads the same as at the start, having grown to A2:A5 and shrunk again, but A2 is
  // now the inserted row and holds no preserved cell. The cell a2 went with its row, which leaves
  // two.
  const auto removed = list.removeAt(R("A2:A4"));
  ASSERT_EQ(removed.cells.size(), 2u);
  EXPECT_EQ(removed.cells.at(A("A3")).getValue(), CellValue("a3"));
  EXPECT_EQ(removed.cells.at(A("A4")).getValue(), CellValue("a4"));
  EXPECT_EQ(removed.types.at(A("A4")), 3);
  EXPECT_EQ(removed.types.size(), 2u);
}

// A5:B6 starts at row 4, so the shift would take it to kMaxIndex + 1 and the insertion has to
// throw. A1:B1 lies above the insertion; both ranges must read as before.
TEST(MergedRegionsTest, InsertionPastTheLastIndexFailsAndChangesNothing) {
  MergedRegions list;
  ASSERT_TRUE(list.add(R("A5:B6"), Cell(), {}, {}));
  ASSERT_TRUE(list.add(R("A1:B1"), Cell(), {}, {}));
  EXPECT_THROW(list.insertRows(3, static_cast<std::uint64_t>(kMaxIndex) - 3), std::runtime_error);
  EXPECT_EQ(list.regions()[0].range, R("A5:B6"));
  EXPECT_EQ(list.regions()[1].range, R("A1:B1"));
}

}  // namespace merged_regions_test
}  // namespace tablarium
