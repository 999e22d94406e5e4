// Sorting ranges: the kind order with NaN, stable ties, several keys, undo and redo by the inverse
// permutation, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "spreadsheet/api/services/sort_command.h"
#include "spreadsheet/api/services/sort_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/data/sort_order.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace sort_service_test {

using testing::A;
using testing::R;
using testing::sheetState;

// Each test writes keys with put, sorts through the service and reads the resulting row order back
// with tags. The service records its sorts in a real history, so undo goes through the same path
// as in use and can restore the starting order between two sorts of one test.
class SortServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    // Needed before any sort: a service that is initialised but has no sheet refuses, as
    // RefusalsChangeNothing shows.
    service.setSheet(&sheet);
  }
  // Column B of rows 2..n+1 (the range B2:C<n+1>), tagged in C by original position; A and D and
  // the rows around stay as they are.
  void put(const std::vector<CellValue>& keys) {
    // Index i goes to zero-based row i + 1, so key 0 stands in B2 with the tag "r0" in C2.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      sheet.setCellValue(CellAddress(row, 1), keys[i]);
      sheet.setCellValue(CellAddress(row, 2), CellValue("r" + std::to_string(i)));
      sheet.setCellValue(CellAddress(row, 0), CellValue("left" + std::to_string(i)));
      sheet.setCellValue(CellAddress(row, 3), CellValue("right" + std::to_string(i)));
    }
    // Texts directly above and below the keys would be drawn into the order if a sort reached one
    // row too far. With seven keys, "below" stands in B9.
    sheet.setCellValue(A("B1"), CellValue("header"));
    sheet.setCellValue(CellAddress(static_cast<int>(keys.size()) + 1, 1), CellValue("below"));
  }
  // Spells out the permutation: "r1 r0 " means that the second original row now comes first. Every
  // tag is followed by a space, the last one too.
  std::string tags(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += sheet.getCellValue(CellAddress(static_cast<int>(i) + 1, 2)).toString() + " ";
    }
    return out;
  }
  // Zero-based rows 1 to n and columns 1 to 2, so n = 2 gives B2:C3. Columns A and D lie outside
  // on purpose.
  CellRange rangeOf(std::size_t n) const {
    return CellRange(CellAddress(1, 1), CellAddress(static_cast<int>(n), 2));
  }
  Sheet sheet{"S"};
  // Declared before the service that is given its address, so it is destroyed after it.
  HistoryService history;
  SortService service{&history};
};

TEST_F(SortServiceTest, OrdersKindsTextsThenNumbersWithNaNThenEmpty) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  put({CellValue(3.0), CellValue(), CellValue(nan), CellValue(1.0), CellValue("b"), CellValue("A"),
       CellValue(-0.0)});
  // One cell on each side of the range, joined into one text and compared again after the sorts.
  const std::string outside =
      sheet.getCellValue(A("A3")).toString() + sheet.getCellValue(A("D3")).toString() +
      sheet.getCellValue(A("B1")).toString() + sheet.getCellValue(A("B9")).toString();
  // The column is the sheet's zero-based index, not an offset into the range: 1 is column B. The
  // last argument is the order, 0 for ascending and 1 for descending.
  ASSERT_TRUE(service.sortByColumn(rangeOf(7), 1, 0).isOk());
  EXPECT_EQ(tags(7), "r5 r4 r6 r3 r0 r2 r1 ");  // A b -0 1 3 NaN empty
  // Back to the original rows, so that the tags of the next sort start from the same arrangement.
  ASSERT_TRUE(history.undo().isOk());
  ASSERT_TRUE(service.sortByColumn(rangeOf(7), 1, 1).isOk());
  // Descending turns the order of the kinds around as well, so empty cells come first and texts
  // last.
  EXPECT_EQ(tags(7), "r1 r2 r0 r3 r6 r4 r5 ");  // empty NaN 3 1 -0 b A
  EXPECT_EQ(sheet.getCellValue(A("A3")).toString() + sheet.getCellValue(A("D3")).toString() +
                sheet.getCellValue(A("B1")).toString() + sheet.getCellValue(A("B9")).toString(),
            outside);
}

