// Filters, selection, row collections, structure changes, merges and navigation through the
// exported functions, as the grid uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/c_api_host/index_hooks.h"

namespace c_api_view_test {

namespace fs = std::filesystem;

// Row 0 is the header; data rows 1-8.
const char* const kCsv =
    "name,amount,when,flag\n"
    "apple,5,2024-02-01,true\n"
    "banana,10,2024-02-29,false\n"
    "cherry,3,2023-02-28,true\n"
    "date fruit,7,2023-06-30,false\n"
    "elder,5.5,2023-07-01,true\n"
    "fig,100,2024-01-01,false\n"
    "grape,-2,2022-12-31,true\n"
    "apple pie,8,2024-03-01,false\n";

class CApiView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    h = ss_create();
    ASSERT_NE(h, nullptr);
    path = fs::temp_directory_path() /
           ("tablarium_view_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".csv");
    std::ofstream(path, std::ios::binary) << kCsv;
    ASSERT_EQ(ss_load_file(h, path.string().c_str()), 0) << ss_get_last_error(h);
  }
  void TearDown() override {
    ss_destroy(h);
    std::error_code ec;
    fs::remove(path, ec);
  }

  std::vector<int32_t> visible() {
    int32_t n = 0;
    EXPECT_EQ(ss_get_visible_rows(h, nullptr, 0, &n), 0);
    std::vector<int32_t> rows(static_cast<std::size_t>(n));
    int32_t got = 0;
    EXPECT_EQ(ss_get_visible_rows(h, rows.data(), n, &got), 0);
    EXPECT_EQ(got, n);
    return rows;
  }

  std::string text(int32_t row, int32_t col) {
    SS_CellValue v{};
    EXPECT_EQ(ss_get_cell(h, row, col, &v), 0) << ss_get_last_error(h);
    return v.text;
  }

  void select(int32_t r0, int32_t r1) {
    SS_Range r{r0, 0, r1, 0};
    ASSERT_EQ(ss_set_selection(h, &r), 0) << ss_get_last_error(h);
  }

  SpreadsheetWrapper* h = nullptr;
  fs::path path;
};

using Rows = std::vector<int32_t>;

TEST_F(CApiView, PatternTable) {
  struct Case {
    int32_t column;
    const char* pattern;
    int32_t code;
    const char* message;  // for failures
    Rows rows;            // visible rows on success (row 0 is the header)
  };
  const Case cases[] = {
      // numbers and operators
      {1, ">5", 0, "", {0, 2, 4, 5, 6, 8}},
      {1, "> 5", 0, "", {0, 2, 4, 5, 6, 8}},
      {1, ">=5", 0, "", {0, 1, 2, 4, 5, 6, 8}},
      {1, "<= 3", 0, "", {0, 3, 7}},
      {1, "5", 0, "", {0, 1}},
      {1, "=5", -6, "Invalid number format: =5", {}},
      // dates: year-month, last day of a month, years
      {2, "2024-02", 0, "", {0, 1, 2}},
      {2, "2023-02", 0, "", {0, 3}},
      {2, ">2023", 0, "", {0, 1, 2, 6, 8}},
      {2, "<=2023-06", 0, "", {0, 3, 4, 7}},
      {2, "2023", 0, "", {0, 3, 4, 5}},
      {2, "<2023", 0, "", {0, 7}},
      {2, "2024-02-29", 0, "", {0, 2}},
      {2, "2024-13-01", -6, "Invalid date format: 2024-13-01", {}},
      {2, "2023-02-29", -6, "Invalid date format: 2023-02-29", {}},
      {2, "20x4", -6, "Invalid date format: 20x4", {}},
      // booleans
      {3, "Yes", 0, "", {0, 1, 3, 5, 7}},
      {3, "ON", 0, "", {0, 1, 3, 5, 7}},
      {3, "n", 0, "", {0, 2, 4, 6, 8}},
      {3, "maybe", -6, "Invalid boolean value: maybe", {}},
      // text forms
      {0, "%pp%", 0, "", {0, 1, 8}},
      {0, "app%", 0, "", {0, 1, 8}},
      {0, "%e", 0, "", {0, 1, 7, 8}},
      {0, "fig", 0, "", {0, 6}},
      {0, "%", 0, "", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {0, "  ", 0, "", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("column ") + std::to_string(c.column) + " pattern '" + c.pattern +
                 "'");
    ASSERT_EQ(ss_filter_clear_all(h), 0);
    ASSERT_EQ(ss_filter_apply_pattern(h, 1, ">-100"), 0);  // a criterion a failure must keep
    const Rows before = visible();
    const int32_t code = ss_filter_apply_pattern(h, c.column, c.pattern);
    EXPECT_EQ(code, c.code);
    if (c.code != 0) {
      EXPECT_STREQ(ss_get_last_error(h), c.message);
      EXPECT_EQ(visible(), before);
      continue;
    }
    Rows expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visible(), expected);
  }
}

