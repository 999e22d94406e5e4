// Row permutation of a range against a model built cell by cell: every record of a row moves
// (value, the file's own text, style, formula), across block boundaries, and nothing outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sparse_storage.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace sheet_permute_test {

using testing::A;
using testing::sheetState;

// Rows 0..799, columns 0..4, sparse and of every kind the store keeps differently.
void fill(Sheet& sheet, std::mt19937& rng) {
  for (int r = 0; r < 800; ++r) {
    for (int c = 0; c < 5; ++c) {
      const auto pick = rng() % 7;
      const CellAddress a(r, c);
      if (pick == 0) continue;
      if (pick == 1) sheet.setCellValue(a, CellValue("t" + std::to_string(r)));
      if (pick == 2) sheet.setCellValue(a, CellValue("a long text of row " + std::to_string(r)));
      if (pick == 3)
        testing::putImportedNumber(sheet, a, r + 0.5, (std::to_string(r) + ".50").c_str());
      if (pick == 4) sheet.setCellValue(a, CellValue(static_cast<std::int64_t>(r)));
      if (pick == 5) sheet.setCellFormula(a, "=" + std::to_string(r) + "+1");
      if (pick == 6) {
        sheet.setCellValue(a, CellValue(true));
        sheet.setCellStyle(a, testing::boldRed());
      }
    }
  }
}

std::map<CellAddress, std::string> describe(const Sheet& sheet) {
  std::map<CellAddress, std::string> out;
  for (const auto& [a, cell] : sheet.getAllCells()) {
    out[a] = cellTypeName(cell.data.value.getType()) + ":" + cell.data.value.toString() +
             " f=" + cell.data.formula + " style#" + std::to_string(cell.style.hash()) +
             " src=" + sheet.getCellSourceText(a).value_or("-");
  }
  return out;
}

TEST(SheetPermuteTest, MovesWholeRowsOfTheRangeOnlyAndUndoesByTheInverse) {
  std::mt19937 rng(7);
  // A span inside blocks, one row, exactly one block, every row.
  for (const char* text : {"B100:D700", "A1:E1", "C257:C512", "A1:E800"}) {
    SCOPED_TRACE(text);
    const CellRange range = CellRange::parse(text);
    Sheet sheet("S");
    fill(sheet, rng);
    const std::string before = sheetState(sheet);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(range.rowCount()));
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);

    // The model: each stored record, described whole, at the row the order sends it to.
    std::map<CellAddress, std::string> moved;
    for (const auto& [a, record] : describe(sheet)) {
      CellAddress to = a;
      if (range.contains(a)) {
        const auto offset = static_cast<std::uint32_t>(a.row.asInt() - range.start.row.asInt());
        const auto pos = std::find(order.begin(), order.end(), offset) - order.begin();
        to = CellAddress(static_cast<int>(range.start.row.asInt() + pos), a.col.asInt());
      }
      moved[to] = record;
    }

    ASSERT_TRUE(sheet.permuteRows(range, order, true));
    EXPECT_EQ(describe(sheet), moved);

    ASSERT_TRUE(sheet.permuteRows(range, order, false));
    EXPECT_EQ(sheetState(sheet), before);
  }
}

TEST(SheetPermuteTest, RefusesAnOrderThatIsNotAPermutationOfTheRows) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("x"));
  sheet.setCellValue(A("A2"), CellValue("y"));
  const std::string before = sheetState(sheet);
  EXPECT_FALSE(sheet.permuteRows(CellRange::parse("A1:A2"), {0, 0}, true));
  EXPECT_FALSE(sheet.permuteRows(CellRange::parse("A1:A2"), {0, 2}, true));
  EXPECT_FALSE(sheet.permuteRows(CellRange::parse("A1:A3"), {1, 0}, true));
  EXPECT_EQ(sheetState(sheet), before);
}

