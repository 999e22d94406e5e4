// Undo and redo of row and column inserts, deletes and column moves that run out of memory part
// way (made to happen at each place they need memory) report the failure and leave the table, its
// row collection and its history as they were, or keep the step and say so; the same call with
// memory back ends where it would have.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"

namespace c_api_failed_shape_step_test {
namespace {

constexpr int32_t kRows = 40;
constexpr int32_t kShownRows = 48;
constexpr int32_t kShownColumns = 7;

struct TableState {
  std::vector<std::string> cells;  // type, text and formula of each shown cell
  SS_Range used{};
  int32_t canUndo = 0;
  int32_t canRedo = 0;
  std::string undo;
  std::string redo;
  std::vector<int32_t> collected;
  int32_t orderDirty = 0;
  bool operator==(const TableState& o) const {
    return cells == o.cells && std::memcmp(&used, &o.used, sizeof used) == 0 &&
           canUndo == o.canUndo && canRedo == o.canRedo && undo == o.undo && redo == o.redo &&
           collected == o.collected && orderDirty == o.orderDirty;
  }
};

std::string description(SpreadsheetWrapper* h, int32_t redo) {
  char buf[256] = {};
  EXPECT_EQ(ss_get_history_description(h, redo, buf, sizeof buf), 0);
  return buf;
}

TableState stateOf(SpreadsheetWrapper* h) {
  TableState s;
  for (int32_t r = 0; r < kShownRows; ++r) {
    for (int32_t c = 0; c < kShownColumns; ++c) {
      SS_CellValue v{};
      EXPECT_EQ(ss_get_cell(h, r, c, &v), 0) << ss_get_last_error(h);
      s.cells.push_back(std::to_string(v.type) + "|" + v.text + "|" +
                        (v.has_formula ? v.formula : ""));
    }
  }
  EXPECT_EQ(ss_get_used_range(h, &s.used), 0);
  s.canUndo = ss_can_undo(h);
  s.canRedo = ss_can_redo(h);
  s.undo = description(h, 0);
  s.redo = description(h, 1);
  for (int32_t r = 0; r < kShownRows; ++r) {
    if (ss_collection_contains(h, static_cast<size_t>(r))) s.collected.push_back(r);
  }
  EXPECT_EQ(ss_is_column_order_dirty(h, &s.orderDirty), 0);
  return s;
}

// Texts in columns 0-2, formulas in column 3 that refer across rows and to column 2; rows 3 and
// 4, and 20, in the row collection; no history.
SpreadsheetWrapper* makeTable() {
  SpreadsheetWrapper* h = ss_create();
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < 3; ++c) {
      const std::string text = "r" + std::to_string(r) + "c" + std::to_string(c);
      EXPECT_EQ(ss_set_cell_text(h, r, c, text.c_str()), 0);
    }
  }
  EXPECT_EQ(ss_set_cell_formula(h, 2, 3, "=A5&B30"), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_set_cell_formula(h, 25, 3, "=C12&A38"), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_set_cell_formula(h, 36, 3, "=COUNTA(B8:C33)"), 0) << ss_get_last_error(h);
  for (const SS_Range& rows : {SS_Range{3, 0, 4, 0}, SS_Range{20, 0, 20, 0}}) {
    EXPECT_EQ(ss_set_selection(h, &rows), 0);
    ss_collection_add_selected(h);
  }
  ss_clear_history(h);
  return h;
}

struct Step {
  const char* name;
  std::function<void(SpreadsheetWrapper*)> make;
  bool movesLines;  // the store's cells move, not only the shown order
};

