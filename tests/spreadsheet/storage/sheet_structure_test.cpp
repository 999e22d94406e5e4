/*
 * Checks that cells, heights, widths, formulas and merged regions end up in the right place when a
 * sheet's rows and columns are inserted, deleted, moved, swapped or copied. moveColumn and
 * swapColumns work on an order map from shown to stored column, while commitColumnOrder and
 * reorderColumnsPhysically move the stored columns themselves. Cell reads go through that map, so
 * a snapshot taken before a commit must equal the one taken after it. Addresses written as text
 * count rows from 1, but numeric row and column arguments count from 0, so row 5 is the row of A6.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"
#include "tests/support/recording_sheet_services.h"

namespace tablarium {
namespace sheet_structure_test {

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

// Rows beyond the sheet's typed-address limit, as a CSV import stores them.
constexpr std::int32_t kFarRow = 1'500'000;

// Reads through getCellValue, so a formula appears as its result and the column is the logical
// one, not the stored one.
std::string shown(const Sheet& sheet, const CellAddress& a) {
  return sheet.getCellValue(a).toString();
}

// Every logical cell of the rectangle as text, row by row.
std::vector<std::string> snapshot(const Sheet& sheet, std::int32_t rows, std::int32_t columns,
                                  std::vector<std::int32_t> extraRows = {}) {
  // The leading rows come first and extraRows after them in the order given, so distant rows can
  // be compared without walking the gap. With rows = 1, columns = 4 and one extra row, the extra
  // row fills entries 4 to 7.
  std::vector<std::int32_t> rowList;
  for (std::int32_t r = 0; r < rows; ++r) rowList.push_back(r);
  rowList.insert(rowList.end(), extraRows.begin(), extraRows.end());
  std::vector<std::string> out;
  for (std::int32_t r : rowList) {
    for (std::int32_t c = 0; c < columns; ++c) out.push_back(shown(sheet, CellAddress(r, c)));
  }
  return out;
}

TEST(SheetStructureTest, InsertRowsMovesCellsHeightsMergesAndFormulas) {
  Sheet sheet("S");
  sheet.setCellValue(A("A7"), CellValue(5));
  sheet.setCellValue(A("A3"), CellValue("above"));
  sheet.setCellFormula(A("B1"), "=A7*2");
  sheet.setCellFormula(A("B2"), "=\"A7\"&A3");
  // Row 7 here is the row of A8, so this height belongs to neither cell of column A set above.
  sheet.setRowHeight(7, 30.0f);
  sheet.setRowHeight(2, 15.0f);
  ASSERT_TRUE(sheet.mergeCells(R("C6:D7")));

  // Rows 5 and 6 become the new blank rows, and what was at row 5 or below moves down by two: A7
  // is row 6, goes to row 8 and reads as A9.
  sheet.insertRows(5, 2);

  EXPECT_EQ(shown(sheet, A("A9")), "5");
  EXPECT_TRUE(sheet.getCellValue(A("A7")).isEmpty());
  EXPECT_EQ(shown(sheet, A("A3")), "above");
  EXPECT_EQ(sheet.getCellFormula(A("B1")), "=A9*2");
  // The rewritten formula must also evaluate against the moved cell: 5 * 2.
  EXPECT_EQ(sheet.getCellValue(A("B1")).toDouble(), 10.0);
  // A reference before the insertion and a string literal stay as written.
  EXPECT_EQ(sheet.getCellFormula(A("B2")), "=\"A7\"&A3");
  EXPECT_EQ(sheet.getRowHeight(9), 30.0f);
  // Row 7 was row 5 before the insertion and had no height of its own, so it reads the default of
  // 20. The old height must not stay behind here.
  EXPECT_EQ(sheet.getRowHeight(7), 20.0f);
  EXPECT_EQ(sheet.getRowHeight(2), 15.0f);
  ASSERT_EQ(sheet.getMergedRegions().size(), 1u);
  EXPECT_EQ(sheet.getMergedRegions()[0].range, R("C8:D9"));
}

TEST(SheetStructureTest, DeleteRowsDropsRowsHeightsAndRefersDeletedCellsAsRef) {
  Sheet sheet("S");
  sheet.setCellValue(A("A6"), CellValue("gone"));
  sheet.setCellValue(A("A10"), CellValue(7));
  sheet.setCellFormula(A("B1"), "=A6");
  sheet.setCellFormula(A("C1"), "=A10+1");
  // Each height equals its original row number, so a height read later tells which row it came
  // from.
  for (std::uint64_t row : {4u, 5u, 6u, 7u}) sheet.setRowHeight(row, static_cast<float>(row));

  // Removes A6 and A7. A10 is row 9, moves up to row 7 and reads as A8.
  sheet.deleteRows(5, 2);

  EXPECT_EQ(shown(sheet, A("A8")), "7");
  EXPECT_TRUE(sheet.getCellValue(A("A6")).isEmpty());
  EXPECT_EQ(sheet.getCellFormula(A("B1")), "=#REF!");
  EXPECT_EQ(sheet.getCellFormula(A("C1")), "=A8+1");
  EXPECT_EQ(sheet.getCellValue(A("C1")).toDouble(), 8.0);
  EXPECT_EQ(sheet.getRowHeight(4), 4.0f);
  EXPECT_EQ(sheet.getRowHeight(5), 7.0f);  // row 7 moved up; rows 5 and 6 are gone
  EXPECT_EQ(sheet.getRowHeight(6), 20.0f);
  // Only rows 4 and 5 still have a height entry. A leftover entry for a deleted or moved row would
  // raise this count.
  EXPECT_EQ(sheet.getRowHeights().size(), 2u);
}

TEST(SheetStructureTest, InsertAndDeleteColumnsMoveWidthsAndFormulas) {
  Sheet sheet("S");
  sheet.setCellValue(A("C1"), CellValue(3));
  // The lower-case reference checks that matching ignores case; a rewritten reference comes out in
  // upper case.
  sheet.setCellFormula(A("A2"), "=C1*2+c1");
  sheet.setColumnWidth(2, 50.0f);
  sheet.setColumnWidth(0, 40.0f);

  sheet.insertColumns(1, 2);
  EXPECT_EQ(shown(sheet, A("E1")), "3");
  EXPECT_EQ(sheet.getCellFormula(A("A2")), "=E1*2+E1");
  // E1 * 2 + E1 with E1 = 3 gives 9.
  EXPECT_EQ(sheet.getCellValue(A("A2")).toDouble(), 9.0);
  EXPECT_EQ(sheet.getColumnWidth(4), 50.0f);
  EXPECT_EQ(sheet.getColumnWidth(2), 80.0f);
  EXPECT_EQ(sheet.getColumnWidth(0), 40.0f);

  sheet.deleteColumns(1, 3);  // B:D, so E comes to B
  EXPECT_EQ(shown(sheet, A("B1")), "3");
  EXPECT_EQ(sheet.getCellFormula(A("A2")), "=B1*2+B1");
  EXPECT_EQ(sheet.getColumnWidth(1), 50.0f);

  // Column B now holds the referenced cell, so deleting it turns both references into #REF! while
  // the rest of the formula text stays.
  sheet.deleteColumns(1, 1);
  EXPECT_EQ(sheet.getCellFormula(A("A2")), "=#REF!*2+#REF!");
}

TEST(SheetStructureTest, FailedInsertionChangesNothing) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue(1));
  sheet.setRowHeight(10, 33.0f);
  // A merged region near the last row that the insertion would push past it; no cell is stored
  // there, so only the region refuses.
  const CellRange nearEnd(CellAddress(kMaxIndex - 5, 0), CellAddress(kMaxIndex - 4, 1));
  ASSERT_TRUE(sheet.addMergedRegion(nearEnd, Cell()));
  // The region's last row would become kMaxIndex - 4 + 10, which is past kMaxIndex. The refusal
  // has to come before anything moves: a half-done insertion would already have carried the height
  // from row 10 to row 20.
  EXPECT_THROW(sheet.insertRows(5, 10), std::runtime_error);
  EXPECT_EQ(sheet.getRowHeight(10), 33.0f);
  EXPECT_EQ(sheet.getMergedRegions()[0].range, nearEnd);

  // A stored cell near the last row refuses the same way.
  sheet.removeMergedRegionAt(nearEnd);
  // With the region removed, this cell is the only thing left that can refuse the insertion.
  sheet.putCell(CellAddress(kMaxIndex - 1, 2), Cell(CellValue(2)));
  EXPECT_THROW(sheet.insertRows(5, 10), std::runtime_error);
  EXPECT_EQ(sheet.getRowHeight(10), 33.0f);
  EXPECT_EQ(shown(sheet, CellAddress(kMaxIndex - 1, 2)), "2");
}

TEST(SheetStructureTest, MoveRowShiftsTheRowsBetweenAndKeepsHeights) {
  Sheet sheet("S");
  CellStyle bold;
  bold.bold = true;
  for (int r = 0; r < 5; ++r)
    sheet.setCellValue(CellAddress(r, 0), CellValue("r" + std::to_string(r)));
  Cell styled(CellValue("styled"));
  styled.style = bold;
  styled.setFormula("=A2");
  sheet.setCell(A("C1"), styled);
  sheet.setCellStyle(A("D1"), bold);  // a styled blank
  sheet.setRowHeight(0, 44.0f);

  // Row 0 lands at index 3 and the old rows 1 to 3 each move up by one; row 4 is outside the span
  // and stays.
  ASSERT_TRUE(sheet.moveRow(0, 3));
  EXPECT_EQ(snapshot(sheet, 5, 1), (std::vector<std::string>{"r1", "r2", "r3", "r0", "r4"}));
  EXPECT_TRUE(sheet.getCellStyle(A("C4")).bold);
  EXPECT_EQ(sheet.getCellFormula(A("C4")), "=A2");  // moved rows keep their formula text
  EXPECT_TRUE(sheet.getCellStyle(A("D4")).bold);
  // Heights belong to the row position here, unlike in insertRows and deleteRows, where they
  // travel with the rows.
  EXPECT_EQ(sheet.getRowHeight(0), 44.0f);

  // Moving back with the arguments exchanged is the exact inverse, so the first order returns.
  ASSERT_TRUE(sheet.moveRow(3, 0));
  EXPECT_EQ(snapshot(sheet, 5, 1), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));

  // kMaxRows is one past the last ordinary index and no row is stored there, so the move is
  // refused. Equal indexes count as a success with nothing to do.
  EXPECT_FALSE(sheet.moveRow(0, Sheet::kMaxRows));
  EXPECT_TRUE(sheet.moveRow(2, 2));
}

TEST(SheetStructureTest, SwapRowsIncludingStoredRowsBeyondTheLimit) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("top"));
  sheet.setCellValue(A("B2"), CellValue("second"));
  EXPECT_TRUE(sheet.swapRows(2, 2));
  EXPECT_FALSE(sheet.swapRows(0, Sheet::kMaxRows));

  ASSERT_TRUE(sheet.swapRows(0, 1));
  EXPECT_EQ(shown(sheet, A("A2")), "top");
  EXPECT_EQ(shown(sheet, A("B1")), "second");
  EXPECT_TRUE(sheet.getCellValue(A("A1")).isEmpty());

  // An imported row past the limit can be swapped and moved like any other.
  sheet.placeCellValue(CellAddress(kFarRow, 3), CellValue("far"));
  // This index is accepted although it exceeds the limit, because a cell is stored in that row.
  // Whole rows are exchanged, so "second" goes down in column B while "far" comes up in column D.
  ASSERT_TRUE(sheet.swapRows(0, kFarRow));
  EXPECT_EQ(shown(sheet, A("D1")), "far");
  EXPECT_EQ(shown(sheet, CellAddress(kFarRow, 1)), "second");
  // The distant row takes part in the shift too: "second" moves up one row to make room for "far".
  ASSERT_TRUE(sheet.moveRow(0, kFarRow));
  EXPECT_EQ(shown(sheet, CellAddress(kFarRow, 3)), "far");
  EXPECT_EQ(shown(sheet, CellAddress(kFarRow - 1, 1)), "second");
}

TEST(SheetStructureTest, ColumnOrderMapMovesAndSwaps) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("B1"), CellValue("b"));
  sheet.setCellValue(A("C1"), CellValue("c"));

  // Entry i of the order names the stored column shown at position i. Taking 0 out and putting it
  // back at position 2 gives 1, 2, 0.
  ASSERT_TRUE(sheet.moveColumn(0, 2));
  EXPECT_TRUE(sheet.isColumnOrderModified());
  const std::vector<std::uint64_t> order = sheet.getColumnOrder();
  ASSERT_EQ(order.size(), 102u);  // last stored column 2, plus 100
  EXPECT_EQ((std::vector<std::uint64_t>(order.begin(), order.begin() + 4)),
            (std::vector<std::uint64_t>{1, 2, 0, 3}));
  EXPECT_EQ(snapshot(sheet, 1, 3), (std::vector<std::string>{"b", "c", "a"}));

  // The entries are back in identity order, yet the modified flag stays set, since a move does not
  // check for that.
  ASSERT_TRUE(sheet.moveColumn(2, 0));
  EXPECT_EQ(snapshot(sheet, 1, 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(sheet.isColumnOrderModified());  // not recomputed

  ASSERT_TRUE(sheet.swapColumns(0, 2));
  EXPECT_EQ(snapshot(sheet, 1, 3), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(sheet.swapColumns(4, 4));
  EXPECT_FALSE(sheet.swapColumns(0, Sheet::kMaxColumns));
  EXPECT_FALSE(sheet.moveColumn(Sheet::kMaxColumns, 0));
  EXPECT_TRUE(sheet.moveColumn(5, 5));

  std::vector<std::uint64_t> identity(10);
  for (std::uint64_t i = 0; i < identity.size(); ++i) identity[i] = i;
  // Setting an order does check for the identity: the flag clears and the map is dropped, so it
  // reads back as empty.
  sheet.setColumnOrder(identity);
  EXPECT_FALSE(sheet.isColumnOrderModified());
  EXPECT_TRUE(sheet.getColumnOrder().empty());

  // Cells in column 0 only: no order to report.
  Sheet narrow("N");
  narrow.setCellValue(A("A1"), CellValue(1));
  narrow.moveColumn(0, 1);
  EXPECT_TRUE(narrow.getColumnOrder().empty());
}

TEST(SheetStructureTest, CommitStoresTheShownOrderWhateverTheRow) {
  auto index = std::make_shared<testing::RecordingIndexManager>();
  Sheet sheet("S");
  sheet.setIndexManager(index);
  // Mixes ordinary rows with rows beyond the typed-address limit, with gaps between them, so a
  // commit that walked only the ordinary rows would fail the comparison.
  const std::vector<std::int32_t> rows = {0, 1, 700'000, kFarRow, kFarRow + 3};
  for (std::int32_t c = 0; c < 5; ++c) {
    for (std::int32_t r : rows) {
      // The letter names the stored column and the digits the row, so column 2, row 1 holds "c1"
      // and a misplaced cell identifies its origin.
      sheet.placeCellValue(CellAddress(r, c), CellValue(std::string(1, static_cast<char>('a' + c)) +
                                                        std::to_string(r)));
    }
    sheet.setColumnWidth(static_cast<std::uint64_t>(c), 10.0f * static_cast<float>(c + 1));
  }
  sheet.setColumnType(1, CellType::Number);
  sheet.setCellFormula(A("G1"), "=B2");
  // The order becomes 1, 2, 3, 0, 4 after the move and 1, 4, 3, 0, 2 after the swap.
  ASSERT_TRUE(sheet.moveColumn(0, 3));
  ASSERT_TRUE(sheet.swapColumns(1, 4));
  const std::vector<std::string> before = snapshot(sheet, 2, 7, {700'000, kFarRow, kFarRow + 3});
  std::vector<float> widthsBefore;
  for (std::uint64_t c = 0; c < 5; ++c) widthsBefore.push_back(sheet.getColumnWidth(c));
  std::vector<CellType> typesBefore;
  for (std::uint64_t c = 0; c < 5; ++c) typesBefore.push_back(sheet.getColumnType(c));
  // Logical column 0 shows stored column 1, the one typed Number. This confirms that types are
  // read through the order, so the comparison after the commit means something.
  ASSERT_EQ(typesBefore[0], CellType::Number);
  // Drops the calls recorded during setup, so the checks at the end see those of the commit alone.
  index->reset();

  ASSERT_TRUE(sheet.commitColumnOrder());

  EXPECT_FALSE(sheet.isColumnOrderModified());
  EXPECT_EQ(snapshot(sheet, 2, 7, {700'000, kFarRow, kFarRow + 3}), before);
  for (std::uint64_t c = 0; c < 5; ++c) EXPECT_EQ(sheet.getColumnWidth(c), widthsBefore[c]) << c;
  for (std::uint64_t c = 0; c < 5; ++c) EXPECT_EQ(sheet.getColumnType(c), typesBefore[c]) << c;
  EXPECT_EQ(sheet.getCellFormula(A("G1")), "=B2");  // formulas keep their text
  // Logical B shows stored column 4 before the commit, so B2 reads "e1". The formula text needs no
  // rewriting because logical addresses show the same cells afterwards.
  EXPECT_EQ(shown(sheet, A("G1")), shown(sheet, A("B2")));
  // Logical column 3 shows the cells first stored in column 0, even in the last distant row.
  EXPECT_EQ(shown(sheet, CellAddress(kFarRow + 3, 3)), "a" + std::to_string(kFarRow + 3));
  // The indexes move with their columns; nothing is rebuilt.
  EXPECT_FALSE(index->moves.empty());
  EXPECT_TRUE(index->builds.empty());
}

TEST(SheetStructureTest, CommitRefusesAnOrderThatIsNotAPermutation) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("B1"), CellValue("b"));
  // Both positions show stored column 1 and none shows column 0. Committing this would lose "a",
  // so the commit must refuse and leave the order and the cells as they are.
  sheet.setColumnOrder({1, 1});
  const auto before = snapshot(sheet, 1, 2);
  EXPECT_FALSE(sheet.commitColumnOrder());
  EXPECT_TRUE(sheet.isColumnOrderModified());
  EXPECT_EQ(snapshot(sheet, 1, 2), before);
  sheet.setColumnOrder({});
  EXPECT_EQ(snapshot(sheet, 1, 2), (std::vector<std::string>{"a", "b"}));
}

TEST(SheetStructureTest, ReorderColumnsPhysicallyMovesEveryStoredRecord) {
  auto index = std::make_shared<testing::RecordingIndexManager>();
  Sheet sheet("S");
  sheet.setIndexManager(index);
  for (std::int32_t c = 0; c < 4; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue(c));
    sheet.placeCellValue(CellAddress(kFarRow, c), CellValue("far" + std::to_string(c)));
  }
  sheet.setColumnWidth(0, 11.0f);
  sheet.setColumnWidth(2, 33.0f);
  sheet.setColumnType(0, CellType::Number);
  sheet.setCellFormula(A("F1"), "=A1+C1");
  index->reset();

  // Column 0 goes to 2, column 1 to 0 and column 2 to 1, in the distant row as well.
  ASSERT_TRUE(sheet.reorderColumnsPhysically(0, 2));

  EXPECT_EQ(snapshot(sheet, 1, 4, {kFarRow}),
            (std::vector<std::string>{"1", "2", "0", "3", "far1", "far2", "far0", "far3"}));
  EXPECT_EQ(sheet.getColumnWidth(2), 11.0f);
  EXPECT_EQ(sheet.getColumnWidth(1), 33.0f);
  EXPECT_EQ(sheet.getColumnWidth(0), 80.0f);  // column 1 had no width of its own
  EXPECT_EQ(sheet.getColumnType(2), CellType::Number);
  // Unlike a commit, this call changes what logical addresses show, so references follow their
  // cells: A1 becomes C1 and C1 becomes B1. The sum stays 0 + 2.
  EXPECT_EQ(sheet.getCellFormula(A("F1")), "=C1+B1");
  EXPECT_EQ(sheet.getCellValue(A("F1")).toDouble(), 2.0);
  EXPECT_EQ(index->moves, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}}));

  EXPECT_TRUE(sheet.reorderColumnsPhysically(1, 1));
  EXPECT_FALSE(sheet.reorderColumnsPhysically(0, Sheet::kMaxColumns));
  // Neither the move onto itself nor the refused one reached the index manager.
  EXPECT_EQ(index->moves.size(), 1u);
}

TEST(SheetStructureTest, CloneCopiesCellsLayoutAndOrderOnly) {
  Sheet sheet("Data");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("B1"), CellValue(2));
  sheet.setCellFormula(A("D1"), "=A1*3");
  sheet.setColumnWidth(1, 55.0f);
  sheet.setRowHeight(0, 25.0f);
  sheet.setHeaderRow(true, 0);
  sheet.setColumnType(0, CellType::Text);
  // The order is now 1, 2, 0, 3, so logical A shows the 2, and the Text type set on column 0
  // belongs to logical column 2.
  sheet.moveColumn(0, 2);

  const std::unique_ptr<Sheet> copy = sheet.clone("");
  EXPECT_EQ(copy->getName(), "Data_Copy");
  EXPECT_EQ(sheet.clone("Other")->getName(), "Other");
  EXPECT_EQ(snapshot(*copy, 1, 4), snapshot(sheet, 1, 4));
  // A1 shows 2 through the copied order, so A1 * 3 is 6. Without the order, A1 would be the text
  // "a".
  EXPECT_EQ(copy->getCellValue(A("D1")).toDouble(), 6.0);
  EXPECT_TRUE(copy->isColumnOrderModified());
  EXPECT_EQ(copy->getColumnWidth(0), 55.0f);
  EXPECT_EQ(copy->getRowHeight(0), 25.0f);
  EXPECT_FALSE(copy->hasHeaderRow());
  // Asks for logical column 2 because that is where the typed column is shown; the copy leaves
  // column types behind, as it does the header row.
  EXPECT_FALSE(copy->hasColumnTypeSpec(2));

  // The copy owns its cells, so a write to it must not reach the source sheet.
  copy->setCellValue(A("A1"), CellValue("changed"));
  EXPECT_EQ(shown(sheet, A("A1")), "2");
}

TEST(SheetStructureTest, CurrentRegionFollowsStoredNeighbours) {
  Sheet sheet("S");
  sheet.setCellValue(A("B2"), CellValue(1));
  sheet.setCellValue(A("C2"), CellValue(2));
  sheet.setCellValue(A("C3"), CellValue(3));
  sheet.setCellValue(A("D3"), CellValue(4));
  sheet.setCellValue(A("F3"), CellValue(5));  // one empty column away
  // The region grows from cell to cell through shared edges, B2 to C2 to C3 to D3, and the result
  // is the rectangle around them. An address with no stored neighbour, even an empty one such as
  // H9, gives just itself.
  EXPECT_EQ(sheet.getCurrentRegion(A("B2")), R("B2:D3"));
  EXPECT_EQ(sheet.getCurrentRegion(A("F3")), R("F3:F3"));
  EXPECT_EQ(sheet.getCurrentRegion(A("H9")), R("H9:H9"));

  // The blank E3 bridges D3 and F3, so the region now stretches to column F.
  sheet.setCellStyle(A("E3"), CellStyle{});  // a record without a value still links
  EXPECT_EQ(sheet.getCurrentRegion(A("B2")), R("B2:F3"));

  sheet.setCellValue(A("A1"), CellValue(0));  // diagonal only: not a neighbour
  EXPECT_EQ(sheet.getCurrentRegion(A("A1")), R("A1:A1"));
}

}  // namespace sheet_structure_test
}  // namespace tablarium
