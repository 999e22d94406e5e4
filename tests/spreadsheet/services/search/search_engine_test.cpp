// The search engine: the match rule and '%' patterns, find with and without the column indexes,
// stepping, counting and replacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/core/null_index_manager.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"
#include "spreadsheet/services/search/enhanced_search_engine.h"
#include "spreadsheet/services/search/fuzzy_lookup.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/counting_index_manager.h"
#include "tests/support/plain_find_scan.h"

namespace tablarium {
namespace {

TEST(SearchPatternTest, PercentShapes) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"anything", "%", true},    {"", "%", true},
      {"abc", "ab%", true},       {"xabc", "ab%", false},
      {"xab", "%ab", true},       {"abx", "%ab", false},
      {"xa%by", "%a%b%", true},   {"xaby", "%a%b%", false},
      {"abc", "a%c", true},       {"ac", "a%c", true},
      {"a", "a%c", false},        {"c", "a%c", false},
      {"xaybzcw", "a%b%c", true}, {"xaycbw", "a%b%c", false},
      {"ab", "a%%b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesPattern(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

std::vector<std::string> names(const std::vector<CellAddress>& hits) {
  std::vector<std::string> out;
  for (const CellAddress& a : hits) out.push_back(a.toString());
  return out;
}

TEST(SearchEngineTest, CaseWholeCellAndPatternOptions) {
  Sheet sheet("S");
  sheet.setCellValue(CellAddress(0, 0), CellValue("abc")).value();
  sheet.setCellValue(CellAddress(0, 1), CellValue("xAbCx")).value();
  sheet.setCellValue(CellAddress(1, 0), CellValue("a%c")).value();
  sheet.setCellValue(CellAddress(1, 1), CellValue(142.0)).value();
  sheet.setCellValue(CellAddress(2, 0), CellValue(true)).value();
  SearchEngine engine(&sheet, nullptr, nullptr);
  struct Case {
    const char* query;
    bool caseSensitive;
    bool wholeCell;
    std::vector<std::string> hits;
  };
  const std::vector<Case> cases = {
      {"ABC", false, false, {"A1", "B1"}},
      {"ABC", true, false, {}},
      {"abc", false, true, {"A1"}},
      {"a%c", false, true, {"A2"}},  // '%' is literal for whole cells
      {"a%c", false, false, {"A1", "A2"}},
      {"%", false, false, {"A1", "B1", "A2", "B2", "A3"}},
      {"42", false, false, {"B2"}},
      {"RU", false, false, {"A3"}},  // the display text of a boolean
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(engine.find(c.query, c.caseSensitive, c.wholeCell)), c.hits) << c.query;
  }
}

class RowsHidden : public IRowVisibility {
 public:
  bool isRowVisible(std::uint64_t row) const override { return row != 1; }
};

TEST(SearchEngineTest, HiddenRowsAreSkippedUnlessIncluded) {
  Sheet sheet("S");
  sheet.setCellValue(CellAddress(0, 0), CellValue("hit")).value();
  sheet.setCellValue(CellAddress(1, 0), CellValue("hit")).value();
  RowsHidden hidden;
  SearchEngine engine(&sheet, nullptr, &hidden);
  EXPECT_EQ(names(engine.find("hit", false, false)), (std::vector<std::string>{"A1"}));
  engine.setIncludeHiddenRows(true);
  EXPECT_EQ(names(engine.find("hit", false, false)), (std::vector<std::string>{"A1", "A2"}));
}

// The filter service's hidden rows, as they come and go: a search asks row by row only while one
// is hidden, and never finds a hidden row's cell unless hidden rows count.
TEST(SearchEngineTest, RowsTheFilterServiceHidesAreLeftOutWhileHidden) {
  Sheet sheet("S");
  for (int r = 0; r < 6; ++r) sheet.setCellValue(CellAddress(r, 0), CellValue("hit")).value();
  FilterService filters;
  SearchEngine engine(&sheet, nullptr, &filters);
  struct Step {
    std::vector<std::uint64_t> hide, show;
    std::vector<std::string> hits;
  };
  const Step steps[] = {
      {{}, {}, {"A1", "A2", "A3", "A4", "A5", "A6"}},
      {{1, 4}, {}, {"A1", "A3", "A4", "A6"}},
      {{}, {1}, {"A1", "A2", "A3", "A4", "A6"}},
      {{}, {4}, {"A1", "A2", "A3", "A4", "A5", "A6"}},
  };
  for (const Step& step : steps) {
    for (const std::uint64_t row : step.hide) filters.hideRow(row);
    for (const std::uint64_t row : step.show) filters.unhideRow(row);
    EXPECT_EQ(names(engine.find("hit", false, false)), step.hits);
    bool indexed = false;
    EXPECT_EQ(names(engine.findInRows("hit", false, false, 1, 5, indexed)),
              std::vector<std::string>(step.hits.begin() + 1, step.hits.end()));
  }
  filters.hideRow(2);
  engine.setIncludeHiddenRows(true);
  EXPECT_EQ(names(engine.find("hit", false, false)).size(), 6U);
}

// Answers from a real index built over the sheet's columns, as they were when built; while
// `stale` is set it says every index is being rebuilt.
class FakeIndexManager : public NullIndexManager {
 public:
  void build(const Sheet& sheet, const std::vector<std::uint64_t>& columns) {
    for (const std::uint64_t c : columns) {
      values_[c] = sheet.getColumnDataForIndex(c);
      index_.buildColumnIndex(c, values_[c], 1);
    }
  }
  bool stale = false;
  mutable int lookups = 0;

