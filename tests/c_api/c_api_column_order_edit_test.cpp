// Column inserts and deletes act on the columns as the table shows them, whatever column order
// is pending (moved or swapped and not committed, or left by the undo of a committed move), and
// their undo and redo put back exactly what was there: cells, column types, indexes, filters and
// the pending order. Checked against a reference model: the list of columns as shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/support/c_api_reads.h"

namespace column_order_edit {

using tablarium::testing::waitForIndexes;

// One column of the fixture: its header, two values, its declared type and a filter pattern that
// keeps the header and row `kept`.
struct Column {
  const char* header;
  const char* values[2];
  int32_t valueType;
  int32_t type;
  const char* filter;
  int32_t kept;
};

// clang-format off
const Column kColumns[] = {
    {"ha", {"a1", "a2"},       SS_VALUE_TEXT,    1, "a2",    2},
    {"hb", {"12", "34"},       SS_VALUE_NUMBER,  2, ">=20",  2},
    {"hc", {"true", "false"},  SS_VALUE_BOOLEAN, 3, "true",  1},
    {"hd", {"d1", "d2"},       SS_VALUE_TEXT,    1, "%d1%",  1},
};
// clang-format on

constexpr int32_t kWidth = 6;  // columns checked: the fixture's and two inserted ones

// Which fixture column each shown column holds; -1 for an empty one.
using Model = std::vector<int>;

void writeFixture(SpreadsheetWrapper* h) {
  for (int32_t c = 0; c < 4; ++c) {
    const Column& column = kColumns[c];
    ASSERT_EQ(ss_set_cell_text(h, 0, c, column.header), 0);
    for (int32_t r = 0; r < 2; ++r) {
      const std::string text = column.values[r];
      const SS_Range cell{r + 1, c, r + 1, c};
      const double number = column.valueType == SS_VALUE_NUMBER ? std::stod(text) : 0.0;
      ASSERT_EQ(
          ss_set_range_value(h, &cell, column.valueType, text.c_str(), number, text == "true"), 0);
    }
    ASSERT_EQ(ss_set_column_type(h, c, column.type), 0);
    ASSERT_EQ(ss_build_column_index(h, c), 0) << ss_get_last_error(h);
  }
  waitForIndexes(h);
}

std::string cellText(SpreadsheetWrapper* h, int32_t row, int32_t column) {
  SS_CellValue v{};
  EXPECT_EQ(ss_get_cell(h, row, column, &v), 0) << ss_get_last_error(h);
  return v.text;
}

std::vector<int32_t> visibleRows(SpreadsheetWrapper* h) {
  std::vector<int32_t> rows(16);
  int32_t n = 0;
  EXPECT_EQ(ss_get_visible_rows(h, rows.data(), 16, &n), 0);
  rows.resize(static_cast<std::size_t>(std::max(n, 0)));
  return rows;
}

void expectColumn(SpreadsheetWrapper* h, int32_t at, int id) {
  SCOPED_TRACE("shown column " + std::to_string(at));
  int32_t type = -1;
  const int32_t typeCode = ss_get_column_type(h, at, &type);
  if (id < 0) {
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(cellText(h, r, at), "") << "row " << r;
    EXPECT_EQ(typeCode, SS_ERROR_NOT_FOUND);
    EXPECT_EQ(ss_has_column_index(h, at), 0);
    return;
  }
  const Column& column = kColumns[id];
  EXPECT_EQ(cellText(h, 0, at), column.header);
  EXPECT_EQ(cellText(h, 1, at), column.values[0]);
  EXPECT_EQ(cellText(h, 2, at), column.values[1]);
  ASSERT_EQ(typeCode, 0);
  EXPECT_EQ(type, column.type);
  EXPECT_EQ(ss_has_column_index(h, at), 1);
  ASSERT_EQ(ss_filter_apply_pattern(h, at, column.filter), 0) << ss_get_last_error(h);
  EXPECT_EQ(visibleRows(h), (std::vector<int32_t>{0, column.kept})) << column.filter;
  ASSERT_EQ(ss_filter_clear_all(h), 0);
}

void expectTable(SpreadsheetWrapper* h, const Model& model, int32_t dirty, const char* when) {
  SCOPED_TRACE(when);
  waitForIndexes(h);
  for (int32_t c = 0; c < kWidth; ++c) {
    const auto at = static_cast<std::size_t>(c);
    expectColumn(h, c, at < model.size() ? model[at] : -1);
  }
  int32_t pending = -1;
  ASSERT_EQ(ss_is_column_order_dirty(h, &pending), 0);
  EXPECT_EQ(pending, dirty);
}

// How the order came to be pending: the calls, and the table they leave.
struct Pending {
  const char* name;
  int32_t (*run)(SpreadsheetWrapper*);
  Model shows;
  int32_t dirty;  // ss_is_column_order_dirty; the edit applies the order, which leaves 0
  // When the last undo step is the move that made the order: the table one more undo after the
  // edit's shows, and its pending flag.
  Model beforeMove;
  int32_t dirtyBeforeMove;
};

int32_t none(SpreadsheetWrapper*) {
  return 0;
}
int32_t moved(SpreadsheetWrapper* h) {
  return ss_move_column(h, 0, 2);
}
int32_t swapped(SpreadsheetWrapper* h) {
  return ss_swap_columns(h, 0, 1);
}
int32_t committedMoveUndone(SpreadsheetWrapper* h) {
  if (const int32_t e = ss_move_column(h, 0, 2)) return e;
  if (const int32_t e = ss_commit_column_order(h)) return e;
  return ss_undo(h);
}
int32_t undoneMoveRedone(SpreadsheetWrapper* h) {
  if (const int32_t e = ss_move_column(h, 3, 1)) return e;
  if (const int32_t e = ss_undo(h)) return e;
  return ss_redo(h);
}
// The redo moves back the map the undo left: the identity, which shows every column in place.
int32_t committedMoveRedone(SpreadsheetWrapper* h) {
  if (const int32_t e = committedMoveUndone(h)) return e;
  return ss_redo(h);
}

// A column insert or delete and what it does to the model.
struct Edit {
  const char* name;
  bool insert;
  int32_t at;
  int32_t count;
};

void applyEdit(Model& model, const Edit& edit) {
  const auto at = model.begin() + edit.at;
  if (edit.insert) {
    model.insert(at, static_cast<std::size_t>(edit.count), -1);
  } else {
    model.erase(at, at + edit.count);
  }
}

TEST(CApiColumnOrderEdit, InsertsAndDeletesActOnTheShownColumnsThroughUndoAndRedo) {
  ASSERT_EQ(ss_initialize(), 0);
  // clang-format off
  const Pending states[] = {
      {"no pending order",                    none,                {0, 1, 2, 3}, 0, {},           0},
      {"an uncommitted move",                 moved,               {1, 2, 0, 3}, 1, {0, 1, 2, 3}, 0},
      {"an uncommitted swap",                 swapped,             {1, 0, 2, 3}, 1, {},           0},
      {"the undo of a committed move",        committedMoveUndone, {0, 1, 2, 3}, 1, {},           0},
      {"the redo of an undone move",          undoneMoveRedone,    {0, 3, 1, 2}, 1, {0, 1, 2, 3}, 0},
      {"the redo of a committed move undone", committedMoveRedone, {1, 2, 0, 3}, 0, {0, 1, 2, 3}, 1},
  };
  const Edit edits[] = {
      {"insert 1 at 0", true, 0, 1},
      {"insert 2 at 2", true, 2, 2},
      {"delete 1 at 0", false, 0, 1},
      {"delete 2 at 1", false, 1, 2},
  };
  // clang-format on
  for (const Pending& state : states) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(edit.name) + " after " + state.name);
      SpreadsheetWrapper* h = ss_create();
      ASSERT_NE(h, nullptr);
      writeFixture(h);
      ASSERT_EQ(state.run(h), 0) << ss_get_last_error(h);
      expectTable(h, state.shows, state.dirty, "before the edit");
      Model after = state.shows;
      applyEdit(after, edit);
      ASSERT_EQ(edit.insert ? ss_insert_columns(h, edit.at, edit.count)
                            : ss_delete_columns(h, edit.at, edit.count),
                0)
          << ss_get_last_error(h);
      expectTable(h, after, 0, "after the edit");
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      expectTable(h, state.shows, state.dirty, "after undo");
      ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      expectTable(h, after, 0, "after redo");
      if (!state.beforeMove.empty()) {
        ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
        ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
        expectTable(h, state.beforeMove, state.dirtyBeforeMove, "after undoing the move too");
      }
      ss_destroy(h);
    }
  }
}

