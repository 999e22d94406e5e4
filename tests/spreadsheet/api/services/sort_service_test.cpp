// Sorting ranges: the kind order with NaN, stable ties, several keys, undo and redo by the inverse
// permutation, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "spreadsheet/api/services/sort_command.h"
#include "spreadsheet/api/services/sort_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/data/sort_order.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace {

using testing::A;
using testing::R;
using testing::sheetState;

class SortServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    service.setSheet(&sheet);
  }
  // Column B of rows 2..n+1 (the range B2:C<n+1>), tagged in C by original position; A and D and
  // the rows around stay as they are.
  void put(const std::vector<CellValue>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      sheet.setCellValue(CellAddress(row, 1), keys[i]);
      sheet.setCellValue(CellAddress(row, 2), CellValue("r" + std::to_string(i)));
      sheet.setCellValue(CellAddress(row, 0), CellValue("left" + std::to_string(i)));
      sheet.setCellValue(CellAddress(row, 3), CellValue("right" + std::to_string(i)));
    }
    sheet.setCellValue(A("B1"), CellValue("header"));
    sheet.setCellValue(CellAddress(static_cast<int>(keys.size()) + 1, 1), CellValue("below"));
  }
  std::string tags(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += sheet.getCellValue(CellAddress(static_cast<int>(i) + 1, 2)).toString() + " ";
    }
    return out;
  }
  CellRange rangeOf(std::size_t n) const {
    return CellRange(CellAddress(1, 1), CellAddress(static_cast<int>(n), 2));
  }
  Sheet sheet{"S"};
  HistoryService history;
  SortService service{&history};
};

TEST_F(SortServiceTest, OrdersKindsTextsThenNumbersWithNaNThenEmpty) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  put({CellValue(3.0), CellValue(), CellValue(nan), CellValue(1.0), CellValue("b"), CellValue("A"),
       CellValue(-0.0)});
  const std::string outside =
      sheet.getCellValue(A("A3")).toString() + sheet.getCellValue(A("D3")).toString() +
      sheet.getCellValue(A("B1")).toString() + sheet.getCellValue(A("B9")).toString();
  ASSERT_TRUE(service.sortByColumn(rangeOf(7), 1, 0).isOk());
  EXPECT_EQ(tags(7), "r5 r4 r6 r3 r0 r2 r1 ");  // A b -0 1 3 NaN empty
  ASSERT_TRUE(history.undo().isOk());
  ASSERT_TRUE(service.sortByColumn(rangeOf(7), 1, 1).isOk());
  EXPECT_EQ(tags(7), "r1 r2 r0 r3 r6 r4 r5 ");  // empty NaN 3 1 -0 b A
  EXPECT_EQ(sheet.getCellValue(A("A3")).toString() + sheet.getCellValue(A("D3")).toString() +
                sheet.getCellValue(A("B1")).toString() + sheet.getCellValue(A("B9")).toString(),
            outside);
}

TEST_F(SortServiceTest, EqualKeysKeepTheirOrderAndASecondKeyBreaksTies) {
  put({CellValue("x"), CellValue("Y"), CellValue("X"), CellValue("y"), CellValue("x")});
  ASSERT_TRUE(service.sortByColumn(rangeOf(5), 1, 0).isOk());
  EXPECT_EQ(tags(5), "r0 r2 r4 r1 r3 ");
  ASSERT_TRUE(history.undo().isOk());
  ASSERT_TRUE(service.sortByColumn(rangeOf(5), 1, 1).isOk());
  EXPECT_EQ(tags(5), "r1 r3 r0 r2 r4 ");
  ASSERT_TRUE(history.undo().isOk());
  // Case-sensitive first key (upper case bytes first), then the tag descending.
  ASSERT_TRUE(service.sort(rangeOf(5), {{1, 0, false}, {2, 1, true}}).isOk());
  EXPECT_EQ(tags(5), "r2 r1 r4 r0 r3 ");
}

TEST_F(SortServiceTest, LongTextsAndNumbersBeyondTheKeyPrefixCompareInFull) {
  put({CellValue("prefix-same-b"), CellValue("PREFIX-same-a"), CellValue(1.0 + 1e-15),
       CellValue(1.0), CellValue("prefix-same")});
  ASSERT_TRUE(service.sortByColumn(rangeOf(5), 1, 0).isOk());
  EXPECT_EQ(tags(5), "r4 r1 r0 r3 r2 ");
}

TEST_F(SortServiceTest, UndoAndRedoMoveEveryRecordBackAndForth) {
  testing::fillMixedSheet(sheet);  // formulas, styles, the file's own text, a styled blank
  sheet.setCellValue(A("A3"), CellValue("a"));  // sorts first
  const std::string before = sheetState(sheet);
  ASSERT_TRUE(service.sortByColumn(R("A2:D6"), 0, 0).isOk());
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "a");
  EXPECT_EQ(sheet.getCellFormula(A("C2")), "=1+2");                  // the formula row moved up
  EXPECT_EQ(sheet.getCellSourceText(A("B3")).value_or(""), "6.00");  // with the file's text
  const std::string sorted = sheetState(sheet);
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(sheetState(sheet), sorted);
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
}

