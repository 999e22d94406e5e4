// Data operations on a real sheet: the sort ordering (mixed kinds, NaN, ties), fills, auto-fill,
// split and join, duplicate removal and statistics.
#include "spreadsheet/services/data/data_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

CellAddress A(const char* t) {
  return CellAddress::parse(t);
}
CellRange R(const char* t) {
  return CellRange::parse(t);
}

// With 16384 columns the highest valid column index is 16383, the boundary that the split and join
// test probes.
TableSettings settings() {
  TableSettings s;
  s.maxColumns = 16384;
  s.maxRows = 1048576;
  return s;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Joins n cells read downwards. An empty cell adds no text but keeps its comma, so "1,," means one
// value followed by two empty cells.
std::string column(const Sheet& s, const char* from, int n) {
  std::string out;
  CellAddress a = A(from);
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out +=
        s.getCellValue(CellAddress(RowIndex(a.row.value() + static_cast<std::uint64_t>(i)), a.col))
            .toString();
  }
  return out;
}

TEST(DataOperations, CompareValuesCases) {
  const DateTime morning{{2024, 5, 1}, {8, 0, 0}};
  const DateTime evening{{2024, 5, 1}, {20, 0, 0}};
  struct Case {
    const char* name;
    CellValue a, b;
    bool ascending;
    bool before;
  };
  // The last column says whether a comes strictly before b. Equal pairs must give false, because
  // standard sorting algorithms need a strict ordering. NaN needs its own rule, since plain < is
  // false with NaN on either side.
  const Case cases[] = {
      {"empty after value ascending", CellValue(), CellValue(1), true, false},
      {"value before empty ascending", CellValue(1), CellValue(), true, true},
      {"empty first descending", CellValue(), CellValue(1), false, true},
      {"two empties", CellValue(), CellValue(), true, false},
      {"number before boolean whatever the values", CellValue(1e9), CellValue(false), true, true},
      {"text before number by type", CellValue("z"), CellValue(1), true, true},
      {"descending reverses types", CellValue("z"), CellValue(1), false, false},
      {"numbers", CellValue(2), CellValue(10), true, true},
      {"numbers descending", CellValue(2), CellValue(10), false, false},
      {"NaN after numbers ascending", CellValue(kNaN), CellValue(5), true, false},
      {"number before NaN ascending", CellValue(5), CellValue(kNaN), true, true},
      {"NaN after numbers descending", CellValue(5), CellValue(kNaN), false, true},
      {"NaN not before NaN", CellValue(kNaN), CellValue(kNaN), true, false},
      {"text byte order", CellValue("B"), CellValue("a"), true, true},
      {"prefix first", CellValue("ab"), CellValue("abc"), true, true},
      {"non-ASCII after ASCII", CellValue("z"), CellValue("\xc3\xa9"), true, true},
      {"false before true", CellValue(false), CellValue(true), true, true},
      {"dates", CellValue(Date{2023, 12, 31}), CellValue(Date{2024, 1, 1}), true, true},
      {"times", CellValue(Time{9, 0, 0}), CellValue(Time{8, 59, 59}), true, false},
      {"date-time on one date by time", CellValue(morning), CellValue(evening), true, true},
      {"date-time descending", CellValue(morning), CellValue(evening), false, false},
      {"errors never ordered", CellValue(ErrorType::NA), CellValue(ErrorType::REF), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareValues(c.a, c.b, c.ascending), c.before) << c.name;
  }
}

TEST(DataOperations, SortIsStableAndOrdersMixedKindsAndNaN) {
  Sheet sheet("S");
  DataOperations ops(sheet, settings());
  // Key in A, the row's original position in B.
  const std::vector<CellValue> keys = {CellValue(3),    CellValue(kNaN), CellValue("b"),
                                       CellValue(),     CellValue(1),    CellValue(3),
                                       CellValue(true), CellValue(kNaN), CellValue("a")};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const RowIndex r(i);
    // Row 3 has an empty key, so its A cell is never written, yet its B cell still records 3 and
    // lets the row be followed through the sort.
    if (!keys[i].isEmpty()) sheet.setCellValue(CellAddress(r, ColumnIndex(0)), keys[i]);
    sheet.setCellValue(CellAddress(r, ColumnIndex(1)), CellValue(static_cast<std::int64_t>(i)));
  }
  // Expected order: text a (8) and b (2), then 1 (4), the two 3s (0, 5), the two NaNs (1, 7), true
  // (6) and the empty key (3). Equal keys keep their row order.
  ops.sort(R("A1:B9"), 0, true);
  EXPECT_EQ(column(sheet, "B1", 9), "8,2,4,0,5,1,7,6,3");
  // This sort starts from the rows as the first one left them. Rows 0 and 5, and 1 and 7, are
  // still in order there, so a stable sort keeps them so; merely reversing the ascending result
  // would swap them.
  ops.sort(R("A1:B9"), 0, false);
  // Descending: empty first, types reversed, NaN still after the numbers, ties in row order.
  EXPECT_EQ(column(sheet, "B1", 9), "3,6,0,5,4,1,7,2,8");
}

