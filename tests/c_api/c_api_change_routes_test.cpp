// Every exported way of changing a table, each followed by the reads a grid makes: a formula that
// depends on the changed cells, find all, the visible rows and a fuzzy search. Each read is made
// once before the change, so a cache that missed the change would answer from that read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
// Windows declares this function as _getpid in process.h; the mapping lets SetUp use one name on
// every platform.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "c_api/tablarium.h"
#include "tests/support/c_api_reads.h"

namespace change_routes {

using tablarium::testing::noRange;
using tablarium::testing::waitForIndexes;

// Row 0 is the header; the formula in C1 sums the quantities.
const char* const kTable =
    "name,qty\n"
    "apple,1\n"
    "banana,2\n"
    "cherry,3\n"
    "zebra,4\n";

// Zero-based row and column. Whether the row is logical or a sheet row depends on the list that
// holds the cell; the two differ once a filter hides rows.
struct Cell {
  int32_t row;
  int32_t column;
  bool operator==(const Cell&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Cell; without it a failed comparison would show raw bytes.
void PrintTo(const Cell& c, std::ostream* os) {
  *os << "(" << c.row << "," << c.column << ")";
}

// What the four reads answer.
struct Reads {
  std::string formula;      // the display text of the sum
  std::vector<Cell> found;  // ss_find_all "zebra", logical rows
  int32_t visibleRows = 0;  // ss_get_visible_rows
  std::vector<Cell> fuzzy;  // ss_fuzzy_search "zebra" at distance 1, sheet rows
  // Compares member by member, and the vectors element by element, so the hits must also come in
  // the expected order, which in the routes below is ascending rows.
  bool operator==(const Reads&) const = default;
};

void PrintTo(const Reads& r, std::ostream* os) {
  *os << "{formula " << r.formula << ", found";
  for (const Cell& c : r.found) PrintTo(c, os);
  *os << ", visible " << r.visibleRows << ", fuzzy";
  for (const Cell& c : r.fuzzy) PrintTo(c, os);
  *os << "}";
}

// Takes all four answers from the table as it stands. A failed formula read gives "<error>", and
// the other reads leave an empty list or 0 rows when they fail. The hit buffer and its count serve
// both searches, so the first result is copied out before the second search overwrites it.
Reads read(SpreadsheetWrapper* h, Cell formulaAt) {
  Reads r;
  SS_CellValue v{};
  r.formula = ss_get_cell(h, formulaAt.row, formulaAt.column, &v) == 0 ? v.text : "<error>";
  SS_SearchHit hits[16];
  int32_t n = 0;
  const SS_SearchOptions options = noRange();
  if (ss_find_all(h, "zebra", &options, hits, 16, &n) == 0)
    for (int32_t i = 0; i < n; ++i) r.found.push_back({hits[i].row, hits[i].column});
  int32_t count = 0;
  // Without a buffer the call still reports how many rows are visible, which is all the comparison
  // needs.
  if (ss_get_visible_rows(h, nullptr, 0, &count) == 0) r.visibleRows = count;
  if (ss_fuzzy_search(h, "zebra", 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 16, &n) == 0)
    for (int32_t i = 0; i < n; ++i) r.fuzzy.push_back({hits[i].row, hits[i].column});
  return r;
}

struct Route {
  const char* name;
  // Returns void because the ASSERT macros inside a route need that. A failed one leaves just the
  // lambda; the reads after it still run.
  std::function<void(SpreadsheetWrapper*)> change;
  Reads expected;
  // Where the sum stands after the change. It moves when a route shifts columns: to column 3 after
  // an insert before it, to column 1 after a delete.
  Cell formulaAt = {0, 2};
};

SS_Range range(int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
  return SS_Range{r0, c0, r1, c1};
}

// A function of its own so that ASSERT_EQ can be used; on failure it returns from here and the
// calling route goes on.
void select(SpreadsheetWrapper* h, SS_Range r) {
  ASSERT_EQ(ss_set_selection(h, &r), 0);
}

// Reads made between two steps of a route, so that the second step meets warm caches.
void warm(SpreadsheetWrapper* h) {
  // Reads once the indexes are ready, so the caches are filled from the state between the two
  // steps. The answers are dropped, since only the state after the whole route is compared.
  waitForIndexes(h);
  (void)read(h, {0, 2});
}

class CApiChangeRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    // The process id keeps test processes running side by side from sharing one file.
    path_ = (std::filesystem::temp_directory_path() /
             ("tablarium_routes_" + std::to_string(getpid()) + ".csv"))
                .string();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // table loads it. Binary mode keeps the line ends as written.
    std::ofstream(path_, std::ios::binary) << kTable;
  }
  void TearDown() override {
    // With an error code the removal reports a failure instead of throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  // Gives each route its own table in the same warm state, loaded anew from the file. The caller
  // owns the handle and destroys it. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  SpreadsheetWrapper* freshTable() {
    SpreadsheetWrapper* h = ss_create();
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(ss_load_csv(h, path_.c_str()), 0) << ss_get_last_error(h);
    EXPECT_EQ(ss_build_all_indexes(h), 0) << ss_get_last_error(h);
    // The fuzzy index is built for column 0. In the fill right route find all therefore reports
    // (4,0) and (4,1), while the fuzzy search reports just (4,0).
    EXPECT_EQ(ss_build_hmt_index(h, 0), 0);
    // B2:B9 is rows 1 to 8 of column 1, four more than the table fills, so rows pushed down by two
    // are still inside the range.
    EXPECT_EQ(ss_set_cell_formula(h, 0, 2, "=SUM(B2:B9)"), 0) << ss_get_last_error(h);
    waitForIndexes(h);
    return h;
  }