TEST_F(SortServiceTest, EqualKeysKeepTheirOrderAndASecondKeyBreaksTies) {
  put({CellValue("x"), CellValue("Y"), CellValue("X"), CellValue("y"), CellValue("x")});
  ASSERT_TRUE(service.sortByColumn(rangeOf(5), 1, 0).isOk());
  // With case ignored, x, X and x are equal and stay in the order r0, r2, r4; Y and y follow as
  // r1, r3.
  EXPECT_EQ(tags(5), "r0 r2 r4 r1 r3 ");
  ASSERT_TRUE(history.undo().isOk());
  ASSERT_TRUE(service.sortByColumn(rangeOf(5), 1, 1).isOk());
  // Not the ascending result read backwards: the groups change places, but inside each one the
  // original order holds. Reversing a finished ascending sort would give r3 r1 r4 r2 r0.
  EXPECT_EQ(tags(5), "r1 r3 r0 r2 r4 ");
  ASSERT_TRUE(history.undo().isOk());
  // Case-sensitive first key (upper case bytes first), then the tag descending.
  ASSERT_TRUE(service.sort(rangeOf(5), {{1, 0, false}, {2, 1, true}}).isOk());
  // By bytes X < Y < x < y, so r2 and r1 lead. The two rows with "x" tie on the first key, and the
  // descending tag puts r4 before r0.
  EXPECT_EQ(tags(5), "r2 r1 r4 r0 r3 ");
}

TEST_F(SortServiceTest, LongTextsAndNumbersBeyondTheKeyPrefixCompareInFull) {
  // The texts share their first eleven letters apart from case, and the two numbers differ only by
  // a few of the smallest steps a double can take near 1. A sort that stopped at a leading part of
  // the value would see ties here and keep r0 before r1 and r2 before r3.
  put({CellValue("prefix-same-b"), CellValue("PREFIX-same-a"), CellValue(1.0 + 1e-15),
       CellValue(1.0), CellValue("prefix-same")});
  ASSERT_TRUE(service.sortByColumn(rangeOf(5), 1, 0).isOk());
  EXPECT_EQ(tags(5), "r4 r1 r0 r3 r2 ");
}

TEST_F(SortServiceTest, UndoAndRedoMoveEveryRecordBackAndForth) {
  testing::fillMixedSheet(sheet);  // formulas, styles, the file's own text, a styled blank
  sheet.setCellValue(A("A3"), CellValue("a"));  // sorts first
  // Taken after A3 is overwritten, so undo is measured against the state right before the sort.
  const std::string before = sheetState(sheet);
  ASSERT_TRUE(service.sortByColumn(R("A2:D6"), 0, 0).isOk());
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "a");
  EXPECT_EQ(sheet.getCellFormula(A("C2")), "=1+2");                  // the formula row moved up
  EXPECT_EQ(sheet.getCellSourceText(A("B3")).value_or(""), "6.00");  // with the file's text
  // Redo must reproduce this exact state, not merely some sorted one.
  const std::string sorted = sheetState(sheet);
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(sheetState(sheet), sorted);
  // A second undo after the redo shows that the stored permutation survives a full round.
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
}

// Drives the command without the service or the history. It can be undone once per execute: both
// the call before execute and the repeated one after a successful undo answer false and leave the
// sheet alone.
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
  // Initialised but given no sheet, which is the one thing missing for it to be ready.
  SortService idle(&history);
  idle.initialize();
  // All calls run while the array is built, so the sheet and history checks after the loop cover
  // them together. The range spans columns 1 and 2, which puts 7 and 0 outside. In the two-key
  // case the first key is valid, so the later keys have to be checked as well before any row
  // moves.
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
  // A refused sort must not leave an entry in the history, or the next undo would be spent on
  // nothing.
  EXPECT_FALSE(history.canUndo());
}

TEST_F(SortServiceTest, SortRowsSpansTheUsedColumns) {
  put({CellValue(3.0), CellValue(1.0), CellValue(2.0)});
  // Rows 1 to 3 are zero-based and inclusive. The keys 3, 1, 2 come out as r1 r2 r0, and because
  // the used columns reach from A to D, the cells in A and D travel along.
  ASSERT_TRUE(service.sortRows(1, 3, 1, 0).isOk());
  EXPECT_EQ(tags(3), "r1 r2 r0 ");
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "left1");  // whole used rows moved
  EXPECT_EQ(sheet.getCellValue(A("D2")).toString(), "right1");
}

// The first comparison is a usable one: "greater than" works as "comes before", giving 5, 4, 3, 2,
// 1. The second says that every value comes before every other, itself included, which breaks the
// strict weak ordering std::sort requires and would make its behaviour undefined.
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
  // No particular order is promised for such a comparison, so the tags are sorted before the
  // check. It fails if a row was lost or duplicated.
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
  // The null history is accepted: the sort is applied to the sheet at once, with nothing recorded
  // for undo.
  ASSERT_TRUE(direct.sortByColumn(rangeOf(2), 1, 0).isOk());
  EXPECT_EQ(tags(2), "r1 r0 ");
}

