// Find, find next, replace all and the fuzzy searches through the exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"
#include "tests/support/c_api_reads.h"

namespace {

using tablarium::testing::noRange;

std::string writeFile(const std::string& name, const std::string& text) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tablarium_search_" + std::to_string(getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Row 0 is the header; "grp" A keeps rows 1, 3, 5 and 6 under the filter.
const char* const kFruit =
    "id,name,note,grp\n"
    "1,Apple,red apple,A\n"
    "2,apple,green,B\n"
    "3,APPLE pie,x,A\n"
    "4,banana,apple%,B\n"
    "5,apple,y,A\n"
    "6,cherry,apple tart,A\n";

int32_t loadWithIndexes(SpreadsheetWrapper* h, const std::string& path) {
  SS_LoadParams params{};
  params.path = path.c_str();
  params.flags = SS_LOAD_BUILD_INDEXES;
  AsyncOperation* op = nullptr;
  int32_t rc = ss_load_csv_async(h, &params, &op);
  if (rc != 0) return rc;
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  rc = ss_async_get_result(op);
  ss_async_destroy(op);
  return rc;
}

std::string cellText(SpreadsheetWrapper* h, int32_t row, int32_t col) {
  SS_CellValue v{};
  if (ss_get_cell(h, row, col, &v) != 0) return "<error>";
  return v.text;
}

struct Hit {
  int32_t row;
  int32_t column;
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> hitsOf(const SS_SearchHit* hits, int32_t n) {
  std::vector<Hit> out;
  for (int32_t i = 0; i < n; ++i) out.push_back({hits[i].row, hits[i].column});
  return out;
}

class CApiSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_load_csv(h, writeFile("fruit.csv", kFruit).c_str()), 0);
  }
  void TearDown() override { ss_destroy(h); }

  // The whole-cell cases of WholeCellSearchInAnIndexedColumn on the fruit table as loaded.
  void wholeCellSearchesInColumn1();

  std::vector<Hit> findAll(const char* query, const SS_SearchOptions* o) {
    SS_SearchHit hits[16];
    int32_t n = -1;
    EXPECT_EQ(ss_find_all(h, query, o, hits, 16, &n), 0);
    return hitsOf(hits, n);
  }

  SpreadsheetWrapper* h = nullptr;
};

TEST_F(CApiSearch, FindAllOptionsAndLogicalRowsUnderAFilter) {
  struct Case {
    const char* query;
    bool caseSensitive;
    bool wholeCell;
    std::vector<Hit> all;       // no filter: sheet rows
    std::vector<Hit> filtered;  // grp = A: logical rows
  };
  const Case cases[] = {
      {"apple",
       false,
       false,
       {{1, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 2}},
       {{1, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 2}}},
      {"apple", true, false, {{1, 2}, {2, 1}, {4, 2}, {5, 1}, {6, 2}}, {{1, 2}, {3, 1}, {4, 2}}},
      {"apple", false, true, {{1, 1}, {2, 1}, {5, 1}}, {{1, 1}, {3, 1}}},
      {"apple", true, true, {{2, 1}, {5, 1}}, {{3, 1}}},
      {"%pie", false, false, {{3, 1}}, {{2, 1}}},
      {"a%tart", false, false, {{6, 2}}, {{4, 2}}},
  };
  for (const Case& c : cases) {
    SS_SearchOptions o = noRange();
    o.case_sensitive = c.caseSensitive;
    o.whole_cell = c.wholeCell;
    EXPECT_EQ(findAll(c.query, &o), c.all) << c.query << c.caseSensitive << c.wholeCell;
  }
  ASSERT_EQ(ss_test_filter_equals(h, 3, "A"), 0);
  for (const Case& c : cases) {
    SS_SearchOptions o = noRange();
    o.case_sensitive = c.caseSensitive;
    o.whole_cell = c.wholeCell;
    EXPECT_EQ(findAll(c.query, &o), c.filtered) << c.query << c.caseSensitive << c.wholeCell;
  }
  // The column search reports logical rows too, and only its column.
  SS_SearchHit hits[8];
  int32_t n = -1;
  ASSERT_EQ(ss_find_in_column(h, "apple", 2, nullptr, hits, 8, &n), 0);
  EXPECT_EQ(hitsOf(hits, n), (std::vector<Hit>{{1, 2}, {4, 2}}));
  EXPECT_STREQ(hits[1].text, "apple tart");
  EXPECT_EQ(hits[1].match_length, 5);
}