std::vector<Step> steps() {
  return {
      {"insert rows", [](auto* h) { EXPECT_EQ(ss_insert_rows(h, 10, 5), 0); }, true},
      {"delete rows", [](auto* h) { EXPECT_EQ(ss_delete_rows(h, 3, 9), 0); }, true},
      {"insert columns", [](auto* h) { EXPECT_EQ(ss_insert_columns(h, 1, 2), 0); }, true},
      {"delete columns", [](auto* h) { EXPECT_EQ(ss_delete_columns(h, 1, 2), 0); }, true},
      // The column step applies the pending order, and its undo makes it pending again.
      {"insert columns, an order pending",
       [](auto* h) {
         EXPECT_EQ(ss_move_column(h, 0, 3), 0);
         EXPECT_EQ(ss_insert_columns(h, 1, 2), 0);
       },
       true},
      {"delete columns, an order pending",
       [](auto* h) {
         EXPECT_EQ(ss_move_column(h, 0, 3), 0);
         EXPECT_EQ(ss_delete_columns(h, 1, 1), 0);
       },
       true},
      {"move column", [](auto* h) { EXPECT_EQ(ss_move_column(h, 0, 3), 0); }, false},
      {"move column, committed",
       [](auto* h) {
         EXPECT_EQ(ss_move_column(h, 0, 3), 0);
         EXPECT_EQ(ss_commit_column_order(h), 0);
       },
       false},
  };
}

struct Replay {
  const char* name;
  bool redo;  // told apart by this: an imported function's address may differ between uses
  int32_t (*call)(SpreadsheetWrapper*);
  int32_t (*back)(SpreadsheetWrapper*);
};
const Replay kReplays[] = {{"undo", false, ss_undo, ss_redo}, {"redo", true, ss_redo, ss_undo}};

struct Fault {
  const char* name;
  SS_TestShapeFault where;
};
constexpr Fault kFaults[] = {{"lines", SS_TEST_SHAPE_LINES},
                             {"formulas", SS_TEST_SHAPE_FORMULAS},
                             {"notices", SS_TEST_SHAPE_NOTICES}};

// The table after the step, and for a redo after its undo: where the replay starts.
SpreadsheetWrapper* before(const Step& step, const Replay& replay) {
  SpreadsheetWrapper* h = makeTable();
  step.make(h);
  if (replay.redo) {
    EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  }
  return h;
}

// Memory runs out at each place in turn, until one past the last, where the replay succeeds:
// each failure says that nothing changed, and changed nothing.
TEST(CApiFailedShapeStep, AnUndoOrRedoThatFailsAnywhereChangesNothing) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Step& step : steps()) {
    for (const Replay& replay : kReplays) {
      SpreadsheetWrapper* reference = before(step, replay);
      ASSERT_EQ(replay.call(reference), 0) << ss_get_last_error(reference);
      const TableState intended = stateOf(reference);
      ss_destroy(reference);
      for (const Fault& fault : kFaults) {
        SCOPED_TRACE(std::string(step.name) + ", " + replay.name + ", failing at the " +
                     fault.name);
        SpreadsheetWrapper* h = before(step, replay);
        const TableState start = stateOf(h);
        ASSERT_NE(start, intended);
        int32_t failures = 0;
        for (int32_t at = 1; at <= 64; ++at) {
          SCOPED_TRACE("place " + std::to_string(at));
          ASSERT_EQ(ss_test_fail_shape_step_after(h, fault.where, at), 0);
          const int32_t result = replay.call(h);
          const std::string message = ss_get_last_error(h);
          ASSERT_EQ(ss_test_fail_shape_step_after(h, fault.where, 0), 0);
          if (result == 0) break;
          ++failures;
          EXPECT_EQ(result, SS_ERROR_OPERATION_FAILED);
          EXPECT_NE(message.find("nothing changed"), std::string::npos) << message;
          const bool unchanged = stateOf(h) == start;
          EXPECT_TRUE(unchanged);
          if (!unchanged) break;
        }
        EXPECT_TRUE(stateOf(h) == intended);
        EXPECT_EQ(replay.back(h), 0) << ss_get_last_error(h);
        EXPECT_TRUE(stateOf(h) == start);
        ss_destroy(h);
        if (fault.where == SS_TEST_SHAPE_LINES) {
          EXPECT_EQ(failures > 0, step.movesLines);
        } else {
          EXPECT_GT(failures, 0);
        }
      }
    }
  }
}

