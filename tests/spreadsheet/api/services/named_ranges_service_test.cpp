// Named ranges: the name and range-text rules, look-ups, and the line form for export and import.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/api/services/named_ranges_service.h"

namespace tablarium {
namespace {

// Pins down which names and range texts the service accepts, then how entries are looked up,
// changed and carried between services as name=range lines. Two tables feed the validators, and
// the name table is also run through add so that the two cannot disagree. Refusals come back as
// false or an empty text, while look-ups that must parse stored ranges can throw. Each service
// starts empty and is used without an initialize call.
TEST(NamedRangesServiceTest, NameRules) {
  // Names that read as a cell address are refused in either case, so PI2 fails (column PI, row 2)
  // while PI_2 and A1B pass. Reserved words count only as the whole name: Sum fails, Average2x
  // passes. Letters outside ASCII are refused.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"X", true},          {"Total.Q1", true},  {"_tmp", true}, {"PI_2", true},
      {"Sales_2024", true}, {"", false},         {"1st", false}, {"AB12", false},
      {"ab12", false},      {"PI2", false},      {"Sum", false}, {"E", false},
      {"true", false},      {"my-name", false},  {"a b", false}, {"Ünit", false},
      {"A1B", true},        {"Average2x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamedRangesService::isValidName(c.name), c.valid) << c.name;
    // A new service for each row keeps an earlier name from causing a duplicate refusal that would
    // look like a rule.
    NamedRangesService service;
    EXPECT_EQ(service.add(c.name, "A1"), c.valid) << c.name;
  }
}

TEST(NamedRangesServiceTest, RangeTextRules) {
  // Whole columns or rows need both ends, so A:C passes and A alone does not, and the two ends
  // must be of the same kind. Corners may come in reverse order. Unlike names, range texts are not
  // trimmed: a blank or line end anywhere refuses them.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"A1", true},    {"a1:b2", true},    {"Sheet1!C3", true}, {"A:C", true},
      {"2:5", true},   {"ZZ9:A1", true},   {"!A1", false},      {"$A$1", false},
      {"A1:B", false}, {"A1 : B2", false}, {"", false},         {"Sheet1!", false},
      {"A", false},    {"1", false},       {"A1:B2:C3", false}, {"2:B", false},
      {" A1", false},  {"A1\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NamedRangesService::isValidRange(c.text), c.valid) << c.text;
}

TEST(NamedRangesServiceTest, NamesAreTrimmedAndKeepTheirCase) {
  NamedRangesService service;
  ASSERT_TRUE(service.add("Sales_2024", "A1:B10"));
  EXPECT_FALSE(service.add("  Sales_2024\t", "C1"));
  EXPECT_FALSE(service.add("\u00A0Sales_2024\u3000", "C1"));  // Unicode blanks are trimmed too
  // Names differing only in case are separate entries.
  EXPECT_TRUE(service.add("sales_2024", "Sheet1!c1"));
  EXPECT_EQ(service.get(" Sales_2024 "), "A1:B10");
  EXPECT_EQ(service.get("sales_2024"), "Sheet1!c1");  // stored as given
  // An empty text can only mean a missing name, since add refuses an empty range.
  EXPECT_EQ(service.get("missing"), "");
  EXPECT_EQ(service.count(), 2u);

  EXPECT_TRUE(service.update("Sales_2024", "B2"));
  EXPECT_FALSE(service.update("Sales_2024", "$B$2"));
  EXPECT_FALSE(service.update("nobody", "B2"));
  // Renaming applies the same rules as adding: a reserved word is refused, and so is a name
  // already taken, as on the next line.
  EXPECT_FALSE(service.rename("Sales_2024", "SUM"));
  EXPECT_FALSE(service.rename("Sales_2024", "sales_2024"));
  EXPECT_FALSE(service.rename("nobody", "Other"));
  EXPECT_TRUE(service.rename("Sales_2024", "Other"));
  EXPECT_FALSE(service.exists("Sales_2024"));
  // The range moves with the name, and the refused update to $B$2 left the earlier B2 in place.
  EXPECT_EQ(service.get("Other"), "B2");
  EXPECT_TRUE(service.remove(" Other"));
  EXPECT_FALSE(service.remove("Other"));
  EXPECT_EQ(service.getNames(), std::vector<std::string>{"sales_2024"});
}

TEST(NamedRangesServiceTest, LookUpsByRangeAndCellAndStatistics) {
  NamedRangesService service;
  service.add("Block", "A1:C3");
  service.add("Corner", "C3");
  service.add("Far", "Z100");
  // Overlap is enough: Block is A1:C3 and shares B2:C3 with the query, while Corner lies wholly
  // inside it.
  EXPECT_EQ(service.findByRange("B2:D4"), (std::vector<std::string>{"Block", "Corner"}));
  EXPECT_EQ(service.findContaining(CellAddress::parse("A2")), std::vector<std::string>{"Block"});
  const NamedRangeStatistics s = service.getStatistics();
  EXPECT_EQ(s.names, 3u);
  EXPECT_EQ(s.rangesRead, 3u);
  EXPECT_EQ(s.reserved, 0u);
  EXPECT_EQ(s.singleCellRanges, 2u);
  EXPECT_EQ(s.multiCellRanges, 1u);

  // Texts the range parser cannot read make these fail with its error.
  EXPECT_ANY_THROW(service.findByRange(""));
  // A row-only range passes the text rules but cannot be read as a cell range, so this single
  // entry makes look-ups and statistics throw for the whole service.
  service.add("Rows", "2:5");
  EXPECT_ANY_THROW(service.findContaining(CellAddress::parse("A1")));
  EXPECT_ANY_THROW(service.getStatistics());
}

TEST(NamedRangesServiceTest, ExportAndImportLines) {
  NamedRangesService service;
  service.add("Total", "A1:A9");
  EXPECT_EQ(service.exportText(), std::vector<std::string>{"Total=A1:A9"});

  NamedRangesService other;
  EXPECT_TRUE(other.importText({}));
  EXPECT_TRUE(other.importText(service.exportText()));
  EXPECT_EQ(other.getMap(), service.getMap());

  // One refused line makes the answer false, yet the good lines are still kept: from 1x=A1, c=$C$1
  // and d=D4 only d remains. A second equals sign refuses the line, and a repeated name keeps its
  // first range.
  const struct {
    std::vector<std::string> lines;
    bool answer;
    std::vector<std::string> names;
  } cases[] = {
      {{"a=A1", "b"}, false, {"a"}},       {{" a = A1 ", "b=B2"}, true, {"a", "b"}},
      {{"a=A1=B1", "b=B2"}, false, {"b"}}, {{"1x=A1", "c=$C$1", "d=D4"}, false, {"d"}},
      {{"a=A1", "a=B1"}, false, {"a"}},
  };
  for (const auto& c : cases) {
    NamedRangesService fresh;
    // The first line labels a failure, so every case needs at least one line.
    EXPECT_EQ(fresh.importText(c.lines), c.answer) << c.lines.front();
    EXPECT_EQ(fresh.getNames(), c.names) << c.lines.front();
  }
}

}  // namespace
}  // namespace tablarium
