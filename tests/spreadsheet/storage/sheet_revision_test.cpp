/*
 * Checks that the revision counter of a Sheet grows when cells, rows, columns, column order or
 * merges change, and stays put for reads, refused calls and layout settings. A table of named
 * changes runs against a freshly filled sheet per entry, comparing the counter before and after.
 * Two entries also compare inside the change, where one call alone must be judged. A last test
 * pins the exact count for plain writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace sheet_revision_test {

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

// One change and whether the counter must grow over the whole of it. When change makes several
// calls, bumps speaks for all of them together.
struct RevisionCase {
  std::string name;
  std::function<void(Sheet&)> change;
  bool bumps;
};

// Every case starts from A1 = 1, B2 = "x" and a formula in C3.
TEST(SheetRevisionTest, ChangesBumpAndReadsOrRefusalsDoNot) {
  // The counter follows calls that take effect, not differences in content: writing 1 over 1 still
  // bumps. Clearing a range with nothing stored, moving a column onto itself or naming a row or
  // column out of range does not.
  const std::vector<RevisionCase> cases = {
      {"setCellValue", [](Sheet& s) { s.setCellValue(A("D4"), CellValue(5)); }, true},
      {"setCellValue of the same value", [](Sheet& s) { s.setCellValue(A("A1"), CellValue(1)); },
       true},
      {"setCell", [](Sheet& s) { s.setCell(A("D4"), Cell(CellValue(5))); }, true},
      {"putCell", [](Sheet& s) { s.putCell(A("D4"), Cell(CellValue(5))); }, true},
      {"clearCell", [](Sheet& s) { s.clearCell(A("A1")); }, true},
      {"removeCell", [](Sheet& s) { s.removeCell(A("A1")); }, true},
      {"clearRange", [](Sheet& s) { s.clearRange(R("A1:B2")); }, true},
      {"clearRange over nothing stored", [](Sheet& s) { s.clearRange(R("E5:F6")); }, false},
      {"removeRangeCells", [](Sheet& s) { s.removeRangeCells(R("A1:B2")); }, true},
      {"clearAll", [](Sheet& s) { s.clearAll(); }, true},
      {"setCellStyle", [](Sheet& s) { s.setCellStyle(A("A1"), CellStyle{}); }, true},
      {"setCellFormula", [](Sheet& s) { s.setCellFormula(A("D4"), "=A1*2"); }, true},
      {"fill down", [](Sheet& s) { s.getDataOps().fillDown(R("A1:A3")); }, true},
      {"insertRows", [](Sheet& s) { s.insertRows(0, 1); }, true},
      {"deleteRows", [](Sheet& s) { s.deleteRows(0, 1); }, true},
      {"insertColumns", [](Sheet& s) { s.insertColumns(0, 1); }, true},
      {"deleteColumns", [](Sheet& s) { s.deleteColumns(0, 1); }, true},
      {"moveRow", [](Sheet& s) { s.moveRow(0, 3); }, true},
      {"moveRow refused", [](Sheet& s) { s.moveRow(0, 5'000'000); }, false},
      {"swapRows", [](Sheet& s) { s.swapRows(0, 1); }, true},
      {"moveColumn", [](Sheet& s) { s.moveColumn(0, 2); }, true},
      {"moveColumn onto itself", [](Sheet& s) { s.moveColumn(2, 2); }, false},
      {"swapColumns", [](Sheet& s) { s.swapColumns(0, 1); }, true},
      {"swapColumns refused", [](Sheet& s) { s.swapColumns(0, 20'000); }, false},
      {"setColumnOrder",
       [](Sheet& s) {
         s.setColumnOrder({1, 0});
       },
       true},
      {"reorderColumnsPhysically", [](Sheet& s) { s.reorderColumnsPhysically(0, 2); }, true},
      {"commitColumnOrder",
       [](Sheet& s) {
         // The swap gives the commit an order to apply, but it bumps the counter too. Reading the
         // revision between the two shows that the commit adds a bump of its own.
         s.swapColumns(0, 1);
         const std::uint64_t before = s.revision();
         s.commitColumnOrder();
         EXPECT_GT(s.revision(), before);
       },
       true},
      {"mergeCells", [](Sheet& s) { s.mergeCells(R("A1:B2")); }, true},
      {"mergeCells refused",
       [](Sheet& s) {
         s.mergeCells(R("A1:B2"));
         const std::uint64_t before = s.revision();
         // Overlaps the first merge at B2 and is refused. The entry still expects a bump overall
         // because the first merge succeeded, so the refusal has to be checked here.
         s.mergeCells(R("B2:C3"));
         EXPECT_EQ(s.revision(), before);
       },
       true},
      {"reads",
       [](Sheet& s) {
         // C3 holds a formula, so this read has to work out a value, and even that must not count
         // as a change.
         s.getCellValue(A("C3"));
         s.getAllCells();
         s.getColumnValues(0, 0);
         s.getCurrentRegion(A("A1"));
       },
       false},
      {"layout", [](Sheet& s) { s.setRowHeight(0, 30.0f); }, false},
  };
  for (const RevisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet("S");
    sheet.setCellValue(A("A1"), CellValue(1));
    sheet.setCellValue(A("B2"), CellValue("x"));
    sheet.setCellFormula(A("C3"), "=A1+1");
    // Read after the three setup writes, so that they do not count towards the change.
    const std::uint64_t before = sheet.revision();
    c.change(sheet);
    if (c.bumps) {
      // Only growth is required, as one operation may count more than once.
      EXPECT_GT(sheet.revision(), before);
    } else {
      EXPECT_EQ(sheet.revision(), before);
    }
  }
}

TEST(SheetRevisionTest, FreshSheetStartsAtZeroAndEachWriteCounts) {
  Sheet sheet("S");
  EXPECT_EQ(sheet.revision(), 0u);
  for (int i = 0; i < 3; ++i) sheet.setCellValue(A("A1"), CellValue(i));
  // Single writes are counted exactly: three calls on one cell give 3.
  EXPECT_EQ(sheet.revision(), 3u);
}

}  // namespace sheet_revision_test
}  // namespace tablarium
