// Snapshots put back exactly what an area stored, and hold only what it stored.
#include <gtest/gtest.h>

#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace {

using testing::A;
using testing::R;
using testing::sheetState;

TEST(CellSnapshot, RangeAndCellsRestoreEveryPartOfTheirCells) {
  Sheet sheet("S");
  testing::fillMixedSheet(sheet);
  const std::string before = sheetState(sheet);
  const CellSnapshot range = sheet.snapshotRange(R("B2:F6"));
  const CellSnapshot cells = sheet.snapshotCells({A("B2"), A("C3"), A("Z9")});
  // Stored records only: the range holds 4x3 texts below row 1 ... plus the styled blank F6.
  EXPECT_EQ(range.records.size(), 16u);
  EXPECT_EQ(cells.records.size(), 2u);

  sheet.clearRange(R("A1:Z100"));
  sheet.setCellValue(A("Z9"), CellValue("new"));
  sheet.restoreSnapshot(range);
  sheet.restoreSnapshot(cells);
  // Z9 was listed and empty, so it is emptied again; row 1 and column A lie outside both areas.
  EXPECT_FALSE(sheet.hasValue(A("Z9")));
  EXPECT_FALSE(sheet.hasValue(A("A1")));
  EXPECT_EQ(sheet.getCellSourceText(A("B2")), "6.00");
  EXPECT_EQ(sheet.getCellFormula(A("C3")), "=1+2");
  EXPECT_EQ(sheet.getCellStyle(A("D4")), testing::boldRed());
  EXPECT_EQ(sheet.getCellStyle(A("F6")), testing::boldRed());
  for (int r = 0; r < 6; ++r)
    sheet.setCellValue(CellAddress(r, 0), CellValue("r" + std::to_string(r) + "c0"));
  for (int c = 1; c < 4; ++c)
    sheet.setCellValue(CellAddress(0, c), CellValue("r0c" + std::to_string(c)));
  EXPECT_EQ(sheetState(sheet), before);
}

TEST(CellSnapshot, RangeRestoreFollowsTheColumnOrder) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("a"));
  sheet.setCellValue(A("C1"), CellValue("c"));
  sheet.moveColumn(0, 2);  // logical C now shows physical A
  const CellSnapshot s = sheet.snapshotRange(R("C1"));
  sheet.setCellValue(A("C1"), CellValue("changed"));
  sheet.restoreSnapshot(s);
  EXPECT_EQ(sheet.getCellValue(A("C1")).toString(), "a");
  EXPECT_EQ(sheet.getCellValue(A("B1")).toString(), "c");
}

// A band removed by a structure change comes back whole once the lines are inserted again,
// with the heights (widths) and the merged regions the change cut or dropped.
TEST(CellSnapshot, BandsRestoreCellsSizesAndMergesAfterDeletion) {
  struct Case {
    bool columns;
    std::uint64_t first, count;
  };
  for (const Case c : {Case{false, 1, 2}, Case{false, 4, 1}, Case{true, 1, 2}, Case{true, 0, 1}}) {
    Sheet sheet("S");
    testing::fillMixedSheet(sheet);
    ASSERT_TRUE(sheet.mergeCells(R("A2:B3")));  // cut or dropped by each band
    ASSERT_TRUE(sheet.mergeCells(R("C5:D6")));
    const std::string before = sheetState(sheet);
    if (c.columns) {
      const CellSnapshot s = sheet.snapshotColumns(c.first, c.count);
      sheet.deleteColumns(c.first, c.count);
      sheet.insertColumns(c.first, c.count);
      sheet.restoreSnapshot(s);
    } else {
      const CellSnapshot s = sheet.snapshotRows(c.first, c.count);
      sheet.deleteRows(c.first, c.count);
      sheet.insertRows(c.first, c.count);
      sheet.restoreSnapshot(s);
    }
    EXPECT_EQ(sheetState(sheet), before) << (c.columns ? "columns " : "rows ") << c.first;
    EXPECT_EQ(sheet.getCellStyle(A("F6")), testing::boldRed());
  }
}

TEST(CellSnapshot, BandHoldsOnlyWhatTheBandStores) {
  Sheet sheet("S");
  // Indexes kept up cell by cell would be most of the time here, and a snapshot takes none.
  sheet.setAutoIndexing(false);
  constexpr int kRows = 50'000;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < 3; ++c) sheet.setCellValue(CellAddress(r, c), CellValue(r * 10.0 + c));
  }
  sheet.setCellValue(CellAddress(7, 300), CellValue("far right"));
  const CellSnapshot row = sheet.snapshotRows(7, 1);
  EXPECT_EQ(row.records.size(), 4u);
  EXPECT_LT(row.capturedBytes(), 1024u);
  const CellSnapshot column = sheet.snapshotColumns(300, 1);
  EXPECT_EQ(column.records.size(), 1u);
  // Rows past the row limit are part of a column band too.
  sheet.placeCellValue(CellAddress(1'500'000, 300), CellValue("imported far down"));
  EXPECT_EQ(sheet.snapshotColumns(300, 1).records.size(), 2u);
}

}  // namespace
}  // namespace tablarium
