/*
 * Tests searching and replacing over a small real Sheet. Cells are filled through the cell API or
 * directly on the sheet, then the search API is queried and its results are reduced to address
 * strings, so one comparison checks both the hits and their order. Repeated finds may be answered
 * from a cache whose age follows the overridden clock, so a test that changes cells between finds
 * must advance the clock, change the options or go through a replace call to see the new contents.
 * Statistics are read straight after the call they describe.
 */
#include "spreadsheet/api/search_api/search_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/api/cell_api/cell_api.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::api::search_api {
namespace {

using std::chrono::seconds;

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

std::vector<std::string> addressesOf(const std::vector<SearchResult>& results) {
  std::vector<std::string> out;
  for (const SearchResult& r : results) out.push_back(r.address.toString());
  return out;
}

// Everything except the range stays at its default, so a test shows just the options it depends
// on.
SearchOptions within(const char* range) {
  SearchOptions options;
  options.range = R(range);
  return options;
}

class SearchApiTest : public ::testing::Test {
 protected:
  // Writes through the cell API, which does not empty the search cache; the cache test relies on
  // that. Its counterpart reads the sheet directly.
  void put(const char* address, const CellValue& value) { cells.setCellValue(A(address), value); }
  CellValue at(const char* address) const { return sheet.getCellValue(A(address)); }

