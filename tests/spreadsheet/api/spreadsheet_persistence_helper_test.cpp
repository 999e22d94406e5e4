// What the package code and the save ask of a workbook through the helper.
#include "spreadsheet/api/spreadsheet_persistence_helper.h"

#include <gtest/gtest.h>

#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

TEST(SpreadsheetPersistenceHelper, SheetsByNameAndAddingThem) {
  Spreadsheet book;
  using H = SpreadsheetPersistenceHelper;
  EXPECT_EQ(H::findSheetByName(book, "Sheet1"), book.peekActiveSheet());
  EXPECT_EQ(H::findSheetByName(book, "sheet1"), nullptr);
  const Result<Sheet*> added = H::addSheet(book, "Extra");
  ASSERT_TRUE(added.isOk());
  EXPECT_EQ(added.value()->getName(), "Extra");
  EXPECT_FALSE(H::addSheet(book, "Extra").isOk());
  EXPECT_EQ(book.getSheetCount(), 2u);
  // The sheet service renames it My_Sheet, which is then not found under the name asked for.
  const Result<Sheet*> spaced = H::addSheet(book, "My Sheet");
  EXPECT_EQ(spaced.error().message, "[InvalidOperation] Sheet 'My Sheet' not found");
  EXPECT_NE(H::findSheetByName(book, "My_Sheet"), nullptr);

  EXPECT_TRUE(H::getNamedRanges(book).empty());
  ASSERT_TRUE(book.addNamedRange("Totals", "B1:B9"));
  EXPECT_EQ(H::packageOf(book).namedRanges, (std::vector<NamedRangeRecord>{{"Totals", "B1:B9"}}));
  EXPECT_EQ(H::packageOf(book).sheets, book.getAllSheets());

  Sheet& sheet = *book.peekActiveSheet();
  const auto manager = H::getOrCreateIndexManager(sheet);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(H::getOrCreateIndexManager(sheet), manager);
  H::ensureIndexManagers(book);
  for (Sheet* s : book.getAllSheets()) EXPECT_TRUE(s->hasIndexManager());
}

}  // namespace
}  // namespace tablarium