TEST_F(CApiSearch, FindAllCapacityRangeAndSelection) {
  SS_SearchOptions o = noRange();
  o.whole_cell = true;
  SS_SearchHit hits[2];
  int32_t n = -1;
  EXPECT_EQ(ss_find_all(h, "apple", &o, hits, 0, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ss_find_all(h, "apple", &o, hits, 2, &n), 0);
  EXPECT_EQ(hitsOf(hits, n), (std::vector<Hit>{{1, 1}, {2, 1}}));
  EXPECT_STREQ(hits[0].text, "Apple");

  o = noRange();
  o.start_row = 4;
  o.start_col = 2;
  o.end_row = 6;
  o.end_col = 1;  // corners put in order
  EXPECT_EQ(findAll("apple", &o), (std::vector<Hit>{{4, 2}, {5, 1}, {6, 2}}));
  o.start_row = -1;
  o.end_row = 5;
  EXPECT_EQ(ss_find_all(h, "apple", &o, hits, 2, &n), SS_ERROR_INTERNAL);
  EXPECT_STREQ(ss_get_last_error(h), "Row index too large");

  EXPECT_EQ(ss_find_all(h, nullptr, &o, hits, 2, &n), SS_ERROR_NULL_POINTER);
}

TEST_F(CApiSearch, FindNextStepsInSheetOrderAndEnds) {
  SS_SearchOptions o = noRange();
  o.whole_cell = true;
  SS_SearchHit hit{};
  std::vector<Hit> steps;
  int32_t row = -1, col = -1;
  while (ss_find_next(h, "apple", row, col, &o, &hit) == 0) {
    steps.push_back({hit.row, hit.column});
    row = hit.row;
    col = hit.column;
    ASSERT_LT(steps.size(), 10u);
  }
  EXPECT_EQ(steps, (std::vector<Hit>{{1, 1}, {2, 1}, {5, 1}}));
  EXPECT_EQ(ss_get_last_error_code(h), SS_ERROR_OPERATION_FAILED);
  EXPECT_STREQ(ss_get_last_error(h), "Not found");

  // A changed flag searches again; so does a search after an edit emptied the cache.
  o.case_sensitive = true;
  ASSERT_EQ(ss_find_next(h, "apple", -1, -1, &o, &hit), 0);
  EXPECT_EQ((Hit{hit.row, hit.column}), (Hit{2, 1}));
  ASSERT_EQ(ss_set_cell_text(h, 0, 1, "apple"), 0);
  ASSERT_EQ(ss_find_next(h, "apple", -1, -1, &o, &hit), 0);
  EXPECT_EQ((Hit{hit.row, hit.column}), (Hit{0, 1}));

  // An end at the row bound names no range.
  o.start_row = 5;
  o.start_col = 0;
  o.end_row = 1000000;
  o.end_col = 3;
  ASSERT_EQ(ss_find_next(h, "apple", 0, 1, &o, &hit), 0);
  EXPECT_EQ((Hit{hit.row, hit.column}), (Hit{2, 1}));

  // Swapped columns: the remembered hits would name other cells.
  ASSERT_EQ(ss_find_next(h, "banana", -1, -1, nullptr, &hit), 0);
  EXPECT_EQ((Hit{hit.row, hit.column}), (Hit{4, 1}));
  ASSERT_EQ(ss_swap_columns(h, 1, 2), 0);
  ASSERT_EQ(ss_find_next(h, "banana", -1, -1, nullptr, &hit), 0);
  EXPECT_EQ((Hit{hit.row, hit.column}), (Hit{4, 2}));
}

TEST_F(CApiSearch, ReplaceAllIsOneUndoStepAndAnEmptyFindDoesNothing) {
  const bool couldUndo = ss_can_undo(h) != 0;
  int32_t n = -1;
  EXPECT_EQ(ss_replace_all(h, "", "x", nullptr, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ss_replace_all(h, "durian", "x", nullptr, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ss_can_undo(h) != 0, couldUndo);
  EXPECT_EQ(cellText(h, 1, 1), "Apple");

  // Rows the filters hide change too.
  ASSERT_EQ(ss_test_filter_equals(h, 3, "A"), 0);
  EXPECT_EQ(ss_replace_all(h, "apple", "pear", nullptr, &n), 0);
  EXPECT_EQ(n, 7);
  ASSERT_EQ(ss_filter_clear_all(h), 0);
  EXPECT_EQ(cellText(h, 1, 1), "pear");
  EXPECT_EQ(cellText(h, 3, 1), "pear pie");
  EXPECT_EQ(cellText(h, 6, 2), "pear tart");
  EXPECT_EQ(findAll("apple", nullptr), std::vector<Hit>{});
  ASSERT_EQ(ss_undo(h), 0);
  EXPECT_EQ(cellText(h, 1, 1), "Apple");
  EXPECT_EQ(cellText(h, 3, 1), "APPLE pie");
  EXPECT_EQ(cellText(h, 6, 2), "apple tart");
  EXPECT_EQ(findAll("apple", nullptr).size(), 7u);

  // Case-sensitive: only the lower-case texts change.
  SS_SearchOptions o = noRange();
  o.case_sensitive = true;
  EXPECT_EQ(ss_replace_all(h, "apple", "pear", &o, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(cellText(h, 1, 1), "Apple");
  EXPECT_EQ(cellText(h, 1, 2), "red pear");
}

std::vector<Hit> asyncHits(AsyncOperation* op, int32_t* rc) {
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *rc = ss_async_get_result(op);
  std::vector<SS_SearchHit> hits(64);
  int32_t n = -1;
  EXPECT_EQ(ss_async_get_search_results(op, hits.data(), 64, &n), 0);
  ss_async_destroy(op);
  return hitsOf(hits.data(), n);
}

TEST_F(CApiSearch, BackgroundSearchesAndTheResultCopy) {
  AsyncOperation* op = nullptr;
  int32_t rc = -99;
  ASSERT_EQ(ss_find_all_async(h, "APPLE", nullptr, &op), 0);
  const std::vector<Hit> apple = asyncHits(op, &rc);
  EXPECT_EQ(apple, (std::vector<Hit>{{1, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 2}}));
  EXPECT_EQ(rc, 0);
  // The whole-sheet search under the fuzzy name is the same substring search, whatever its typo
  // arguments say: a typo finds nothing.
  struct FuzzyArgs {
    const char* query;
    double similarity;
    int32_t mode;
    int32_t distance;
    std::vector<Hit> hits;
  };
  const FuzzyArgs fuzzyArgs[] = {{"APPLE", 0.6, SS_FUZZY_MODE_BALANCED, 1, apple},
                                 {"APPLE", -1.0, 7, -5, apple},
                                 {"CHERRY", 0.0, SS_FUZZY_MODE_FAST, 3, {{6, 1}}},
                                 {"cherri", 0.5, SS_FUZZY_MODE_EXACT, 2, {}}};
  for (const FuzzyArgs& f : fuzzyArgs) {
    op = nullptr;
    ASSERT_EQ(ss_fuzzy_search_async(h, f.query, f.similarity, f.mode, f.distance, &op), 0);
    EXPECT_EQ(asyncHits(op, &rc), f.hits) << f.query << " mode " << f.mode;
    EXPECT_EQ(rc, 0);
  }

  // Rows 2 to the last, column 1 only; a short buffer gets the first hits and nothing else.
  SS_SearchOptions o = noRange();
  o.start_row = 2;
  o.start_col = 1;
  o.end_col = 1;
  ASSERT_EQ(ss_find_all_async(h, "apple", &o, &op), 0);
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SS_SearchHit hits[3];
  std::memset(hits, 0, sizeof hits);
  std::strcpy(hits[0].text, "old");
  std::strcpy(hits[2].text, "untouched");
  int32_t n = -1;
  ASSERT_EQ(ss_async_get_search_results(op, hits, 2, &n), 0);
  EXPECT_EQ(hitsOf(hits, n), (std::vector<Hit>{{2, 1}, {3, 1}}));
  EXPECT_EQ(hits[0].score, 1.0f);
  EXPECT_STREQ(hits[0].text, "old");
  EXPECT_STREQ(hits[2].text, "untouched");
  EXPECT_EQ(hits[2].row, 0);
  ss_async_destroy(op);

  // The column search keeps to its column whatever range the options name.
  o = noRange();
  o.start_row = 0;
  o.start_col = 0;
  o.end_row = 6;
  o.end_col = 3;
  ASSERT_EQ(ss_find_in_column_async(h, "apple", 2, &o, &op), 0);
  EXPECT_EQ(asyncHits(op, &rc), (std::vector<Hit>{{1, 2}, {4, 2}, {6, 2}}));
  EXPECT_EQ(rc, 0);

  for (const int32_t mode : {-1, 3, 7}) {
    op = nullptr;
    EXPECT_EQ(ss_fuzzy_search_all_async(h, "apple", 0.5, mode, 1, &op), SS_ERROR_INVALID_RANGE);
    EXPECT_EQ(ss_fuzzy_search_in_column_async(h, "apple", 1, 0.5, mode, 1, &op),
              SS_ERROR_INVALID_RANGE);
    EXPECT_EQ(op, nullptr);
  }
  EXPECT_EQ(ss_async_get_search_results(nullptr, hits, 2, &n), SS_ERROR_NULL_POINTER);
}

TEST_F(CApiSearch, ACancelledSearchEndsWithItsCode) {
  std::string csv = "id,name\n";
  for (int r = 0; r < 20000; ++r) csv += std::to_string(r) + ",apple " + std::to_string(r) + "\n";
  ASSERT_EQ(ss_load_csv(h, writeFile("cancel.csv", csv).c_str()), 0);
  int cancelledRuns = 0;
  for (int i = 0; i < 10; ++i) {
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_find_all_async(h, "apple", nullptr, &op), 0);
    ss_async_cancel(op);
    int32_t rc = -99;
    const std::vector<Hit> got = asyncHits(op, &rc);
    if (rc == SS_ERROR_OPERATION_FAILED) {
      ++cancelledRuns;
      EXPECT_LT(got.size(), 20000u);
    } else {
      EXPECT_EQ(rc, 0);  // the cancel came after the copy
    }
  }
  EXPECT_GE(cancelledRuns, 1);
}

// The background searches honour the case and whole-cell flags as ss_find_all does.
TEST_F(CApiSearch, BackgroundSearchesKeepTheCallersFlags) {
  for (const bool caseSensitive : {false, true}) {
    for (const bool wholeCell : {false, true}) {
      SS_SearchOptions o = noRange();
      o.case_sensitive = caseSensitive;
      o.whole_cell = wholeCell;
      const std::vector<Hit> expected = findAll("apple", &o);  // no filter: sheet rows
      std::vector<Hit> inColumn;
      for (const Hit& hit : expected)
        if (hit.column == 1) inColumn.push_back(hit);
      AsyncOperation* op = nullptr;
      int32_t rc = -99;
      ASSERT_EQ(ss_find_all_async(h, "apple", &o, &op), 0);
      EXPECT_EQ(asyncHits(op, &rc), expected) << caseSensitive << wholeCell;
      EXPECT_EQ(rc, 0);
      ASSERT_EQ(ss_find_in_column_async(h, "apple", 1, &o, &op), 0);
      EXPECT_EQ(asyncHits(op, &rc), inColumn) << caseSensitive << wholeCell;
      EXPECT_EQ(rc, 0);
    }
  }
}

// A whole-cell search in a column whose text index is current reads only the cells the index
// names: the hits are those of reading the column, whatever the case flag, the filters or an edit
// the index has not seen yet.
TEST_F(CApiSearch, WholeCellSearchInAnIndexedColumn) {
  for (const bool byLoad : {false, true}) {
    SCOPED_TRACE(byLoad ? "indexed by the load" : "indexed after the load");
    const std::string path = writeFile("fruit_indexed.csv", kFruit);
    if (byLoad) {
      ASSERT_EQ(loadWithIndexes(h, path), 0);
    } else {
      ASSERT_EQ(ss_load_csv(h, path.c_str()), 0);
      ASSERT_EQ(ss_build_all_indexes(h), 0);
    }
    wholeCellSearchesInColumn1();
  }
}

void CApiSearch::wholeCellSearchesInColumn1() {
  while (ss_is_index_rebuilding(h) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(ss_has_column_index(h, 1), 1);
  const auto inColumn = [&](const char* query, bool caseSensitive) {
    SS_SearchOptions o{};
    o.whole_cell = true;
    o.case_sensitive = caseSensitive;
    o.search_values = true;
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_find_in_column(h, query, 1, &o, hits, 8, &n), 0);
    return hitsOf(hits, n);
  };
  struct Case {
    const char* query;
    bool caseSensitive;
    std::vector<Hit> hits;
  };
  const Case unfiltered[] = {
      {"apple", false, {{1, 1}, {2, 1}, {5, 1}}},
      {"apple", true, {{2, 1}, {5, 1}}},
      {"APPLE PIE", false, {{3, 1}}},
      {"APPLE PIE", true, {}},
      {"appl", false, {}},
      {"name", false, {{0, 1}}},
  };
  for (const Case& c : unfiltered)
    EXPECT_EQ(inColumn(c.query, c.caseSensitive), c.hits) << c.query << c.caseSensitive;
  // The background search of a one-column range gives the same cells, as sheet rows.
  SS_SearchOptions o = noRange();
  o.whole_cell = true;
  o.start_row = 0;
  o.start_col = o.end_col = 1;
  AsyncOperation* op = nullptr;
  int32_t rc = -99;
  ASSERT_EQ(ss_find_all_async(h, "apple", &o, &op), 0);
  EXPECT_EQ(asyncHits(op, &rc), (std::vector<Hit>{{1, 1}, {2, 1}, {5, 1}}));
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(ss_test_filter_equals(h, 3, "A"), 0);  // rows 1, 3, 5 and 6 stay: logical 1 to 4
  EXPECT_EQ(inColumn("apple", false), (std::vector<Hit>{{1, 1}, {3, 1}}));
  ASSERT_EQ(ss_filter_clear_all(h), 0);
  ASSERT_EQ(ss_set_cell_text(h, 4, 1, "Apple"), 0);
  ASSERT_EQ(ss_set_cell_text(h, 2, 1, "pear"), 0);
  EXPECT_EQ(inColumn("apple", false), (std::vector<Hit>{{1, 1}, {4, 1}, {5, 1}}));
}

// The indexes a load builds answer in sheet rows, as those built after it do: a filter the
// column's indexes serve keeps the same rows either way.
TEST_F(CApiSearch, IndexesOfTheLoadAnswerInSheetRows) {
  const std::string path = writeFile("fruit_rows.csv", kFruit);
  const auto shown = [&](int32_t column, const char* pattern) {
    EXPECT_EQ(ss_filter_apply_pattern(h, column, pattern), 0) << pattern;
    std::vector<int32_t> rows(16);
    int32_t n = 0;
    EXPECT_EQ(ss_get_visible_rows(h, rows.data(), 16, &n), 0);
    rows.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(ss_filter_clear_all(h), 0);
    return rows;
  };
  const struct {
    int32_t column;
    const char* pattern;
    std::vector<int32_t> rows;
  } cases[] = {
      {1, "app%", {0, 1, 2, 3, 5}},
      {1, "%an%", {0, 4}},
      {2, "%apple%", {0, 1, 4, 6}},
      {0, ">=5", {0, 5, 6}},
  };
  for (const bool byLoad : {false, true}) {
    SCOPED_TRACE(byLoad ? "indexed by the load" : "indexed after the load");
    if (byLoad) {
      ASSERT_EQ(loadWithIndexes(h, path), 0);
    } else {
      ASSERT_EQ(ss_load_csv(h, path.c_str()), 0);
      ASSERT_EQ(ss_build_all_indexes(h), 0);
    }
    while (ss_is_index_rebuilding(h) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const auto& c : cases) EXPECT_EQ(shown(c.column, c.pattern), c.rows) << c.pattern;
    // Texts inside cells, which the substring pre-filter narrows.
    for (const auto& [query, column, rows] :
         std::vector<std::tuple<const char*, int32_t, std::vector<int32_t>>>{
             {"apple", 2, {1, 4, 6}}, {"nan", 1, {4}}, {"err", 1, {6}}}) {
      SS_SearchOptions o{};
      o.search_values = true;
      SS_SearchHit hits[8];
      int32_t n = -1;
      ASSERT_EQ(ss_find_in_column(h, query, column, &o, hits, 8, &n), 0);
      std::vector<int32_t> found;
      for (int32_t i = 0; i < n; ++i) found.push_back(hits[i].row);
      EXPECT_EQ(found, rows) << query;
    }
  }
}

// A long search reads the sheet in blocks of rows; an edit lands after the first block.
TEST_F(CApiSearch, EditsBetweenTheBlocksOfALongSearch) {
  std::string csv = "id,name\n";
  for (int r = 1; r <= 12000; ++r) {
    const bool needle = r == 100 || r == 5000 || r == 9000;
    csv += std::to_string(r) + (needle ? ",needle\n" : ",hay\n");
  }
  const std::string path = writeFile("blocks.csv", csv);
  struct Case {
    const char* what;
    SS_TestBetween edit;
    std::vector<Hit> hits;
  };
  const Case cases[] = {
      {"nothing", [](void*) {}, {{100, 1}, {5000, 1}, {9000, 1}}},
      // A cell already read that stops matching is left out; one that starts matching is not
      // seen; the blocks still to come are read as they are.
      {"cells",
       [](void* u) {
         auto* w = static_cast<SpreadsheetWrapper*>(u);
         EXPECT_EQ(ss_set_cell_text(w, 100, 1, "hay"), 0);
         EXPECT_EQ(ss_set_cell_text(w, 200, 1, "needle"), 0);
         EXPECT_EQ(ss_set_cell_text(w, 9000, 1, "hay"), 0);
         EXPECT_EQ(ss_set_cell_text(w, 6000, 1, "needle"), 0);
       },
       {{5000, 1}, {6000, 1}}},
      // Rows that change places start the reading again.
      {"inserted",
       [](void* u) { EXPECT_EQ(ss_insert_rows(static_cast<SpreadsheetWrapper*>(u), 10, 2), 0); },
       {{102, 1}, {5002, 1}, {9002, 1}}},
      {"deleted",
       [](void* u) { EXPECT_EQ(ss_delete_rows(static_cast<SpreadsheetWrapper*>(u), 50, 1), 0); },
       {{99, 1}, {4999, 1}, {8999, 1}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ss_load_csv(h, path.c_str()), 0);
    SS_SearchHit hits[8];
    int32_t n = -1;
    ASSERT_EQ(ss_test_find_in_blocks(h, "needle", c.edit, h, hits, 8, &n), 0) << c.what;
    EXPECT_EQ(hitsOf(hits, n), c.hits) << c.what;
  }
}

// Replace-all reads the sheet in blocks too; an edit between them makes it read again under the
// writer side, so every cell holding the text when the change is made changes, and one undo
// brings back the cells as the edit left them.
TEST_F(CApiSearch, EditsBetweenTheBlocksOfAReplaceAll) {
  std::string csv = "id,name\n";
  for (int r = 1; r <= 12000; ++r) {
    const bool needle = r == 100 || r == 5000 || r == 9000;
    csv += std::to_string(r) + (needle ? ",a needle\n" : ",hay\n");
  }
  const std::string path = writeFile("replace_blocks.csv", csv);
  struct Case {
    const char* what;
    SS_TestBetween edit;
    std::vector<int32_t> rows;  // the rows that hold "a pin" afterwards
  };
  const Case cases[] = {
      {"nothing", [](void*) {}, {100, 5000, 9000}},
      {"cells",
       [](void* u) {
         auto* w = static_cast<SpreadsheetWrapper*>(u);
         EXPECT_EQ(ss_set_cell_text(w, 100, 1, "hay"), 0);
         EXPECT_EQ(ss_set_cell_text(w, 200, 1, "a Needle"), 0);
         EXPECT_EQ(ss_set_cell_text(w, 9000, 1, "hay"), 0);
       },
       {200, 5000}},
      {"inserted",
       [](void* u) { EXPECT_EQ(ss_insert_rows(static_cast<SpreadsheetWrapper*>(u), 10, 2), 0); },
       {102, 5002, 9002}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ss_load_csv(h, path.c_str()), 0);
    int32_t n = -1;
    ASSERT_EQ(ss_test_replace_in_blocks(h, "needle", "pin", c.edit, h, &n), 0) << c.what;
    EXPECT_EQ(n, static_cast<int32_t>(c.rows.size())) << c.what;
    SS_SearchHit hits[8];
    ASSERT_EQ(ss_find_all(h, "a pin", nullptr, hits, 8, &n), 0);
    std::vector<int32_t> rows;
    for (const Hit& hit : hitsOf(hits, n)) rows.push_back(hit.row);
    EXPECT_EQ(rows, c.rows) << c.what;
    ASSERT_EQ(ss_undo(h), 0);
    ASSERT_EQ(ss_find_all(h, "needle", nullptr, hits, 8, &n), 0);
    EXPECT_EQ(n, static_cast<int32_t>(c.rows.size())) << c.what;
  }
}

// A background search beside a writer and a window reader (run under ThreadSanitizer too).
TEST_F(CApiSearch, SearchWorkerBesideAWriterAndAReader) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      EXPECT_EQ(ss_set_cell_text(h, 1 + i % 6, 2, i % 2 ? "apple" : "plum"), 0);
      int32_t n = 0;
      SS_SearchHit hit{};
      ss_find_next(h, "apple", -1, -1, nullptr, &hit);
      EXPECT_EQ(ss_replace_all(h, "zzz", "y", nullptr, &n), 0);
    }
  });
  std::thread reader([&] {
    SS_CellValue cells[28];
    const SS_Range window{0, 0, 6, 3};
    while (!stop.load()) {
      int32_t n = 0;
      EXPECT_EQ(ss_get_range_values(h, &window, cells, 28, &n), 0);
    }
  });
  for (int i = 0; i < 50; ++i) {
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_find_all_async(h, "apple", nullptr, &op), 0);
    int32_t rc = -99;
    const std::vector<Hit> got = asyncHits(op, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_GE(got.size(), 4u);  // the name column's four never change
    SS_SearchHit hits[16];
    int32_t n = -1;
    EXPECT_EQ(ss_find_all(h, "apple", nullptr, hits, 16, &n), 0);
  }
  stop.store(true);
  writer.join();
  reader.join();
}

class CApiFuzzySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    h = ss_create();
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override { ss_destroy(h); }
  SpreadsheetWrapper* h = nullptr;
};