TEST(DataOperations, AutoFillCases) {
  struct Case {
    const char* name;
    std::vector<CellValue> values;  // down column A from A1
    std::int32_t mode;
    std::string expected;  // A(n+1)..A(n+3)
    // Whether the first filled number must have integer precision; it has no effect for a text
    // fill, because the check below runs only for numbers.
    bool integer;
  };
  // A series continues by the step between the source values: 2, 4 steps by 2 to 6, 8, 10, and
  // 1.5, 2.0 steps by 0.5 to 2.5, 3, 3.5. Copy mode repeats the last value, 4.
  const Case cases[] = {
      {"integer series", {CellValue(2), CellValue(4)}, DataOperations::kSeries, "6,8,10", true},
      {"real series",
       {CellValue(1.5), CellValue(2.0)},
       DataOperations::kSeries,
       "2.5,3,3.5",
       false},
      {"one row steps by one", {CellValue(5)}, DataOperations::kSeries, "6,7,8", true},
      {"copy mode repeats", {CellValue(2), CellValue(4)}, 0, "4,4,4", true},
      {"text is copied in series mode", {CellValue("x")}, DataOperations::kSeries, "x,x,x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet("S");
    DataOperations ops(sheet, settings());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      sheet.setCellValue(CellAddress(RowIndex(i), ColumnIndex(0)), c.values[i]);
    }
    const auto n = static_cast<std::int32_t>(c.values.size());
    ops.autoFill(CellRange(A("A1"), CellAddress(RowIndex(n - 1), ColumnIndex(0))),
                 DataOperations::kDown, 3, c.mode);
    const CellAddress first(RowIndex(n), ColumnIndex(0));
    EXPECT_EQ(column(sheet, first.toString().c_str(), 3), c.expected);
    if (sheet.getCellValue(first).isNumber()) {
      EXPECT_EQ(sheet.getCellValue(first).precision() == NumberPrecision::Integer, c.integer);
    }
    // The fill covers rows n to n + 2, so a value in row n + 3 would mean one cell too many was
    // written.
    EXPECT_FALSE(sheet.hasValue(CellAddress(RowIndex(n + 3), ColumnIndex(0))));
  }
  Sheet sheet("S");
  DataOperations ops(sheet, settings());
  sheet.setCellValue(A("A1"), CellValue(10));
  sheet.setCellValue(A("B1"), CellValue(20));
  // The step from 10 to 20 gives 30 in C1 and 40 in D1: the count of 2 is the number of new cells,
  // not the total.
  ops.autoFill(R("A1:B1"), DataOperations::kRight, 2, DataOperations::kSeries);
  EXPECT_EQ(sheet.getCellValue(A("D1")).toString(), "40");
  ops.autoFill(R("A1:B1"), 7, 2, 0);  // unknown direction
  ops.autoFill(R("A1:B1"), DataOperations::kDown, 0, 0);
  EXPECT_FALSE(sheet.hasValue(A("A2")));
}

TEST(DataOperations, FillsCopyTheWholeFirstCell) {
  Sheet sheet("S");
  DataOperations ops(sheet, settings());
  Cell bold(CellValue(7));
  bold.style.bold = true;
  sheet.setCell(A("A1"), bold);
  sheet.setCellValue(A("B2"), CellValue("keep"));
  ops.fillDown(R("A1:B3"));  // B1 is empty: column B untouched
  EXPECT_EQ(sheet.getCell(A("A3")).data, bold.data);
  EXPECT_TRUE(sheet.getCell(A("A3")).style.bold);
  EXPECT_EQ(sheet.getCellValue(A("B2")).toString(), "keep");
  EXPECT_FALSE(sheet.hasValue(A("B3")));
  ops.fillDown(R("A1:C1"));  // one row: nothing
  // A2 holds the bold 7 only because the earlier fillDown put it there, so the order of these
  // calls matters. The row is filled from its leftmost cell, value and style together.
  ops.fillRight(R("A2:C2"));
  EXPECT_EQ(sheet.getCell(A("C2")).data, bold.data);
  EXPECT_TRUE(sheet.getCell(A("C2")).style.bold);
}