TEST_F(SortServiceTest, AgreesWithAStableSortByTheFullComparison) {
  // Enough rows for the radix passes, few distinct keys so that ties run deep: texts sharing
  // long prefixes (some beyond the keyed bytes), case variants, numbers with NaN and equal
  // values, dates, booleans, empty cells.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string shared(50, 'p');
  // Numbers in each form the store keeps: with the file's own text beside them ("007", "2.50"),
  // with display options (kept whole apart from the slots).
  auto withFileText = [](double x, const char* text) {
    CellValue v(x);
    v.setRawText(text);
    return v;
  };
  // 24 values for 3000 rows means about 125 occurrences of each per column. Several are equal in
  // value but stored differently, such as the plain 2.5, the one with file text and the one with a
  // display precision, so that the storage form cannot leak into the order.
  const std::vector<CellValue> pool = {CellValue(),
                                       withFileText(7.0, "007"),
                                       withFileText(2.5, "2.50"),
                                       CellValue(7.0, NumberPrecision::Auto, true),
                                       CellValue(std::int64_t{-7}),
                                       CellValue(2.5, NumberPrecision::Decimal2),
                                       CellValue("apple"),
                                       CellValue("Apple"),
                                       CellValue("applesauce and more"),
                                       CellValue("APPLESAUCE AND MORE!"),
                                       CellValue(shared + "x"),
                                       CellValue(shared + "X"),
                                       CellValue(shared + "w"),
                                       CellValue(shared),
                                       CellValue("\xC3\x84rger"),
                                       CellValue("\xC3\xA4rger"),
                                       CellValue(2.5),
                                       CellValue(-7.0),
                                       CellValue(nan),
                                       CellValue(1e-300),
                                       CellValue(true),
                                       CellValue(Date{2024, 5, 1}),
                                       CellValue(Date{2024, 4, 30}),
                                       CellValue(ErrorType::NA)};
  constexpr int kRows = 3000;
  // The seed is fixed and the standard defines the generator's sequence, so each run sorts the
  // same rows.
  std::mt19937 rng(11);
  // A copy of the values in their original order; the expected result is worked out from it
  // without reading the sheet.
  std::vector<std::vector<CellValue>> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < 3; ++c) {
      const CellValue& v = pool[rng() % pool.size()];
      rows[static_cast<std::size_t>(r)].push_back(v);
      sheet.setCellValue(CellAddress(r + 1, c + 1), v);
    }
    // The original row number in column E serves as the tag from which the final permutation is
    // read.
    sheet.setCellValue(CellAddress(r + 1, 4), CellValue(std::int64_t{r}));
  }
  const CellRange range(CellAddress(1, 1), CellAddress(kRows, 4));
  // The last case names column 3 twice: rows that tie with case ignored, such as "apple" and
  // "Apple", are then separated by the case-sensitive second key.
  const std::vector<std::vector<SortCriteria>> cases = {
      {{1, 0, true}},
      {{1, 1, true}},
      {{1, 0, false}, {2, 1, true}},
      {{2, 1, true}, {3, 0, false}, {1, 0, true}},
      {{3, 0, true}, {3, 0, false}},
  };
  for (const auto& criteria : cases) {
    std::vector<int> expected(kRows);
    std::iota(expected.begin(), expected.end(), 0);
    // Sorts row numbers instead of rows. The first criterion that tells two rows apart decides,
    // and returning false on a full tie leaves them in original order, which is the stability the
    // service has to match.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      for (const SortCriteria& k : criteria) {
        // Sheet columns 1 to 3 are stored at 0 to 2. Column 4, the tag, is not in the copy, so a
        // criterion on it would read past the end.
        const auto col = static_cast<std::size_t>(k.column - 1);
        const int r = compareSortValues(rows[static_cast<std::size_t>(a)][col],
                                        rows[static_cast<std::size_t>(b)][col], k.ignoreCase);
        if (r != 0) return k.order == 0 ? r < 0 : r > 0;
      }
      return false;
    });
    ASSERT_TRUE(service.sort(range, criteria).isOk());
    std::vector<int> got;
    for (int r = 0; r < kRows; ++r) {
      got.push_back(static_cast<int>(sheet.getCellValue(CellAddress(r + 1, 4)).toDouble()));
    }
    EXPECT_EQ(got, expected) << "criteria starting with column " << criteria[0].column;
    // The expected permutation is relative to the original rows, so each case must start from them
    // again.
    ASSERT_TRUE(history.undo().isOk());
  }
}

// What the store's peek gives for a value.
StoredValueView viewOf(const CellValue& v) {
  // One payload is filled, chosen by the type: text, number, or the whole value for the remaining
  // kinds.
  StoredValueView out;
  out.type = v.getType();
  if (out.type == CellType::Text) {
    out.text = v.textView();
  } else if (out.type == CellType::Number) {
    out.number = v.toDouble();
  } else {
    out.other = v;
  }
  return out;
}

