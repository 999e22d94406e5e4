// Addresses past the table's limits through the exported functions: refused, nothing changed.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "c_api/tablarium.h"

namespace {

// Drives the spreadsheet's exported C functions at and beyond the edges of a grid of 1,048,576
// rows by 16,384 columns. The tests share a fixture that stores two small cells and empties the
// undo history, so a refused call can be shown to have left no trace: the used range still ends at
// row 1, column 1, and there is nothing to undo. Two tests run a list of named calls through one
// checking loop. The others cover what must still work at the edge, such as the last cell,
// whole-sheet ranges and row inserts. Indexes count from zero, so the last valid row is kRows - 1.
constexpr int32_t kRows = 1048576;
constexpr int32_t kCols = 16384;

class CApiLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_set_cell_text(h, 0, 0, "a"), 0);
    ASSERT_EQ(ss_set_cell_number(h, 1, 1, 2.0), 0);
    // Without this the two writes above would stay undoable, and the later checks that ss_can_undo
    // returns 0 could not tell them from a trace of a refused call.
    ss_clear_history(h);
  }
  void TearDown() override { ss_destroy(h); }

  // Range ends are inclusive: the fixture's cells at (0, 0) and (1, 1) give end_row 1 and end_col
  // 1. If the call fails, the failure is recorded here and the caller goes on with whatever r
  // holds.
  SS_Range used() {
    SS_Range r{};
    EXPECT_EQ(ss_get_used_range(h, &r), 0);
    return r;
  }

  SpreadsheetWrapper* h = nullptr;
};

TEST_F(CApiLimits, AddressesPastTheTableAreRefusedAndChangeNothing) {
  // The lambdas below capture out and n by reference, so both have to live until the loop has run
  // the cases.
  SS_CellValue out[2]{};
  int32_t n = -1;
  struct Case {
    const char* name;
    std::function<int32_t(SpreadsheetWrapper*)> call;
  };
  // The start is valid and only the end is not. A row count of INT_MAX - 0 + 1 does not fit in an
  // int32_t, so this also covers arithmetic on the range before it is checked.
  const SS_Range farRows{0, 0, INT_MAX, 0};
  const SS_Range pastLastRow{kRows, 0, kRows, 0};
  // Straddles the edge: column kCols - 1 exists and column kCols does not. The whole call must be
  // refused, not cut down to the part that exists.
  const SS_Range pastLastCol{0, kCols - 1, 0, kCols};
  // ss_auto_fill takes a source range, a direction (0 down, 1 right) and a number of cells to
  // fill, not an end address. In the last case the source ends at row 1 and 1,048,575 more rows
  // end at row 1,048,576, which is kRows, one past the last.
  const std::vector<Case> cases = {
      {"text INT_MAX", [](auto* t) { return ss_set_cell_text(t, INT_MAX, 0, "x"); }},
      {"text past last row", [](auto* t) { return ss_set_cell_text(t, kRows, 0, "x"); }},
      {"number past last column", [](auto* t) { return ss_set_cell_number(t, 0, kCols, 1.0); }},
      {"clear INT_MAX", [](auto* t) { return ss_clear_cell(t, 0, INT_MAX); }},
      {"formula", [](auto* t) { return ss_set_cell_formula(t, INT_MAX, INT_MAX, "=1"); }},
      {"range value", [&](auto* t) { return ss_set_range_value(t, &farRows, 2, "", 1.0, false); }},
      {"clear range", [&](auto* t) { return ss_clear_range(t, &pastLastRow); }},
      {"range read", [&](auto* t) { return ss_get_range(t, &pastLastRow, out, 2, &n); }},
      {"range values", [&](auto* t) { return ss_get_range_values(t, &pastLastCol, out, 2, &n); }},
      {"merge INT_MAX", [](auto* t) { return ss_merge_cells(t, 0, 0, INT_MAX, INT_MAX); }},
      {"merge past last row", [](auto* t) { return ss_merge_cells(t, 0, 0, kRows, 0); }},
      {"fill down far", [](auto* t) { return ss_fill_down(t, 0, 0, 2000000000, 0); }},
      {"fill right past last column", [](auto* t) { return ss_fill_right(t, 0, 0, 0, kCols); }},
      {"auto fill down far", [](auto* t) { return ss_auto_fill(t, 0, 0, 0, 0, 0, 2000000000, 0); }},
      {"auto fill right far",
       [](auto* t) { return ss_auto_fill(t, 0, 0, 0, 0, 1, 2000000000, 1); }},
      {"auto fill past last row",
       [](auto* t) { return ss_auto_fill(t, 0, 0, 1, 0, 0, kRows - 1, 0); }},
  };
  for (const Case& c : cases) {
    // Cleared before each call so that the code and message read below come from this case and not
    // from the one before it.
    ss_clear_error(h);
    EXPECT_EQ(c.call(h), SS_ERROR_OUT_OF_BOUNDS) << c.name;
    EXPECT_EQ(ss_get_last_error_code(h), SS_ERROR_OUT_OF_BOUNDS) << c.name;
    EXPECT_NE(std::string(ss_get_last_error(h)).find("exceeds the sheet's limits"),
              std::string::npos)
        << c.name << ": " << ss_get_last_error(h);
    const SS_Range u = used();
    EXPECT_EQ(u.end_row, 1) << c.name;
    EXPECT_EQ(u.end_col, 1) << c.name;
    // A refused call must not leave an undo step either, not even an empty one.
    EXPECT_EQ(ss_can_undo(h), 0) << c.name;
    EXPECT_EQ(ss_get_merged_regions_count(h), 0) << c.name;
  }
}

