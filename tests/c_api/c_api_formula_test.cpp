// Formula values read through the exported functions stay current after every kind of edit, and
// the fills continue series and move formulas, as a host sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "c_api/tablarium.h"

namespace {

namespace fs = std::filesystem;

// B1 = 4, A2 = 4, B2 = 2.5, C6 = B2*2, D6 = C6+1: C6 and D6 read 5 and 6 until B2 changes.
class CApiFormula : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    h = ss_create();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ss_set_cell_number(h, 0, 1, 4.0), 0);
    ASSERT_EQ(ss_set_cell_number(h, 1, 0, 4.0), 0);
    ASSERT_EQ(ss_set_cell_number(h, 1, 1, 2.5), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 5, 2, "=B2*2"), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 5, 3, "=C6+1"), 0);
  }
  void TearDown() override { ss_destroy(h); }

  std::string cell(int32_t row, int32_t col) {
    SS_CellValue v{};
    EXPECT_EQ(ss_get_cell(h, row, col, &v), 0);
    return v.text;
  }
  // C6 and D6 through ss_get_cell, then through ss_get_range_values.
  std::vector<std::string> results() {
    std::vector<std::string> out{cell(5, 2), cell(5, 3)};
    SS_CellValue values[2]{};
    const SS_Range range{5, 2, 5, 3};
    int32_t n = 0;
    EXPECT_EQ(ss_get_range_values(h, &range, values, 2, &n), 0);
    EXPECT_EQ(n, 2);
    out.push_back(values[0].text);
    out.push_back(values[1].text);
    return out;
  }

  // What a cell shows and, after a space, its formula when it has one.
  std::string shown(int32_t row, int32_t col) {
    SS_CellValue v{};
    EXPECT_EQ(ss_get_cell(h, row, col, &v), 0);
    return std::string(v.text) + (v.has_formula ? std::string(" ") + v.formula : "");
  }
  // Every cell of A1:H12 as shown above, one per line.
  std::string grid() {
    std::string out;
    for (int32_t r = 0; r < 12; ++r) {
      for (int32_t c = 0; c < 8; ++c) out += shown(r, c) + (c == 7 ? "\n" : "|");
    }
    return out;
  }

  SpreadsheetWrapper* h = nullptr;
};