  bool hasIndex(std::uint64_t column) const override { return values_.count(column) != 0; }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const override {
    if (!hasIndex(column)) return std::nullopt;
    IndexInfo info;
    info.kind = "TEXT";
    info.rebuilding = stale;
    return info;
  }
  IndexRows searchContains(std::uint64_t column, const std::string& text) const override {
    ++lookups;
    return index_.searchContains(column, text, values_.at(column));
  }
  IndexRows searchPattern(std::uint64_t column, const std::string& pattern) const override {
    ++lookups;
    const std::string core = pattern.substr(pattern.front() == '%' ? 1 : 0);
    const std::string inner = core.substr(0, core.size() - (core.back() == '%' ? 1 : 0));
    if (pattern.front() != '%') return index_.searchPrefix(column, inner, values_.at(column));
    return index_.searchContains(column, inner, values_.at(column));
  }

 private:
  IndexManager index_;
  std::map<std::uint64_t, ColumnValues> values_;
};

// Text, numbers with an error among them, dates, booleans (some with a text of their own, as a
// file gives them), text again; a header row above.
void fillRandom(Sheet& sheet, std::mt19937& rng, int rows) {
  const char* words[] = {"Peru", "ruby", "Crux", "apple", "Grün", "straße", "42nd", "true"};
  const char* yesNo[] = {"yes", "No", "oui", "non"};
  sheet.setHeaderRow(true, 0);
  for (int c = 0; c < 5; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue("head" + std::to_string(c))).value();
  }
  for (int r = 1; r <= rows; ++r) {
    if (rng() % 7 != 0) sheet.setCellValue(CellAddress(r, 0), CellValue(words[rng() % 8])).value();
    const CellValue number = rng() % 40 == 0 ? CellValue(ErrorType::NA)
                                             : CellValue(static_cast<double>(rng() % 300) / 4);
    sheet.setCellValue(CellAddress(r, 1), number).value();
    sheet
        .setCellValue(CellAddress(r, 2), CellValue(Date{2020 + static_cast<int>(rng() % 5),
                                                        1 + static_cast<int>(rng() % 12),
                                                        1 + static_cast<int>(rng() % 28)}))
        .value();
    const bool b = rng() % 2 == 0;
    sheet
        .setCellValue(CellAddress(r, 3),
                      rng() % 3 == 0 ? CellValue(b, yesNo[rng() % 4]) : CellValue(b))
        .value();
    sheet.setCellValue(CellAddress(r, 4), CellValue(std::string(words[rng() % 8]) + "-x")).value();
  }
}

using test_support::plainFindScan;

std::vector<std::string> rowMajorNames(std::vector<CellAddress> hits) {
  std::sort(hits.begin(), hits.end(), [](auto& x, auto& y) { return x.compare(y) < 0; });
  return names(hits);
}