// A write that would store a value in more cells than the table can hold is refused before it
// walks them, and so is a fill whose copies of its source cells' text pass 4 GiB; a whole column
// and a whole row are written.
TEST_F(CApiLimits, WritesOverMoreCellsThanTheTableHoldsAreRefusedAtOnce) {
  // 1,048,576 x 16,384 is 17,179,869,184 cells.
  const SS_Range wholeSheet{0, 0, kRows - 1, kCols - 1};
  // 17 x 1,048,576 is 17,825,792 cells, a far smaller excess than the whole sheet, and its
  // addresses are all valid: only the number of cells can cause the refusal.
  const SS_Range seventeenColumns{0, 0, kRows - 1, 16};
  // Used twice: refused with longText because of the amount of text, then accepted after the loop
  // with a single character, which shows that the number of cells is not what stopped it.
  const SS_Range oneColumn{0, 3, kRows - 1, 3};
  const std::string longText(5000, 'y');  // a whole column of it is 5 GB
  // A fill source inside the used range, so that the checks below see nothing stored.
  const std::string mebibyte(std::size_t{1} << 20, 'm');
  // Puts the long text in place as a successful, undoable write, then drops that history so that
  // the loop's ss_can_undo check sees only the fill that follows. The text stays in the cell for
  // later cases.
  const auto source = [&](SpreadsheetWrapper* t, int32_t row, int32_t col) {
    EXPECT_EQ(ss_set_cell_text(t, row, col, mebibyte.c_str()), 0);
    ss_clear_history(t);
  };
  // The formula is one quoted string, so its source is 1 MiB plus three characters. It shows that
  // formula text counts towards the bound as plain text does.
  const auto formulaSource = [&](SpreadsheetWrapper* t) {
    EXPECT_EQ(ss_set_cell_formula(t, 1, 0, ("=\"" + mebibyte + "\"").c_str()), 0);
    ss_clear_history(t);
  };
  struct Case {
    const char* name;
    std::function<int32_t(SpreadsheetWrapper*)> call;
    // A fragment of the expected error. Both bounds return the same code, so only the message
    // tells whether the number of cells or the amount of text caused the refusal.
    const char* message;
  };
  const char* tooMany = "too many cells";
  const std::vector<Case> cases = {
      {"text over the sheet",
       [&](auto* t) { return ss_set_range_value(t, &wholeSheet, SS_VALUE_TEXT, "x", 0, false); },
       tooMany},
      {"number over 17 columns",
       [&](auto* t) {
         return ss_set_range_value(t, &seventeenColumns, SS_VALUE_NUMBER, nullptr, 1.0, false);
       },
       tooMany},
      {"long text over a column",
       [&](auto* t) {
         return ss_set_range_value(t, &oneColumn, SS_VALUE_TEXT, longText.c_str(), 0, false);
       },
       "4 GiB"},
      {"fill down the sheet", [](auto* t) { return ss_fill_down(t, 0, 0, kRows - 1, kCols - 1); },
       tooMany},
      {"fill right the sheet", [](auto* t) { return ss_fill_right(t, 0, 0, kRows - 1, kCols - 1); },
       tooMany},
      {"auto fill 17 columns down",
       [](auto* t) { return ss_auto_fill(t, 0, 0, 1, 16, 0, kRows - 2, 1); }, tooMany},
      {"fill selection of the sheet",
       [&](auto* t) {
         // The selection outlives the refused fill: the emptying after the loop acts on it without
         // setting it again.
         EXPECT_EQ(ss_set_selection(t, &wholeSheet), 0);
         return ss_fill_selected(t, SS_VALUE_TEXT, "x", 0, false);
       },
       tooMany},
      // 1 MiB of text copied 4,999 times (4.9 GiB).
      {"fill down long text",
       [&](auto* t) {
         source(t, 0, 1);
         return ss_fill_down(t, 0, 1, 4999, 1);
       },
       "4 GiB"},
      {"fill right long text",
       [&](auto* t) {
         source(t, 1, 0);
         return ss_fill_right(t, 1, 0, 1, 4999);
       },
       "4 GiB"},
      {"auto fill down long text",
       [&](auto* t) {
         // Here 4999 is the number of copies, while in the fill down case it is the end row. With
         // a source in row 0 both come to 4,999 copies.
         source(t, 0, 1);
         return ss_auto_fill(t, 0, 1, 0, 1, 0, 4999, 0);
       },
       "4 GiB"},
      {"auto fill series right long text",
       [&](auto* t) {
         source(t, 1, 0);
         return ss_auto_fill(t, 1, 0, 1, 0, 1, 4999, 1);
       },
       "4 GiB"},
      // A two-row source: its long cell is every other copy, 4,500 times.
      {"auto fill down a two-row source",
       [&](auto* t) {
         // The other source cell is the fixture's 2.0 at (1, 1), so this case has to run before
         // the next one, which overwrites that cell with long text. 4,500 copies of 1 MiB are
         // about 4.4 GiB.
         source(t, 0, 1);
         return ss_auto_fill(t, 0, 1, 1, 1, 0, 9000, 0);
       },
       "4 GiB"},
      // Two columns of 2,998 copies each: neither alone passes the bound, both do.
      {"fill down two long texts",
       [&](auto* t) {
         // Rows 2 to 2999 take the copies. One column needs 2,998 MiB, about 2.9 GiB, and the two
         // together about 5.9 GiB, so the bound has to be applied to the sum over the columns.
         source(t, 1, 0);
         source(t, 1, 1);
         return ss_fill_down(t, 1, 0, 2999, 1);
       },
       "4 GiB"},
      {"fill down a long formula",
       [&](auto* t) {
         formulaSource(t);
         return ss_fill_down(t, 1, 0, 4999, 0);
       },
       "4 GiB"},
  };
  for (const Case& c : cases) {
    ss_clear_error(h);
    EXPECT_EQ(c.call(h), SS_ERROR_OUT_OF_BOUNDS) << c.name;
    EXPECT_EQ(ss_get_last_error_code(h), SS_ERROR_OUT_OF_BOUNDS) << c.name;
    EXPECT_NE(std::string(ss_get_last_error(h)).find(c.message), std::string::npos)
        << c.name << ": " << ss_get_last_error(h);
    const SS_Range u = used();
    EXPECT_EQ(u.end_row, 1) << c.name;
    EXPECT_EQ(u.end_col, 1) << c.name;
    EXPECT_EQ(ss_can_undo(h), 0) << c.name;
    // A fill that overwrote cells inside the used range would not move its end, so the content of
    // a cell is checked as well.
    SS_CellValue v{};
    ASSERT_EQ(ss_get_cell(h, 0, 0, &v), 0);
    EXPECT_STREQ(v.text, "a") << c.name;
  }

  // Emptying the whole selection visits only the stored cells.
  ASSERT_EQ(ss_fill_selected(h, SS_VALUE_EMPTY, nullptr, 0, false), 0) << ss_get_last_error(h);
  SS_CellValue v{};
  ASSERT_EQ(ss_get_cell(h, 1, 1, &v), 0);
  EXPECT_EQ(v.type, SS_VALUE_EMPTY);

  ASSERT_EQ(ss_set_range_value(h, &oneColumn, SS_VALUE_TEXT, "x", 0, false), 0)
      << ss_get_last_error(h);
  // The last row shows that the write reached the end of the column and was not cut short.
  ASSERT_EQ(ss_get_cell(h, kRows - 1, 3, &v), 0);
  EXPECT_STREQ(v.text, "x");
  const SS_Range oneRow{7, 0, 7, kCols - 1};
  ASSERT_EQ(ss_set_range_value(h, &oneRow, SS_VALUE_NUMBER, nullptr, 4.0, false), 0)
      << ss_get_last_error(h);
  ASSERT_EQ(ss_get_cell(h, 7, kCols - 1, &v), 0);
  EXPECT_EQ(v.number, 4.0);
  // The source is the 4.0 that the row write put at (7, 5). It is copied 1,048,568 times, which
  // stays within both bounds.
  ASSERT_EQ(ss_fill_down(h, 7, 5, kRows - 1, 5), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_get_cell(h, kRows - 1, 5, &v), 0);
  EXPECT_EQ(v.number, 4.0);
}