  std::string path_;
};

TEST_F(CApiChangeRoutes, EveryReadSeesEveryChange) {
  // The untouched table: 1+2+3+4 is 10, "zebra" stands in row 4, and the five visible rows include
  // the header.
  const Reads before{"10", {{4, 0}}, 5, {{4, 0}}};
  const std::vector<Route> routes = {
      {"set cell text and number",
       [](SpreadsheetWrapper* h) {
         ASSERT_EQ(ss_set_cell_text(h, 2, 0, "zebra"), 0);
         ASSERT_EQ(ss_set_cell_number(h, 2, 1, 20), 0);
       },
       {"28", {{2, 0}, {4, 0}}, 5, {{2, 0}, {4, 0}}}},
      {"set cell formula",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_set_cell_formula(h, 2, 1, "=100"), 0); },
       {"108", {{4, 0}}, 5, {{4, 0}}}},
      {"clear cell",
       [](SpreadsheetWrapper* h) {
         // Both cells of the last row have to go for the used rows to shrink from 5 to 4; the sum
         // becomes 1+2+3, or 6.
         ASSERT_EQ(ss_clear_cell(h, 4, 0), 0);
         ASSERT_EQ(ss_clear_cell(h, 4, 1), 0);
       },
       {"6", {}, 4, {}}},
      {"set range value",
       [](SpreadsheetWrapper* h) {
         const SS_Range names = range(1, 0, 2, 0);
         ASSERT_EQ(ss_set_range_value(h, &names, SS_VALUE_TEXT, "zebra", 0, false), 0);
         const SS_Range qty = range(1, 1, 2, 1);
         ASSERT_EQ(ss_set_range_value(h, &qty, SS_VALUE_NUMBER, nullptr, 5, false), 0);
       },
       {"17", {{1, 0}, {2, 0}, {4, 0}}, 5, {{1, 0}, {2, 0}, {4, 0}}}},
      {"set range values (a paste)",
       [](SpreadsheetWrapper* h) {
         // One value for each cell, left to right: the name, then the quantity. The sum becomes
         // 1+2+30+4, or 37.
         const SS_Range cells = range(3, 0, 3, 1);
         SS_CellValue values[2] = {};
         values[0].type = SS_VALUE_TEXT;
         std::snprintf(values[0].text, sizeof values[0].text, "zebra");
         values[1].type = SS_VALUE_NUMBER;
         values[1].number = 30;
         ASSERT_EQ(ss_set_range_values(h, &cells, values, 2), 0);
       },
       {"37", {{3, 0}, {4, 0}}, 5, {{3, 0}, {4, 0}}}},
      {"clear range (the used rows shrink)",
       [](SpreadsheetWrapper* h) {
         const SS_Range cells = range(3, 0, 4, 1);
         ASSERT_EQ(ss_clear_range(h, &cells), 0);
       },
       {"3", {}, 3, {}}},
      {"fill down",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_fill_down(h, 3, 0, 4, 1), 0); },
       {"9", {}, 5, {}}},
      {"fill right",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_fill_right(h, 4, 0, 4, 1), 0); },
       {"6", {{4, 0}, {4, 1}}, 5, {{4, 0}}}},
      {"auto fill",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_auto_fill(h, 1, 0, 1, 1, 0, 1, 0), 0); },
       {"9", {{4, 0}}, 5, {{4, 0}}}},
      {"replace all",
       [](SpreadsheetWrapper* h) {
         const SS_SearchOptions options = noRange();
         int32_t count = 0;
         ASSERT_EQ(ss_replace_all(h, "cherry", "zebra", &options, &count), 0);
         ASSERT_EQ(count, 1);
       },
       {"10", {{3, 0}, {4, 0}}, 5, {{3, 0}, {4, 0}}}},
      {"undo",
       [](SpreadsheetWrapper* h) {
         ASSERT_EQ(ss_set_cell_text(h, 1, 0, "zebra"), 0);
         ASSERT_EQ(ss_set_cell_number(h, 1, 1, 50), 0);
         warm(h);
         // Each of the two edits is a step of its own, so it takes two undos to come back to the
         // starting answers.
         ASSERT_EQ(ss_undo(h), 0);
         ASSERT_EQ(ss_undo(h), 0);
       },
       before},
      {"redo",
       [](SpreadsheetWrapper* h) {
         ASSERT_EQ(ss_set_cell_text(h, 1, 0, "zebra"), 0);
         ASSERT_EQ(ss_set_cell_number(h, 1, 1, 50), 0);
         ASSERT_EQ(ss_undo(h), 0);
         ASSERT_EQ(ss_undo(h), 0);
         warm(h);
         ASSERT_EQ(ss_redo(h), 0);
         ASSERT_EQ(ss_redo(h), 0);
       },
       {"59", {{1, 0}, {4, 0}}, 5, {{1, 0}, {4, 0}}}},
      {"batch (read inside it, then closed)",
       [](SpreadsheetWrapper* h) {
         ASSERT_EQ(ss_begin_batch(h, "two"), 0);
         ASSERT_EQ(ss_set_cell_text(h, 3, 0, "zebra"), 0);
         ASSERT_EQ(ss_set_cell_number(h, 3, 1, 40), 0);
         // Reads while the batch is still open, so closing it must not bring back answers from
         // before its edits: 1+2+40+4 is 47.
         warm(h);
         ASSERT_EQ(ss_end_batch(h), 0);
       },
       {"47", {{3, 0}, {4, 0}}, 5, {{3, 0}, {4, 0}}}},
      {"insert rows",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_insert_rows(h, 1, 2), 0); },
       {"10", {{6, 0}}, 7, {{6, 0}}}},
      {"delete rows",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_delete_rows(h, 1, 2), 0); },
       {"7", {{2, 0}}, 3, {{2, 0}}}},
      {"insert rows, undone",
       [](SpreadsheetWrapper* h) {
         ASSERT_EQ(ss_insert_rows(h, 1, 2), 0);
         warm(h);
         ASSERT_EQ(ss_undo(h), 0);
       },
       before},
      {"move row",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_move_row(h, 4, 1), 0); },
       {"10", {{1, 0}}, 5, {{1, 0}}}},
      {"swap rows",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_swap_rows(h, 4, 2), 0); },
       {"10", {{2, 0}}, 5, {{2, 0}}}},
      {"insert columns",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_insert_columns(h, 0, 1), 0); },
       {"10", {{4, 1}}, 5, {{4, 1}}},
       {0, 3}},
      {"delete columns",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_delete_columns(h, 0, 1), 0); },
       {"10", {}, 5, {}},
       {0, 1}},
      {"columns swapped, then committed (the sum now reads the names)",
       [](SpreadsheetWrapper* h) {
         // The swap alone is read before the commit. After the commit column 1 holds the names, so
         // the sum finds no numbers and gives 0.
         ASSERT_EQ(ss_swap_columns(h, 0, 1), 0);
         warm(h);
         ASSERT_EQ(ss_commit_column_order(h), 0);
       },
       {"0", {{4, 1}}, 5, {{4, 1}}},
       {0, 2}},
      {"filter by pattern",
       [](SpreadsheetWrapper* h) { ASSERT_EQ(ss_filter_apply_pattern(h, 0, "zebra"), 0); },
       {"10", {{1, 0}}, 2, {{4, 0}}}},
      {"filter cleared",
       [](SpreadsheetWrapper* h) {
         ASSERT_EQ(ss_filter_apply_pattern(h, 0, "apple"), 0);
         warm(h);
         ASSERT_EQ(ss_filter_clear_all(h), 0);
       },
       before},
      {"collection filter",
       [](SpreadsheetWrapper* h) {
         // The header and the "zebra" row stay visible. Find all then counts among visible rows
         // and answers row 1, while the fuzzy search keeps sheet row 4; the sum still takes the
         // hidden rows.
         const int32_t rows[] = {0, 4};
         ASSERT_EQ(ss_select_rows(h, rows, 2), 0);
         ss_collection_add_selected(h);
         ss_collection_toggle_filter(h, true);
       },
       {"10", {{1, 0}}, 2, {{4, 0}}}},
      {"collection filter, then a row deleted",
       [](SpreadsheetWrapper* h) {
         select(h, range(4, 0, 4, 0));
         ss_collection_add_selected(h);
         ss_collection_toggle_filter(h, true);
         warm(h);
         // The filter is off again before the delete, so the expected rows are the whole remaining
         // table: four rows, "zebra" moved up to row 3, and 2+3+4 is 9.
         ss_collection_toggle_filter(h, false);
         ASSERT_EQ(ss_delete_rows(h, 1, 1), 0);
       },
       {"9", {{3, 0}}, 4, {{3, 0}}}},
      {"fill selected",
       [](SpreadsheetWrapper* h) {
         select(h, range(1, 0, 1, 0));
         ASSERT_EQ(ss_fill_selected(h, 1, "zebra", 0, false), 0);
       },
       {"10", {{1, 0}, {4, 0}}, 5, {{1, 0}, {4, 0}}}},
      {"delete selected",
       [](SpreadsheetWrapper* h) {
         select(h, range(4, 0, 4, 1));
         ASSERT_EQ(ss_delete_selected(h), 0);
       },
       {"6", {}, 4, {}}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    SpreadsheetWrapper* h = freshTable();
    // Proves the starting state and also fills the caches that the change must invalidate; without
    // this read a stale answer could not show up.
    ASSERT_EQ(read(h, {0, 2}), before);
    route.change(h);
    // Index work started by the change has to finish first, or the reads could meet it halfway.
    waitForIndexes(h);
    EXPECT_EQ(read(h, route.formulaAt), route.expected);
    ss_destroy(h);
  }
}

}  // namespace change_routes