// find() read in blocks of `rows` rows, put back in find()'s order.
std::vector<std::string> inBlocks(SearchEngine& engine, const std::string& query, bool cs,
                                  bool whole, std::uint64_t rows) {
  std::vector<CellAddress> all;
  bool anyIndexed = false;
  for (std::uint64_t from = 0; from <= engine.lastRow(); from += rows) {
    bool indexed = false;
    const auto block = engine.findInRows(query, cs, whole, from, from + rows - 1, indexed);
    anyIndexed = anyIndexed || indexed;
    all.insert(all.end(), block.begin(), block.end());
  }
  if (anyIndexed) {
    std::stable_sort(all.begin(), all.end(), [](const CellAddress& a, const CellAddress& b) {
      return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
  }
  return names(all);
}

TEST(SearchEngineTest, FindEqualsAPlainScanWithAndWithoutIndexes) {
  // Substrings, '%' shapes, numbers, dates, booleans' own texts, the header, errors, and texts no
  // column shows.
  const std::vector<std::string> queries = {"ru",  "RU",   "42",  "1",       "%ru", "ru%", "%x%",
                                            "grü", "2021", "a%e", "true",    "zzz", "he%", "HEAD",
                                            "#",   "#n/a", "-0",  "2022-0%", "ye",  "NO",  ".7",
                                            "e+",  "",     "%",   "oui",     "t",   "5%",  "%-x"};
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    Sheet sheet("S");
    fillRandom(sheet, rng, 120);
    auto real = std::make_shared<test_support::CountingIndexManager>();
    sheet.setIndexManager(real);
    real->indexColumns(sheet, 0, 4);
    auto fake = std::make_shared<FakeIndexManager>();
    fake->build(sheet, {0, 4});
    fake->stale = true;  // says every index is being rebuilt
    SearchEngine withSheetIndexes(&sheet, real, nullptr);
    SearchEngine rebuilding(&sheet, fake, nullptr);
    SearchEngine plain(&sheet, nullptr, nullptr);
    const auto check = [&](const char* stage) {
      for (const std::string& q : queries) {
        for (const bool cs : {false, true}) {
          for (const bool whole : {false, true}) {
            const auto expected = plainFindScan(sheet, q, cs, whole);
            const std::string what = std::string(stage) + " seed " + std::to_string(seed) +
                                     " query '" + q + "' cs " + std::to_string(cs) + " whole " +
                                     std::to_string(whole);
            EXPECT_EQ(names(plain.find(q, cs, whole)), expected) << what;
            EXPECT_EQ(rowMajorNames(withSheetIndexes.find(q, cs, whole)), expected) << what;
            EXPECT_EQ(rowMajorNames(rebuilding.find(q, cs, whole)), expected) << what;
            // Blocks of rows, the header's block included, give what one whole find gives.
            EXPECT_EQ(inBlocks(plain, q, cs, whole, 7), expected) << what;
            EXPECT_EQ(inBlocks(withSheetIndexes, q, cs, whole, 7),
                      names(withSheetIndexes.find(q, cs, whole)))
                << what;
          }
        }
      }
    };
    check("fresh");
    EXPECT_GT(real->lookups, 0);  // the index really answered
    // The first edit of a column rebuilds its index at once; the next ones within half a second
    // leave it waiting: a new text hit, a number in a text column.
    sheet.setCellValue(CellAddress(5, 0), CellValue("xruy")).value();
    sheet.setCellValue(CellAddress(7, 0), CellValue("ruin")).value();
    sheet.setCellValue(CellAddress(6, 4), CellValue(421.0)).value();
    sheet.setCellValue(CellAddress(8, 4), CellValue("rum-x")).value();
    check("edited");
    real->indexColumns(sheet, 0, 4);
    check("rebuilt");
  }
}

// A sheet long enough that its columns are read side by side in several pieces of rows, some
// numbers and dates met many times over, others (long whole numbers, date-times) nearly all
// distinct, an error and a boolean with a text of its own among them: the answers and their
// order stay the plain scan's.
TEST(SearchEngineTest, LongColumnsReadSideBySideFindWhatAScanFinds) {
  Sheet sheet("S");
  sheet.setAutoIndexing(false);
  for (int r = 0; r < 140000; ++r) {
    sheet.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r % 300) / 4)).value();
    sheet.setCellValue(CellAddress(r, 1), CellValue(Date{2020 + r % 3, 1 + r % 12, 1 + r % 28}))
        .value();
    // 7 to 16 digits, with and without trailing zeros.
    const double whole =
        r % 5 == 0 ? static_cast<double>(1000003LL + r) * 1e8 : static_cast<double>(1000003LL * r);
    sheet.setCellValue(CellAddress(r, 2), CellValue(whole)).value();
    sheet
        .setCellValue(CellAddress(r, 3),
                      CellValue(DateTime{Date{2024, 1 + r % 12, 1 + r % 28},
                                         Time{r % 24, r / 24 % 60, r / 1440 % 60}}))
        .value();
  }
  sheet.setCellValue(CellAddress(40000, 0), CellValue(ErrorType::NA)).value();
  sheet.setCellValue(CellAddress(130000, 1), CellValue(true, "42 yes")).value();
  SearchEngine plain(&sheet, nullptr, nullptr);
  const std::pair<std::string, bool> queries[] = {
      {"42", false}, {"2021-1", false}, {"74.5", true},     {"#na", false},
      {"e+", false}, {"t12:4", false},  {"1000003", false}, {"00000", false}};
  for (const auto& [q, whole] : queries) {
    const auto found = names(plain.find(q, false, whole));
    EXPECT_EQ(found, plainFindScan(sheet, q, false, whole)) << q << " whole " << whole;
    EXPECT_FALSE(found.empty()) << q;
  }
}