TEST_F(CApiLimits, TheLastCellOfTheTableIsWritable) {
  ASSERT_EQ(ss_set_cell_text(h, kRows - 1, kCols - 1, "corner"), 0) << ss_get_last_error(h);
  SS_CellValue v{};
  ASSERT_EQ(ss_get_cell(h, kRows - 1, kCols - 1, &v), 0);
  EXPECT_STREQ(v.text, "corner");
  // The first of the two cells is empty. It still counts in n and keeps its place, so the text is
  // expected in the second entry.
  const SS_Range corner{kRows - 2, kCols - 1, kRows - 1, kCols - 1};
  SS_CellValue two[2]{};
  int32_t n = 0;
  ASSERT_EQ(ss_get_range_values(h, &corner, two, 2, &n), 0) << ss_get_last_error(h);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(two[1].text, "corner");
}

// Whole-sheet ranges cost what the table stores: the merge is one region, an empty range value
// clears the stored cells only, and undo brings them back.
TEST_F(CApiLimits, WholeSheetRangesVisitOnlyStoredCells) {
  const SS_Range whole{0, 0, kRows - 1, kCols - 1};
  ASSERT_EQ(ss_merge_cells(h, 0, 0, kRows - 1, kCols - 1), 0) << ss_get_last_error(h);
  SS_Range region{};
  // Looked up by its far corner, to show that the region covers the sheet up to the last cell and
  // not just its anchor.
  ASSERT_EQ(ss_get_merged_region(h, kRows - 1, kCols - 1, &region), 0);
  EXPECT_EQ(region.end_row, kRows - 1);
  EXPECT_EQ(region.end_col, kCols - 1);
  SS_CellValue v{};
  // Merging empties the covered cells other than the top left one. The single undo below has to
  // remove the region and bring this value back together.
  ASSERT_EQ(ss_get_cell(h, 1, 1, &v), 0);
  EXPECT_EQ(v.type, 0);
  ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_get_merged_regions_count(h), 0);
  ASSERT_EQ(ss_get_cell(h, 1, 1, &v), 0);
  EXPECT_EQ(v.number, 2.0);

  ASSERT_EQ(ss_set_range_value(h, &whole, 0, nullptr, 0.0, false), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_get_cell(h, 0, 0, &v), 0);
  EXPECT_EQ(v.type, 0);
  ASSERT_EQ(ss_undo(h), 0);
  ASSERT_EQ(ss_get_cell(h, 0, 0, &v), 0);
  EXPECT_STREQ(v.text, "a");
}