TEST_F(CApiFuzzySearch, ColumnHitsAreSheetRowsBelowTheHeader) {
  ASSERT_EQ(loadWithIndexes(h, writeFile("fuzzy.csv", kFruit)), 0);
  SS_SearchHit hits[8];
  int32_t n = -1;
  ASSERT_EQ(ss_fuzzy_search_in_column(h, "Apple", 1, -1.0, SS_FUZZY_MODE_FAST, 0, hits, 8, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ((Hit{hits[0].row, hits[0].column}), (Hit{1, 1}));
  EXPECT_STREQ(hits[0].text, "Apple");

  ASSERT_EQ(ss_fuzzy_search_in_column(h, "banan", 1, 0.5, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ((Hit{hits[0].row, hits[0].column}), (Hit{4, 1}));
  EXPECT_STREQ(hits[0].text, "banana");

  // Whole sheet: sheet rows.
  ASSERT_EQ(ss_fuzzy_search(h, "cherri", 0.6, SS_FUZZY_MODE_BALANCED, 1, hits, 8, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ((Hit{hits[0].row, hits[0].column}), (Hit{6, 1}));

  // After an edit the moved text is not reported on its old row.
  ASSERT_EQ(ss_set_cell_text(h, 4, 1, "kiwi"), 0);
  ASSERT_EQ(ss_fuzzy_search_in_column(h, "banana", 1, 0.5, SS_FUZZY_MODE_EXACT, 0, hits, 8, &n), 0);
  EXPECT_EQ(n, 0);

  // Two hits, room for one.
  ASSERT_EQ(ss_fuzzy_search_in_column(h, "apple", 1, 0.5, SS_FUZZY_MODE_FAST, 0, hits, 1, &n), 0);
  EXPECT_EQ(hitsOf(hits, n), (std::vector<Hit>{{2, 1}}));

  // Under a filter the column search gives logical rows and leaves hidden rows out.
  ASSERT_EQ(ss_test_filter_equals(h, 3, "A"), 0);
  ASSERT_EQ(ss_fuzzy_search_in_column(h, "cherry", 1, 0.5, SS_FUZZY_MODE_FAST, 0, hits, 8, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ((Hit{hits[0].row, hits[0].column}), (Hit{4, 1}));
  ASSERT_EQ(ss_fuzzy_search_in_column(h, "apple", 1, 0.5, SS_FUZZY_MODE_FAST, 0, hits, 8, &n), 0);
  EXPECT_EQ(hitsOf(hits, n), (std::vector<Hit>{{3, 1}}));  // row 2 is hidden, row 5 is logical 3
}

// Texts that differ only in Unicode composition (a precomposed letter against the letter and a
// combining mark) are one text to the typo-tolerant search, whichever form the query has, with
// the column's index current or dirty; each hit shows its cell's own bytes.
TEST_F(CApiFuzzySearch, ComposedAndDecomposedTextsAreOneText) {
  const std::string saoComposed = "S\xC3\xA3o Paulo";
  const std::string saoDecomposed = "Sa\xCC\x83o Paulo";
  const std::string nanduComposed =
      "\xC3\x91"
      "and\xC3\xBA";
  const std::string nanduDecomposed =
      "N\xCC\x83"
      "andu\xCC\x81";
  SS_LoadParams params{};
  const std::string path =
      writeFile("composed.csv", "city\n" + saoComposed + "\n" + saoDecomposed + "\nSao Paulo\n" +
                                    nanduComposed + "\n" + nanduDecomposed + "\n");
  params.path = path.c_str();
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_load_csv_async(h, &params, &op), 0);
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  ASSERT_EQ(ss_build_column_index(h, 0), 0);
  ASSERT_EQ(ss_build_hmt_index(h, 0), 0);
  const struct {
    const std::string& query;
    int32_t distance;
    std::vector<int32_t> rows;
  } cases[] = {
      {saoComposed, 0, {1, 2}},      {saoDecomposed, 0, {1, 2}}, {saoComposed, 1, {1, 2, 3}},
      {saoDecomposed, 1, {1, 2, 3}}, {nanduComposed, 0, {4, 5}}, {nanduDecomposed, 0, {4, 5}},
      {nanduDecomposed, 3, {4, 5}},
  };
  const auto search = [&](const std::string& query, int32_t distance) {
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_fuzzy_search_in_column(h, query.c_str(), 0, 0.0, SS_FUZZY_MODE_FAST, distance,
                                        hits, 8, &n),
              0);
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < n; ++i) {
      rows.push_back(hits[i].row);
      if (hits[i].row == 2) {
        EXPECT_EQ(hits[i].text, saoDecomposed);
      }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const auto& c : cases)
    EXPECT_EQ(search(c.query, c.distance), c.rows) << c.query << " k=" << c.distance;
  // An edit leaves the index behind the cells: the cells are measured the same way.
  ASSERT_EQ(ss_set_cell_text(h, 6, 0, "Lima"), 0);
  for (const auto& c : cases)
    EXPECT_EQ(search(c.query, c.distance), c.rows) << "dirty: " << c.query << " k=" << c.distance;
}

// Fuzzy indexes built again through each export hold sheet rows below the header, as the
// load's do.
TEST_F(CApiFuzzySearch, RebuiltIndexesKeepSheetRowsBelowTheHeader) {
  ASSERT_EQ(loadWithIndexes(h, writeFile("rebuilt.csv", kFruit)), 0);
  const std::vector<std::pair<const char*, std::function<void()>>> builds = {
      {"one column", [&] { EXPECT_EQ(ss_build_hmt_index(h, 1), 0); }},
      {"all text columns", [&] { EXPECT_EQ(ss_build_all_hmt_indexes(h), 0); }},
      {"in the background",
       [&] {
         AsyncOperation* op = nullptr;
         ASSERT_EQ(ss_build_hmt_index_async(h, 1, &op), 0);
         while (ss_async_is_complete(op) == 0) std::this_thread::yield();
         EXPECT_EQ(ss_async_get_result(op), 0);
         ss_async_destroy(op);
       }},
  };
  for (const auto& [name, build] : builds) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ss_remove_hmt_index(h, 1), 0);
    build();
    ASSERT_EQ(ss_has_hmt_index(h, 1), 1);
    SS_SearchHit hits[8];
    int32_t n = -1;
    ASSERT_EQ(ss_fuzzy_search_in_column(h, "banan", 1, 0.5, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n),
              0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ((Hit{hits[0].row, hits[0].column}), (Hit{4, 1}));
  }
}

TEST_F(CApiFuzzySearch, ModesOutsideTheTablesAreRefused) {
  ASSERT_EQ(loadWithIndexes(h, writeFile("modes.csv", kFruit)), 0);
  SS_SearchHit hits[4];
  for (const int32_t mode : {-1, 3, 1000}) {
    int32_t n = -1;
    EXPECT_EQ(ss_fuzzy_search(h, "apple", 0.5, mode, 1, hits, 4, &n), SS_ERROR_INVALID_RANGE);
    EXPECT_EQ(ss_fuzzy_search_in_column(h, "apple", 1, 0.5, mode, 1, hits, 4, &n),
              SS_ERROR_INVALID_RANGE);
    EXPECT_EQ(std::string(ss_get_last_error(h)),
              "Invalid fuzzy search mode: " + std::to_string(mode));
  }
}

TEST_F(CApiFuzzySearch, WithoutIndexesTheSearchSaysSo) {
  ASSERT_EQ(ss_load_csv(h, writeFile("plain.csv", kFruit).c_str()), 0);
  SS_SearchHit hits[4];
  int32_t n = -1;
  const int32_t rc = ss_fuzzy_search_in_column(h, "apple", 1, 0.5, 0, 1, hits, 4, &n);
  // A sheet without an index manager refuses; one with an empty manager finds nothing.
  if (rc != 0) {
    EXPECT_EQ(rc, SS_ERROR_OPERATION_FAILED);
    EXPECT_STREQ(ss_get_last_error(h),
                 "Fuzzy search requires text indexes - indexes not available");
  }
  EXPECT_EQ(n, 0);
}

TEST_F(CApiFuzzySearch, BackgroundFuzzySearches) {
  ASSERT_EQ(loadWithIndexes(h, writeFile("fuzzy_async.csv", kFruit)), 0);
  AsyncOperation* op = nullptr;
  int32_t rc = -99;
  ASSERT_EQ(ss_fuzzy_search_in_column_async(h, "banan", 1, -1.0, SS_FUZZY_MODE_EXACT, 1, &op), 0);
  EXPECT_EQ(asyncHits(op, &rc), (std::vector<Hit>{{4, 1}}));
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(ss_fuzzy_search_all_async(h, "cherri", -1.0, SS_FUZZY_MODE_FAST, 1, &op), 0);
  EXPECT_EQ(asyncHits(op, &rc), (std::vector<Hit>{{6, 1}}));
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(ss_fuzzy_search_in_column_async(h, "banan", 40, 0.5, SS_FUZZY_MODE_EXACT, 1, &op), 0);
  EXPECT_EQ(asyncHits(op, &rc), std::vector<Hit>{});
  EXPECT_EQ(rc, SS_ERROR_OPERATION_FAILED);
}

// The fuzzy index holds sheet rows: after rows change places it never reports a wrong row, and
// it is built again on the new rows.
TEST_F(CApiFuzzySearch, HitsFollowRowsInsertedAndUndone) {
  ASSERT_EQ(loadWithIndexes(h, writeFile("fuzzy_rows.csv", kFruit)), 0);
  // The first hit of the query, {-1, -1} for none; every hit's text must be the cell's.
  const auto first = [&](const char* query) {
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_fuzzy_search_in_column(h, query, 1, 0.5, SS_FUZZY_MODE_EXACT, 0, hits, 8, &n), 0);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(cellText(h, hits[i].row, 1), hits[i].text);
    return n > 0 ? Hit{hits[0].row, hits[0].column} : Hit{-1, -1};
  };
  const auto eventually = [&](const char* query, Hit expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Hit got = first(query);
    while (!(got == expected) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      got = first(query);
    }
    return got;
  };
  ASSERT_EQ(ss_insert_rows(h, 2, 3), 0);  // banana goes from row 4 to row 7
  const Hit now = first("banana");
  EXPECT_TRUE(now == (Hit{-1, -1}) || now == (Hit{7, 1}));
  EXPECT_EQ(eventually("banana", {7, 1}), (Hit{7, 1}));
  EXPECT_EQ(first("Apple"), (Hit{1, 1}));  // above the insert
  ASSERT_EQ(ss_undo(h), 0);
  EXPECT_EQ(eventually("banana", {4, 1}), (Hit{4, 1}));
  EXPECT_EQ(eventually("cherry", {6, 1}), (Hit{6, 1}));
}

// The load builds each column's indexes from its own copy of the column, a text column's fuzzy
// index from the same copy: after edits, rows inserted, deleted and moved, and a save and
// reload, every row holding a text is found and no other, once the background rebuilds are in.
TEST_F(CApiFuzzySearch, LoadedIndexesFollowEditsRowChangesAndReloads) {
  const char* names[] = {"Alder", "birch", "Cedar", "alder", "Elm", "fir"};
  std::string csv = "id,name,n\n";
  for (int r = 0; r < 400; ++r)
    csv += std::to_string(r) + "," + names[r % 6] + "," + std::to_string(r % 7) + "\n";
  ASSERT_EQ(loadWithIndexes(h, writeFile("follow.csv", csv)), 0);

  const auto holding = [&](const char* text) {
    std::vector<int32_t> rows;
    int32_t last = 0;
    EXPECT_EQ(ss_get_last_row(h, &last), 0);
    for (int32_t r = 1; r <= last; ++r) {
      if (cellText(h, r, 1) == text) rows.push_back(r);
    }
    return rows;
  };
  std::vector<SS_SearchHit> hits(1000);
  const auto rowsOf = [&](int32_t n) {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < n; ++i) rows.push_back(hits[static_cast<std::size_t>(i)].row);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const auto fuzzyRows = [&](const char* query) {
    int32_t n = -1;
    EXPECT_EQ(
        ss_fuzzy_search_in_column(h, query, 1, -1.0, SS_FUZZY_MODE_EXACT, 0, hits.data(), 1000, &n),
        0);
    return rowsOf(n);
  };
  const auto columnRows = [&](const char* query) {
    SS_SearchOptions o = noRange();
    o.case_sensitive = true;
    o.whole_cell = true;
    o.search_values = true;
    int32_t n = -1;
    EXPECT_EQ(ss_find_in_column(h, query, 1, &o, hits.data(), 1000, &n), 0);
    return rowsOf(n);
  };
  const auto agrees = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const char* query : {"Alder", "birch", "kiwi", "Elm"}) {
      const std::vector<int32_t> want = holding(query);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while ((fuzzyRows(query) != want || columnRows(query) != want) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(fuzzyRows(query), want) << query;
      EXPECT_EQ(columnRows(query), want) << query;
    }
  };
  agrees("as loaded");
  ASSERT_EQ(ss_set_cell_text(h, 5, 1, "kiwi"), 0);
  ASSERT_EQ(ss_set_cell_text(h, 8, 1, "Alder"), 0);
  agrees("after edits");
  ASSERT_EQ(ss_insert_rows(h, 3, 2), 0);
  ASSERT_EQ(ss_set_cell_text(h, 3, 1, "birch"), 0);
  agrees("after rows inserted");
  ASSERT_EQ(ss_delete_rows(h, 10, 5), 0);
  agrees("after rows deleted");
  ASSERT_EQ(ss_move_row(h, 2, 300), 0);
  agrees("after a row moved");
  const std::string saved = writeFile("follow_saved.csv", "");
  ASSERT_EQ(ss_save_csv(h, saved.c_str()), 0);
  ASSERT_EQ(loadWithIndexes(h, saved), 0);
  agrees("after a save and reload");
}

// With more fuzzy-indexed columns than pool threads the whole-sheet search still finishes.
TEST_F(CApiFuzzySearch, ManyIndexedColumnsFinish) {
  const unsigned columns = std::max(16u, 2 * std::thread::hardware_concurrency());
  std::string csv;
  for (unsigned c = 0; c < columns; ++c) csv += (c ? ",h" : "h") + std::to_string(c);
  csv += "\n";
  for (int r = 0; r < 300; ++r) {
    for (unsigned c = 0; c < columns; ++c)
      csv += (c ? ",w" : "w") + std::to_string(r) + "x" + std::to_string(c);
    csv += "\n";
  }
  ASSERT_EQ(loadWithIndexes(h, writeFile("wide.csv", csv)), 0);
  auto search = std::async(std::launch::async, [&] {
    std::vector<SS_SearchHit> hits(64);
    int32_t n = -1;
    const int32_t rc = ss_fuzzy_search(h, "w17x3", 0.5, 0, 0, hits.data(), 64, &n);
    return std::make_pair(rc, n > 0 ? Hit{hits[0].row, hits[0].column} : Hit{-1, -1});
  });
  ASSERT_EQ(search.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the whole-sheet fuzzy search does not finish";
  const auto [rc, first] = search.get();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(first, (Hit{18, 3}));
}

}  // namespace