// Columns of numbers long enough to be read in pieces are answered from their number index once
// per distinct value; the hits and their order stay the plain scan's, through an edit waiting
// for its rebuild and after it. The sheet's own index manager, as a loaded table has it.
TEST(SearchEngineTest, NumberColumnsAnsweredFromTheirIndexFindWhatAScanFinds) {
  Sheet sheet("S");
  sheet.setAutoIndexing(false);
  sheet.setHeaderRow(true, 0);
  const int rows = 66000;  // past one piece of rows read side by side
  struct Column {
    const char* name;
    bool fromIndex;  // answered by the number index
    CellValue (*at)(int r);
  };
  const Column columns[] = {
      // Whole numbers, negative ones, past a million (some shown in the exponent form).
      {"whole", true,
       [](int r) {
         const double v = static_cast<double>((r * 7919LL) % 3000017) * (r % 9 == 0 ? 100 : 1);
         return CellValue(r % 4 == 0 ? -v : v);
       }},
      // Decimals of two places, negative ones, many repeats.
      {"price", true, [](int r) { return CellValue(static_cast<double>(r % 5000 - 1000) / 100); }},
      // Four places, some under 0.001 (shown another way).
      {"small", true,
       [](int r) { return CellValue(static_cast<double>(r % 13 == 0 ? r % 9 : r % 20000) / 1e4); }},
      // Doubles that are no short decimals, -0, a billion billion, and a gap.
      {"double", true,
       [](int r) {
         if (r % 1000 == 7) return CellValue();
         if (r % 5000 == 3) return CellValue(-0.0);
         if (r % 7000 == 5) return CellValue(1e20);
         return CellValue(static_cast<double>(r) / 3 - 42);
       }},
      // Dates: read, not answered.
      {"date", false,
       [](int r) {
         return CellValue(Date{2000 + r % 30, 1 + r % 12, 1 + r % 28});
       }},
      // Numbers with a precision or a currency of their own: read.
      {"formatted", false,
       [](int r) {
         const double v = static_cast<double>(r % 1000) / 8;
         return r % 3 == 0   ? CellValue(v, NumberPrecision::Integer)
                : r % 3 == 1 ? CellValue(v, NumberPrecision::Auto, true)
                             : CellValue(v);
       }},
      // Texts and numbers mixed: read.
      {"mixed", false,
       [](int r) {
         return r % 2 == 0 ? CellValue(static_cast<double>(r % 777))
                           : CellValue("n" + std::to_string(r % 4242));
       }},
  };
  const int width = static_cast<int>(std::size(columns));
  for (int c = 0; c < width; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue(std::string(columns[c].name))).value();
    for (int r = 1; r <= rows; ++r) {
      const CellValue v = columns[c].at(r);
      if (!v.isEmpty()) sheet.setCellValue(CellAddress(r, c), v).value();
    }
  }
  const std::shared_ptr<IIndexManager> indexes = sheet.getIndexManager();
  ASSERT_NE(indexes->backgroundManager(), nullptr);
  const auto build = [&](int c) {
    indexes->buildIndex(static_cast<std::uint64_t>(c),
                        sheet.getColumnDataForIndex(static_cast<std::uint64_t>(c)),
                        kIndexHintDetect);
    indexes->backgroundManager()->waitForRebuilds();
  };
  for (int c = 0; c < width; ++c) build(c);
  // Edits now mark their column's index as waiting for a rebuild.
  sheet.setAutoIndexing(true);
  int answerable = 0;
  for (const Column& c : columns) answerable += c.fromIndex ? 1 : 0;

  SearchEngine indexed(&sheet, indexes, nullptr);
  SearchEngine plain(&sheet, nullptr, nullptr);
  const std::vector<std::string> queries = {"42",  "-",   "-0", "0.5",   ".",      "e+",
                                            "%42", "4%2", "",   "1e+20", "0.0001", "N42"};
  const std::vector<std::string> fewer = {"42", "-0", "4%2"};
  const auto check = [&](const char* stage, int leastAnswered,
                         const std::vector<std::string>& asked) {
    for (const std::string& q : asked) {
      // Case matters only to a query with letters; digits alone are asked once.
      const bool letters = std::any_of(q.begin(), q.end(), [](char ch) {
        return std::isalpha(static_cast<unsigned char>(ch)) != 0;
      });
      for (const bool cs : {false, true}) {
        if (cs && !letters) continue;
        for (const bool whole : {false, true}) {
          const std::string what = std::string(stage) + " query '" + q + "' cs " +
                                   std::to_string(cs) + " whole " + std::to_string(whole);
          const auto expected = plainFindScan(sheet, q, cs, whole);
          const auto got = names(indexed.find(q, cs, whole));
          EXPECT_EQ(got, expected) << what;
          if (got != expected) {
            std::vector<std::string> a = got, b = expected, d1, d2;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(d1));
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(d2));
            for (auto& x : d1) ADD_FAILURE() << "extra " << x;
            for (auto& x : d2) ADD_FAILURE() << "missing " << x;
          }
          // A whole-cell query holding '%' leaves out every column of numbers unread.
          if (!whole || q.find('%') == std::string::npos) {
            EXPECT_GE(indexed.lastFindStats().numberIndexColumns,
                      static_cast<std::uint64_t>(leastAnswered))
                << what;
          }
          EXPECT_EQ(names(plain.find(q, cs, whole)), expected) << what;
        }
      }
    }
  };
  check("fresh", answerable, queries);
  // Edits: a column is read until its index has seen them (built again in the background), one
  // holding a text from then on.
  sheet.setCellValue(CellAddress(12345, 1), CellValue(4242.42)).value();
  sheet.setCellValue(CellAddress(23456, 0), CellValue("text 42")).value();
  sheet.setCellValue(CellAddress(345, 3), CellValue(-42.25)).value();
  check("edited", answerable - 3, fewer);
  build(1);
  build(3);
  check("rebuilt", answerable - 1, fewer);
  // Without auto-indexing an edit leaves the index as it was: the column is read.
  sheet.setAutoIndexing(false);
  sheet.setCellValue(CellAddress(2000, 2), CellValue(0.0042)).value();
  check("not kept up", 0, fewer);
  sheet.setAutoIndexing(true);
}

