/*
 * Runs short sort and join programs through DSLInterpreter against an in-memory Spreadsheet and
 * compares the sheets they leave behind as one-line texts. A test fills its source sheets, runs a
 * program that names its output cell in `to:`, then reads the output back. Errors come back as
 * text too, so one table of cases can hold both successes and refusals. Programs within a test
 * share one book, so sheets written by an earlier program are still there for the next.
 */
#include "spreadsheet/dsl/dsl_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/dsl/dsl_parser.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

class DSLInterpreterTest : public ::testing::Test {
 protected:
  // Cells by A1 text; a leading "'" keeps a text, "true"/"false" are booleans, else numbers.
  Sheet& sheet(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& cells) {
    // Filling an existing sheet adds to it: cells not listed keep their old values.
    Sheet& s = book.getOrCreateSheet(name);
    for (const auto& [a1, text] : cells) {
      // The text must not be empty, because front() reads its first character. An unquoted word
      // such as pen would make std::stod throw, so texts need the leading quote; '10 is stored as
      // a text, 10 as a number.
      CellValue v = text.front() == '\'' ? CellValue(text.substr(1))
                    : text == "true"     ? CellValue(true)
                    : text == "false"    ? CellValue(false)
                                         : CellValue(std::stod(text));
      s.setCellValue(CellAddress::parse(a1), v);
    }
    return s;
  }

  // Every stored cell of a sheet, row by row: "A1=s.A B1=s.B | A2=1 B2=x".
  std::string dump(const std::string& name) {
    Result<Sheet*> found = book.getSheetByName(name);
    // Keeps a sheet that was never made apart from one that was made but holds nothing, which
    // gives "". Several tests rely on this to tell how far a refused program got.
    if (!found.isOk()) return "<no sheet>";
    const Sheet& s = *found.value();
    // Both values are last indexes, not counts, hence the <= in the loops.
    const auto [lastRow, lastColumn] = s.getStorageExtent();
    std::string out;
    for (std::uint64_t r = 0; r <= lastRow; ++r) {
      std::string line;
      for (std::uint64_t c = 0; c <= lastColumn; ++c) {
        const CellAddress at(r, c);
        const CellValue v = s.getCellValue(at);
        // Blank cells leave no mark, so a gap shows only in the addresses: a right join row
        // without an order starts at C5.
        if (v.isEmpty()) continue;
        line += (line.empty() ? "" : " ") + at.toString() + "=" + v.toString();
      }
      if (!line.empty()) out += (out.empty() ? "" : " | ") + line;
    }
    return out;
  }