// A delete's undo puts the lines back, then their cells. When the cells fail and taking the lines
// out again fails too, the step stays, with the lines in, and says so; the next undo puts the
// cells back, and redo deletes them again.
TEST(CApiFailedShapeStep, ADeleteUndoWhoseWayBackFailsKeepsItsStep) {
  ASSERT_EQ(ss_initialize(), 0);
  struct Case {
    const char* name;
    std::function<void(SpreadsheetWrapper*)> make;
    int32_t columnsPlanned;  // the columns putting the lines back moves, before the way back's
  };
  const Case cases[] = {
      {"delete rows", [](auto* h) { EXPECT_EQ(ss_delete_rows(h, 3, 9), 0); }, 4},
      {"delete columns", [](auto* h) { EXPECT_EQ(ss_delete_columns(h, 1, 2), 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpreadsheetWrapper* h = makeTable();
    const TableState original = stateOf(h);
    c.make(h);
    const TableState done = stateOf(h);
    ASSERT_EQ(ss_test_fail_put_back_after(h, 1), 0);
    ASSERT_EQ(ss_test_fail_shape_step_after(h, SS_TEST_SHAPE_LINES, c.columnsPlanned + 1), 0);
    EXPECT_EQ(ss_undo(h), SS_ERROR_OPERATION_FAILED);
    const std::string message = ss_get_last_error(h);
    ASSERT_EQ(ss_test_fail_put_back_after(h, 0), 0);
    ASSERT_EQ(ss_test_fail_shape_step_after(h, SS_TEST_SHAPE_LINES, 0), 0);
    EXPECT_NE(message.find("undo puts them all back"), std::string::npos) << message;
    const TableState kept = stateOf(h);
    EXPECT_NE(kept.cells, done.cells);
    EXPECT_EQ(kept.canUndo, 1);
    EXPECT_EQ(kept.canRedo, 0);
    EXPECT_EQ(kept.undo, done.undo);
    EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    const TableState undone = stateOf(h);
    EXPECT_EQ(undone.cells, original.cells);
    EXPECT_EQ(undone.collected, original.collected);
    EXPECT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
    EXPECT_TRUE(stateOf(h) == done);
    ss_destroy(h);
  }
}

// Rows 3 and 4 of ten are collected and deleted; the undo fails at the first record it puts back.
// The collection stays as the deletion left it, and the next undo gives it the rows back.
TEST(CApiFailedShapeStep, AFailedRowDeleteUndoKeepsTheCollectionsRows) {
  ASSERT_EQ(ss_initialize(), 0);
  SpreadsheetWrapper* h = ss_create();
  for (int32_t r = 0; r < 10; ++r) {
    EXPECT_EQ(ss_set_cell_text(h, r, 0, ("row " + std::to_string(r)).c_str()), 0);
  }
  const SS_Range rows{3, 0, 4, 0};
  ASSERT_EQ(ss_set_selection(h, &rows), 0);
  ss_collection_add_selected(h);
  ASSERT_EQ(ss_collection_size(h), 2);
  ASSERT_EQ(ss_delete_rows(h, 3, 2), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_collection_size(h), 0);
  ASSERT_EQ(ss_test_fail_put_back_after(h, 1), 0);
  EXPECT_EQ(ss_undo(h), SS_ERROR_OPERATION_FAILED);
  ASSERT_EQ(ss_test_fail_put_back_after(h, 0), 0);
  EXPECT_EQ(ss_collection_size(h), 0);
  EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_collection_size(h), 2);
  EXPECT_TRUE(ss_collection_contains(h, 3));
  EXPECT_TRUE(ss_collection_contains(h, 4));
  ss_destroy(h);
}

}  // namespace
}  // namespace c_api_failed_shape_step_test