// Blocks of random texts (mixed case, non-ASCII), a column of texts and numbers, and queries cut
// from the cells (some through a character): the columns' substring pre-filters narrow what is
// read, and the answers stay the scan's through edits, inserted rows, rebuilds and a restore.
TEST(SearchEngineTest, PreFilteredFindEqualsAPlainScan) {
  const char* syllables[] = {"ka",
                             "Ro",
                             "Ã"
                             "e",
                             "Ä°s",
                             "Î£Î",
                             "âª",
                             "n",
                             "#2",
                             "37",
                             "æ¥",
                             "e",
                             "LU"};
  std::mt19937 rng(11);
  const auto word = [&] {
    std::string w;
    for (auto n = 2 + rng() % 5; n > 0; --n) w += syllables[rng() % std::size(syllables)];
    return w;
  };
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  for (int c = 0; c < 3; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue("Head" + std::to_string(c))).value();
  }
  for (int r = 1; r <= 1200; ++r) {
    if (rng() % 5 != 0) sheet.setCellValue(CellAddress(r, 0), CellValue(word())).value();
    const CellValue mixed =
        rng() % 3 == 0 ? CellValue(static_cast<double>(rng() % 5000)) : CellValue(word());
    sheet.setCellValue(CellAddress(r, 1), mixed).value();
    sheet.setCellValue(CellAddress(r, 2), CellValue(word() + " " + word())).value();
  }
  auto manager = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(manager);
  manager->indexColumns(sheet, 0, 2);
  for (std::uint64_t c = 0; c < 3; ++c) {
    EXPECT_NE(manager->getAsyncManager().substringFilter(c), nullptr) << "column " << c;
  }

  std::vector<std::string> queries = {"#237",
                                      "\xC4\xB0S",
                                      "is",
                                      "\xCF\x83\xCE\xB1",
                                      "\xE2\x84\xAA"
                                      "a",
                                      "kro",
                                      "%ka%ro%",
                                      "ka%",
                                      "%lu",
                                      "ab\xC3",
                                      "1234",
                                      "zzz",
                                      "head",
                                      "rolu",
                                      "e ka"};
  for (int i = 0; i < 30; ++i) {
    const std::string text =
        sheet.getCellValue(CellAddress(1 + rng() % 1200, rng() % 3)).toString();
    if (text.size() < 4) continue;
    const std::size_t from = rng() % (text.size() - 3);
    std::string query = text.substr(from, 3 + rng() % 4);
    if (i % 2 == 0)
      for (char& ch : query) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    queries.push_back(query);
  }
  SearchEngine indexed(&sheet, manager, nullptr);
  const auto check = [&](const char* stage) {
    for (const std::string& q : queries) {
      for (const bool cs : {false, true}) {
        for (const bool whole : {false, true}) {
          const std::vector<std::string> expected = plainFindScan(sheet, q, cs, whole);
          EXPECT_EQ(rowMajorNames(indexed.find(q, cs, whole)), expected)
              << stage << " query '" << q << "' cs " << cs << " whole " << whole;
          // Blocks of rows that cut the pre-filters' blocks of rows.
          std::vector<CellAddress> blocks;
          for (std::uint64_t from = 0; from <= indexed.lastRow(); from += 100) {
            bool used = false;
            const auto part = indexed.findInRows(q, cs, whole, from, from + 99, used);
            blocks.insert(blocks.end(), part.begin(), part.end());
          }
          EXPECT_EQ(rowMajorNames(blocks), expected)
              << stage << " in blocks, query '" << q << "' cs " << cs << " whole " << whole;
        }
      }
    }
  };
  check("fresh");
  // Edits leave their columns waiting for a rebuild (the sheet rebuilds now and then).
  sheet.setCellValue(CellAddress(700, 2), CellValue("unique KALU")).value();
  sheet.setCellValue(CellAddress(5, 2), CellValue("new #2371 text")).value();
  sheet.setCellValue(CellAddress(900, 1), CellValue(23712.0)).value();
  queries.insert(queries.end(), {"unique", "#2371", "2371", "new #"});
  check("edited");
  manager->indexColumns(sheet, 0, 2);
  check("rebuilt");
  // Rows moved under every index, marked stale as the exported interface marks them after a
  // structure change; then column 0 alone is rebuilt.
  EXPECT_TRUE(sheet.swapRows(10, 1000));
  sheet.insertRows(300, 2);
  for (std::uint64_t c = 0; c < 3; ++c) manager->markDirty(c);
  sheet.setCellValue(CellAddress(300, 0), CellValue("inserted Kalu")).value();
  manager->indexColumns(sheet, 0, 0);
  EXPECT_NE(manager->getAsyncManager().substringFilter(0), nullptr);
  EXPECT_EQ(manager->getAsyncManager().substringFilter(1), nullptr);
  check("rows moved");
  // Bytes carry no pre-filter: the restored columns are read whole.
  manager->indexColumns(sheet, 0, 2);
  ASSERT_TRUE(manager->getAsyncManager().deserialize(manager->getAsyncManager().serialize()));
  EXPECT_EQ(manager->getAsyncManager().substringFilter(2), nullptr);
  check("restored");
}

// A column mixing numbers and texts in every block (postal codes): a query no number can show is
// read only in the blocks whose texts hold its trigrams; one a number can show reads them all.
TEST(SearchEngineTest, PreFilterLeavesOutNumbersThatCannotShowTheQuery) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  sheet.setCellValue(CellAddress(0, 0), CellValue("code")).value();
  for (int r = 1; r <= 1024; ++r) {
    const CellValue v = r % 2 == 0 ? CellValue(static_cast<double>(r * 7))
                                   : CellValue("T" + std::to_string(r) + " 1SX");
    sheet.setCellValue(CellAddress(r, 0), v).value();
  }
  sheet.setCellValue(CellAddress(601, 0), CellValue("promo #23720")).value();
  auto manager = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(manager);
  manager->indexColumns(sheet, 0, 0);
  SearchEngine engine(&sheet, manager, nullptr);
  struct Case {
    std::string query;
    std::uint64_t rowsRead;
  };
  const Case cases[] = {{"#23720", 256}, {"1sx", 1024}, {"2372", 1024}, {"zzz", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(rowMajorNames(engine.find(c.query, false, false)),
              plainFindScan(sheet, c.query, false, false))
        << c.query;
    const FindStats stats = engine.lastFindStats();
    EXPECT_EQ(stats.preFilteredColumns, 1U) << c.query;
    EXPECT_EQ(stats.preFilteredRowsRead, c.rowsRead) << c.query;
  }
}