  // Gives "ok" or the exception's message. Each call builds a new interpreter, so only the book
  // carries over.
  std::string run(const std::string& program) {
    try {
      DSLInterpreter(book).execute(program);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "ok";
  }

  // Keys cover each join situation: order 2 has no customer, customer 4 has no order, key 1 has
  // two orders and key 3 two customers. Customer 1 is stored as a text while the orders hold
  // numbers, so a match also has to cross types.
  void orders() {
    sheet("Orders", {{"A1", "1"},
                     {"B1", "'pen"},
                     {"A2", "2"},
                     {"B2", "'ink"},
                     {"A3", "3"},
                     {"B3", "'cap"},
                     {"A4", "1"},
                     {"B4", "'pad"}});
    sheet("Customers", {{"A1", "'1"},
                        {"B1", "'Ann"},
                        {"A2", "3"},
                        {"B2", "'Cy"},
                        {"A3", "4"},
                        {"B3", "'Di"},
                        {"A4", "3"},
                        {"B4", "'Cy2"}});
  }

  Spreadsheet book;
};

// The limit counts data rows, not the header: 100, 50 and 9 remain, 7 and 5 drop out. Compared as
// texts, 9 would have come first.
TEST_F(DSLInterpreterTest, SortWritesHeaderAndTopRowsIntoANewSheet) {
  sheet("Data", {{"B1", "5"}, {"B2", "50"}, {"B3", "7"}, {"B4", "100"}, {"B5", "9"}});
  EXPECT_EQ(run("sort [ s: Data.B  sort: s.B desc  limit: 3  to: Out.A1 ]"), "ok");
  EXPECT_EQ(dump("Out"), "A1=s.B | A2=100 | A3=50 | A4=9");
  // Numbers written as texts compare as numbers; 10 after 9.
  sheet("T", {{"A1", "'10"}, {"A2", "'9"}, {"A3", "'abc"}, {"A4", "'Abc"}});
  EXPECT_EQ(run("sort [ t: T.A sort: t.A to: O2.B2 ]"), "ok");
  EXPECT_EQ(dump("O2"), "B2=t.A | B3=9 | B4=10 | B5=Abc | B6=abc");
}

TEST_F(DSLInterpreterTest, JoinModifiers) {
  orders();
  const std::pair<const char*, const char*> cases[] = {
      {"join/left [ o: Orders.A c: Customers.A on: o.A = c.A to: L.A1 ]",
       "A1=o.A B1=o.B C1=c.A D1=c.B | A2=1 B2=pen C2=1 D2=Ann | A3=2 B3=ink | "
       "A4=3 B4=cap C4=3 D4=Cy | A5=3 B5=cap C5=3 D5=Cy2 | A6=1 B6=pad C6=1 D6=Ann"},
      {"join [ o: Orders.A c: Customers.A on: c.A = o.A to: L.A1 ]",
       "A1=o.A B1=o.B C1=c.A D1=c.B | A2=1 B2=pen C2=1 D2=Ann | A3=3 B3=cap C3=3 D3=Cy | "
       "A4=3 B4=cap C4=3 D4=Cy2 | A5=1 B5=pad C5=1 D5=Ann"},
      {"join/inner [ o: Orders.A c: Customers.A on: o.A = c.A sort: c.B desc limit: 2 to: L.A1 ]",
       "A1=o.A B1=o.B C1=c.A D1=c.B | A2=3 B2=cap C2=3 D2=Cy2 | A3=3 B3=cap C3=3 D3=Cy"},
      // The right join is driven by the customers: headers follow the written sources.
      {"join/right [ o: Orders.A c: Customers.A on: o.A = c.A to: L.A1 ]",
       "A1=o.A B1=o.B C1=c.A D1=c.B | A2=1 B2=pen C2=1 D2=Ann | A3=1 B3=pad C3=1 D3=Ann | "
       "A4=3 B4=cap C4=3 D4=Cy | C5=4 D5=Di | A6=3 B6=cap C6=3 D6=Cy2"},
  };
  for (const auto& [program, expected] : cases) {
    // The cases share one output sheet. The left join fills six rows and the next join five, so
    // leftovers of the longer result must not reach the shorter one's dump.
    book.getOrCreateSheet("L").clearAll();
    EXPECT_EQ(run(program), "ok") << program;
    EXPECT_EQ(dump("L"), expected) << program;
  }
}

TEST_F(DSLInterpreterTest, RightJoinRowWithoutMatchHasNoOrderColumns) {
  orders();
  // The first row to write decides the headers: a customer without orders leaves only c's.
  EXPECT_EQ(run("join/right [ o: Orders.A c: Customers.A on: o.A = c.A sort: c.A desc to: R.A1 ]"),
            "ok");
  EXPECT_EQ(dump("R"),
            "A1=c.A B1=c.B | A2=4 B2=Di | A3=3 B3=Cy | A4=3 B4=Cy2 | A5=1 B5=Ann | "
            "A6=1 B6=Ann");
}

TEST_F(DSLInterpreterTest, CrossProductFiltersAndThreeSources) {
  sheet("X", {{"A1", "1"}, {"A2", "2"}});
  sheet("Y", {{"A1", "'p"}, {"A2", "'q"}, {"A3", "'250"}, {"A4", "'abc"}, {"A5", "50"}});
  // Without `on:` every x row pairs with every y row that passes the filter: 2 x 2 = 4 rows.
  EXPECT_EQ(run("join [ x: X.A y: Y.A in [p, q] to: C.A1 ]"), "ok");
  EXPECT_EQ(dump("C"), "A1=x.A B1=y.A | A2=1 B2=p | A3=1 B3=q | A4=2 B4=p | A5=2 B5=q");
  // Only the number 50 is dropped: 250 passes although it is stored as a text, and so do the
  // words.
  EXPECT_EQ(run("sort [ y: Y.A > 100 to: F.A1 ]"), "ok");
  EXPECT_EQ(dump("F"), "A1=y.A | A2=p | A3=q | A4=250 | A5=abc");
  EXPECT_EQ(run("sort [ y: Y.A in p to: G.A1 ]"), "ok");
  // No row passes, so not even a header is written, yet the sheet exists.
  EXPECT_EQ(dump("G"), "");
  EXPECT_EQ(run("sort [ y: Y.A not in [p, 50] to: H.A1 ]"), "ok");
  EXPECT_EQ(dump("H"), "A1=y.A | A2=q | A3=250 | A4=abc");

  sheet("Z",
        {{"A1", "2"}, {"B1", "'two"}, {"A2", "1"}, {"B2", "'one"}, {"A3", "1"}, {"B3", "'uno"}});
  sheet("W", {{"A1", "'one"}, {"B1", "'I"}, {"A2", "'two"}, {"B2", "'II"}});
  // The second condition chains z to w: x = 1 meets both one and uno in z, but only one goes on to
  // a row in w.
  const char* three = "join%s [ x: X.A z: Z.A w: W.A on: x.A = z.A z.B = w.A to: %s.A1 ]";
  char program[200];
  std::snprintf(program, sizeof program, three, "", "T3");
  EXPECT_EQ(run(program), "ok");
  EXPECT_EQ(dump("T3"),
            "A1=x.A B1=z.A C1=z.B D1=w.A E1=w.B | A2=1 B2=1 C2=one D2=one E2=I | "
            "A3=2 B3=2 C3=two D3=two E3=II");
  sheet("W2", {{"A1", "'two"}, {"B1", "'II"}});
  std::snprintf(program, sizeof program,
                "join/left [ x: X.A z: Z.A w: W2.A on: x.A = z.A z.B = w.A to: %s.A1 ]", "T4");
  // The row for x = 2 does find II in w, but the w columns are left out because the first row has
  // none.
  EXPECT_EQ(run(program), "ok");
  // A left join keeps what it built for x = 1 (no w for "one"); the headers come from that row.
  EXPECT_EQ(dump("T4"), "A1=x.A B1=z.A C1=z.B | A2=1 B2=1 C2=one | A3=2 B3=2 C3=two");
  std::snprintf(program, sizeof program,
                "join [ x: X.A z: Z.A w: W2.A on: x.A = z.A z.B = w.A to: %s.A1 ]", "T5");
  EXPECT_EQ(run(program), "ok");
  EXPECT_EQ(dump("T5"), "A1=x.A B1=z.A C1=z.B D1=w.A E1=w.B | A2=2 B2=2 C2=two D2=two E2=II");
}

TEST_F(DSLInterpreterTest, ReadsPastRowThousandAndOnlyColumnsAToZ) {
  Sheet& big = sheet("Big", {{"A1", "1"}, {"K1", "'k"}, {"AA1", "'aa"}});
  big.setCellValue(CellAddress(4999, 0), CellValue(2.0));
  EXPECT_EQ(run("sort [ b: Big.A sort: b.A desc to: O.A1 ]"), "ok");
  EXPECT_EQ(dump("O"), "A1=b.A | A2=2 | A3=1");
  // Column AA as the source's own column is read; it is no header (only A to J are).
  EXPECT_EQ(run("sort [ b: Big.AA to: P.A1 ]"), "ok");
  EXPECT_EQ(dump("P"), "A1=b.A | A2=1");
}

// 3163 x 3163 is 10,004,569, while 3162 x 3162 would still fit. Column B holds 1 everywhere, so
// joining on it pairs as many rows as the cross product.
TEST_F(DSLInterpreterTest, JoinsOverTheRowCapAreRefused) {
  // 3163 x 3163 rows pass ten million: by the cross product and by a key shared by every row.
  for (const char* name : {"X", "Y"}) {
    Sheet& s = book.getOrCreateSheet(name);
    for (std::int64_t r = 0; r < 3163; ++r) {
      s.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r)));
      s.setCellValue(CellAddress(r, 1), CellValue(1.0));
    }
  }
  EXPECT_EQ(run("join [ x: X.A y: Y.A to: J.A1 ]"), "Join result exceeds 10000000 rows");
  EXPECT_EQ(run("join [ x: X.A y: Y.A on: x.B = y.B to: J.A1 ]"),
            "Join result exceeds 10000000 rows");
  // The refusal comes before the output sheet is made.
  EXPECT_EQ(dump("J"), "<no sheet>");
  EXPECT_EQ(run("join [ x: X.A y: Y.A on: x.A = y.A to: J.A1 ]"), "ok");
  // The header takes row index 0, so 3163 matches end at index 3163.
  EXPECT_EQ(book.getSheetByName("J").value()->getStorageExtent().first, 3163u);
}

TEST_F(DSLInterpreterTest, OutputStartOutsideTheTableIsRefused) {
  sheet("Data", {{"A1", "1"}, {"A2", "2"}});
  // Caught here rather than through run(), which would lose the error code.
  try {
    DSLInterpreter(book).execute("sort [ d: Data.A to: Out.A2000000000 ]");
    ADD_FAILURE() << "not refused";
  } catch (const SpreadsheetException& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidAddress);
    EXPECT_STREQ(e.what(), "Cell address exceeds the sheet's limits");
  }
  EXPECT_EQ(dump("Out"), "");
  EXPECT_EQ(run("sort [ d: Data.A to: Out.A1048577 ]"), "Cell address exceeds the sheet's limits");
  // From the limit's last row, the result's rows go on past it.
  EXPECT_EQ(run("sort [ d: Data.A to: Out.A1048576 ]"), "ok");
  // Cells are read directly, since dump() would walk more than a million rows. The header sits at
  // index 1048575 and the values 1 and 2 follow it.
  const Sheet& out = *book.getSheetByName("Out").value();
  EXPECT_EQ(out.getCellValue(CellAddress(1'048'575, 0)).toString(), "d.A");
  EXPECT_EQ(out.getCellValue(CellAddress(1'048'577, 0)).toString(), "2");
}

TEST_F(DSLInterpreterTest, ACancelledRunStopsAtItsNextCheck) {
  Sheet& big = sheet("Big", {{"A1", "1"}});
  big.setCellValue(CellAddress(4999, 0), CellValue(2.0));
  int asked = 0;
  // The callback returns true to cancel. A count of exactly 3 also shows that it is not asked
  // again after that.
  EXPECT_THROW(
      DSLInterpreter(book).execute("sort [ b: Big.A to: O.A1 ]", [&] { return ++asked == 3; }),
      DSLRunCancelled);
  EXPECT_EQ(asked, 3);  // while reading the source: every 1024 rows
  EXPECT_EQ(dump("O"), "<no sheet>");
  asked = 0;
  // The same book runs normally after a cancelled run; more than 100 checks would throw and fail
  // the test.
  DSLInterpreter(book).execute("sort [ b: Big.A to: O.A1 ]", [&] { return ++asked > 100; });
  EXPECT_EQ(dump("O"), "A1=b.A | A2=1 | A3=2");
}

// Repeating the alias a leaves a single source, hence the "at least 2 sources" message. The two
// "ok" programs have no `to:` and so write nowhere.
TEST_F(DSLInterpreterTest, Failures) {
  orders();
  const std::pair<const char*, const char*> cases[] = {
      {"select [ s: Orders.A to: Out.A1 ]", "Unsupported operation: select"},
      {"filter [ s: Orders.A ]", "Unsupported operation: filter"},
      {"join/outer [ a: Orders.A b: Customers.A ]", "Unknown join type: outer"},
      {"join [ a: Orders.A a: Customers.A ]", "Join requires at least 2 sources"},
      {"sort [ a: Orders.A b: Orders.B ]", "Sort operation requires exactly one source"},
      {"sort [ ]", "Sort operation requires exactly one source"},
      {"join [ a: Nowhere.A b: Orders.A ]", "Sheet not found: Nowhere"},
      {"sort [ ", "Expected ']' at end of operation. Got EOF instead"},
      {"sort [ a: Orders.A where: = 1 ]", "ok"},
      {"join [ a: Orders.A b: Customers.A ]", "ok"},
  };
  for (const auto& [program, expected] : cases) EXPECT_EQ(run(program), expected) << program;
  // Only the select program names Out, and it is refused before the sheet is made.
  EXPECT_EQ(dump("Out"), "<no sheet>");
  EXPECT_NE(run("sort [ a: Orders.A to: Out.a1 ]"), "ok");
  EXPECT_EQ(dump("Out"), "");  // made before the cell was read; stays empty
  EXPECT_NE(run("sort [ a: Orders.A to: Out.B ]"), "ok");
  EXPECT_EQ(run("sort [ a: Orders.A to: AVeryLongOutputSheetName.A1 ]"),
            "Attempt to get value from failed Result: " +
                book.getSheetByName("AVeryLongOutputSheetName").errorText());
}

}  // namespace
}  // namespace tablarium
