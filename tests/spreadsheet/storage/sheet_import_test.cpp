// The store path of a fresh import: taken only when a per-cell write would do nothing more.
#include <gtest/gtest.h>

#include <string>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {
namespace {

// Two rows of two cells: a number with its file text "6.00" beside it, and a text.
PreparedRows twoRows() {
  PreparedRows rows;
  for (int r = 0; r < 2; ++r) {
    SparseStorage::prepareNumber(6.0 + r, fixedRawTextForm(2), rows);
    SparseStorage::prepareText("row " + std::to_string(r), rows);
    rows.endRow();
  }
  rows.finish();
  return rows;
}

TEST(SheetImport, FreshSheetTakesTheStorePath) {
  Sheet sheet("Sheet1");
  const PreparedRows rows = twoRows();
  // Index upkeep is on in a new sheet; an import switches it off first.
  EXPECT_FALSE(sheet.storeImportedRows(0, 0, rows));
  EXPECT_EQ(sheet.getStoredCellCount(), 0u);
  sheet.setAutoIndexing(false);
  ASSERT_TRUE(sheet.storeImportedRows(0, 0, rows));
  EXPECT_EQ(sheet.getCellValue(CellAddress(0, 0)), CellValue(6.0));
  EXPECT_EQ(sheet.getCellSourceText(CellAddress(0, 0)), "6.00");
  EXPECT_EQ(sheet.getCellValue(CellAddress(0, 0)).toString(), "6");
  EXPECT_EQ(sheet.getCellValue(CellAddress(1, 1)), CellValue("row 1"));
  // The next rows go below the stored ones.
  ASSERT_TRUE(sheet.storeImportedRows(2, 0, rows));
  EXPECT_EQ(sheet.getStoredCellCount(), 8u);
  EXPECT_EQ(sheet.getCellValue(CellAddress(3, 0)), CellValue(7.0));
  EXPECT_EQ(sheet.getCellSourceText(CellAddress(3, 0)), "7.00");
}

TEST(SheetImport, RefusedWhenAWriteWouldDoMore) {
  const PreparedRows rows = twoRows();
  {
    // Target rows that may hold cells: their old values would matter.
    Sheet sheet("Sheet1");
    sheet.setAutoIndexing(false);
    sheet.setCellValue(CellAddress(1, 7), CellValue("far right"));
    EXPECT_FALSE(sheet.storeImportedRows(0, 0, rows));
    EXPECT_FALSE(sheet.storeImportedRows(1, 0, rows));
    EXPECT_TRUE(sheet.storeImportedRows(2, 0, rows));
  }
  {
    // A conditional-formatting rule anywhere.
    Sheet sheet("Sheet1");
    sheet.setAutoIndexing(false);
    ConditionalCondition condition;
    condition.op = ConditionalCondition::Operator::IsNotEmpty;
    sheet.getConditionalFormatting().addRule(CellRange::parse("Z1:Z9"), condition,
                                             ConditionalStyle{}, "", 1);
    EXPECT_FALSE(sheet.storeImportedRows(0, 0, rows));
  }
  {
    // A written column shown elsewhere.
    Sheet sheet("Sheet1");
    sheet.setAutoIndexing(false);
    sheet.setColumnOrder({1, 0});
    EXPECT_FALSE(sheet.storeImportedRows(0, 0, rows));
    EXPECT_TRUE(sheet.storeImportedRows(0, 2, rows));
  }
  {
    // Rows past the last index.
    Sheet sheet("Sheet1");
    sheet.setAutoIndexing(false);
    EXPECT_FALSE(sheet.storeImportedRows(static_cast<std::uint64_t>(kMaxIndex), 0, rows));
    EXPECT_EQ(sheet.getStoredCellCount(), 0u);
  }
}

}  // namespace
}  // namespace tablarium