// What the table shows in its first five columns, row by row ("ha,hb,hc,hd|a1,b1,c1,d1|..."),
// without the empty columns at the end of a row.
std::string shownTable(SpreadsheetWrapper* h) {
  std::string out;
  for (int32_t r = 0; r < 3; ++r) {
    std::string row;
    for (int32_t c = 0; c < 5; ++c) row += (c > 0 ? "," : "") + cellText(h, r, c);
    row.erase(row.find_last_not_of(',') + 1);
    out += (r > 0 ? "|" : "") + row;
  }
  return out;
}

int32_t commit(SpreadsheetWrapper* h) {
  return ss_commit_column_order(h);
}
int32_t undo(SpreadsheetWrapper* h) {
  return ss_undo(h);
}
int32_t moveAToC(SpreadsheetWrapper* h) {
  return ss_move_column(h, 0, 2);
}
int32_t moveBToD(SpreadsheetWrapper* h) {
  return ss_move_column(h, 1, 3);
}
int32_t editC2(SpreadsheetWrapper* h) {
  return ss_set_cell_text(h, 1, 2, "x");
}
int32_t editA2(SpreadsheetWrapper* h) {
  return ss_set_cell_text(h, 1, 0, "x");
}
int32_t fillRow2(SpreadsheetWrapper* h) {
  const SS_Range row{1, 0, 1, 3};
  return ss_set_range_value(h, &row, SS_VALUE_TEXT, "x", 0.0, false);
}
int32_t deleteRow2(SpreadsheetWrapper* h) {
  return ss_delete_rows(h, 1, 1);
}
int32_t insertBeforeA(SpreadsheetWrapper* h) {
  return ss_insert_columns(h, 0, 1);
}
int32_t deleteB(SpreadsheetWrapper* h) {
  return ss_delete_columns(h, 1, 1);
}
std::filesystem::path savedFile() {
  return std::filesystem::temp_directory_path() / "tablarium_column_order_save.csv";
}
int32_t save(SpreadsheetWrapper* h) {
  return ss_save_csv(h, savedFile().string().c_str());
}

