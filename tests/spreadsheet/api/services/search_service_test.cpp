// The facade's find and replace: options, order, wrap-around and single-occurrence replace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/api/services/search_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/counting_index_manager.h"

namespace tablarium {
namespace {

class SearchServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet.setCellValue(CellAddress(0, 1), CellValue("xABy")).value();
    sheet.setCellValue(CellAddress(0, 0), CellValue("ab")).value();
    sheet.setCellValue(CellAddress(2, 0), CellValue("aXa")).value();
    Cell formula(CellValue(3.0));
    formula.setFormula("=SUM(AB1)");
    sheet.setCell(CellAddress(3, 1), formula).value();
    service.initialize();
    service.setSheet(&sheet);
  }
  std::vector<std::string> findAll(const std::string& text, const ServiceSearchOptions& o) {
    std::vector<std::string> out;
    const auto found = service.findAll(text, o);
    if (!found) return {found.error().message};
    for (const CellAddress& a : found.value()) out.push_back(a.toString());
    return out;
  }
  Sheet sheet{"S"};
  SearchService service;
};

TEST_F(SearchServiceTest, FindAllOptions) {
  ServiceSearchOptions o;
  EXPECT_EQ(findAll("ab", o), (std::vector<std::string>{"A1", "B1"}));
  o.wholeCell = true;
  EXPECT_EQ(findAll("AB", o), (std::vector<std::string>{"A1"}));
  o = {};
  o.searchValues = false;
  EXPECT_TRUE(findAll("ab", o).empty());
  o.searchFormulas = true;  // a formula cell is searched by its formula only
  EXPECT_EQ(findAll("SUM", o), (std::vector<std::string>{"B4"}));
  EXPECT_TRUE(findAll("3", o).empty());
  EXPECT_EQ(service.findAll("", {}).error().message, "Search text cannot be empty");
  SearchService idle;
  EXPECT_EQ(idle.findAll("a", {}).error().message, "SearchService not ready: no active sheet");
}

TEST_F(SearchServiceTest, FindNextWrapsBothWays) {
  ServiceSearchOptions o;
  // Row-major: A1, B1 hold "ab"; from B1 forward wraps to A1.
  EXPECT_EQ(service.findNext("ab", CellAddress(0, 1), o).value(), CellAddress(0, 0));
  o.direction = 1;
  EXPECT_EQ(service.findNext("ab", CellAddress(0, 0), o).value(), CellAddress(0, 1));
  EXPECT_EQ(service.findNext("aXa", CellAddress(2, 0), o).error().message, "No match found");
  // From outside the range every cell is tried once.
  o.direction = 0;
  EXPECT_EQ(service.findNext("aXa", CellAddress(90, 9), o).value(), CellAddress(2, 0));
}

TEST_F(SearchServiceTest, ReplaceFirstOccurrenceOnOriginalBytes) {
  ServiceSearchOptions o;
  EXPECT_TRUE(service.replaceInCell(CellAddress(2, 0), "a", "b", o).value());
  EXPECT_EQ(sheet.getCellValue(CellAddress(2, 0)).toString(), "bXa");
  // U+212A folds to a shorter 'k': the replaced span must be the original three bytes.
  sheet.setCellValue(CellAddress(4, 0), CellValue("\u212A\u212Aab")).value();
  EXPECT_TRUE(service.replaceInCell(CellAddress(4, 0), "KA", "-", o).value());
  EXPECT_EQ(sheet.getCellValue(CellAddress(4, 0)).toString(), "\u212A-b");
  EXPECT_FALSE(service.replaceInCell(CellAddress(9, 9), "a", "b", o).value());
  EXPECT_EQ(service.replaceInCell(CellAddress(0, 0), "", "b", o).error().message,
            "Find text cannot be empty");
  // One occurrence per matching cell.
  EXPECT_EQ(service.replaceAll("b", "Q", o).value(), 4);
  EXPECT_EQ(sheet.getCellValue(CellAddress(0, 1)).toString(), "xAQy");
  EXPECT_EQ(sheet.getCellValue(CellAddress(4, 0)).toString(), "\u212A-Q");
}

// A header, a text column, a number column and a text column holding a number: the sheet's text
// indexes answer for the columns of texts alone, and the hits are the scan's.
TEST(SearchServiceIndexTest, IndexedFindAllEqualsTheScan) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  const char* words[] = {"ab", "xABy", "aXa", "b%", "Grün"};
  for (int c = 0; c < 3; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue("head ab " + std::to_string(c))).value();
  }
  for (int r = 1; r <= 40; ++r) {
    sheet.setCellValue(CellAddress(r, 0), CellValue(words[r % 5])).value();
    sheet.setCellValue(CellAddress(r, 1), CellValue(static_cast<double>(r))).value();
    sheet.setCellValue(CellAddress(r, 2), r == 7 ? CellValue(12.0) : CellValue(words[r % 3]))
        .value();
  }
  auto indexes = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(indexes);
  indexes->indexColumns(sheet, 0, 2);
  SearchService plain, indexed;
  for (SearchService* s : {&plain, &indexed}) {
    s->initialize();
    s->setSheet(&sheet);
  }
  indexed.setUseIndexes(true);
  EXPECT_TRUE(indexed.canUseIndexes());
  EXPECT_FALSE(plain.canUseIndexes());
  const auto check = [&](const char* stage) {
    for (const char* text : {"ab", "AB", "1", "b%", "grü", "head", "x", "aXa"}) {
      for (int variant = 0; variant < 5; ++variant) {
        ServiceSearchOptions o;
        o.caseSensitive = variant == 1;
        o.wholeCell = variant == 2 || variant == 3;
        o.indexExact = variant == 3;
        o.indexPattern = variant == 4;
        const auto a = indexed.findAll(text, o);
        const auto b = plain.findAll(text, o);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a.value(), b.value()) << stage << " '" << text << "' variant " << variant;
      }
    }
  };
  check("fresh");
  EXPECT_GT(indexes->lookups, 0);
  sheet.setCellValue(CellAddress(3, 0), CellValue("zab")).value();
  sheet.setCellValue(CellAddress(4, 0), CellValue("abz")).value();  // waits for a rebuild
  check("edited");
}

}  // namespace
}  // namespace tablarium