// With auto-indexing off, edits are still seen by every search the indexes answer: a text
// written since the build is found, one overwritten is no longer found, and rows inserted shift
// what follows. The answers equal the plain scan's, through the engine's whole find, its blocks
// of rows, the enhanced engine's search columns and a fuzzy lookup.
TEST(SearchEngineTest, EditsWithAutoIndexingOffAreSeenByIndexedSearches) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  sheet.setCellValue(CellAddress(0, 0), CellValue("name")).value();
  sheet.setCellValue(CellAddress(0, 1), CellValue("note")).value();
  const char* words[] = {"Peru", "ruby", "Crux", "apple", "Grün", "straße"};
  for (int r = 1; r <= 1500; ++r) {
    sheet.setCellValue(CellAddress(r, 0), CellValue(words[r % 6] + std::to_string(r % 97))).value();
    sheet.setCellValue(CellAddress(r, 1), CellValue(std::string(words[r % 5]) + " note")).value();
  }
  sheet.setCellValue(CellAddress(40, 0), CellValue("oldunique")).value();
  sheet.setCellValue(CellAddress(900, 1), CellValue("kept marker")).value();
  auto manager = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(manager);
  manager->indexColumns(sheet, 0, 1);
  AsyncIndexManager& background = manager->getAsyncManager();
  ASSERT_TRUE(
      background.buildHMTIndexUnlocked(0, sheet.getColumnDataForIndex(0), sheet.getFirstDataRow()));
  ASSERT_NE(background.substringFilter(0), nullptr);

  SearchEngine engine(&sheet, manager, nullptr);
  EnhancedSearchEngine enhanced(sheet, manager);
  enhanced.setSearchColumns({0, 1});
  const auto fuzzyRows = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const FuzzyCell& hit : fuzzyColumnCells(sheet, background, 0, q, 1))
      out.push_back(hit.address.toString());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    std::string query;
    bool whole;
  };
  const Case cases[] = {{"oldunique", true},  {"oldunique", false}, {"zebrafish", true},
                        {"zebrafish", false}, {"ebrafi", false},    {"kept marker", true},
                        {"marker", false},    {"crux4", false},     {"%fish", false}};
  const auto check = [&](const char* stage) {
    for (const Case& c : cases) {
      for (const bool cs : {false, true}) {
        const std::string what = std::string(stage) + " query '" + c.query + "' whole " +
                                 std::to_string(c.whole) + " cs " + std::to_string(cs);
        const auto expected = plainFindScan(sheet, c.query, cs, c.whole);
        EXPECT_EQ(rowMajorNames(engine.find(c.query, cs, c.whole)), expected) << what;
        std::vector<CellAddress> blocks;
        for (std::uint64_t from = 0; from <= engine.lastRow(); from += 250) {
          bool used = false;
          const auto part = engine.findInRows(c.query, cs, c.whole, from, from + 249, used);
          blocks.insert(blocks.end(), part.begin(), part.end());
        }
        EXPECT_EQ(rowMajorNames(blocks), expected) << what << " in blocks";
        // The enhanced engine takes '%' as a character.
        if (c.query.find('%') == std::string::npos) {
          EXPECT_EQ(rowMajorNames(enhanced.find(c.query, cs, c.whole)), expected)
              << what << " enhanced";
        }
      }
    }
    // Exact texts of column 0 are within one edit of themselves.
    for (const std::string q : {"oldunique", "zebrafish"}) {
      std::vector<std::string> exact;
      for (const std::string& name : plainFindScan(sheet, q, true, true))
        if (name.rfind("A", 0) == 0) exact.push_back(name);
      const auto got = fuzzyRows(q);
      for (const std::string& name : exact)
        EXPECT_NE(std::find(got.begin(), got.end(), name), got.end())
            << stage << " fuzzy " << q << " got " << ::testing::PrintToString(got);
    }
  };
  check("fresh");
  EXPECT_GT(manager->lookups, 0);  // the indexes really answered

  sheet.setAutoIndexing(false);
  sheet.setCellValue(CellAddress(40, 0), CellValue("replaced")).value();
  sheet.setCellValue(CellAddress(700, 0), CellValue("zebrafish")).value();
  sheet.setCellValue(CellAddress(901, 1), CellValue("kept marker")).value();
  check("edited");
  sheet.insertRows(200, 3);
  sheet.setCellValue(CellAddress(201, 0), CellValue("zebrafish")).value();
  check("rows inserted");
  // Built again while still off, then edited and switched back on: the edited columns stay
  // marked until they are rebuilt, and are read meanwhile.
  manager->indexColumns(sheet, 0, 1);
  ASSERT_TRUE(
      background.buildHMTIndexUnlocked(0, sheet.getColumnDataForIndex(0), sheet.getFirstDataRow()));
  check("rebuilt while off");
  sheet.setCellValue(CellAddress(201, 0), CellValue("gone")).value();
  sheet.setCellValue(CellAddress(1200, 0), CellValue("late zebrafish")).value();
  sheet.setCellValue(CellAddress(1201, 1), CellValue("kept marker")).value();
  sheet.setAutoIndexing(true);
  check("back on");
  manager->indexColumns(sheet, 0, 1);
  ASSERT_TRUE(
      background.buildHMTIndexUnlocked(0, sheet.getColumnDataForIndex(0), sheet.getFirstDataRow()));
  manager->lookups = 0;
  check("rebuilt");
  EXPECT_GT(manager->lookups, 0);
}

