/*
 * Checks how FormulaUpdater rewrites the references in formula text when rows or columns are
 * inserted, deleted or moved. Most tests are tables of cases that go through check and apply to
 * one of five static functions, with zero-based positions. A reference that is deleted or pushed
 * past the last nameable cell becomes #REF!, while text that names no valid cell is copied as it
 * stands. The last two tests cover random input and the log lines written by a move.
 */
#include "spreadsheet/formula/formula_updater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {
namespace formula_updater_test {

enum class Op { InsertRows, DeleteRows, InsertColumns, DeleteColumns, MoveColumn };

// The meaning of a and b depends on the operation: position and count for inserts and deletes,
// source and target for a move.
std::string apply(Op op, const std::string& formula, std::uint64_t a, std::uint64_t b) {
  switch (op) {
    case Op::InsertRows:
      return FormulaUpdater::updateFormulaForInsertRows(formula, a, b);
    case Op::DeleteRows:
      return FormulaUpdater::updateFormulaForDeleteRows(formula, a, b);
    case Op::InsertColumns:
      return FormulaUpdater::updateFormulaForInsertColumns(formula, a, b);
    case Op::DeleteColumns:
      return FormulaUpdater::updateFormulaForDeleteColumns(formula, a, b);
    case Op::MoveColumn:
      return FormulaUpdater::updateFormulaForMoveColumn(formula, a, b);
  }
  // Reached only for a value outside the enum; the switch has no default, so the compiler can warn
  // about an unhandled operation.
  return {};
}

struct Case {
  Op op;
  std::uint64_t a;  // at, or the move's source
  std::uint64_t b;  // count, or the move's target
  std::string formula;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  // Column moves write debug lines; capturing them for the length of the loop keeps them out of
  // the test output.
  platform::ScopedLogCapture quiet;
  for (const Case& c : cases) {
    EXPECT_EQ(apply(c.op, c.formula, c.a, c.b), c.expected)
        << "op " << static_cast<int>(c.op) << " (" << c.a << ", " << c.b << ") on " << c.formula;
  }
}

TEST(FormulaUpdater, FollowsInsertedDeletedAndMovedRowsAndColumns) {
  // Index 2 is row 3, so inserting two rows there leaves A1 alone and turns A3 into A5. When a
  // deletion takes one end of a range, that end shrinks to the nearest surviving cell: without
  // rows 3 and 4, A4:A9 becomes A3:A7 and A2:A3 becomes A2:A2. Only a range deleted entirely turns
  // into #REF!. A move maps each corner by itself, so sending A to C makes A1:C1 into C1:B1.
  check({
      {Op::InsertRows, 2, 2, "=A1+A3", "=A1+A5"},
      {Op::InsertRows, 2, 2, "=SUM(A1:A5)", "=SUM(A1:A7)"},
      {Op::InsertRows, 2, 2, "=$B$4", "=$B$6"},
      {Op::InsertRows, 0, 1, "=LOG10",
       "=LOG11"},  // letters then digits read as a reference, as the lexer does
      {Op::DeleteRows, 2, 2, "=A3", "=#REF!"},
      {Op::DeleteRows, 2, 2, "=A5*2", "=A3*2"},
      {Op::DeleteRows, 2, 2, "=SUM(A1:A10)", "=SUM(A1:A8)"},
      {Op::DeleteRows, 2, 2, "=SUM(A3:A4)", "=SUM(#REF!)"},
      {Op::DeleteRows, 2, 2, "=SUM(A2:A3)", "=SUM(A2:A2)"},
      {Op::DeleteRows, 2, 2, "=SUM(A4:A9)", "=SUM(A3:A7)"},
      {Op::InsertColumns, 1, 1, "=A1+B1", "=A1+C1"},
      {Op::InsertColumns, 1, 1, "=SUM(A1:C3)", "=SUM(A1:D3)"},
      {Op::InsertColumns, 0, 26, "=Z1", "=AZ1"},
      {Op::DeleteColumns, 1, 1, "=B1", "=#REF!"},
      {Op::DeleteColumns, 1, 1, "=C1", "=B1"},
      {Op::DeleteColumns, 1, 1, "=SUM(A1:C1)", "=SUM(A1:B1)"},
      {Op::MoveColumn, 0, 2, "=A1+B1+C1+D1", "=C1+A1+B1+D1"},
      {Op::MoveColumn, 0, 2, "=SUM(A1:C1)", "=SUM(C1:B1)"},
      {Op::MoveColumn, 2, 0, "=A1+B1+C1+D1", "=B1+C1+A1+D1"},
      // each range corner and each single reference is rewritten exactly once
      {Op::MoveColumn, 0, 1, "=SUM(A1:B2)+A1+B2", "=SUM(B1:A2)+B1+A2"},
      {Op::InsertRows, 0, 1, "=SUM(A1:A2)+A1", "=SUM(A2:A3)+A2"},
      {Op::InsertRows, 0, 1, "", ""},
  });
}

TEST(FormulaUpdater, LeavesStringLiteralsAndNamesAlone) {
  // In the last case "A$" and "$A" lack a row number and are skipped, and the scan then picks up
  // $B1 right behind them. Skipping too far would miss it.
  check({
      {Op::InsertRows, 2, 2, "=IF(A5>0,\"ID A5\",\"A1:A9\")", "=IF(A7>0,\"ID A5\",\"A1:A9\")"},
      // a backslash before a quote does not end the literal
      {Op::InsertRows, 2, 2, "=\"say \\\"A5\\\" B5\"+A5", "=\"say \\\"A5\\\" B5\"+A7"},
      // an unterminated literal runs to the end of the text
      {Op::InsertRows, 2, 2, "=A5+\"B5", "=A7+\"B5"},
      {Op::DeleteColumns, 0, 1, "=\"B1\"", "=\"B1\""},
      {Op::MoveColumn, 0, 1, "=\"A1\"&A1", "=\"A1\"&B1"},
      // names, numbers and a lone "$" are not references
      {Op::InsertColumns, 0, 1, "=SUM(1.5,A1,TRUE)", "=SUM(1.5,B1,TRUE)"},
      {Op::InsertRows, 0, 3, "=$+A$+$A$B1", "=$+A$+$A$B4"},
  });
}

TEST(FormulaUpdater, RewritesReferencesWrittenInAnyCase) {
  // Row changes keep the column letters as typed, while column changes write them in capitals,
  // even for a range corner that stays put: a1:c1 gives A1:B1. Function names keep their case.
  check({
      {Op::InsertRows, 2, 2, "=a5+sum(b3:c9)", "=a7+sum(b5:c11)"},
      {Op::DeleteRows, 2, 2, "=a3+a5", "=#REF!+a3"},
      {Op::InsertColumns, 1, 1, "=b1+Ab1", "=C1+AC1"},
      {Op::DeleteColumns, 1, 1, "=sum(a1:c1)", "=sum(A1:B1)"},
      {Op::MoveColumn, 0, 2, "=a1+b1", "=C1+A1"},
  });
}

TEST(FormulaUpdater, KeepsDollarMarkers) {
  // A "$" does not hold a reference in place here; $A$5 still moves to $A$7. In a move the markers
  // stay with their corner, so $A$1:$B1 becomes $B$1:$A1.
  check({
      {Op::InsertRows, 2, 2, "=$A$5+A$5+$A5+A5", "=$A$7+A$7+$A7+A7"},
      {Op::InsertColumns, 0, 1, "=SUM($A$1:B$5)", "=SUM($B$1:C$5)"},
      {Op::DeleteRows, 2, 2, "=SUM($A$1:$A$4)+$A$3", "=SUM($A$1:$A$2)+#REF!"},
      {Op::DeleteColumns, 0, 1, "=SUM($A$1:$A$4)", "=SUM(#REF!)"},
      {Op::MoveColumn, 0, 1, "=$A$1:$B1", "=$B$1:$A1"},
  });
}

TEST(FormulaUpdater, CopiesUntouchedReferencesAsWrittenAndWritesRangesAfresh) {
  // A single reference that does not move keeps its leading zero. A range is always written anew,
  // but only in the part the operation concerns: row changes turn A01 into A1, column changes turn
  // a01 into A01.
  check({
      {Op::InsertRows, 10, 1, "=A05+a1", "=A05+a1"},
      {Op::InsertRows, 10, 1, "=SUM(A01:A02)", "=SUM(A1:A2)"},
      {Op::InsertColumns, 10, 1, "=SUM(a01:b02)", "=SUM(A01:B02)"},
      {Op::DeleteRows, 50, 1, "=A1:A2", "=A1:A2"},
  });
}

TEST(FormulaUpdater, ShrinksARangeWrittenBackwardsLikeItsOrderedTwin) {
  // The corners must be ordered before shrinking and put back in the written order afterwards. In
  // the third case rows 9 to 13 go, so the A10 corner falls back to A8, the last survivor inside
  // the range.
  check({
      {Op::DeleteRows, 0, 2, "=SUM(A10:A1)", "=SUM(A8:A1)"},
      {Op::DeleteRows, 4, 2, "=SUM(A10:A1)", "=SUM(A8:A1)"},
      {Op::DeleteRows, 8, 5, "=SUM(A10:A1)", "=SUM(A8:A1)"},
      {Op::DeleteColumns, 1, 1, "=SUM(C1:A1)", "=SUM(B1:A1)"},
  });
}

TEST(FormulaUpdater, CopiesOversizedReferencesUnchanged) {
  const std::string lastColumn = columnToLetters(static_cast<std::uint64_t>(kMaxIndex));
  // Raising the last letter gives the next column name only as long as that letter is not Z.
  const std::string pastLastColumn =
      lastColumn.substr(0, lastColumn.size() - 1) + static_cast<char>(lastColumn.back() + 1);
  // Two outcomes must stay apart: a reference already too large is copied unchanged, and one that
  // becomes too large turns into #REF!. One oversized corner keeps its whole range from changing.
  // With a count of 2^64 - 1, position plus count wraps around in 64 bits, yet the deletion must
  // still reach to the end.
  check({
      {Op::InsertRows, 2, 2, "=A4294967296+A5", "=A4294967296+A7"},
      {Op::InsertRows, 0, 1, "=SUM(A1:A99999999999)+A1", "=SUM(A1:A99999999999)+A2"},
      {Op::DeleteRows, 0, 1, "=A99999999999999999999999", "=A99999999999999999999999"},
      {Op::InsertColumns, 1, 1, "=ZZZZZZZZ1+B1", "=ZZZZZZZZ1+C1"},
      {Op::InsertColumns, 0, 1, "=" + pastLastColumn + "1", "=" + pastLastColumn + "1"},
      {Op::MoveColumn, 0, 1, "=SUM(A1:ZZZZZZZZ1)+A1", "=SUM(A1:ZZZZZZZZ1)+B1"},
      // leading zeros do not make a number large
      {Op::InsertRows, 0, 1, "=A00000000000000000001", "=A2"},
      // the largest nameable row and column still move; pushed beyond them they are gone
      {Op::DeleteRows, 0, 1, "=A4294967295", "=A4294967294"},
      {Op::InsertRows, 0, 1, "=A4294967295", "=#REF!"},
      {Op::InsertRows, 0, 1, "=SUM(A1:A4294967295)", "=SUM(#REF!)"},
      {Op::InsertColumns, 0, 1, "=" + lastColumn + "1", "=#REF!"},
      {Op::InsertColumns, 5, 1, "=" + lastColumn + "1", "=#REF!"},
      {Op::MoveColumn, 0, std::numeric_limits<std::uint64_t>::max(), "=A1+B1", "=#REF!+A1"},
      {Op::InsertRows, 0, std::numeric_limits<std::uint64_t>::max(), "=A1", "=#REF!"},
      {Op::DeleteRows, 1, std::numeric_limits<std::uint64_t>::max(), "=A1+A2+A1:A9",
       "=A1+#REF!+A1:A1"},
  });
}

TEST(FormulaUpdater, NeverThrowsOnAnyText) {
  // Text built from the characters that matter to the scanner, with extreme arguments.
  const std::string alphabet = "AZaz$:\"\\019.(+=# ";
  // The values sit around the step from one to two letters (25 is Z, 26 is AA) and at the 32-bit
  // and 64-bit limits. Drawn independently, two of them can overflow when added.
  const std::uint64_t args[] = {0, 1, 2, 25, 26, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
  // The fixed seed produces the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  platform::ScopedLogCapture quiet;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
    // About a quarter of the texts end in a long column name with up to ten digits, to reach the
    // oversized paths that short random text rarely hits.
    if (rng() % 4 == 0) text += "ZZZZZZ" + std::to_string(rng());
    const std::uint64_t a = args[rng() % std::size(args)];
    const std::uint64_t b = args[rng() % std::size(args)];
    for (Op op :
         {Op::InsertRows, Op::DeleteRows, Op::InsertColumns, Op::DeleteColumns, Op::MoveColumn}) {
      EXPECT_NO_THROW(apply(op, text, a, b)) << text;
    }
  }
}

TEST(FormulaUpdater, MoveLogsBeforeAndAfterUnlessNothingMoves) {
  platform::ScopedLogCapture capture;
  EXPECT_EQ(FormulaUpdater::updateFormulaForMoveColumn("=A1", 0, 2), "=C1");
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{
          "[DEBUG FormulaUpdater] updateFormulaForMoveColumn: fromCol=0 toCol=2 formula='=A1'",
          "[DEBUG FormulaUpdater] Result: '=C1'"}));
  // Without clearing, the lines of the first move would still be there and the final emptiness
  // check would fail.
  capture.clear();
  EXPECT_EQ(FormulaUpdater::updateFormulaForMoveColumn("=A1+B1", 3, 3), "=A1+B1");
  EXPECT_EQ(FormulaUpdater::updateFormulaForMoveColumn("", 0, 3), "");
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace formula_updater_test
}  // namespace tablarium