// A commit of the order (a save makes one) between a step and its undo stores the columns
// elsewhere without changing what the table shows: the undo puts back what the table showed, and
// the redo what it showed before the undo.
TEST(CApiColumnOrderEdit, UndoAfterACommitPutsBackWhatTheTableShowed) {
  ASSERT_EQ(ss_initialize(), 0);
  const std::string written = "ha,hb,hc,hd|a1,b1,c1,d1|a2,b2,c2,d2";
  const std::string moved = "hb,hc,ha,hd|b1,c1,a1,d1|b2,c2,a2,d2";
  struct Case {
    const char* name;
    std::vector<int32_t (*)(SpreadsheetWrapper*)> steps;
    std::string shows;
  };
  const Case cases[] = {
      {"an edit under a pending move, committed, undone", {moveAToC, editC2, commit, undo}, moved},
      {"a fill under a pending move, saved, undone", {moveAToC, fillRow2, save, undo}, moved},
      {"a row delete under a pending move, committed, undone",
       {moveAToC, deleteRow2, commit, undo},
       moved},
      {"an edit and a move, committed, both undone",
       {editA2, moveAToC, commit, undo, undo},
       written},
      {"a column insert and a move, saved, both undone",
       {insertBeforeA, moveBToD, save, undo, undo},
       written},
      {"a column delete and a move, committed, both undone",
       {deleteB, moveAToC, commit, undo, undo},
       written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    for (int32_t col = 0; col < 4; ++col) {
      ASSERT_EQ(ss_set_cell_text(h, 0, col, kColumns[col].header), 0);
      for (int32_t r = 1; r < 3; ++r) {
        const std::string text = std::string(1, static_cast<char>('a' + col)) + std::to_string(r);
        ASSERT_EQ(ss_set_cell_text(h, r, col, text.c_str()), 0);
      }
    }
    ASSERT_EQ(shownTable(h), written);
    std::string beforeUndo;
    int undos = 0;
    for (const auto step : c.steps) {
      if (step == undo && undos++ == 0) beforeUndo = shownTable(h);
      ASSERT_EQ(step(h), 0) << ss_get_last_error(h);
    }
    EXPECT_EQ(shownTable(h), c.shows);
    for (int i = 0; i < undos; ++i) ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(shownTable(h), beforeUndo) << "after redo";
    ss_destroy(h);
  }
  std::filesystem::remove(savedFile());
}

// Column criteria belong to their columns: an insert or delete carries them along (a deleted
// column's goes, and the rows only it hid show), and so do undo and redo. Each check evaluates
// the filters again through a criterion that every row passes, on a column right of the edits.
TEST(CApiColumnOrderEdit, FilterCriteriaFollowTheirColumns) {
  ASSERT_EQ(ss_initialize(), 0);
  struct Case {
    const char* name;
    bool insert;
    int32_t at;
    std::vector<int32_t> shown;  // the visible rows after the edit
  };
  // B >= 20 keeps row 2, D containing "d" every row.
  const std::vector<int32_t> filtered{0, 2};
  const Case cases[] = {
      {"insert before A", true, 0, filtered},
      {"insert before C", true, 2, filtered},
      {"delete A", false, 0, filtered},
      {"delete the filtered B", false, 1, {0, 1, 2}},
  };
  constexpr int32_t kPassing = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    writeFixture(h);
    for (int32_t r = 1; r < 3; ++r) ASSERT_EQ(ss_set_cell_text(h, r, kPassing, "p"), 0);
    ASSERT_EQ(ss_filter_apply_pattern(h, 1, ">=20"), 0) << ss_get_last_error(h);
    ASSERT_EQ(ss_filter_apply_pattern(h, 3, "%d%"), 0) << ss_get_last_error(h);
    ASSERT_EQ(visibleRows(h), filtered);
    const auto evaluated = [&](int32_t passing) {
      EXPECT_EQ(ss_filter_apply_pattern(h, passing, "p"), 0) << ss_get_last_error(h);
      return visibleRows(h);
    };
    const int32_t passingAfter = kPassing + (c.insert ? 1 : -1);
    ASSERT_EQ(c.insert ? ss_insert_columns(h, c.at, 1) : ss_delete_columns(h, c.at, 1), 0)
        << ss_get_last_error(h);
    EXPECT_EQ(visibleRows(h), c.shown) << "after the edit";
    EXPECT_EQ(evaluated(passingAfter), c.shown) << "evaluated after the edit";
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    // A deleted column's criterion is gone with it; the column's undo brings back the column.
    EXPECT_EQ(evaluated(kPassing), c.at == 1 && !c.insert ? c.shown : filtered) << "after undo";
    ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
    EXPECT_EQ(evaluated(passingAfter), c.shown) << "after redo";
    ss_destroy(h);
  }
}
}  // namespace column_order_edit
