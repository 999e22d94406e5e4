/*
 * Pins down how zero-based row and column indexes turn into A1-style text and back, and which
 * message each refused input gives. The tests build on one another: column letters and index
 * records carry the 0 to 2147483647 limit, an address joins one row with one column, and a range
 * sorts two addresses into a top-left and a bottom-right corner. Several conversions are checked
 * in both directions, so a change to printing has to be matched in parsing. The expectations spell
 * out the messages, so rewording one breaks a test.
 */
#include "spreadsheet/core/cell_address.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "test_util.h"

namespace tablarium {
namespace {

// The letters are a base-26 number with digits A=1 to Z=26, and both parts are one-based in the
// text. "AA10" gives column 1*26+1-1 = 26 and row 10-1 = 9. Case does not matter and leading zeros
// in the row are accepted.
TEST(CellAddressParse, ValidTexts) {
  struct Case {
    const char* text;
    std::int32_t row, col;
  };
  // FXSHRXX is one-based 2147483648, so its index is exactly the largest 32-bit value. The sharp s
  // entry grows from one character to two: SS is 19*26+19 = 513, index 512, which is why
  // upper-casing has to come before the letters are counted.
  const Case cases[] = {
      {"A1", 0, 0},
      {"a1", 0, 0},
      {"A0001", 0, 0},
      {"b3", 2, 1},
      {"B3", 2, 1},
      {"AA10", 9, 26},
      {"XFD1048576", 1048575, 16383},
      {"A2147483647", 2147483646, 0},
      {"FXSHRXX1", 0, 2147483647},
      // Unicode upper-casing: dotless i -> I, long s -> S, sharp s -> SS.
      {"\xC4\xB1"
       "1",
       0, 8},
      {"\xC5\xBF"
       "1",
       0, 18},
      {"\xC3\x9F"
       "2",
       1, 512},
  };
  for (const auto& c : cases) {
    const CellAddress a = CellAddress::parse(c.text);
    EXPECT_EQ(a.row.asInt(), c.row) << c.text;
    EXPECT_EQ(a.col.asInt(), c.col) << c.text;
  }
}

// Each malformed part has its own message: no text, no letters or no digits, a bad row, or a
// number out of range. Dollar signs and a leading space fail the general format, while a trailing
// space counts as part of the row number.
TEST(CellAddressParse, Failures) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The row limit applies to the number as written, before 1 is subtracted. A2147483647 therefore
  // parses to row 2147483646, while A2147483648 overflows although index 2147483647 would itself
  // be legal.
  const Case cases[] = {
      {"", "Empty cell address"},
      {"A0", "Row number must be positive: A0"},
      {"a00", "Row number must be positive: a00"},
      {"A2147483648", "Overflow in integral conversion"},
      {"A99999999999999999999", "Overflow in integral conversion"},
      {"A1B", "Invalid row number in address: A1B"},
      {"a1b", "Invalid row number in address: a1b"},  // quoted as given, not upper-cased
      {"A1 ", "Invalid row number in address: A1 "},
      {"A-1", "Invalid row number in address: A-1"},
      {"$A$1", "Invalid cell address format: $A$1"},
      {" A1", "Invalid cell address format:  A1"},
      {"A", "Invalid cell address format: A"},
      {"1", "Invalid cell address format: 1"},
      // Letters beyond the 32-bit column refuse instead of wrapping.
      {"FXSHRXY1", "Column index too large"},
      {"AAAAAAAAAAAAAAAAAAAA1", "Column index too large"},
  };
  for (const auto& c : cases) EXPECT_THROW_MSG(CellAddress::parse(c.text), c.message);
}

TEST(CellAddress, PrintsA1AndRoundTrips) {
  EXPECT_EQ(CellAddress(0, 0).toString(), "A1");
  EXPECT_EQ(CellAddress(9, 26).toString(), "AA10");
  EXPECT_EQ(CellAddress(1048575, 16383).toString(), "XFD1048576");
  // Both indexes are at their maximum here. The printed row 2147483648 is one that parse refuses,
  // so this address is checked for printing alone and stays out of the round trip below.
  EXPECT_EQ(CellAddress(2147483647, 2147483647).toString(), "FXSHRXX2147483648");
  for (const char* text : {"A1", "AA10", "XFD1048576", "ZZ702", "AAA1"})
    EXPECT_EQ(CellAddress::parse(text).toString(), text);
}

TEST(CellAddress, ConstructorChecksRowFirst) {
  // Both arguments are too large, so the message shows which check runs first.
  EXPECT_THROW_MSG(CellAddress(std::uint64_t{2147483648u}, std::uint64_t{2147483648u}),
                   "Row index too large");
  EXPECT_THROW_MSG(CellAddress(std::uint64_t{0}, std::uint64_t{2147483648u}),
                   "Column index too large");
  EXPECT_THROW_MSG(CellAddress(-1, 0), "Row index cannot be negative");
  // The unsigned overload takes row before column; 5 and 7 differ so that a swap would show.
  const CellAddress a(std::size_t{5}, std::size_t{7});
  EXPECT_EQ(a.row.value(), 5u);
  EXPECT_EQ(a.col.value(), 7u);
}

TEST(CellAddress, HashAndOrder) {
  // The hash is row * 1000000 + column, here 1*1000000 + 2.
  EXPECT_EQ(CellAddress(1, 2).hash(), 1000002);
  // 3000 * 1,000,000 does not fit 32 bits: it wraps and widens negative.
  EXPECT_EQ(CellAddress(3000, 0).hash(), -1294967296);
  // Order goes by row first and column second, so column 5 of row 0 still sorts before column 0 of
  // row 1.
  EXPECT_LT(CellAddress(0, 5).compare(CellAddress(1, 0)), 0);
  EXPECT_GT(CellAddress(1, 1).compare(CellAddress(1, 0)), 0);
  EXPECT_EQ(CellAddress(1, 1).compare(CellAddress(1, 1)), 0);
  EXPECT_TRUE(CellAddress(0, 5) < CellAddress(1, 0));
  // The repeated address collapses to one entry, which needs std::hash and equality to agree.
  std::unordered_set<CellAddress> set{CellAddress(1, 2), CellAddress(1, 2), CellAddress(2, 1)};
  EXPECT_EQ(set.size(), 2u);
}

// Rows and columns follow the same rules and differ in the word that opens the message. Results of
// arithmetic are held to the same range as constructor arguments.
TEST(IndexRecords, GuardsAndMessages) {
  EXPECT_THROW_MSG(RowIndex(-1), "Row index cannot be negative");
  EXPECT_THROW_MSG(ColumnIndex(-1), "Column index cannot be negative");
  EXPECT_THROW_MSG(RowIndex(std::uint64_t{2147483648u}), "Row index too large");
  EXPECT_THROW_MSG(ColumnIndex(std::size_t{2147483648u}), "Column index too large");
  // Subtraction below zero has its own wording, whereas plus with a negative amount reports the
  // plain constructor message, as 5 + (-6) shows further down.
  EXPECT_THROW_MSG(RowIndex(0).minus(1), "Row index cannot be negative after subtraction");
  EXPECT_THROW_MSG(ColumnIndex(2).minus(ColumnIndex(3)),
                   "Column index cannot be negative after subtraction");
  EXPECT_THROW_MSG(RowIndex(5).plus(-6), "Row index cannot be negative");
  EXPECT_THROW_MSG(ColumnIndex(0).plus(-1), "Column index cannot be negative");
  // The sum is not allowed to wrap past the largest index.
  EXPECT_THROW_MSG(RowIndex(2147483647).plus(1), "Row index too large");

  EXPECT_EQ(RowIndex(5).plus(-5), RowIndex(0));
  EXPECT_EQ(RowIndex(5).minus(RowIndex(2)).asInt(), 3);
  EXPECT_EQ(RowIndex(2147483647).value(), 2147483647u);
  EXPECT_EQ(RowIndex(41).toString(), "41");
  EXPECT_TRUE(RowIndex(3) == 3);
  // The expected results are exactly -1, 0 and 1, not just a sign, and the right-hand side may be
  // a negative plain integer that no RowIndex could hold.
  EXPECT_EQ(RowIndex(3).compare(4), -1);
  EXPECT_EQ(RowIndex(3).compare(3), 0);
  EXPECT_EQ(RowIndex(3).compare(-2), 1);
  EXPECT_TRUE(ColumnIndex(3) > 2);
}

TEST(ColumnLetters, KnownValues) {
  struct Case {
    std::uint64_t column;
    const char* letters;
  };
  // The values sit where the letters roll over: 25 to 26 goes from Z to AA, and 701 to 702 goes
  // from ZZ to AAA.
  const Case cases[] = {{0, "A"},     {25, "Z"},      {26, "AA"},
                        {51, "AZ"},   {52, "BA"},     {701, "ZZ"},
                        {702, "AAA"}, {16383, "XFD"}, {2147483647, "FXSHRXX"}};
  for (const auto& c : cases) {
    EXPECT_EQ(columnToLetters(c.column), c.letters);
    EXPECT_EQ(ColumnIndex(c.column).toLetters(), c.letters);
    EXPECT_EQ(static_cast<std::uint64_t>(parseColumnLetters(c.letters)), c.column);
  }
  EXPECT_EQ(lettersToColumn("xfd"), 16383);
  EXPECT_THROW_MSG(columnToLetters(2147483648u), "Column index too large");
}

TEST(ColumnLetters, RoundTripAcrossWidths) {
  // 20000 reaches past index 18278, the first four-letter column, so widths one to four are
  // covered without gaps.
  for (std::uint64_t c = 0; c < 20000; ++c)
    ASSERT_EQ(static_cast<std::uint64_t>(parseColumnLetters(columnToLetters(c))), c);
  // These pairs straddle the wider steps: 475253 is ZZZZ and 475254 is AAAAA, and the next two
  // pairs do the same for six and seven letters. The last value sits one below the limit.
  for (std::uint64_t c :
       {475253u, 475254u, 12356629u, 12356630u, 321272405u, 321272406u, 2147483646u})
    EXPECT_EQ(static_cast<std::uint64_t>(parseColumnLetters(columnToLetters(c))), c) << c;
}

TEST(ColumnLetters, Failures) {
  EXPECT_THROW_MSG(parseColumnLetters(""), "Empty column letter");
  EXPECT_THROW_MSG(parseColumnLetters("A1"), "Invalid column letter: A1");
  EXPECT_THROW_MSG(parseColumnLetters("a$"), "Invalid column letter: a$");
  // One letter past FXSHRXX would be index 2147483648.
  EXPECT_THROW_MSG(parseColumnLetters("FXSHRXY"), "Column index too large");
  EXPECT_THROW_MSG(parseColumnLetters("ZZZZZZZZZZZZZZ"), "Column index too large");
}

// Corners are sorted for rows and columns separately, so any two opposite corners describe the
// same range. "A3:C1" has rows 2 and 0 and columns 0 and 2, which gives A1:C3. A text without a
// colon is a range of one cell.
TEST(CellRange, ParseNormalisesAndPrints) {
  const CellRange r = CellRange::parse("C3:A1");
  EXPECT_EQ(r.start, CellAddress(0, 0));
  EXPECT_EQ(r.end, CellAddress(2, 2));
  EXPECT_EQ(r.toString(), "A1:C3");
  const CellRange mixed = CellRange::parse("A3:C1");
  EXPECT_EQ(mixed.start, CellAddress(0, 0));
  EXPECT_EQ(mixed.end, CellAddress(2, 2));
  const CellRange one = CellRange::parse("b2");
  EXPECT_EQ(one.start, one.end);
  EXPECT_EQ(one.toString(), "B2");
  EXPECT_EQ(CellRange(CellAddress(5, 1), CellAddress(2, 4)), CellRange::parse("B3:E6"));
}

TEST(CellRange, ParseFailures) {
  EXPECT_THROW_MSG(CellRange::parse(""), "Empty cell range");
  EXPECT_THROW_MSG(CellRange::parse("A1:"), "Empty cell address");
  EXPECT_THROW_MSG(CellRange::parse(":A1"), "Empty cell address");
  // The split happens at the first colon, so the second half "B2:C3" is parsed as a single address
  // and fails at its row number.
  EXPECT_THROW_MSG(CellRange::parse("A1:B2:C3"), "Invalid row number in address: B2:C3");
  // The first corner is reported first.
  EXPECT_THROW_MSG(CellRange::parse("Q:R"), "Invalid cell address format: Q");
}

// Cells are visited row by row, left to right. The callback returns 0 to go on; another value ends
// the walk and becomes the result of forEachCell.
TEST(CellRange, ForEachCellOrderAndStop) {
  const CellRange r(CellAddress(0, 0), CellAddress(1, 2));
  std::vector<CellAddress> seen;
  EXPECT_EQ(r.forEachCell([&](CellAddress a) {
    seen.push_back(a);
    return 0;
  }),
            0);
  const std::vector<CellAddress> expected = {CellAddress(0, 0), CellAddress(0, 1),
                                             CellAddress(0, 2), CellAddress(1, 0),
                                             CellAddress(1, 1), CellAddress(1, 2)};
  EXPECT_EQ(seen, expected);
  int calls = 0;
  // The second call returns 7, so four of the six cells are not visited.
  EXPECT_EQ(r.forEachCell([&](CellAddress) { return ++calls == 2 ? 7 : 0; }), 7);
  EXPECT_EQ(calls, 2);
  // A range touching the largest index ends without stepping past it.
  const CellRange edge(CellAddress(2147483647, 2147483646), CellAddress(2147483647, 2147483647));
  EXPECT_EQ(edge.forEachCell([&](CellAddress) { return 0; }), 0);
}

TEST(CellRange, CountsContainsIntersects) {
  EXPECT_EQ(CellRange::parse("B2").cellCount(), 1);
  EXPECT_EQ(CellRange::parse("A1:C3").cellCount(), 9);
  const CellRange sheet(CellAddress(0, 0), CellAddress(1048575, 16383));
  // 1048576 * 16384 is 2 to the power 34, which does not fit 32 bits, so the count is taken
  // through cellCount64.
  EXPECT_EQ(sheet.cellCount64(), 17179869184LL);
  // Both ends of a range belong to it: sharing the single cell B2 is an intersection, but ranges
  // that merely lie side by side or one above the other do not meet.
  EXPECT_TRUE(CellRange::parse("A1:B2").intersects(CellRange::parse("B2:C3")));
  EXPECT_FALSE(CellRange::parse("A1:B2").intersects(CellRange::parse("C1:D2")));
  EXPECT_FALSE(CellRange::parse("A1:B2").intersects(CellRange::parse("A3:B4")));
  EXPECT_TRUE(CellRange::parse("B2:D4").contains(CellAddress::parse("D4")));
  EXPECT_TRUE(CellRange::parse("B2:D4").contains(CellAddress::parse("B2")));
  EXPECT_FALSE(CellRange::parse("B2:D4").contains(CellAddress::parse("E3")));
  EXPECT_FALSE(CellRange::parse("B2:D4").contains(CellAddress::parse("C1")));
}

TEST(CellRange, Hash) {
  const CellRange r = CellRange::parse("B3:C4");
  // B3 hashes to 2000001 and C4 to 3000002, so the range gives 2000001*33 + 3000002 = 69000035.
  // The casts keep the arithmetic unsigned, where wrapping is well defined.
  EXPECT_EQ(r.hash(), static_cast<std::uint64_t>(r.start.hash()) * 33u +
                          static_cast<std::uint64_t>(r.end.hash()));
  // Sorting the corners at parse time is what makes the reversed text hash the same.
  EXPECT_EQ(std::hash<CellRange>{}(r), std::hash<CellRange>{}(CellRange::parse("C4:B3")));
}

}  // namespace
}  // namespace tablarium