  // As the members are built in this order, the clock override and the sheet are ready before the
  // APIs that use them.
  platform::ManualClock clock{platform::WallTime(seconds(1'700'000'000)),
                              platform::MonotonicTime(seconds(1))};
  platform::ScopedClockOverride useClock{clock};
  Sheet sheet{"S"};
  cell_api::CellAPI cells{[this] { return &sheet; }};
  SearchAPI api{cells};
};

TEST_F(SearchApiTest, RangeA1StandsForTheDefaultRange) {
  // CW is column 3 * 26 + 23 = 101, or index 100, which makes this the far corner of the default
  // range. Both ends are inclusive, hence 1001 * 101 cells searched, empty ones included.
  put("CW1001", CellValue("needle"));  // row 1000, column 100
  put("A1002", CellValue("needle"));   // row 1001: outside
  const std::vector<SearchResult> results = api.find("needle", SearchOptions{});
  EXPECT_EQ(addressesOf(results), std::vector<std::string>{"CW1001"});
  EXPECT_EQ(api.getStats().cellsSearched, 1001u * 101u);
  EXPECT_EQ(api.getStats().resultsFound, 1u);
}

TEST_F(SearchApiTest, IdenticalFindsWithinFiveSecondsComeFromTheCache) {
  put("A1", CellValue("x"));
  const SearchOptions options = within("A1:B2");
  EXPECT_EQ(api.find("x", options).size(), 1u);
  put("B1", CellValue("x"));
  clock.advance(seconds(4));
  EXPECT_EQ(api.find("x", options).size(), 1u);  // cached, though B1 changed
  SearchOptions other = options;
  // 0x100 has a low byte of zero, so this request still matches the cached one. The flag set next
  // does make a different request, which searches afresh and finds B1.
  other.spareValue = 0x100;  // only the low byte counts
  EXPECT_EQ(api.find("x", other).size(), 1u);
  other.spareFlag = true;
  EXPECT_EQ(api.find("x", other).size(), 2u);
  put("A2", CellValue("x"));
  clock.advance(seconds(4));
  EXPECT_EQ(api.find("x", other).size(), 2u);
  // The cached answer given two seconds ago did not extend its life. Age counts from the search
  // that filled the entry, so it has now expired and A2 is found as well.
  clock.advance(seconds(2));  // six seconds after that find
  EXPECT_EQ(api.find("x", other).size(), 3u);
}

TEST_F(SearchApiTest, StepsThroughHitsInWalkOrderWithWrap) {
  put("A2", CellValue("hit"));
  put("B1", CellValue("hit"));
  // The two hits are placed so that the walk decides the order: by columns A2 comes before B1, by
  // rows B1 comes before A2.
  SearchOptions byColumns = within("A1:C3");
  byColumns.searchByRows = false;
  EXPECT_EQ(api.findNext("hit", A("A1"), byColumns)->address, A("A2"));
  SearchOptions byRows = within("A1:C3");
  EXPECT_EQ(api.findNext("hit", A("A1"), byRows)->address, A("B1"));
  // The start cell itself is not returned although it holds a hit. A2 is the last hit by rows, so
  // the search carries on from the top of the range.
  EXPECT_EQ(api.findNext("hit", A("A2"), byRows)->address, A("B1"));  // wraps
  EXPECT_EQ(api.findPrevious("hit", A("B1"), byRows)->address, A("A2"));
  EXPECT_EQ(api.findFirst("hit", byRows)->address, A("B1"));
  EXPECT_EQ(api.findLast("hit", byRows)->address, A("A2"));
  byRows.wrapAround = false;
  // With wrapping off, the same two starting points have nothing beyond them, and the result is
  // empty instead of an error.
  EXPECT_FALSE(api.findNext("hit", A("A2"), byRows).has_value());
  EXPECT_FALSE(api.findPrevious("hit", A("B1"), byRows).has_value());
  EXPECT_FALSE(api.findFirst("miss", byRows).has_value());
}

TEST_F(SearchApiTest, TextTestsFollowTheOptions) {
  put("A1", CellValue("Hello World"));
  put("A2", CellValue("hello"));
  sheet.setCellFormula(A("A3"), "=LEN(\"hello\")");
  // Rows are filled by position, so the order of the fields must match the order in the table
  // below.
  struct Case {
    const char* query;
    bool caseSensitive, wholeCell, formulas, regex;
    std::vector<std::string> hits;
  };
  // A3 is found just when formulas are searched, since "hello" occurs only in its formula. Plain
  // text and patterns alike ignore case unless told otherwise: "w.rld$" finds "World" until
  // caseSensitive is set.
  const std::vector<Case> cases = {
      {"hello", false, false, false, false, {"A1", "A2"}},
      {"hello", true, false, false, false, {"A2"}},
      {"HELLO", false, true, false, false, {"A2"}},
      {"hello", false, false, true, false, {"A1", "A2", "A3"}},
      {"w.rld$", false, false, false, true, {"A1"}},
      {"w.rld$", true, false, false, true, {}},
      {"^h", true, true, false, true, {"A2"}},  // wholeCell plays no part in a pattern
  };
  for (const Case& c : cases) {
    SearchOptions options = within("A1:A3");
    options.caseSensitive = c.caseSensitive;
    options.wholeCell = c.wholeCell;
    options.searchFormulas = c.formulas;
    options.useRegex = c.regex;
    EXPECT_EQ(addressesOf(api.find(c.query, options)), c.hits) << c.query;
  }
  SearchOptions regex = within("A1:B1");
  regex.useRegex = true;
  const SearchResult hit = api.find("o w", regex).at(0);
  // Positions are zero-based: "o w" starts at index 4 of "Hello World", and searchedText keeps the
  // cell's own capitals.
  EXPECT_EQ(hit.matchStart, 4u);
  EXPECT_EQ(hit.matchLength, 3u);
  EXPECT_EQ(hit.searchedText, "Hello World");
  // An unclosed group is reported as an invalid argument, not as an empty result.
  EXPECT_THROW(api.find("(", regex), std::invalid_argument);
}

TEST_F(SearchApiTest, CriteriaKinds) {
  put("A1", CellValue(5));
  put("A2", CellValue(10));
  put("A3", CellValue("apple"));
  struct Case {
    std::int32_t kind;
    CellValue value1, value2;
    std::vector<std::string> hits;
  };
  // Text never ranks above a number here: "apple" is missed by kinds 2 and 3 and taken by 4 and 5,
  // so 5 is the exact opposite of 2. Kind 8 finds the number 10 by "1", so numbers are compared by
  // their text there. Kind 10 includes its upper bound.
  const std::vector<Case> cases = {
      {0, CellValue(5), {}, {"A1"}},
      {1, CellValue(5), {}, {"A2", "A3"}},
      {2, CellValue(5), {}, {"A2"}},
      {2, CellValue(5.0), {}, {"A2"}},  // 5 shown differently is not greater than 5
      {3, CellValue(5), {}, {"A1", "A2"}},
      {4, CellValue(10), {}, {"A1", "A3"}},
      {5, CellValue(5), {}, {"A1", "A3"}},
      {6, CellValue("pp"), {}, {"A3"}},
      {7, CellValue("pp"), {}, {"A1", "A2"}},
      {8, CellValue("1"), {}, {"A2"}},
      {9, CellValue("le"), {}, {"A3"}},
      {10, CellValue(6), CellValue(10), {"A2"}},
  };
  for (const Case& c : cases) {
    const SearchCriteria criteria{c.kind, c.value1, c.value2};
    EXPECT_EQ(addressesOf(api.findByCriteria(criteria, R("A1:A3"))), c.hits) << c.kind;
  }
  // Kinds beyond 10 are refused.
  EXPECT_THROW(api.findByCriteria(SearchCriteria{11, {}, {}}, R("A1:A3")), std::invalid_argument);
}

TEST_F(SearchApiTest, FindsByFormulaTypeErrorEmptinessAndDuplicates) {
  sheet.setCellFormula(A("A1"), "=SUM(B1)+1");
  sheet.setCellFormula(A("A2"), "=SUM(B1)");
  // With true the whole formula has to match. Anchoring only the ends of the pattern would read as
  // "^=SUM\(B1\)" or "x$", and the first half would wrongly take A1 too.
  EXPECT_EQ(addressesOf(api.findFormulasByRegex("=SUM\\(B1\\)|x", true)),
            std::vector<std::string>{"A2"});  // anchors hold for every alternative
  EXPECT_EQ(addressesOf(api.findFormulasByRegex("SUM", false)),
            (std::vector<std::string>{"A1", "A2"}));
  // The figure belongs to the latest call: a running total over both calls would be 3.
  EXPECT_EQ(api.getStats().regexMatches, 2u);

  put("C1", CellValue(ErrorType::DIV0));
  put("C2", CellValue("#custom!"));
  put("C3", CellValue(true));
  // C2 is plain text, yet it counts as an error because of how it is written; the Boolean and the
  // empty cell do not.
  EXPECT_EQ(addressesOf(api.findErrors(R("C1:C4"))), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(api.getStats().errorsFound, 2u);
  EXPECT_EQ(addressesOf(api.findByType(CellType::Boolean, R("C1:C4"))),
            std::vector<std::string>{"C3"});
  EXPECT_EQ(addressesOf(api.findEmpty(R("C1:C4"))), std::vector<std::string>{"C4"});
  EXPECT_EQ(addressesOf(api.findNonEmpty(R("C1:C4"))).size(), 3u);

  put("D1", CellValue("Abc"));
  put("D2", CellValue("x"));
  put("D3", CellValue("abc"));
  put("D4", CellValue("x"));
  // The flag ignores case. Every copy is reported, the first included, and results come grouped by
  // value in order of first appearance, so D3 precedes D2 in the second call.
  EXPECT_EQ(addressesOf(api.findDuplicates(R("D1:D4"), false)),
            (std::vector<std::string>{"D2", "D4"}));
  EXPECT_EQ(addressesOf(api.findDuplicates(R("D1:D4"), true)),
            (std::vector<std::string>{"D1", "D3", "D2", "D4"}));
}

TEST_F(SearchApiTest, ReplacingWritesAndEmptiesTheCache) {
  put("A1", CellValue("cat Cat"));
  put("A2", CellValue("concat"));
  put("A3", CellValue("dog"));
  const SearchOptions options = within("A1:A3");
  // The count is of cells changed, not of occurrences: A1 holds two matches, but the answer is 2
  // and not 3.
  EXPECT_EQ(api.replaceAll("cat", "dog", options), 2u);
  EXPECT_EQ(at("A1"), CellValue("dog dog"));
  EXPECT_EQ(at("A2"), CellValue("condog"));
  EXPECT_EQ(api.getStats().replacementsMade, 2u);
  EXPECT_EQ(api.find("dog", options).size(), 3u);  // not the cached answer of before

  SearchOptions regex = options;
  regex.useRegex = true;
  regex.caseSensitive = true;
  EXPECT_EQ(api.replaceAll("o+", "0", regex), 3u);
  EXPECT_EQ(at("A1"), CellValue("d0g d0g"));
  put("B1", CellValue("abc"));
  SearchOptions empty = within("B1:B1");
  empty.useRegex = true;
  // The pattern matches the empty string before a, b and c and at the end, so four dashes go in.
  // The replacement has to step forward after an empty match or it would never finish.
  EXPECT_EQ(api.replaceAll("x*", "-", empty), 1u);
  EXPECT_EQ(at("B1"), CellValue("-a-b-c-"));

  // replaceNext writes the replacement as the whole value.
  EXPECT_TRUE(api.replaceNext("d0g", "bird", A("A1"), options));
  EXPECT_EQ(at("A2"), CellValue("bird"));
  EXPECT_FALSE(api.replaceNext("zebra", "bird", A("A1"), options));

  // The predicate accepts row 0 alone. A2 and A3 also contain a "d" but are turned down, so they
  // are neither written nor counted.
  const std::uint64_t replaced = api.replaceWhere(
      "d", "D", [](const SearchResult& r) { return r.address.row.asInt() == 0; }, options);
  EXPECT_EQ(replaced, 1u);
  EXPECT_EQ(at("A1"), CellValue("D0g D0g"));
  EXPECT_EQ(at("A3"), CellValue("d0g"));

  sheet.setCellFormula(A("C1"), "=LEN(\"abc\")");
  SearchOptions formulas = within("C1:C1");
  formulas.searchValues = false;
  formulas.searchFormulas = true;
  // A match in a formula is replaced inside the formula text and stored as a formula again, not as
  // a plain value.
  EXPECT_EQ(api.replaceAll("abc", "abcd", formulas), 1u);
  EXPECT_EQ(sheet.getCell(A("C1")).getFormula(), "=LEN(\"abcd\")");

  put("E1", CellValue(1));
  put("E2", CellValue(20));
  // Kind 2 with 10 picks E2, whose 20 is greater, and the new value replaces the whole cell.
  EXPECT_EQ(
      api.replaceByCriteria(SearchCriteria{2, CellValue(10), {}}, CellValue("big"), R("E1:E2")),
      1u);
  EXPECT_EQ(at("E2"), CellValue("big"));
}

TEST_F(SearchApiTest, HighlightsAndStatistics) {
  put("A1", CellValue("x"));
  put("B2", CellValue("x"));
  api.highlightResults(api.find("x", within("A1:B2")));
  EXPECT_EQ(api.highlighted(), (std::vector<CellAddress>{A("A1"), A("B2")}));
  // Highlighting replaces the previous set rather than adding to it, so an empty list clears it.
  api.highlightResults({});
  EXPECT_TRUE(api.highlighted().empty());
  api.highlightResults(api.lastResults());
  api.clearHighlights();
  EXPECT_TRUE(api.highlighted().empty());
  // Still the four cells of A1:B2: highlighting and clearing do not touch the search statistics.
  EXPECT_EQ(api.getStats().cellsSearched, 4u);
  api.resetStats();
  EXPECT_EQ(api.getStats().cellsSearched, 0u);
  EXPECT_EQ(api.getStats().resultsFound, 0u);
}

}  // namespace
}  // namespace tablarium::api::search_api