// Numbers are found by the text they show, written out here by hand: integers, decimals,
// negatives, exponent forms, a number with places or as money, an integer-precision number, and
// dates.
// A fuzzy index that missed writes (taken as already indexed) names rows whose texts changed: each
// is confirmed on the text its cell holds now, runs of one text and texts that change from row to
// row alike.
TEST(SearchEngineTest, FuzzyHitsAreConfirmedOnTheTextsTheCellsHoldNow) {
  Sheet sheet("S");
  sheet.setHeaderRow(true, 0);
  sheet.setCellValue(CellAddress(0, 0), CellValue("fruit")).value();
  // Every indexed text is within one edit of "banana", so every row is a candidate.
  for (int r = 1; r <= 60; ++r) {
    sheet.setCellValue(CellAddress(r, 0), CellValue(r % 10 == 0 ? "cabana" : "banana")).value();
  }
  auto manager = std::make_shared<test_support::CountingIndexManager>();
  sheet.setIndexManager(manager);
  manager->indexColumns(sheet, 0, 0);
  AsyncIndexManager& background = manager->getAsyncManager();
  ASSERT_TRUE(
      background.buildHMTIndexUnlocked(0, sheet.getColumnDataForIndex(0), sheet.getFirstDataRow()));
  sheet.setAutoIndexing(false, {}, SheetIndexUpkeep::WritesWhileOff::Indexed);
  const std::pair<int, const char*> writes[] = {
      {5, "kiwi"},    {6, "kiwi"},    {7, "bananas"},  {8, "banana"}, {9, "kiwi"},
      {10, "banana"}, {11, "Banana"}, {12, "bbanana"}, {13, "kiwi"},  {14, "bananas"},
      {30, "cabana"}, {31, "kiwi"},   {32, "cabanas"}, {33, "kiwi"},  {60, "banan"}};
  for (const auto& [row, text] : writes)
    sheet.setCellValue(CellAddress(row, 0), CellValue(text)).value();
  ASSERT_FALSE(background.isDirty(0));
  for (const std::string query : {"banana", "cabana", "kiwi"}) {
    const hmt::OsaQuery check(query);
    std::vector<std::string> expected;
    for (int r = 1; r <= 60; ++r) {
      const std::string text = sheet.getCellValue(CellAddress(r, 0)).toString();
      // Only rows the index still names for the query can be found.
      const bool named = check.distance(r % 10 == 0 ? "cabana" : "banana", 1) <= 1;
      if (named && check.distance(text, 1) <= 1) expected.push_back(CellAddress(r, 0).toString());
    }
    std::vector<std::string> got;
    for (const FuzzyCell& hit : fuzzyColumnCells(sheet, background, 0, query, 1)) {
      EXPECT_EQ(hit.text, sheet.getCellValue(hit.address).toString()) << query;
      got.push_back(hit.address.toString());
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << query;
  }
}

TEST(SearchEngineTest, NumbersAreFoundByTheTextTheyShow) {
  struct Cell {
    CellValue value;
    const char* shows;
  };
  const Cell cells[] = {
      {CellValue(42.0), "42"},
      {CellValue(-42.0), "-42"},
      {CellValue(4.2), "4.2"},
      {CellValue(0.42), "0.42"},
      {CellValue(-0.042), "-0.042"},
      {CellValue(1420.5), "1420.5"},
      {CellValue(142000.0), "142000"},
      {CellValue(1420000.0), "1.42e+06"},
      {CellValue(1234567.0), "1234567"},
      {CellValue(4.2e-5), "4.2e-05"},
      {CellValue(1e42), "1e+42"},
      {CellValue(0.1 + 0.2), "0.30000000000000004"},
      {CellValue(999999.5), "999999.5"},
      {CellValue(0.0), "0"},
      {CellValue(12.3456789), "12.3456789"},
      {CellValue(1242.0, NumberPrecision::Auto, false, 2), "1242.00"},
      {CellValue(4.2, NumberPrecision::Auto, true, -1), "$4.20"},
      {CellValue(42.9, NumberPrecision::Integer), "42"},
      {CellValue(7.0, NumberPrecision::Auto, false, 2), "7.00"},
      {CellValue(5.0, NumberPrecision::Auto, true, -1), "$5.00"},
      {CellValue(3.0, NumberPrecision::Decimal2), "3.00"},
      {CellValue(Date{2042, 4, 2}), "2042-04-02"},
      {CellValue(Date{2016, 1, 23}), "2016-01-23"},
  };
  Sheet sheet("S");
  for (std::size_t r = 0; r < std::size(cells); ++r) {
    sheet.setCellValue(CellAddress(static_cast<std::int32_t>(r), 0), cells[r].value).value();
  }
  SearchEngine engine(&sheet, nullptr, nullptr);
  for (const std::string query : {"42", "4.2", "-0", "e+", "0.0", "1.42", "999", ".00", "$", "2042",
                                  "04-0", "567", "3", "00", "7", "5"}) {
    std::vector<std::string> expected;
    for (std::size_t r = 0; r < std::size(cells); ++r) {
      if (std::string(cells[r].shows).find(query) != std::string::npos)
        expected.push_back(CellAddress(static_cast<std::int32_t>(r), 0).toString());
    }
    EXPECT_EQ(names(engine.find(query, false, false)), expected) << query;
  }
  for (std::size_t r = 0; r < std::size(cells); ++r) {
    EXPECT_EQ(names(engine.find(cells[r].shows, false, true)).size(),
              static_cast<std::size_t>(std::count_if(
                  std::begin(cells), std::end(cells),
                  [&](const Cell& c) { return std::string(c.shows) == cells[r].shows; })))
        << cells[r].shows;
  }
}

TEST(SearchEngineTest, FindNextWrapsAndIsBounded) {
  Sheet sheet("S");
  sheet.setCellValue(CellAddress(0, 0), CellValue("a")).value();
  sheet.setCellValue(CellAddress(2, 1), CellValue("a")).value();
  sheet.setCellValue(CellAddress(1, 1), CellValue("b")).value();
  SearchEngine engine(&sheet, nullptr, nullptr);
  const FindOptions options;
  // Down each column: from B3 (the last cell) it wraps to A1.
  EXPECT_EQ(engine.findNext("a", CellAddress(2, 1), options), CellAddress(0, 0));
  EXPECT_EQ(engine.findNext("a", CellAddress(0, 0), options), CellAddress(2, 1));
  // Only the start matches: the start comes back.
  EXPECT_EQ(engine.findNext("b", CellAddress(1, 1), options), CellAddress(1, 1));
  // From outside the used range the walk ends after one pass.
  EXPECT_EQ(engine.findNext("b", CellAddress(50, 9), options), CellAddress(1, 1));
  EXPECT_EQ(engine.findNext("zzz", CellAddress(50, 9), options), CellAddress(50, 9));
}

TEST(SearchEngineTest, CountMatches) {
  Sheet sheet("S");
  sheet.setCellValue(CellAddress(0, 0), CellValue("aaaa")).value();
  sheet.setCellValue(CellAddress(1, 0), CellValue("xAAx")).value();
  sheet.setCellValue(CellAddress(2, 0), CellValue("b")).value();
  SearchEngine engine(&sheet, nullptr, nullptr);
  MatchCounts counts = engine.countMatches("aa", false);
  EXPECT_EQ(counts.nonEmptyCells, 3u);
  EXPECT_EQ(counts.matchingCells, 2u);
  EXPECT_EQ(counts.occurrences, 3u);
  counts = engine.countMatches("aa", true);
  EXPECT_EQ(counts.matchingCells, 1u);
  EXPECT_EQ(counts.occurrences, 2u);
  counts = engine.countMatches("", false);  // ends, and counts nothing
  EXPECT_EQ(counts.nonEmptyCells, 3u);
  EXPECT_EQ(counts.matchingCells, 0u);
  EXPECT_EQ(counts.occurrences, 0u);
}

TEST(SearchEngineTest, ReplaceKeepsOriginalBytes) {
  Sheet sheet("S");
  sheet.setCellValue(CellAddress(0, 0), CellValue("AbcaB")).value();
  // U+212A KELVIN SIGN folds to one byte: offsets from a folded copy would cut the text.
  sheet.setCellValue(CellAddress(1, 0), CellValue("\u212A-ab-\u212A")).value();
  sheet.setCellValue(CellAddress(2, 0), CellValue("none")).value();
  SearchEngine engine(&sheet, nullptr, nullptr);
  EXPECT_EQ(engine.replaceInRange("ab", "x", CellRange(CellAddress(0, 0), CellAddress(0, 0)), true),
            0);
  EXPECT_EQ(
      engine.replaceInRange("ab", "x", CellRange(CellAddress(0, 0), CellAddress(0, 0)), false), 1);
  EXPECT_EQ(sheet.getCellValue(CellAddress(0, 0)).toString(), "xcx");
  const ReplaceResult all = engine.replaceAll("AB", "Z", false);
  EXPECT_EQ(all.count, 1u);
  EXPECT_EQ(sheet.getCellValue(CellAddress(1, 0)).toString(), "\u212A-Z-\u212A");
  EXPECT_EQ(engine.replaceAll("", "Z", false).count, 0u);
  // The matched text of a detailed hit is the original's bytes.
  const auto detailed = engine.findDetailed("k-z", FindOptions{});
  ASSERT_EQ(detailed.size(), 1u);
  EXPECT_EQ(detailed[0].text, "\u212A-Z");
}

}  // namespace
}  // namespace tablarium