TEST_F(CApiFormula, ValuesFollowTheirInputsAfterEveryEdit) {
  using Steps = std::vector<std::function<int32_t(SpreadsheetWrapper*)>>;
  struct Case {
    const char* name;
    Steps steps;  // each step is followed by reads, which fill the cell cache
    const char* c6;
    const char* d6;
  };
  const auto setB2 = [](SpreadsheetWrapper* t) { return ss_set_cell_number(t, 1, 1, 4.0); };
  const auto undo = [](SpreadsheetWrapper* t) { return ss_undo(t); };
  const auto redo = [](SpreadsheetWrapper* t) { return ss_redo(t); };
  const std::vector<Case> cases = {
      {"number", {setB2}, "8", "9"},
      {"text", {[](SpreadsheetWrapper* t) { return ss_set_cell_text(t, 1, 1, "4"); }}, "8", "9"},
      {"formula",
       {[](SpreadsheetWrapper* t) { return ss_set_cell_formula(t, 1, 1, "=B1"); }},
       "8",
       "9"},
      {"clear", {[](SpreadsheetWrapper* t) { return ss_clear_cell(t, 1, 1); }}, "0", "1"},
      {"undo", {setB2, undo}, "5", "6"},
      {"redo", {setB2, undo, redo}, "8", "9"},
      {"batch",
       {[](SpreadsheetWrapper* t) { return ss_begin_batch(t, nullptr); }, setB2,
        [](SpreadsheetWrapper* t) { return ss_end_batch(t); }},
       "8",
       "9"},
      {"range value",
       {[](SpreadsheetWrapper* t) {
         const SS_Range r{1, 1, 1, 1};
         return ss_set_range_value(t, &r, 2, "", 4.0, false);
       }},
       "8",
       "9"},
      {"range values (a paste)",
       {[](SpreadsheetWrapper* t) {
         const SS_Range r{1, 1, 1, 1};
         SS_CellValue v{};
         v.type = 2;
         v.number = 4.0;
         return ss_set_range_values(t, &r, &v, 1);
       }},
       "8",
       "9"},
      {"fill down", {[](SpreadsheetWrapper* t) { return ss_fill_down(t, 0, 1, 1, 1); }}, "8", "9"},
      {"fill right",
       {[](SpreadsheetWrapper* t) { return ss_fill_right(t, 1, 0, 1, 1); }},
       "8",
       "9"},
      {"auto fill",
       {[](SpreadsheetWrapper* t) { return ss_auto_fill(t, 0, 1, 0, 1, 0, 1, 0); }},
       "8",
       "9"},
      {"swap columns", {[](SpreadsheetWrapper* t) { return ss_swap_columns(t, 0, 1); }}, "8", "9"},
      {"swap rows", {[](SpreadsheetWrapper* t) { return ss_swap_rows(t, 0, 1); }}, "8", "9"},
      {"replace",
       {[](SpreadsheetWrapper* t) {
         int32_t n = 0;
         return ss_replace_all(t, "2.5", "4", nullptr, &n);
       }},
       "8",
       "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(results(), (std::vector<std::string>{"5", "6", "5", "6"}));
    for (const auto& step : c.steps) {
      ASSERT_EQ(step(h), 0) << ss_get_last_error(h);
      results();
    }
    EXPECT_EQ(results(), (std::vector<std::string>{c.c6, c.d6, c.c6, c.d6}));
  }
}

// The series of the host program: 1, 2 continue as 3, 4, 5; right and by dates too.
// A cancelled batch runs none of what it collected and leaves undo and redo as they were; the
// history names the steps undo and redo would take.
TEST_F(CApiFormula, ACancelledBatchChangesNothingAndStepsAreNamed) {
  ss_clear_history(h);
  char text[64];
  ASSERT_EQ(ss_get_history_description(h, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(ss_insert_columns(h, 0, 1), 0);
  ASSERT_EQ(ss_get_history_description(h, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "Insert 1 column(s) at A");
  ASSERT_EQ(ss_undo(h), 0);
  ASSERT_EQ(ss_get_history_description(h, 1, text, sizeof text), 0);
  EXPECT_STREQ(text, "Insert 1 column(s) at A");
  EXPECT_EQ(ss_get_history_description(h, 1, text, 5), SS_ERROR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(text, "");

  ASSERT_EQ(ss_begin_batch(h, "paste"), 0);
  ASSERT_EQ(ss_set_cell_number(h, 1, 1, 99.0), 0);
  ASSERT_EQ(ss_begin_batch(h, nullptr), 0);  // nested: cancelled with it
  ASSERT_EQ(ss_set_cell_text(h, 7, 7, "x"), 0);
  ASSERT_EQ(ss_cancel_batch(h), 0);
  EXPECT_EQ(cell(1, 1), "2.5");
  EXPECT_EQ(cell(7, 7), "");
  EXPECT_EQ(ss_can_undo(h), 0);
  EXPECT_EQ(ss_can_redo(h), 1);  // the undone insert is still there to redo
  EXPECT_EQ(ss_cancel_batch(h), SS_ERROR_OPERATION_FAILED);
  EXPECT_EQ(ss_end_batch(h), SS_ERROR_OPERATION_FAILED);  // no batch left open
}

TEST_F(CApiFormula, AutoFillContinuesSeries) {
  ASSERT_EQ(ss_set_cell_number(h, 20, 0, 1.0), 0);
  ASSERT_EQ(ss_set_cell_number(h, 21, 0, 2.0), 0);
  ASSERT_EQ(ss_auto_fill(h, 20, 0, 21, 0, 0, 3, 1), 0);
  EXPECT_EQ(cell(22, 0) + " " + cell(23, 0) + " " + cell(24, 0), "3 4 5");
  ASSERT_EQ(ss_auto_fill(h, 20, 0, 21, 0, 0, 2, 0), 0);  // copy: the two rows again
  EXPECT_EQ(cell(22, 0) + " " + cell(23, 0), "1 2");

  ASSERT_EQ(ss_set_cell_number(h, 30, 4, 10.0), 0);
  ASSERT_EQ(ss_set_cell_number(h, 30, 5, 7.5), 0);
  ASSERT_EQ(ss_auto_fill(h, 30, 4, 30, 5, 1, 2, 1), 0);
  EXPECT_EQ(cell(30, 6) + " " + cell(30, 7), "5 2.5");

  ASSERT_EQ(ss_set_cell_text(h, 40, 0, "x"), 0);
  ASSERT_EQ(ss_set_cell_number(h, 41, 0, 1.0), 0);
  ASSERT_EQ(ss_auto_fill(h, 40, 0, 41, 0, 0, 2, 1), 0);  // no series: copied
  EXPECT_EQ(cell(42, 0) + " " + cell(43, 0), "x 1");

  // Typed text stays text, so the dates come from a file.
  const fs::path path =
      fs::temp_directory_path() /
      ("tablarium_dates_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".csv");
  std::ofstream(path, std::ios::binary) << "when,n\n2024-02-28,1\n2024-03-01,2\n";
  ASSERT_EQ(ss_load_file(h, path.string().c_str()), 0) << ss_get_last_error(h);
  std::error_code ec;
  fs::remove(path, ec);
  ASSERT_EQ(ss_auto_fill(h, 1, 0, 2, 0, 0, 2, 1), 0);
  EXPECT_EQ(cell(3, 0) + " " + cell(4, 0), "2024-03-03 2024-03-05");
}

// One fill-down of B2 = B1+A2 makes a running total, which then follows its inputs.
TEST_F(CApiFormula, FillDownMakesARunningTotal) {
  for (int32_t r = 0; r < 100; ++r) ASSERT_EQ(ss_set_cell_number(h, 10 + r, 6, r + 1.0), 0);
  ASSERT_EQ(ss_set_cell_formula(h, 10, 7, "=G11"), 0);
  ASSERT_EQ(ss_set_cell_formula(h, 11, 7, "=H11+G12"), 0);
  ASSERT_EQ(ss_fill_down(h, 11, 7, 109, 7), 0);
  EXPECT_EQ(cell(109, 7), "5050");
  char formula[64];
  ASSERT_EQ(ss_get_cell_formula(h, 109, 7, formula, sizeof formula), 0);
  EXPECT_STREQ(formula, "=H109+G110");
  ASSERT_EQ(ss_set_cell_number(h, 10, 6, 1001.0), 0);
  EXPECT_EQ(cell(109, 7), "6050");
}

// A value a host writes over a formula takes its place, by every value setter, and undo brings
// the formula back. D6 = C6+1 follows what C6 shows.
TEST_F(CApiFormula, AValueWrittenOverAFormulaReplacesIt) {
  using Write = std::function<int32_t(SpreadsheetWrapper*)>;
  const std::pair<const char*, Write> writes[] = {
      {"text", [](SpreadsheetWrapper* t) { return ss_set_cell_text(t, 5, 2, "42"); }},
      {"number", [](SpreadsheetWrapper* t) { return ss_set_cell_number(t, 5, 2, 42.0); }},
      {"range value",
       [](SpreadsheetWrapper* t) {
         const SS_Range r{5, 2, 5, 2};
         return ss_set_range_value(t, &r, 2, "", 42.0, false);
       }},
      {"range values (a paste)",
       [](SpreadsheetWrapper* t) {
         const SS_Range r{5, 2, 5, 2};
         SS_CellValue v{};
         v.type = 2;
         v.number = 42.0;
         return ss_set_range_values(t, &r, &v, 1);
       }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    ASSERT_EQ(shown(5, 2), "5 =B2*2");
    ASSERT_EQ(write(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(shown(5, 2), "42");
    EXPECT_EQ(shown(5, 3), "43 =C6+1");
    ASSERT_EQ(ss_set_cell_number(h, 1, 1, 10.0), 0);  // the old formula's input
    EXPECT_EQ(shown(5, 2), "42");
    ASSERT_EQ(ss_undo(h), 0);
    ASSERT_EQ(ss_undo(h), 0);
    EXPECT_EQ(shown(5, 2), "5 =B2*2");
    EXPECT_EQ(shown(5, 3), "6 =C6+1");
    ASSERT_EQ(ss_redo(h), 0);
    EXPECT_EQ(shown(5, 2), "42");
  }
}

// The edits of the host: undo of a row or column delete leaves no formula broken or
// shrunk, and redo rewrites them again.
TEST_F(CApiFormula, UndoOfARowOrColumnDeletePutsFormulasBack) {
  struct Case {
    const char* name;
    std::function<int32_t(SpreadsheetWrapper*)> edit;
    int32_t row, col;  // a formula the edit rewrites, where it is after the edit
    const char* edited;
  };
  const Case cases[] = {
      {"column C under =B3*C3", [](SpreadsheetWrapper* t) { return ss_delete_columns(t, 2, 1); }, 2,
       2, "#VALUE! =B3*#REF!"},
      {"row 3 under =B3*10", [](SpreadsheetWrapper* t) { return ss_delete_rows(t, 2, 1); }, 0, 3,
       "#VALUE! =#REF!*10"},
      {"first row of =SUM(B2:B7)", [](SpreadsheetWrapper* t) { return ss_delete_rows(t, 1, 1); }, 6,
       1, "35 =SUM(B2:B6)"},
      {"last row of =SUM(B2:B7)", [](SpreadsheetWrapper* t) { return ss_delete_rows(t, 6, 1); }, 6,
       1, "28.5 =SUM(B2:B6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (int32_t r = 2; r < 7; ++r) ASSERT_EQ(ss_set_cell_number(h, r, 1, r + 3.0), 0);
    ASSERT_EQ(ss_set_cell_number(h, 2, 2, 1.5), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 2, 3, "=B3*C3"), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 0, 3, "=B3*10"), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 7, 1, "=SUM(B2:B7)"), 0);
    ASSERT_EQ(shown(7, 1), "37.5 =SUM(B2:B7)");
    const std::string before = grid();
    ASSERT_EQ(c.edit(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(shown(c.row, c.col), c.edited);
    const std::string after = grid();
    ASSERT_EQ(ss_undo(h), 0);
    EXPECT_EQ(grid(), before);
    ASSERT_EQ(ss_redo(h), 0);
    EXPECT_EQ(grid(), after);
    ASSERT_EQ(ss_undo(h), 0);
    EXPECT_EQ(grid(), before);
  }
}

// A dragged column (the window moves it with ss_move_column) keeps every formula on the data it
// read; undo puts the columns and the formulas back exactly, also after a save in between (which
// stores the columns in their shown order), and a save after both writes what it did before.
TEST_F(CApiFormula, ADraggedColumnKeepsFormulasOnTheirData) {
  const fs::path path =
      fs::temp_directory_path() /
      ("tablarium_moved_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".csv");
  const auto saved = [&] {
    EXPECT_EQ(ss_save_csv(h, path.string().c_str()), 0) << ss_get_last_error(h);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool saveBetween : {false, true}) {
    SCOPED_TRACE(saveBetween ? "saved between" : "not saved");
    TearDown();
    SetUp();
    for (int32_t r = 1; r <= 20; ++r) {
      ASSERT_EQ(ss_set_cell_number(h, r, 3, r * 1.0), 0);      // D2:D21
      ASSERT_EQ(ss_set_cell_number(h, r, 4, 45000.0 + r), 0);  // E2:E21
    }
    ASSERT_EQ(ss_set_cell_formula(h, 0, 6, "=SUM(D2:D21)"), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 1, 6, "=D21*2"), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 2, 6, "=E2-C6"), 0);
    ASSERT_EQ(ss_set_cell_formula(h, 0, 4, "=e2+d3"), 0);  // in a column that moves
    const std::string before = grid();
    ASSERT_EQ(shown(0, 6), "210 =SUM(D2:D21)");
    const std::string file = saved();

    ASSERT_EQ(ss_move_column(h, 2, 4), 0);  // C past E: D shows at C, E at D, C at E
    EXPECT_EQ(shown(0, 6), "210 =SUM(C2:C21)");
    EXPECT_EQ(shown(1, 6), "40 =C21*2");
    EXPECT_EQ(shown(2, 6), "44996 =D2-E6");
    EXPECT_EQ(shown(5, 4), "5 =B2*2");  // C6, moved to E6, reads what it read
    EXPECT_EQ(shown(0, 3), "45003 =D2+C3");
    if (saveBetween) saved();
    ASSERT_EQ(ss_set_cell_number(h, 20, 2, 100.0), 0);  // what was D21
    EXPECT_EQ(shown(1, 6), "200 =C21*2");
    ASSERT_EQ(ss_undo(h), 0);

    ASSERT_EQ(ss_undo(h), 0);
    EXPECT_EQ(grid(), before);
    EXPECT_EQ(saved(), file);
    ASSERT_EQ(ss_redo(h), 0);
    EXPECT_EQ(shown(0, 6), "210 =SUM(C2:C21)");
    EXPECT_EQ(shown(0, 3), "45003 =D2+C3");
  }
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace
