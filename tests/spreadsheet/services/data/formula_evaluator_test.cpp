#include "spreadsheet/services/data/formula_evaluator.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spreadsheet/core/i_sheet_revision.h"
#include "tests/spreadsheet/formula/value_description.h"
#include "tests/spreadsheet/services/data/fake_sheet.h"
#include "tests/support/small_stack.h"
#include "tests/support/test_scale.h"

namespace tablarium {
namespace {

using testing::describe;
using testing::FakeSheet;
using testing::FakeWalkSheet;

// Reads a cell as the sheet does: its formula evaluated in place.
std::string read(const FormulaEvaluator& ev, const ISheet& sheet, const std::string& a1) {
  const CellAddress address = CellAddress::parse(a1);
  const Cell cell = sheet.getCell(address);
  if (!cell.hasFormula()) return describe(cell.getValue());
  return describe(ev.evaluate(cell.getFormula(), sheet, address));
}

std::string eval(const FormulaEvaluator& ev, const ISheet& sheet, const std::string& formula) {
  return describe(ev.evaluate(formula, sheet, CellAddress(99, 0)));
}

// Appends the parts (g++ 12 warns falsely on "literal" + std::string temporaries).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// "A" + row number.
std::string at(char column, int row) {
  return cat({std::string_view(&column, 1), std::to_string(row)});
}

struct Case {
  const char* formula;
  const char* expected;
};

void expectAll(const FormulaEvaluator& ev, const ISheet& sheet, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(eval(ev, sheet, c.formula), c.expected) << c.formula;
}

TEST(FormulaEvaluator, ArithmeticAndLiterals) {
  const FormulaEvaluator ev;
  const FakeSheet sheet;
  expectAll(ev, sheet,
            {
                {"abc", "text:abc"},
                {"", "text:"},
                {"=", "text:"},
                {"=\"x\"", "text:x"},
                {"=1+2", "int:3"},
                {"=1.5+1.5", "real:3"},
                {"=7/2", "real:3.5"},
                {"=6/3", "real:2"},
                {"=1/0", "error:DIV0"},
                {"=1/-0", "error:DIV0"},
                {"=0*5", "real:0"},
                {"=2*3", "int:6"},
                {"=2.5*2", "real:5"},
                {"=8-2-1", "int:5"},
                {"=1+2*3", "int:7"},
                {"=-2*3", "int:-6"},
                {"=--1", "int:1"},
                {"=-(0.5)", "real:-0.5"},
                {"=1.", "real:1"},
                {"=.5", "real:0.5"},
                {"=TRUE+1", "int:2"},
                {"=true", "bool:true"},
                {"=\"1\"+1", "int:2"},
                {"=\"1.5\"*2", "real:3"},
                {"=\" 5\"+1", "error:VALUE"},
                {"=\"abc\"+1", "error:VALUE"},
                {"=\"\"+1", "error:VALUE"},
                {"=\"1e3\"+0", "error:VALUE"},
                {"=-\"abc\"", "error:VALUE"},
                {"=1 2", "error:VALUE"},
                {"=SUM(1,", "error:VALUE"},
                // Operands are converted left first; the left error wins.
                {"=1/0+FOO()", "error:DIV0"},
                {"=FOO()+1/0", "error:NAME"},
                {"=IF(TRUE,1,1/0)", "int:1"},
                // 64-bit limits: literals that do not fit fail, results that do not fit stay real.
                {"=9223372036854775807", "int:9.2233720368547758e+18"},
                {"=9223372036854775808", "error:VALUE"},
                {"=9223372036854775807+1", "real:9.2233720368547758e+18"},
                {"=-9223372036854775807-1", "int:-9.2233720368547758e+18"},
                {"=-(-9223372036854775807-1)", "real:9.2233720368547758e+18"},
                {"=3000000000*4000000000", "real:1.2e+19"},
                {"=3000000000*3000000", "int:9000000000000000"},
            });
}

TEST(FormulaEvaluator, Comparisons) {
  const FormulaEvaluator ev;
  FakeSheet sheet;
  sheet.put("C1", CellValue(ErrorType::NA));
  expectAll(ev, sheet,
            {
                {"=A1=0", "bool:false"},  // A1 empty
                {"=A1<>0", "bool:true"},
                {"=A1=B1", "bool:true"},  // both empty
                {"=A1<=B1", "bool:true"},
                {"=A1<B1", "bool:false"},
                {"=A1=1/0", "bool:false"},  // an empty side wins over an error
                {"=A1<>C1", "bool:true"},
                {"=C1=1", "error:NA"},
                {"=1/0<FOO()", "error:DIV0"},
                {"=TRUE>FALSE", "bool:true"},
                {"=TRUE=1", "bool:true"},  // numeric rule
                {"=\"a\"=\"A\"", "bool:false"},
                {"=\"b\">\"a\"", "bool:true"},
                {"=\"a\">\"B\"", "bool:true"},  // bytes: lower case after capitals
                {"=\"ab\">\"a\"", "bool:true"},
                {"=10>\"9\"", "bool:false"},      // display text 10 orders before 9
                {"=TRUE=\"true\"", "bool:true"},  // a boolean's display text is its raw text
                {"=1<2<3", "bool:true"},
                {"=2<1<3", "bool:true"},  // FALSE<3 compares as numbers
            });
}

TEST(FormulaEvaluator, ReferencesAndStoredValues) {
  const FormulaEvaluator ev;
  FakeSheet sheet;
  sheet.put("A1", "5");
  sheet.put("A2", " 5");
  sheet.put("A3", "abc");
  sheet.put("B1", CellValue(ErrorType::DIV0));
  sheet.put("B2", CellValue(GeoPoint{1.0, 2.0, ""}));
  sheet.put("B3", CellValue::makeFormula("=1"));  // a Formula-typed value without formula text
  sheet.put("C1", "=A1*2");
  sheet.put("C2", "plain");  // formula text without "="
  sheet.put("C3", "=#");     // fails in its first token
  sheet.put("C4", "=1+");
  expectAll(
      ev, sheet,
      {
          {"=A1+1", "int:6"},
          {"=a1+1", "int:6"},
          {"=A2+1", "error:VALUE"},
          {"=A3+1", "error:VALUE"},
          {"=B1+1", "error:DIV0"},
          {"=1+B1", "error:DIV0"},
          {"=B2+1", "error:VALUE"},
          {"=B3+1", "error:VALUE"},
          {"=-A1", "int:-5"},
          {"=C1+1", "int:11"},
          {"=C2", "text:plain"},
          {"=C3+1", "error:VALUE"},  // the referenced cell's first-token failure ends as VALUE
          {"=C4", "error:VALUE"},
          {"=A0", "error:VALUE"},
          {"=Z9", "empty"},
          {"=A1:B2", "error:VALUE"},
          {"=A1:B2+1", "error:VALUE"},
          {"=IF(A1:A2,1,2)", "error:VALUE"},
          {"=FOO(1)", "error:NAME"},
          {"=FOO(A1:A2)", "error:VALUE"},
      });
  try {
    ev.evaluate("=$A1", sheet, CellAddress(0, 0));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected character: $");
  }
  EXPECT_THROW(ev.evaluate("=\"abc", sheet, CellAddress(0, 0)), std::runtime_error);
}

TEST(FormulaEvaluator, DatesAreDaySerials) {
  const FormulaEvaluator ev;
  FakeSheet sheet;
  sheet.put("A1", CellValue(Date{2024, 1, 31}));
  sheet.put("A2", CellValue(Date{2024, 2, 1}));
  sheet.put("A3", CellValue(Date{2024, 2, 30}));
  sheet.put("A4", CellValue(DateTime{Date{2024, 1, 1}, Time{12, 0, 0}}));
  sheet.put("A5", CellValue(Time{6, 0, 0}));
  sheet.put("A6", CellValue(DateTime{Date{2023, 2, 29}, Time{0, 0, 0}}));
  expectAll(ev, sheet,
            {
                {"=A2-A1", "int:1"},
                {"=A1+0", "int:45322"},
                {"=A1<A2", "bool:true"},
                {"=A3+1", "error:VALUE"},
                {"=A3=1", "error:VALUE"},
                {"=A4*1", "real:45292.5"},
                {"=A5*4", "real:1"},
                {"=A6+0", "error:VALUE"},
                {"=SUM(A1:A2)", "int:90645"},
                {"=SUM(A1:A3)", "error:VALUE"},
                {"=COUNT(A1:A6)", "int:6"},
            });
}

TEST(FormulaEvaluator, FunctionsOverRanges) {
  const FormulaEvaluator ev;
  FakeSheet sheet;
  sheet.put("A1", CellValue(std::int64_t{1}));
  sheet.put("A3", CellValue(std::int64_t{3}));  // A2 empty
  sheet.put("B1", "x");
  sheet.put("B2", "=A1+A3");
  sheet.put("C1", CellValue(ErrorType::NAME));
  sheet.put("C2", CellValue(ErrorType::DIV0));
  Cell styled;  // only a style: empty for formulas
  styled.style.bold = true;
  sheet.putCell(CellAddress::parse("D1"), styled);
  expectAll(ev, sheet,
            {
                {"=SUM(A1:A3)", "int:4"},
                {"=COUNT(A1:A3)", "int:2"},  // the empty cell is skipped, not passed
                {"=AVERAGE(A1:A3)", "real:2"},
                {"=AVERAGE(A2:A2)", "error:DIV0"},
                {"=AVERAGE(D1:D1)", "error:DIV0"},
                {"=SUM(A3:A1)", "int:4"},
                {"=SUM(A1:B3)", "int:8"},
                {"=COUNT(A1:B3)", "int:4"},
                {"=MAX(A1:B2,10)", "int:10"},
                {"=MIN(A1:B3)", "int:0"},  // text counts as 0
                {"=SUM(C1:C2)", "error:NAME"},
                {"=SUM(C2:C1)", "error:NAME"},  // normalised, read row by row
                {"=COUNT(C1:C2)", "int:2"},
                {"=SUM(1,A1:A3,-2)", "int:3"},
                {"=SUM()", "int:0"},
                {"=sum(a1:a3)", "int:4"},
                {"=SUM(A0:A3)", "error:VALUE"},
            });
}

TEST(FormulaEvaluator, CircularReferences) {
  const FormulaEvaluator ev;
  FakeSheet sheet;
  sheet.put("A1", "=A1");
  sheet.put("B1", "=C1");
  sheet.put("C1", "=B1");
  sheet.put("D1", "=SUM(D1:D3)");
  sheet.put("E1", "=F1+F1");
  sheet.put("F1", "=5");
  sheet.put("G1", "=IF(TRUE,1,G2)");
  sheet.put("G2", "=G1");
  // G1 is first met inside G2, where it is a cycle, then on its own path, where it is 1.
  sheet.put("H1", "=IF(FALSE,G2,G1)");
  sheet.put("I1", "=COUNT(J1:J2)");
  sheet.put("J1", "=1");
  sheet.put("J2", "=I1");
  EXPECT_EQ(read(ev, sheet, "A1"), "error:CYCLE");
  EXPECT_EQ(read(ev, sheet, "B1"), "error:CYCLE");
  EXPECT_EQ(read(ev, sheet, "C1"), "error:CYCLE");
  EXPECT_EQ(read(ev, sheet, "D1"), "error:CYCLE");
  EXPECT_EQ(read(ev, sheet, "E1"), "int:10");
  EXPECT_EQ(read(ev, sheet, "G1"), "int:1");
  EXPECT_EQ(read(ev, sheet, "H1"), "int:1");
  EXPECT_EQ(read(ev, sheet, "I1"), "int:2");  // J2 ends as CYCLE inside, and COUNT counts errors
  EXPECT_EQ(read(ev, sheet, "J2"), "int:2");
}

TEST(FormulaEvaluator, CellsReachedTwiceAreEvaluatedOnce) {
  const FormulaEvaluator ev;
  FakeSheet sheet;
  // A1 = A2 + A2, A2 = A3 + A3, ...: 2^20 paths through 20 cells.
  const int n = 20;
  for (int i = 1; i < n; ++i)
    sheet.put(at('A', i), cat({"=", at('A', i + 1), "+", at('A', i + 1)}));
  sheet.put(at('A', n), "=1");
  sheet.put("B1", "=A1/A1+COUNT(A1:A20)");
  EXPECT_EQ(read(ev, sheet, "A1"), "int:524288");
  sheet.resetReads();
  EXPECT_EQ(read(ev, sheet, "B1"), "int:21");
  // B1, each chain cell once, and each address of the range once.
  EXPECT_EQ(sheet.reads(), 1u + 2u * n);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormulaEvaluator, DeepNestingIsValueLongChainsEvaluate) {
  const int n = 20000;
  const FormulaEvaluator ev;
  FakeSheet sheet;
  EXPECT_EQ(eval(ev, sheet, cat({"=", repeat("(", n), "1", repeat(")", n)})), "error:VALUE");
  EXPECT_EQ(eval(ev, sheet, cat({"=", repeat("-", n), "1"})), "error:VALUE");
  EXPECT_EQ(eval(ev, sheet, cat({"=1", repeat("+1", n)})), cat({"int:", std::to_string(n + 1)}));
  EXPECT_EQ(eval(ev, sheet, cat({"=2", repeat("*1", n), repeat("-1", n), "<3"})), "bool:true");
  EXPECT_EQ(eval(ev, sheet, cat({"=1", repeat("+1", 100), "+(1", repeat("+1", n), ")"})),
            cat({"int:", std::to_string(n + 102)}));

  // A1 = A2 + 1, ..., A20000 = 1; and B1 = SUM(B2:B2), ... through ranges.
  for (int i = 1; i < n; ++i) {
    const std::string next = std::to_string(i + 1);
    sheet.put(at('A', i), cat({"=A", next, "+1"}));
    sheet.put(at('B', i), cat({"=SUM(B", next, ":B", next, ")"}));
  }
  sheet.put(at('A', n), "=1");
  sheet.put(at('B', n), "=1");
  EXPECT_EQ(read(ev, sheet, "A1"), cat({"int:", std::to_string(n)}));
  EXPECT_EQ(read(ev, sheet, "B1"), "int:1");
  EXPECT_EQ(eval(ev, sheet, "=IF(TRUE,1,A1)"), "int:1");
  // A(k) = n - k + 1.
  EXPECT_EQ(eval(ev, sheet, cat({"=A1-B1*", at('A', n / 2)})),
            cat({"int:", std::to_string(n / 2 - 1)}));
}

// Cycles give the same values whether the cells involved are a few references deep or so deep
// that the evaluation continues them on its own stack.
TEST(FormulaEvaluator, CyclesAtAnyDepth) {
  for (const int length : {5, 40, 400}) {
    const FormulaEvaluator ev;
    FakeSheet sheet;
    // A1 -> A2 -> ... -> A(length) -> A1.
    for (int i = 1; i < length; ++i) sheet.put(at('A', i), cat({"=", at('A', i + 1), "+1"}));
    sheet.put(at('A', length), "=A1");
    // B1 = IF(TRUE, 1, B2), B2 -> ... -> B(length) -> B1: only inside the ring is it a cycle.
    sheet.put("B1", "=IF(TRUE,1,B2)");
    for (int i = 2; i < length; ++i) sheet.put(at('B', i), cat({"=", at('B', i + 1)}));
    sheet.put(at('B', length), "=B1");
    // C1 -> ... -> C(length) -> COUNT over the ring's cells, which meets the ring's cycle.
    for (int i = 1; i < length; ++i) sheet.put(at('C', i), cat({"=", at('C', i + 1)}));
    sheet.put(at('C', length), cat({"=COUNT(B1:", at('B', length), ")"}));
    // D: a plain chain, read twice by E1, whose own cycle runs through E2.
    for (int i = 1; i < length; ++i) sheet.put(at('D', i), cat({"=", at('D', i + 1), "+1"}));
    sheet.put(at('D', length), "=1");
    sheet.put("E1", cat({"=", at('D', 1), "+", at('D', length / 2 + 1), "+E2"}));
    sheet.put("E2", "=E1");

    EXPECT_EQ(read(ev, sheet, "A1"), "error:CYCLE") << length;
    EXPECT_EQ(read(ev, sheet, at('A', length / 2)), "error:CYCLE") << length;
    EXPECT_EQ(read(ev, sheet, "B1"), "int:1") << length;
    // From B2 the ring closes at B1, whose IF still gives 1, so every link is 1.
    EXPECT_EQ(read(ev, sheet, "B2"), "int:1") << length;
    EXPECT_EQ(read(ev, sheet, at('B', length)), "int:1") << length;
    EXPECT_EQ(read(ev, sheet, "C1"), cat({"int:", std::to_string(length)})) << length;
    EXPECT_EQ(read(ev, sheet, "E1"), "error:CYCLE") << length;
    EXPECT_EQ(eval(ev, sheet, "=D1-D2+E2"), "error:CYCLE") << length;
    EXPECT_EQ(eval(ev, sheet, "=D1-D2"), "int:1") << length;
  }
}

// Cn = C(n-1) + An down a column, with An = n, computed from the address: nothing is stored, so a
// million rows cost only what the evaluation itself keeps. The sheet counts its changes.
class RunningTotalSheet : public FakeSheet, public ISheetRevision {
 public:
  explicit RunningTotalSheet(int rows) : rows_(rows) {}
  Cell getCell(const CellAddress& a) const override {
    ++reads_;
    const int row = a.row.asInt() + 1;
    if (row > rows_) return Cell();
    Cell cell;
    if (a.col.asInt() == 0) {
      cell.setValue(CellValue(std::int64_t{row} + (row == changedRow_ ? 1 : 0)));
    } else if (a.col.asInt() == 2) {
      cell.setFormula(row == 1 ? std::string("=A1")
                               : cat({"=C", std::to_string(row - 1), "+A", std::to_string(row)}));
    }
    return cell;
  }
  std::uint64_t revision() const override { return revision_; }
  // A(row) becomes row + 1.
  void change(int row) {
    changedRow_ = row;
    ++revision_;
  }
  std::uint64_t reads() const { return reads_; }

 private:
  int rows_;
  int changedRow_ = 0;
  std::uint64_t revision_ = 1;
  mutable std::uint64_t reads_ = 0;
};

// A sanitizer or Wine runs the same paths over fewer rows: the run time grows with every link,
// while the stack the evaluation takes does not.
TEST(FormulaEvaluator, RunningTotalAndLongSumOnASmallStack) {
  const int rows = testing::sizeFor(1000000, 200000);
  const FormulaEvaluator ev;
  RunningTotalSheet sheet(rows);
  std::string sum = "=C1";
  for (int i = 2; i <= 10000; ++i) sum += cat({"+C", std::to_string(i)});

  std::string last, again, longSum;
  std::uint64_t firstReads = 0, againReads = 0;
  testing::runOnSmallStack(256 * 1024, [&] {
    last = read(ev, sheet, at('C', rows));
    firstReads = sheet.reads();
    again = read(ev, sheet, at('C', rows));
    againReads = sheet.reads() - firstReads;
    longSum = eval(ev, sheet, sum);
  });
  const std::int64_t total = std::int64_t{rows} * (rows + 1) / 2;
  EXPECT_EQ(last, cat({"int:", std::to_string(total)}));
  EXPECT_GE(firstReads, 2 * static_cast<std::uint64_t>(rows));
  // Read again at the same revision: the cell itself, and its formula's two references.
  EXPECT_EQ(again, last);
  EXPECT_LE(againReads, 3u);
  // The sum over n of n(n+1)/2 for n up to 10,000 is 10000 * 10001 * 10002 / 6.
  EXPECT_EQ(longSum, "int:166716670000");
}

TEST(FormulaEvaluator, KeptValuesBelongToOneSheetAndRevision) {
  const FormulaEvaluator ev;
  RunningTotalSheet first(100), second(100);
  EXPECT_EQ(read(ev, first, "C100"), "int:5050");
  second.change(50);
  EXPECT_EQ(read(ev, second, "C100"), "int:5051");
  EXPECT_EQ(read(ev, first, "C100"), "int:5050");
  first.change(1);
  EXPECT_EQ(read(ev, first, "C100"), "int:5051");
  EXPECT_EQ(read(ev, first, "C2"), "int:4");
}

// A sheet that reports each single-cell write keeps the values the write does not reach.
TEST(FormulaEvaluator, KeptValuesFollowReportedWrites) {
  const FormulaEvaluator ev;
  RunningTotalSheet chain(100);
  EXPECT_EQ(read(ev, chain, "C100"), "int:5050");
  const std::uint64_t before = chain.revision();
  chain.change(50);
  ev.cellChanged(chain, CellAddress::parse("A50"), before, chain.revision());
  const std::uint64_t readsBefore = chain.reads();
  EXPECT_EQ(read(ev, chain, "C100"), "int:5051");
  EXPECT_LE(chain.reads() - readsBefore, 3u * 52);  // C50 to C100 again, not C1 to C49
  EXPECT_EQ(read(ev, chain, "C49"), "int:1225");

  struct RevisedSheet : FakeWalkSheet, ISheetRevision {
    std::uint64_t revision() const override { return revision_; }
    std::uint64_t revision_ = 1;
  } sheet;
  sheet.put("A1", CellValue(std::int64_t{1}));
  sheet.put("A2", CellValue(std::int64_t{2}));
  sheet.put("B1", "=A1*10");
  sheet.put("C1", "=SUM(A1:A3)");
  sheet.put("D1", "=B1+C1");
  EXPECT_EQ(eval(ev, sheet, "=D1"), "int:13");
  struct Step {
    const char* cell;
    std::int64_t value;
    const char* expected;
    bool readsAgain;
  };
  for (const Step& step : {Step{"A1", 5, "int:57", true}, Step{"A3", 4, "int:61", true},
                           Step{"A9", 100, "int:61", false}, Step{"B1", 0, "int:11", true}}) {
    sheet.put(step.cell, CellValue(step.value));
    ++sheet.revision_;
    ev.cellChanged(sheet, CellAddress::parse(step.cell), sheet.revision_ - 1, sheet.revision_);
    sheet.resetReads();
    EXPECT_EQ(eval(ev, sheet, "=D1"), step.expected) << step.cell;
    EXPECT_EQ(sheet.reads() != 0, step.readsAgain) << step.cell;
  }
}

TEST(FormulaEvaluator, RangesVisitStoredCellsOnly) {
  const FormulaEvaluator ev;
  FakeWalkSheet sheet;
  for (int i = 1; i <= 1000; ++i) sheet.put(at('A', i * 1000), CellValue(std::int64_t{i}));
  sheet.put("B1", "=SUM(A1:A1048576)");
  sheet.resetReads();
  EXPECT_EQ(read(ev, sheet, "B1"), "int:500500");
  EXPECT_EQ(sheet.reads(), 1u);  // B1 itself; the range came from one walk
  EXPECT_EQ(sheet.walks(), 1u);
  EXPECT_EQ(eval(ev, sheet, "=COUNT(A1:A2147483647)"), "int:1000");
}

TEST(FormulaEvaluator, WalkOrderDoesNotChangeResults) {
  for (const bool reversed : {false, true}) {
    const FormulaEvaluator ev;
    FakeWalkSheet sheet(reversed);
    sheet.put("A2", CellValue(ErrorType::DIV0));
    sheet.put("B1", CellValue(ErrorType::NAME));
    sheet.put("C1", "=C1+SUM(A1:B2)");
    sheet.put("D1", "=SUM(D1:D3)");
    sheet.put("E1", CellValue(0.1));
    sheet.put("E2", CellValue(1e20));
    sheet.put("E3", CellValue(-1e20));
    EXPECT_EQ(eval(ev, sheet, "=SUM(A1:B2)"), "error:NAME") << reversed;  // B1 comes before A2
    EXPECT_EQ(read(ev, sheet, "D1"), "error:CYCLE") << reversed;
    EXPECT_EQ(eval(ev, sheet, "=SUM(E1:E3)"), "real:0") << reversed;  // summed top down
  }
}

TEST(FormulaEvaluator, AddressWalkIsBoundedByLimitOrStoredExtent) {
  const FormulaEvaluator ev;
  // A row limit of 10 with a row stored beyond it, as a large import leaves it.
  FakeSheet sheet(10, 3);
  sheet.put("A5", CellValue(std::int64_t{5}));
  sheet.put("A20", CellValue(std::int64_t{20}));
  sheet.put("E2", CellValue(std::int64_t{7}));
  sheet.resetReads();
  EXPECT_EQ(eval(ev, sheet, "=SUM(A1:A2147483647)"), "int:25");
  EXPECT_EQ(sheet.reads(), 20u);
  sheet.resetReads();
  EXPECT_EQ(eval(ev, sheet, "=SUM(A1:XFD1)"), "int:0");
  EXPECT_EQ(sheet.reads(), 5u);  // columns up to E, the stored extent
  EXPECT_EQ(eval(ev, sheet, "=SUM(E1:E3)"), "int:7");
}

TEST(FormulaEvaluator, ConcurrentEvaluationsAgree) {
  const FormulaEvaluator ev;
  FakeWalkSheet sheet;
  for (int i = 1; i <= 200; ++i) {
    sheet.put(at('A', i), CellValue(std::int64_t{i}));
    sheet.put(at('B', i), cat({"=", at('A', i), "*2"}));
  }
  sheet.put("C1", "=C1");
  const std::vector<std::pair<std::string, std::string>> cases = {{"=SUM(B1:B200)", "int:40200"},
                                                                  {"=B7+B8", "int:30"},
                                                                  {"=C1", "error:CYCLE"},
                                                                  {"=1+", "error:VALUE"}};
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const auto& [formula, expected] = cases[static_cast<std::size_t>(i + t) % cases.size()];
        if (describe(ev.evaluate(formula, sheet, CellAddress(0, 5))) != expected)
          ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
}  // namespace tablarium