TEST_F(SortServiceTest, CommandUndoesOnlyAfterAnExecute) {
  put({CellValue(2.0), CellValue(1.0)});
  const std::string before = sheetState(sheet);
  SortCommand command(sheet, rangeOf(2), {1, 0});
  EXPECT_FALSE(command.undo());
  EXPECT_EQ(command.getDescription(), "Sort range B2:C3");
  ASSERT_TRUE(command.execute());
  EXPECT_EQ(tags(2), "r1 r0 ");
  EXPECT_TRUE(command.undo());
  EXPECT_FALSE(command.undo());
  EXPECT_EQ(sheetState(sheet), before);
}

TEST_F(SortServiceTest, RefusalsChangeNothing) {
  put({CellValue(2.0), CellValue(1.0)});
  const std::string before = sheetState(sheet);
  SortService idle(&history);
  idle.initialize();
  struct Case {
    Result<void> result;
    const char* message;
  } cases[] = {
      {idle.sortByColumn(rangeOf(2), 1, 0), "SortService not ready: no active sheet"},
      {service.sort(rangeOf(2), {}), "No sort criteria provided"},
      {service.sortByColumn(rangeOf(2), 7, 0), "Sort column 7 is outside the range"},
      {service.sort(rangeOf(2), {{1, 0, true}, {0, 0, true}}),
       "Sort column 0 is outside the range"},
      {service.sortRows(10, 5, 1, 0), "Invalid row range: start row > end row"},
      {service.sortCustom(rangeOf(2), nullptr), "Comparator function cannot be null"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.isOk()) << c.message;
    EXPECT_EQ(c.result.error().message, c.message);
    EXPECT_EQ(c.result.error().code, ErrorCode::InvalidOperation);
  }
  EXPECT_EQ(sheetState(sheet), before);
  EXPECT_FALSE(history.canUndo());
}

TEST_F(SortServiceTest, SortRowsSpansTheUsedColumns) {
  put({CellValue(3.0), CellValue(1.0), CellValue(2.0)});
  ASSERT_TRUE(service.sortRows(1, 3, 1, 0).isOk());
  EXPECT_EQ(tags(3), "r1 r2 r0 ");
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "left1");  // whole used rows moved
  EXPECT_EQ(sheet.getCellValue(A("D2")).toString(), "right1");
}

TEST_F(SortServiceTest, CustomSortKeepsEveryRowWhateverTheComparisonAnswers) {
  put({CellValue(3.0), CellValue(1.0), CellValue(2.0), CellValue(5.0), CellValue(4.0)});
  ASSERT_TRUE(
      service
          .sortCustom(rangeOf(5), [](const CellValue& a,
                                     const CellValue& b) { return a.toDouble() > b.toDouble(); })
          .isOk());
  EXPECT_EQ(tags(5), "r3 r4 r0 r2 r1 ");
  ASSERT_TRUE(
      service.sortCustom(rangeOf(5), [](const CellValue&, const CellValue&) { return true; })
          .isOk());
  std::vector<std::string> seen;
  for (int i = 1; i <= 5; ++i) seen.push_back(sheet.getCellValue(CellAddress(i, 2)).toString());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
}

TEST_F(SortServiceTest, WithoutAHistoryTheSortRunsDirectly) {
  SortService direct(nullptr);
  direct.initialize();
  direct.setSheet(&sheet);
  put({CellValue(2.0), CellValue(1.0)});
  ASSERT_TRUE(direct.sortByColumn(rangeOf(2), 1, 0).isOk());
  EXPECT_EQ(tags(2), "r1 r0 ");
}

TEST(SortOrderTest, KeysAgreeWithTheFullComparison) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<CellValue> values = {CellValue(),
                                         CellValue("a"),
                                         CellValue("A"),
                                         CellValue("ab"),
                                         CellValue("abcdefgh"),
                                         CellValue("abcdefgi"),
                                         CellValue("Ärger"),
                                         CellValue(-1.0),
                                         CellValue(0.0),
                                         CellValue(-0.0),
                                         CellValue(1e300),
                                         CellValue(nan),
                                         CellValue(true),
                                         CellValue(false),
                                         CellValue(Date{2024, 1, 2}),
                                         CellValue(Date{2023, 12, 31}),
                                         CellValue(ErrorType::DIV0)};
  std::string s;
  for (const bool ignoreCase : {true, false}) {
    for (const CellValue& x : values) {
      for (const CellValue& y : values) {
        const int full = compareSortValues(x, y, ignoreCase);
        EXPECT_EQ(full, -compareSortValues(y, x, ignoreCase));
        const std::uint64_t kx = sortKey(x, ignoreCase, s);
        const std::uint64_t ky = sortKey(y, ignoreCase, s);
        const std::string pair = x.toString() + " / " + y.toString();
        if (kx < ky) {
          EXPECT_LT(full, 0) << pair;
        }
        if (kx == ky && sortKeyIsExact(kx)) {
          EXPECT_EQ(full, 0) << pair;
        }
        if (full == 0) {
          EXPECT_EQ(kx, ky) << pair;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tablarium