TEST_F(CApiView, RecordKindsAndPercentForms) {
  struct Case {
    int32_t kind;
    const char* text;
    Rows rows;
  };
  const Case cases[] = {
      {9, "%pp%", {0, 1, 8}},              // both ends: contains
      {8, "%pp%", {0, 2, 3, 4, 5, 6, 7}},  // stays "does not contain"
      {7, "", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {7, "%", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {10, "ape", {0, 7}},
      {13, "kept", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " '" + c.text + "'");
    SS_FilterCriteria f{};
    f.kind = c.kind;
    std::strcpy(f.text, c.text);
    ASSERT_EQ(ss_filter_apply(h, 0, &f), 0) << ss_get_last_error(h);
    EXPECT_EQ(visible(), c.rows);
  }
  SS_FilterCriteria between{};
  between.kind = 11;
  between.value = 5;
  between.value2 = 8;
  ASSERT_EQ(ss_filter_apply(h, 0, &between), 0);  // replaces the column's criterion
  ASSERT_EQ(ss_filter_apply(h, 0, &between), 0);
  SS_FilterCriteria list{};
  list.kind = 12;
  list.count = 2;
  list.values[0] = 3;
  list.values[1] = 100;
  ASSERT_EQ(ss_filter_clear(h, 0), 0);
  ASSERT_EQ(ss_filter_apply(h, 1, &list), 0);
  EXPECT_EQ(visible(), (Rows{0, 3, 6}));
  // A kind outside the table is refused and the filters stay.
  SS_FilterCriteria bad{};
  bad.kind = 99;
  EXPECT_EQ(ss_filter_apply(h, 1, &bad), -3);
  EXPECT_EQ(visible(), (Rows{0, 3, 6}));
}

// Visibility is the AND of the criteria, the collection and show-only-selected, whatever order
// they are switched on and off in; logical rows follow.
TEST_F(CApiView, VisibilityIsTheAndOfEveryActiveKind) {
  const std::set<int32_t> criteria{0, 1, 2, 4, 5, 6, 8};  // amount >= 5
  const std::set<int32_t> collection{2, 3, 4, 5};
  const std::set<int32_t> selected{4, 5, 6, 7};
  // The collection holds rows 2-5 for every combination.
  select(2, 5);
  ss_collection_add_selected(h);
  ASSERT_EQ(ss_collection_size(h), 4);
  for (int mask = 0; mask < 8; ++mask) {
    for (int order = 0; order < 2; ++order) {
      SCOPED_TRACE("mask " + std::to_string(mask) + " order " + std::to_string(order));
      ASSERT_EQ(ss_filter_clear_all(h), 0);
      ss_collection_toggle_filter(h, false);
      select(4, 7);  // sheet rows while nothing filters
      // Switch every kind on first, then the ones outside the mask off again: turning one off
      // must not unhide what the others hide.
      const auto on = [&](int kind) {
        if (kind == 0) {
          ASSERT_EQ(ss_filter_apply_pattern(h, 1, ">=5"), 0);
        }
        if (kind == 1) ss_collection_toggle_filter(h, true);
        if (kind == 2) {
          ASSERT_EQ(ss_filter_show_only_selected(h), 0);
        }
      };
      const auto off = [&](int kind) {
        if (kind == 0) {
          ASSERT_EQ(ss_filter_clear(h, 1), 0);
        }
        if (kind == 1) ss_collection_toggle_filter(h, false);
        if (kind == 2) {
          ASSERT_EQ(ss_filter_clear_show_selected(h), 0);
        }
      };
      for (int k = 0; k < 3; ++k) {
        const int kind = order == 0 ? k : 2 - k;
        on(kind);
      }
      for (int k = 0; k < 3; ++k)
        if ((mask & (1 << k)) == 0) off(k);
      Rows expected;
      for (int32_t r = 0; r <= 8; ++r) {
        if ((mask & 1) && criteria.count(r) == 0) continue;
        if ((mask & 2) && collection.count(r) == 0) continue;
        if ((mask & 4) && selected.count(r) == 0) continue;
        expected.push_back(r);
      }
      EXPECT_EQ(visible(), expected);
      for (int32_t r = 0; r <= 8; ++r) {
        const bool shown = std::find(expected.begin(), expected.end(), r) != expected.end();
        EXPECT_EQ(ss_is_row_hidden(h, r), shown ? 0 : 1) << "row " << r;
      }
      // Logical rows read and write the visible physical rows.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto logical = static_cast<int32_t>(i);
        EXPECT_EQ(ss_logical_to_physical_row(h, logical), expected[i]);
        EXPECT_EQ(ss_physical_to_logical_row(h, expected[i]), logical);
      }
      SS_CellValue v{};
      if (mask != 0) {
        EXPECT_EQ(ss_get_cell(h, static_cast<int32_t>(expected.size()), 0, &v), -2);
      }
      SS_FilterStats stats{};
      ASSERT_EQ(ss_filter_get_stats(h, &stats), 0);
      EXPECT_EQ(stats.collection_filter, (mask & 2) != 0);
      EXPECT_EQ(stats.filter_count, ((mask & 1) ? 1 : 0) + ((mask & 4) ? 1 : 0));
    }
  }
  // Clearing everything leaves the collection filter on.
  ss_collection_toggle_filter(h, true);
  ASSERT_EQ(ss_filter_clear_all(h), 0);
  EXPECT_TRUE(ss_collection_is_filter_active(h));
  EXPECT_EQ(visible(), (Rows{2, 3, 4, 5}));
}

TEST_F(CApiView, VisibleRowsCountAndCapacity) {
  int32_t n = -1;
  ASSERT_EQ(ss_get_visible_rows(h, nullptr, 0, &n), 0);
  EXPECT_EQ(n, 9);
  int32_t rows[3] = {-1, -1, -1};
  ASSERT_EQ(ss_get_visible_rows(h, rows, 3, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(rows[2], 2);
  ASSERT_EQ(ss_get_visible_rows(h, rows, 0, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ss_get_visible_rows(h, rows, 3, nullptr), -1);
  EXPECT_EQ(ss_filter_show_only_selected(h), -11);
  EXPECT_STREQ(ss_get_last_error(h), "No cells selected");
}

TEST_F(CApiView, AsyncFilterAppliesItsValue) {
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_filter_apply_async(h, 1, ">=10", &op), 0);
  while (ss_async_is_complete(op) == 0) std::this_thread::yield();
  EXPECT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  EXPECT_EQ(visible(), (Rows{0, 2, 6}));
  ASSERT_EQ(ss_filter_apply_async(h, 1, "=1", &op), 0);
  while (ss_async_is_complete(op) == 0) std::this_thread::yield();
  EXPECT_EQ(ss_async_get_result(op), -6);
  ss_async_destroy(op);
  EXPECT_EQ(visible(), (Rows{0, 2, 6}));
}

// After structure changes and their undo under an active filter, a logical row still names the
// physical row the grid shows.
TEST_F(CApiView, LogicalEditsAfterStructureChangesUnderAFilter) {
  ASSERT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);  // banana, date fruit, grape, apple..
  const auto expectEditHits = [&](const char* step) {
    SCOPED_TRACE(step);
    const Rows rows = visible();
    ASSERT_GE(rows.size(), 3u);
    ASSERT_EQ(ss_set_cell_text(h, 2, 3, "marked"), 0) << ss_get_last_error(h);
    SS_CellValue v{};
    ASSERT_EQ(ss_filter_clear_all(h), 0);
    ASSERT_EQ(ss_get_cell(h, rows[2], 3, &v), 0);
    EXPECT_STREQ(v.text, "marked");
    ASSERT_EQ(ss_set_cell_text(h, rows[2], 3, "x"), 0);
    ASSERT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
  };
  ASSERT_EQ(ss_insert_rows(h, 1, 2), 0);
  EXPECT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
  expectEditHits("insert");
  ASSERT_EQ(ss_delete_rows(h, 1, 3), 0);
  EXPECT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
  expectEditHits("delete");
  ASSERT_EQ(ss_move_row(h, 1, 6), 0);
  EXPECT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
  expectEditHits("move");
  ASSERT_EQ(ss_swap_rows(h, 2, 5), 0);
  EXPECT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
  expectEditHits("swap");
  ASSERT_EQ(ss_insert_rows(h, 2, 1), 0);
  ASSERT_EQ(ss_undo(h), 0);
  ASSERT_EQ(ss_redo(h), 0);
  ASSERT_EQ(ss_undo(h), 0);
  EXPECT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
  expectEditHits("undo");
}

// Inserting or deleting rows under a filter moves the hidden marks with their rows: the grid
// shows the rows it showed before, plus an inserted row or less a deleted one.
TEST_F(CApiView, HiddenRowsFollowInsertsAndDeletes) {
  using Names = std::vector<std::string>;
  const auto shownNames = [&] {
    Names names;
    const auto count = static_cast<int32_t>(visible().size());
    for (int32_t logical = 0; logical < count; ++logical) names.push_back(text(logical, 0));
    return names;
  };
  // "%a%" hides cherry (3), elder (5) and fig (6).
  const Names before{"name", "apple", "banana", "date fruit", "grape", "apple pie"};
  // Rows that come back by an undo are inserted rows to the filter: they show until the filter
  // is applied again (the grid deletes only rows it shows).
  struct Case {
    const char* label;
    bool insert;
    int32_t row, count;
    Names shown, undone;
  };
  const Case cases[] = {
      {"insert above the hidden rows",
       true,
       1,
       1,
       {"name", "", "apple", "banana", "date fruit", "grape", "apple pie"},
       before},
      {"insert between hidden rows",
       true,
       6,
       2,
       {"name", "apple", "banana", "date fruit", "", "", "grape", "apple pie"},
       before},
      {"insert below the hidden rows",
       true,
       8,
       1,
       {"name", "apple", "banana", "date fruit", "grape", "", "apple pie"},
       before},
      {"delete above the hidden rows",
       false,
       1,
       1,
       {"name", "banana", "date fruit", "grape", "apple pie"},
       before},
      {"delete a hidden row",
       false,
       5,
       1,
       before,
       {"name", "apple", "banana", "date fruit", "elder", "grape", "apple pie"}},
      {"delete across hidden rows",
       false,
       3,
       3,
       {"name", "apple", "banana", "grape", "apple pie"},
       {"name", "apple", "banana", "cherry", "date fruit", "elder", "grape", "apple pie"}},
      {"delete below the hidden rows",
       false,
       8,
       1,
       {"name", "apple", "banana", "date fruit", "grape"},
       before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    ASSERT_EQ(ss_filter_apply_pattern(h, 0, "%a%"), 0);
    ASSERT_EQ(shownNames(), before);
    const int32_t rc =
        c.insert ? ss_insert_rows(h, c.row, c.count) : ss_delete_rows(h, c.row, c.count);
    ASSERT_EQ(rc, 0) << ss_get_last_error(h);
    EXPECT_EQ(shownNames(), c.shown);
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(shownNames(), c.undone);
    ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(shownNames(), c.shown);
  }
}

TEST_F(CApiView, StructureArgumentsAndColumnOrder) {
  EXPECT_EQ(ss_insert_rows(h, 1, 0), -2);
  EXPECT_EQ(ss_insert_rows(h, -1, 1), -2);
  EXPECT_EQ(ss_delete_rows(h, 0, 2000000), -2);  // more rows than the sheet has
  EXPECT_EQ(ss_insert_columns(h, 16000, 1000), -2);
  EXPECT_EQ(text(1, 0), "apple");
  int32_t dirty = -1;
  ASSERT_EQ(ss_move_column(h, 0, 2), 0);
  ASSERT_EQ(ss_is_column_order_dirty(h, &dirty), 0);
  EXPECT_EQ(dirty, 1);
  ASSERT_EQ(ss_undo(h), 0);
  ASSERT_EQ(ss_is_column_order_dirty(h, &dirty), 0);
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(ss_swap_columns(h, 3, 3), 0);
  EXPECT_EQ(ss_swap_columns(h, 0, 16384), -11);
  EXPECT_STREQ(ss_get_last_error(h), "Failed to swap columns");
  ASSERT_EQ(ss_swap_columns(h, 0, 1), 0);
  ASSERT_EQ(ss_commit_column_order(h), 0);
  ASSERT_EQ(ss_is_column_order_dirty(h, &dirty), 0);
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(text(1, 1), "apple");
  EXPECT_EQ(ss_move_row(h, 1, 5000000), -11);
}

TEST_F(CApiView, SelectionRoundTripsThroughLogicalRows) {
  ASSERT_EQ(ss_filter_apply_pattern(h, 1, ">=5"), 0);  // visible 0,1,2,4,5,6,8
  SS_Range r{2, 0, 4, 1};                              // logical 2..4 = physical 2..5
  ASSERT_EQ(ss_set_selection(h, &r), 0);
  SS_Range got[2]{};
  int32_t n = 0;
  ASSERT_EQ(ss_get_selection_ranges(h, got, 2, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(got[0].start_row, 2);
  EXPECT_EQ(got[0].end_row, 4);
  int32_t in = -1;
  ASSERT_EQ(ss_is_cell_selected(h, 5, 1, &in), 0);  // physical
  EXPECT_EQ(in, 1);
  EXPECT_EQ(ss_is_cell_selected(h, -1, 1, &in), -2);
  // Whole column under a filter: to the last visible row.
  SS_Range column{0, 1, 1048575, 1};
  ASSERT_EQ(ss_set_selection(h, &column), 0);
  ASSERT_EQ(ss_get_selection_ranges(h, got, 2, &n), 0);
  EXPECT_EQ(got[0].end_row, 6);  // logical position of physical row 8
  SS_Range clear{-1, -1, 5, 5};
  EXPECT_EQ(ss_set_selection(h, &clear), 0);
  ASSERT_EQ(ss_get_selection_count(h, &n), 0);
  EXPECT_EQ(n, 0);
  SS_Range bad{-1, 0, 5, 5};
  EXPECT_EQ(ss_set_selection(h, &bad), -3);
  // Rows 5 and 7 (logical) as whole rows; physical 6 and 8.
  const int32_t rows[] = {5, -3, 6};
  ASSERT_EQ(ss_select_rows(h, rows, 3), 0);
  ASSERT_EQ(ss_get_selection_ranges(h, nullptr, 0, &n), 0);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(ss_is_cell_selected(h, 8, 16383, &in), 0);
  EXPECT_EQ(in, 1);
  ASSERT_EQ(ss_filter_clear_all(h), 0);
  SS_Range tenth{9, 0, 9, 0};
  EXPECT_EQ(ss_add_selection_range(h, &tenth), -3);  // 9 used rows
  const SS_Range all_bad[] = {{-1, 0, 1, 1}, {0, -2, 1, 1}};
  ASSERT_EQ(ss_set_selection_multiple(h, all_bad, 2), 0);
  ASSERT_EQ(ss_get_selection_count(h, &n), 0);
  EXPECT_EQ(n, 0);
}

// A selection of every row an int can name is kept inside the table, so the walks that follow
// (show-only-selected, collections) touch only rows that exist.
TEST_F(CApiView, HugeSelectionsAreBoundedByTheTable) {
  SS_Range huge{0, 0, INT32_MAX, INT32_MAX};
  ASSERT_EQ(ss_set_selection(h, &huge), 0);
  SS_Range got{};
  int32_t n = 0;
  ASSERT_EQ(ss_get_selection_ranges(h, &got, 1, &n), 0);
  EXPECT_EQ(got.end_row, 1048575);
  EXPECT_EQ(got.end_col, 16383);
  ss_collection_add_selected(h);
  EXPECT_EQ(ss_collection_size(h), 9);
  ASSERT_EQ(ss_filter_show_only_selected(h), 0);
  EXPECT_EQ(visible().size(), 9u);
  // A whole column without filters reaches the sentinel row.
  ASSERT_EQ(ss_filter_clear_all(h), 0);
  SS_Range column{0, 2, 1048575, 2};
  ASSERT_EQ(ss_set_selection(h, &column), 0);
  ASSERT_EQ(ss_get_selection_ranges(h, &got, 1, &n), 0);
  EXPECT_EQ(got.end_row, 1048575);
}

TEST_F(CApiView, FillAndDeleteSelected) {
  SS_Range r{1, 3, 2, 3};
  ASSERT_EQ(ss_set_selection(h, &r), 0);
  ASSERT_EQ(ss_fill_selected(h, 4, nullptr, 0, false), 0);
  EXPECT_EQ(text(2, 3), "#VALUE!");
  ASSERT_EQ(ss_fill_selected(h, 6, "six", 0, false), 0);
  EXPECT_EQ(text(1, 3), "six");
  EXPECT_EQ(ss_fill_selected(h, 42, "x", 0, false), -3);
  EXPECT_EQ(text(1, 3), "six");
  ASSERT_EQ(ss_delete_selected(h), 0);
  EXPECT_EQ(text(1, 3), "");
  EXPECT_EQ(text(3, 3), "true");
}

TEST_F(CApiView, CollectionsWithSavedSnapshots) {
  select(2, 4);
  ss_collection_add_selected(h);
  select(3, 6);
  ss_collection_add_selected(h);
  EXPECT_EQ(ss_collection_size(h), 5);
  EXPECT_TRUE(ss_collection_contains(h, 6));
  EXPECT_EQ(ss_collection_save(h, "first", nullptr, "search"), 0);
  select(2, 2);
  ss_collection_remove_selected(h);
  EXPECT_EQ(ss_collection_save(h, std::string(300, 'n').c_str(), "d", nullptr), 0);
  ss_collection_clear(h);
  EXPECT_EQ(ss_collection_save(h, "empty", nullptr, nullptr), -11);
  EXPECT_STREQ(ss_get_last_error(h), "Collection is empty");
  ASSERT_EQ(ss_collection_history_count(h), 2u);

  SS_CollectionInfo info{};
  ASSERT_TRUE(ss_collection_history_get_info(h, 1, &info));
  EXPECT_EQ(std::strlen(info.name), 255u);
  EXPECT_EQ(info.row_count, 4u);
  EXPECT_STREQ(info.description, "d");
  EXPECT_GT(info.timestamp, 1700000000);
  EXPECT_FALSE(ss_collection_history_get_info(h, 2, &info));

  // Load merges or replaces; the filter shows the loaded rows once applied.
  select(8, 8);
  ss_collection_add_selected(h);
  ASSERT_EQ(ss_collection_load(h, 1, false), 0);
  EXPECT_EQ(ss_collection_size(h), 5);
  ASSERT_EQ(ss_collection_load(h, 0, true), 0);
  EXPECT_EQ(ss_collection_size(h), 5);
  EXPECT_FALSE(ss_collection_contains(h, 8));
  ss_collection_toggle_filter(h, true);
  EXPECT_EQ(visible(), (Rows{2, 3, 4, 5, 6}));

  ASSERT_EQ(ss_collection_save(h, "third", nullptr, nullptr), 0);
  ASSERT_EQ(ss_collection_history_delete(h, 0), 0);
  EXPECT_EQ(ss_collection_load(h, 2, true), -12);
  EXPECT_STREQ(ss_get_last_error(h), "Invalid collection index");
  ASSERT_EQ(ss_collection_history_rename(h, 1, "renamed"), 0);
  std::vector<std::string> names;
  ss_collection_history_list(
      h,
      [](size_t, const SS_CollectionInfo* i, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(i->name);
      },
      &names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "renamed");
  ss_collection_history_clear(h);
  EXPECT_EQ(ss_collection_history_count(h), 0u);
}

// The collection names rows: inserts and deletes move it with its rows, a deleted row leaves it,
// and undo and redo take it back and forth with the rows.
TEST_F(CApiView, CollectionFollowsItsRowsThroughStructureEditsAndTheirUndo) {
  using Names = std::vector<std::string>;
  const auto collected = [&] {
    Names names;
    for (int32_t r = 0; r < 16; ++r) {
      if (ss_collection_contains(h, static_cast<size_t>(r))) names.push_back(text(r, 0));
    }
    EXPECT_EQ(ss_collection_size(h), static_cast<int32_t>(names.size()));
    return names;
  };
  const auto deleteAfterEachOther = [](SpreadsheetWrapper* w) {
    // Under a filter the grid deletes its rows as one step, the lowest first.
    if (ss_begin_batch(w, "Delete rows") != 0 || ss_delete_rows(w, 5, 1) != 0 ||
        ss_delete_rows(w, 2, 1) != 0) {
      return -1;
    }
    return ss_end_batch(w);
  };
  const Names both{"banana", "elder"};
  struct Case {
    const char* label;
    int32_t (*edit)(SpreadsheetWrapper*);
    Names after;
  };
  const Case cases[] = {
      {"insert above", [](SpreadsheetWrapper* w) { return ss_insert_rows(w, 1, 2); }, both},
      {"insert between", [](SpreadsheetWrapper* w) { return ss_insert_rows(w, 3, 1); }, both},
      {"insert at a collected row", [](SpreadsheetWrapper* w) { return ss_insert_rows(w, 2, 1); },
       both},
      {"delete above", [](SpreadsheetWrapper* w) { return ss_delete_rows(w, 1, 1); }, both},
      {"delete a collected row",
       [](SpreadsheetWrapper* w) { return ss_delete_rows(w, 2, 1); },
       {"elder"}},
      {"delete across both", [](SpreadsheetWrapper* w) { return ss_delete_rows(w, 2, 4); }, {}},
      {"delete both in one step", deleteAfterEachOther, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    select(2, 2);
    ss_collection_add_selected(h);
    select(5, 5);
    ss_collection_add_selected(h);
    ASSERT_EQ(collected(), both);
    ASSERT_EQ(ss_collection_save(h, "saved", nullptr, nullptr), 0);
    ASSERT_EQ(c.edit(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(collected(), c.after);
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(collected(), both);
    ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(collected(), c.after);
    // The saved snapshot followed the rows as well.
    ASSERT_EQ(ss_collection_load(h, 0, true), 0);
    EXPECT_EQ(collected(), c.after);
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(collected(), both);
  }
}

TEST_F(CApiView, ClearedCollectionTakesNoRowBackFromAnUndo) {
  select(2, 2);
  ss_collection_add_selected(h);
  ASSERT_EQ(ss_delete_rows(h, 2, 1), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_collection_size(h), 0);
  select(4, 4);
  ss_collection_add_selected(h);
  ss_collection_clear(h);
  ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_collection_size(h), 0);
}

// Shown on its own, the collection lists its rows after an insert above them, and edits there
// reach those rows.
TEST_F(CApiView, ShownCollectionKeepsItsRowsAfterAnInsertAbove) {
  select(2, 2);
  ss_collection_add_selected(h);
  select(7, 7);
  ss_collection_add_selected(h);
  ss_collection_toggle_filter(h, true);
  ASSERT_EQ(ss_insert_rows(h, 1, 1), 0) << ss_get_last_error(h);
  EXPECT_EQ(visible(), (Rows{3, 8}));
  EXPECT_EQ(text(0, 0), "banana");  // logical rows while the collection is shown
  EXPECT_EQ(text(1, 0), "grape");
  ASSERT_EQ(ss_set_cell_text(h, 1, 1, "77"), 0) << ss_get_last_error(h);
  ss_collection_toggle_filter(h, false);
  EXPECT_EQ(text(8, 1), "77");
  EXPECT_EQ(text(7, 1), "100");
}

TEST_F(CApiView, EmptyCollectionFilterHidesNothing) {
  ss_collection_toggle_filter(h, true);
  EXPECT_TRUE(ss_collection_is_filter_active(h));
  EXPECT_EQ(visible().size(), 9u);
}

TEST_F(CApiView, MergedRegions) {
  EXPECT_EQ(ss_merge_cells(h, 2, 2, 1, 3), -2);
  ASSERT_EQ(ss_merge_cells(h, 1, 1, 2, 2), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_merge_cells(h, 2, 2, 3, 3), -11);
  EXPECT_EQ(ss_get_merged_regions_count(h), 1);
  EXPECT_EQ(ss_is_cell_merged(h, 2, 1), 1);
  EXPECT_EQ(ss_is_cell_merged(h, 3, 1), 0);
  SS_Range r{7, 7, 7, 7};
  EXPECT_EQ(ss_get_merged_region(h, 5, 5, &r), -13);
  EXPECT_EQ(r.start_row, 7);
  ASSERT_EQ(ss_get_merged_region(h, 2, 2, &r), 0);
  EXPECT_EQ(r.start_row, 1);
  EXPECT_EQ(r.end_col, 2);
  int32_t n = -1;
  ASSERT_EQ(ss_get_all_merged_regions(h, &r, 0, &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(ss_get_all_merged_regions(h, &r, 4, &n), 0);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(ss_unmerge_cells(h, 1, 1, 2, 2), 0);
  EXPECT_EQ(ss_get_merged_regions_count(h), 0);
}

TEST_F(CApiView, GotoCellAndScrollPosition) {
  int32_t row = -1, col = -1;
  ASSERT_EQ(ss_get_scroll_position(h, &row, &col), 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  ASSERT_EQ(ss_goto_cell(h, 5, 2), 0);
  ASSERT_EQ(ss_get_scroll_position(h, &row, &col), 0);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(ss_goto_cell(h, -1, 0), -8);
  ASSERT_EQ(ss_get_scroll_position(h, &row, &col), 0);
  EXPECT_EQ(row, 5);
}

// Index positions count from the first data row: when a filter makes row 0 the header, and when
// rows are inserted, moved or undone, the built indexes name the wrong rows: the column indexes
// go dirty, the fuzzy index is built again on the new rows (its hits checked on the cells until
// then), never dropped.
TEST_F(CApiView, RowRenumberingRetiresColumnIndexes) {
  // Loaded without a header: the first row's extra field leaves the column types undetected.
  std::string text = kCsv;
  text.insert(text.find('\n'), ",");
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(ss_load_file(h, path.string().c_str()), 0) << ss_get_last_error(h);
  // The fuzzy index is built before every step and must still be there after it.
  const auto fuzzyCount = [&] {
    int32_t dirty = -1, fuzzy = -1;
    EXPECT_EQ(ss_test_index_state(h, 0, &dirty, &fuzzy), 0);
    return fuzzy;
  };
  ASSERT_EQ(ss_test_build_fuzzy_index(h, 0), 0);
  int32_t dirty = -1, fuzzy = -1;
  ASSERT_EQ(ss_test_index_state(h, 0, &dirty, &fuzzy), 0);
  ASSERT_EQ(dirty, 0);
  ASSERT_GT(fuzzy, 0);
  // The mark may already be cleared by the background rebuild it starts: count the marks.
  uint64_t marksBefore = 0, marksAfter = 0;
  ASSERT_EQ(ss_test_index_dirty_count(h, 0, &marksBefore), 0);
  ASSERT_EQ(ss_filter_apply_pattern(h, 1, ">0"), 0);  // row 0 becomes the header
  ASSERT_EQ(ss_test_index_dirty_count(h, 0, &marksAfter), 0);
  EXPECT_GT(marksAfter, marksBefore);
  ASSERT_EQ(ss_test_index_state(h, 0, &dirty, &fuzzy), 0);
  EXPECT_GT(fuzzy, 0);

  ASSERT_EQ(ss_test_build_fuzzy_index(h, 0), 0);
  ASSERT_EQ(ss_filter_apply_pattern(h, 1, ">1"), 0);  // the header stays: nothing to retire
  EXPECT_GT(fuzzyCount(), 0);

  struct Step {
    const char* name;
    int32_t (*run)(SpreadsheetWrapper*);
  };
  const Step steps[] = {
      {"insert", [](SpreadsheetWrapper* w) { return ss_insert_rows(w, 2, 1); }},
      {"undo", [](SpreadsheetWrapper* w) { return ss_undo(w); }},
      {"redo", [](SpreadsheetWrapper* w) { return ss_redo(w); }},
      {"delete", [](SpreadsheetWrapper* w) { return ss_delete_rows(w, 2, 1); }},
      {"swap", [](SpreadsheetWrapper* w) { return ss_swap_rows(w, 1, 3); }},
      {"move", [](SpreadsheetWrapper* w) { return ss_move_row(w, 1, 3); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(ss_test_build_fuzzy_index(h, 0), 0);
    ASSERT_GT(fuzzyCount(), 0);
    ASSERT_EQ(step.run(h), 0);
    EXPECT_GT(fuzzyCount(), 0);
  }
}

// The grid's loader reads the visible rows and their values while filters and the collection
// change on another thread (run under ThreadSanitizer too).
TEST_F(CApiView, LoaderReadsWhileFiltersChange) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread loader([&] {
    std::vector<int32_t> rows(16);
    std::vector<SS_CellValue> values(16 * 4);
    while (!stop.load()) {
      int32_t n = 0;
      EXPECT_EQ(ss_get_visible_rows(h, rows.data(), 16, &n), 0);
      SS_Range r{0, 0, 3, 3};
      int32_t got = 0;
      const int32_t code = ss_get_range_values(h, &r, values.data(), 16, &got);
      EXPECT_TRUE(code == 0 || code == -12) << code;
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(ss_filter_apply_pattern(h, 1, i % 2 ? ">=5" : "<5"), 0);
    SS_Range sel{i % 8, 0, 8, 0};
    (void)ss_set_selection(h, &sel);  // logical rows: may be refused while rows are hidden
    ss_collection_add_selected(h);
    ss_collection_toggle_filter(h, i % 3 == 0);
    (void)ss_filter_show_only_selected(h);
    EXPECT_EQ(ss_filter_clear_show_selected(h), 0);
  }
  while (reads.load() < 10) std::this_thread::yield();
  stop.store(true);
  loader.join();
}

}  // namespace c_api_view_test