// A column insert that would push a cell or a merged region past the last column is refused as a
// write there is, and changes nothing; the cell stays where it can be edited. With the last
// column empty the same insert goes through.
TEST_F(CApiLimits, AColumnInsertThatWouldPushPastTheLastColumnIsRefused) {
  struct Insert {
    int32_t at;
    int32_t count;
  };
  // With a cell in the last column, each of these moves it out. The last insert would keep "a"
  // inside, at column 16,383, but would push the fixture's cell from column 1 to 16,384, one past
  // the end.
  const Insert inserts[] = {{0, 1}, {kCols - 1, 1}, {100, kCols - 200}, {0, kCols - 1}};
  const auto cellText = [&](int32_t row, int32_t col) {
    SS_CellValue v{};
    EXPECT_EQ(ss_get_cell(h, row, col, &v), 0);
    return std::string(v.text);
  };
  // The used end column is a parameter because a stored edge cell extends the used range to kCols
  // - 1, while a merge of empty cells leaves it at 1.
  const auto expectRefused = [&](const char* what, int32_t usedEndColumn) {
    for (const Insert& in : inserts) {
      SCOPED_TRACE(std::string(what) + " insert " + std::to_string(in.count) + " at " +
                   std::to_string(in.at));
      EXPECT_EQ(ss_insert_columns(h, in.at, in.count), SS_ERROR_OUT_OF_BOUNDS);
      EXPECT_EQ(ss_get_last_error_code(h), SS_ERROR_OUT_OF_BOUNDS);
      EXPECT_NE(std::string(ss_get_last_error(h)).find("past the sheet's last column"),
                std::string::npos)
          << ss_get_last_error(h);
      EXPECT_EQ(cellText(0, 0), "a");
      EXPECT_EQ(cellText(1, 1), "2");
      EXPECT_EQ(used().end_col, usedEndColumn);
      char undo[128] = {};
      // Earlier edits are still in the history here, so ss_can_undo cannot show that the insert
      // left nothing. The entry's description is searched instead. A failed ASSERT leaves only
      // this lambda, not the test.
      ASSERT_EQ(ss_get_history_description(h, 0, undo, sizeof undo), 0);
      EXPECT_EQ(std::string(undo).find("Insert"), std::string::npos) << undo;
    }
  };

  ASSERT_EQ(ss_set_cell_text(h, 0, kCols - 1, "edge"), 0);
  expectRefused("cell", kCols - 1);
  EXPECT_EQ(cellText(0, kCols - 1), "edge");
  ASSERT_EQ(ss_set_cell_text(h, 0, kCols - 1, "edited"), 0) << ss_get_last_error(h);
  EXPECT_EQ(cellText(0, kCols - 1), "edited");
  // Empties the last column so that in the next round the merged region alone reaches the edge.
  ASSERT_EQ(ss_clear_cell(h, 0, kCols - 1), 0) << ss_get_last_error(h);

  ASSERT_EQ(ss_merge_cells(h, 5, kCols - 2, 5, kCols - 1), 0) << ss_get_last_error(h);
  expectRefused("merged region", 1);
  ASSERT_EQ(ss_undo(h), 0);
  ASSERT_EQ(ss_get_merged_regions_count(h), 0);

  // Rows follow their own rule: a row insert with a cell in the last row of the limit works.
  ASSERT_EQ(ss_set_cell_text(h, kRows - 1, 0, "bottom"), 0);
  EXPECT_EQ(ss_insert_rows(h, 0, 1), 0) << ss_get_last_error(h);
  EXPECT_EQ(cellText(kRows, 0), "bottom");
  // Takes the row insert back, so that "a" is in row 0 again for the checks below.
  ASSERT_EQ(ss_undo(h), 0);

  // The edge cell is cleared and the merge undone, so nothing is left in the last column and the
  // insert that was refused before now moves both fixture cells one column right.
  ASSERT_EQ(ss_insert_columns(h, 0, 1), 0) << ss_get_last_error(h);
  EXPECT_EQ(cellText(0, 1), "a");
  EXPECT_EQ(cellText(1, 2), "2");
}

}  // namespace