TEST(DataOperations, SplitAndJoin) {
  Sheet sheet("S");
  DataOperations ops(sheet, settings());
  sheet.setCellValue(A("A1"), CellValue(" one ,two,  , four"));
  sheet.setCellValue(A("A3"), CellValue("solo"));
  sheet.setCellValue(A("D3"), CellValue("stale"));
  // A1 gives four parts for three targets, and the parts are trimmed. A3 has no separator, so its
  // whole text goes to B3; writing only the parts found would leave the old value in D3.
  ASSERT_TRUE(ops.splitColumn(0, ",", {1, 2, 3}));
  EXPECT_EQ(sheet.getCellValue(A("B1")).toString(), "one");
  EXPECT_EQ(sheet.getCellValue(A("C1")).toString(), "two");
  EXPECT_FALSE(sheet.hasValue(A("D1")));  // blank third part; the fourth is dropped
  EXPECT_EQ(sheet.getCellValue(A("B3")).toString(), "solo");
  EXPECT_FALSE(sheet.hasValue(A("D3")));  // targets are cleared first

  // Calls with an empty column list are rejected with false, as is column 16384, one past the last
  // valid index.
  EXPECT_FALSE(ops.splitColumn(0, ",", {}));
  EXPECT_FALSE(ops.splitColumn(0, ",", {16384}));
  EXPECT_FALSE(ops.joinColumns({}, "-", 5));
  EXPECT_FALSE(ops.joinColumns({1}, "-", 16384));

  // Sources are joined in the order given, so C1 comes before B1. An empty source is skipped with
  // its separator: row 3 gives "solo", not "-solo".
  ASSERT_TRUE(ops.joinColumns({2, 1}, "-", 4));
  EXPECT_EQ(sheet.getCellValue(A("E1")).toString(), "two-one");
  EXPECT_FALSE(sheet.hasValue(A("E2")));  // a row with nothing to join stays empty
  EXPECT_EQ(sheet.getCellValue(A("E3")).toString(), "solo");
}

TEST(DataOperations, RemoveDuplicatesCases) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> keys;
    std::uint64_t removed;
    std::string keptB;
  };
  // The rows are (a, 1), (a, 2), (a, 1). On both columns only the third repeats an earlier row; on
  // the first column the second and third do. The first occurrence stays, and an empty key list
  // removes nothing instead of treating all rows as equal.
  const Case cases[] = {
      {"both columns", {0, 1}, 1, "1,2,"},
      {"first column", {0}, 2, "1,,"},
      {"key outside the range's columns is ignored", {0, 5}, 2, "1,,"},
      {"no keys", {}, 0, "1,2,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet("S");
    DataOperations ops(sheet, settings());
    sheet.setCellValue(A("A1"), CellValue("a"));
    sheet.setCellValue(A("B1"), CellValue(1));
    sheet.setCellValue(A("A2"), CellValue("a"));
    sheet.setCellValue(A("B2"), CellValue(2));
    sheet.setCellValue(A("A3"), CellValue("a"));
    sheet.setCellValue(A("B3"), CellValue(1));
    EXPECT_EQ(ops.removeDuplicates(R("A1:B3"), c.keys), c.removed);
    EXPECT_EQ(column(sheet, "B1", 3), c.keptB);
  }
}

TEST(DataOperations, ColumnStatistics) {
  Sheet sheet("S");
  DataOperations ops(sheet, settings());
  sheet.setCellValue(A("A1"), CellValue(2));
  sheet.setCellValue(A("A2"), CellValue("x"));
  sheet.setCellValue(A("A4"), CellValue(5));
  // This cell in column B stretches the sheet to five rows, so column A has A3 and A5 empty. The
  // text in A2 counts as neither empty nor numeric.
  sheet.setCellValue(A("B5"), CellValue(1));
  const ColumnStatistics s = ops.getColumnStatistics(0);
  EXPECT_EQ(s.rowCount, 5u);
  EXPECT_EQ(s.emptyCount, 2u);
  EXPECT_EQ(s.numericCount, 2u);
  EXPECT_DOUBLE_EQ(s.sum, 7.0);
  // The average divides by the numeric cells only: 7 / 2, not 7 / 5.
  EXPECT_DOUBLE_EQ(s.average, 3.5);
  // Column C has no numbers, so the average must be given as 0, where a plain 0 / 0 would yield
  // NaN.
  const ColumnStatistics none = ops.getColumnStatistics(2);
  EXPECT_EQ(none.sum, 0.0);
  EXPECT_EQ(none.average, 0.0);
}

}  // namespace
}  // namespace tablarium