TEST(SheetPermuteTest, KeepsTheUsedRangeExactWhenTheLastRowMoves) {
  Sheet sheet("S");
  sheet.setCellValue(A("A1"), CellValue("top"));
  sheet.setCellValue(A("A600"), CellValue("bottom"));
  std::vector<std::uint32_t> order(600);
  std::iota(order.begin(), order.end(), 0u);
  std::reverse(order.begin(), order.end());
  ASSERT_TRUE(sheet.permuteRows(CellRange::parse("A1:A600"), order, true));
  EXPECT_EQ(sheet.getCellValue(A("A1")).toString(), "bottom");
  EXPECT_EQ(sheet.getCellValue(A("A600")).toString(), "top");
  order.resize(700);
  std::iota(order.begin(), order.end(), 0u);
  std::swap(order[0], order[699]);
  ASSERT_TRUE(sheet.permuteRows(CellRange::parse("A1:A700"), order, true));
  EXPECT_EQ(sheet.getStorageExtent().first, 699u);
  EXPECT_EQ(sheet.getCellValue(A("A700")).toString(), "bottom");
}

TEST(SheetPermuteTest, BlocksLeftEmptyGoAndBlocksThatReceiveRowsAreMade) {
  // Ten cells at the top of a 1000-row span, reversed to its bottom: the first block of 256 rows
  // empties, the fourth is made; then back.
  SparseStorage store;
  for (int r = 0; r < 10; ++r) store.setCellValue(CellAddress(r, 3), CellValue(std::int64_t{r}));
  const std::uint64_t blockBytes = store.memoryUsage().blockBytes;
  std::vector<std::uint32_t> order(1000);
  std::iota(order.begin(), order.end(), 0u);
  std::reverse(order.begin(), order.end());

  ASSERT_TRUE(store.permuteRows(0, order, {3}, true));
  EXPECT_EQ(store.getCellCount(), 10u);
  EXPECT_EQ(store.getBounds().first, 999u);
  EXPECT_EQ(store.getCellValue(CellAddress(999, 3)).toString(), "0");
  EXPECT_EQ(store.getCellValue(CellAddress(990, 3)).toString(), "9");
  EXPECT_FALSE(store.hasCell(CellAddress(0, 3)));
  EXPECT_EQ(store.memoryUsage().blockBytes, blockBytes);
  EXPECT_EQ(store.findNearestAddress(CellAddress(0, 3), SparseStorage::Down), CellAddress(990, 3));

  ASSERT_TRUE(store.permuteRows(0, order, {3}, false));
  EXPECT_EQ(store.getBounds().first, 9u);
  EXPECT_EQ(store.getCellValue(CellAddress(0, 3)).toString(), "0");
  EXPECT_EQ(store.memoryUsage().blockBytes, blockBytes);
}

// Ten rows at the top of a 1000-row span, in two columns, one with formulas and styles, reversed
// to its bottom: each column needs a block made there. Memory running out at either changes
// nothing; with memory back the same call moves every record.
TEST(SheetPermuteTest, MemoryRunningOutWhileMakingBlocksChangesNothing) {
  for (const std::uint64_t failing : {1u, 2u}) {
    SCOPED_TRACE("block " + std::to_string(failing));
    Sheet sheet("S");
    for (int r = 0; r < 10; ++r) {
      sheet.setCellValue(CellAddress(r, 1), CellValue("t" + std::to_string(r)));
      sheet.setCellFormula(CellAddress(r, 3), "=" + std::to_string(r) + "+1");
      sheet.setCellStyle(CellAddress(r, 3), testing::boldRed());
    }
    const std::map<CellAddress, std::string> before = describe(sheet);
    std::vector<std::uint32_t> order(1000);
    std::iota(order.begin(), order.end(), 0u);
    std::reverse(order.begin(), order.end());
    const CellRange range = CellRange::parse("A1:E1000");

    SparseStorage::failBlockAfter(failing);
    EXPECT_THROW(sheet.permuteRows(range, order, true), std::bad_alloc);
    SparseStorage::failBlockAfter(0);
    EXPECT_EQ(describe(sheet), before);

    ASSERT_TRUE(sheet.permuteRows(range, order, true));
    std::map<CellAddress, std::string> moved;
    for (const auto& [a, record] : before)
      moved[CellAddress(999 - a.row.asInt(), a.col.asInt())] = record;
    EXPECT_EQ(describe(sheet), moved);
  }
}

}  // namespace sheet_permute_test
}  // namespace tablarium