// Two values compared by their key sequences, as the sort does.
int compareByKeys(const CellValue& x, const CellValue& y, bool ignoreCase) {
  const StoredValueView vx = viewOf(x);
  const StoredValueView vy = viewOf(y);
  // One string for each value, declared outside the loop so that its contents last from one level
  // to the next and the two values do not overwrite each other's.
  std::string sx;
  std::string sy;
  unsigned kind = 0;
  // The bound turns a key sequence that never ends into a test failure instead of a hang.
  for (unsigned level = 0; level < 64; ++level) {
    bool lx = false;
    bool ly = false;
    const std::uint64_t kx = sortKey(vx, ignoreCase, level, sx, lx);
    const std::uint64_t ky = sortKey(vy, ignoreCase, level, sy, ly);
    // The first level with different keys decides; later levels matter only while all earlier ones
    // were equal.
    if (kx != ky) return kx < ky ? -1 : 1;
    // The kind sits in the top four bits of the first key, which is what remains of 64 bits after
    // a shift by 60. It is kept because the check for the last key needs it at later levels.
    if (level == 0) kind = static_cast<unsigned>(kx >> 60);
    // Equal keys must agree on whether the sequence ends, otherwise one value would run out while
    // the other still had keys to compare.
    EXPECT_EQ(lx, ly) << x.toString() << " / " << y.toString() << " level " << level;
    // The end must also be recognisable from the key, the level and the kind alone, without the
    // value itself.
    EXPECT_EQ(sortKeyIsLast(kx, level, kind), lx) << x.toString() << " level " << level;
    if (lx) return 0;
  }
  ADD_FAILURE() << "no last level for " << x.toString() << " / " << y.toString();
  return 0;
}

TEST(SortOrderTest, KeySequencesAgreeWithTheFullComparison) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string longText(40, 'q');
  // Neighbours in this list are chosen to differ late or barely: texts around seven, eight,
  // fourteen and sixteen letters, one double and its next larger neighbour, times one second
  // apart, and the two zeros.
  const std::vector<CellValue> values = {
      CellValue(),
      CellValue("a"),
      CellValue("A"),
      CellValue("ab"),
      CellValue(std::string("ab\0", 3)),  // a zero byte is not the end of the text
      CellValue("abcdefg"),
      CellValue("abcdefgh"),
      CellValue("ABCDEFGI"),
      CellValue("abcdefghijklmn"),
      CellValue("abcdefghijklmnop"),
      CellValue(longText),
      CellValue(longText + "a"),
      CellValue(longText + "B"),
      CellValue("\xE2\x84\xAA"),  // the Kelvin sign folds to one byte: "k"
      CellValue("k"),
      CellValue("\xC4\xB0stanbul"),  // İ folds to i and a combining dot
      CellValue("istanbul"),
      CellValue("Ärger"),
      CellValue("{\"json\": 1}", true),
      CellValue(-inf),
      CellValue(-1.0),
      CellValue(0.0),
      CellValue(-0.0),
      CellValue(1.0),
      CellValue(std::nextafter(1.0, 2.0)),
      CellValue(1e300),
      CellValue(inf),
      CellValue(nan),
      CellValue(true),
      CellValue(false),
      CellValue(Date{2024, 1, 2}),
      CellValue(Date{2024, 1, 3}),
      CellValue(Date{2023, 12, 31}),
      CellValue(Date{-5, 1, 1}),
      CellValue(Time{9, 30, 0}),
      CellValue(Time{9, 30, 1}),
      CellValue(DateTime{Date{2024, 1, 2}, Time{0, 0, 1}}),
      CellValue(DateTime{Date{2024, 1, 2}, Time{0, 0, 2}}),
      CellValue(DateTime{Date{2024, 1, 1}, Time{23, 59, 59}}),
      CellValue(ErrorType::DIV0),
      CellValue(ErrorType::NA)};
  for (const bool ignoreCase : {true, false}) {
    // Every ordered pair is tried, including each value with itself.
    for (const CellValue& x : values) {
      for (const CellValue& y : values) {
        const int full = compareSortValues(x, y, ignoreCase);
        // Swapping the operands must flip the sign. For a value paired with itself this forces 0,
        // so NaN has to count as equal to NaN here.
        EXPECT_EQ(full, -compareSortValues(y, x, ignoreCase));
        // The key comparison returns -1, 0 or 1, so the full comparison must return exactly these
        // as well, not just the right sign.
        EXPECT_EQ(compareByKeys(x, y, ignoreCase), full)
            << x.toString() << " / " << y.toString() << " ignoreCase " << ignoreCase;
      }
    }
  }
}

}  // namespace sort_service_test
}  // namespace tablarium
