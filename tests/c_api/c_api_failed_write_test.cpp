// Writes over many cells that fail part way (memory running out, made to happen at a chosen cell)
// report the failure and leave the table as it was: cells, history and what searches find.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"

namespace c_api_failed_write_test {
namespace {

struct CellState {
  int32_t type = 0;
  std::string text;
  double number = 0;
  std::string formula;
  bool operator==(const CellState&) const = default;
};

struct TableState {
  std::vector<CellState> cells;
  SS_Range used{};
  int32_t canUndo = 0;
  int32_t canRedo = 0;
  std::string undo;
  std::string redo;
  std::vector<int32_t> alphaRows;  // exact hits of "alpha" in column 0
  int32_t fillHits = 0;            // hits of the text the writes below store
  bool operator==(const TableState& o) const {
    return cells == o.cells && std::memcmp(&used, &o.used, sizeof used) == 0 &&
           canUndo == o.canUndo && canRedo == o.canRedo && undo == o.undo && redo == o.redo &&
           alphaRows == o.alphaRows && fillHits == o.fillHits;
  }
};

std::string description(SpreadsheetWrapper* h, int32_t redo) {
  char buf[256] = {};
  EXPECT_EQ(ss_get_history_description(h, redo, buf, sizeof buf), 0);
  return buf;
}

TableState stateOf(SpreadsheetWrapper* h) {
  TableState s;
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 4; ++c) {
      SS_CellValue v{};
      EXPECT_EQ(ss_get_cell(h, r, c, &v), 0) << ss_get_last_error(h);
      s.cells.push_back({v.type, v.text, v.type == SS_VALUE_NUMBER ? v.number : 0,
                         v.has_formula ? v.formula : ""});
    }
  }
  EXPECT_EQ(ss_get_used_range(h, &s.used), 0);
  s.canUndo = ss_can_undo(h);
  s.canRedo = ss_can_redo(h);
  s.undo = description(h, 0);
  s.redo = description(h, 1);
  SS_SearchOptions whole{};
  whole.whole_cell = true;
  SS_SearchHit hits[16]{};
  int32_t n = 0;
  EXPECT_EQ(ss_find_in_column(h, "alpha", 0, &whole, hits, 16, &n), 0) << ss_get_last_error(h);
  for (int32_t i = 0; i < n; ++i) s.alphaRows.push_back(hits[i].row);
  SS_SearchOptions any{};
  EXPECT_EQ(ss_find_all(h, "FILL", &any, hits, 16, &s.fillHits), 0) << ss_get_last_error(h);
  return s;
}

// Texts, numbers, a formula and gaps; one step to undo and one to redo; column 0 indexed.
SpreadsheetWrapper* makeTable() {
  SpreadsheetWrapper* h = ss_create();
  const char* names[] = {"alpha", "beta", "gamma", "alpha"};
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(ss_set_cell_text(h, r, 0, names[r]), 0);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(ss_set_cell_number(h, r, 1, r + 1.0), 0);
  EXPECT_EQ(ss_set_cell_text(h, 0, 2, "x"), 0);
  EXPECT_EQ(ss_set_cell_formula(h, 1, 2, "=B1+1"), 0);
  EXPECT_EQ(ss_set_cell_text(h, 3, 2, "y"), 0);
  EXPECT_EQ(ss_set_column_type(h, 0, SS_VALUE_TEXT), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_build_column_index(h, 0), 0) << ss_get_last_error(h);
  ss_clear_history(h);
  EXPECT_EQ(ss_set_cell_text(h, 4, 2, "kept"), 0);
  EXPECT_EQ(ss_set_cell_text(h, 5, 0, "undone"), 0);
  EXPECT_EQ(ss_undo(h), 0);
  return h;
}

// What the table shows, without its history.
bool sameCells(const TableState& a, const TableState& b) {
  return a.cells == b.cells && std::memcmp(&a.used, &b.used, sizeof a.used) == 0 &&
         a.alphaRows == b.alphaRows && a.fillHits == b.fillHits;
}

struct Op {
  const char* name;
  int32_t cells;  // cells the write stores
  std::function<int32_t(SpreadsheetWrapper*)> call;
  bool undoable = true;
};

// The multi-cell writes, over a table of makeTable.
std::vector<Op> writes() {
  static const SS_Range block{0, 0, 5, 2};
  static const SS_Range twoRows{1, 0, 2, 2};
  return {
      {"fill down", 15, [](auto* h) { return ss_fill_down(h, 0, 0, 5, 2); }},
      {"fill right", 8, [](auto* h) { return ss_fill_right(h, 0, 0, 3, 2); }},
      {"auto fill copy", 4, [](auto* h) { return ss_auto_fill(h, 0, 0, 1, 0, 0, 4, 0); }},
      {"auto fill series", 4, [](auto* h) { return ss_auto_fill(h, 0, 1, 1, 1, 0, 4, 1); }},
      {"range value", 18,
       [](auto* h) { return ss_set_range_value(h, &block, SS_VALUE_TEXT, "FILL", 0, false); }},
      {"range value empty", 11,
       [](auto* h) { return ss_set_range_value(h, &block, SS_VALUE_EMPTY, nullptr, 0, false); }},
      {"range values", 6,
       [](auto* h) {
         SS_CellValue values[6]{};
         for (SS_CellValue& v : values) {
           v.type = SS_VALUE_TEXT;
           std::strcpy(v.text, "FILL");
         }
         return ss_set_range_values(h, &twoRows, values, 6);
       }},
      {"clear range", 11, [](auto* h) { return ss_clear_range(h, &block); }},
      {"paste", 6,
       [](auto* h) {
         EXPECT_EQ(ss_begin_batch(h, "Paste cells"), 0);
         for (int32_t r = 1; r <= 2; ++r)
           for (int32_t c = 0; c <= 2; ++c) EXPECT_EQ(ss_set_cell_text(h, r, c, "FILL"), 0);
         return ss_end_batch(h);
       }},
      {"replace", 4,
       [](auto* h) {
         SS_SearchOptions options{};
         int32_t count = 0;
         return ss_replace_all(h, "a", "FILL", &options, &count);
       }},
      // The selection's writes keep no undo step.
      {"fill selected", 18,
       [](auto* h) {
         EXPECT_EQ(ss_set_selection(h, &block), 0);
         return ss_fill_selected(h, SS_VALUE_TEXT, "FILL", 0, false);
       },
       false},
      {"fill selected empty", 11,
       [](auto* h) {
         EXPECT_EQ(ss_set_selection(h, &block), 0);
         return ss_fill_selected(h, SS_VALUE_EMPTY, nullptr, 0, false);
       },
       false},
      {"delete selected", 11,
       [](auto* h) {
         EXPECT_EQ(ss_set_selection(h, &block), 0);
         return ss_delete_selected(h);
       },
       false},
  };
}

// Memory runs out at a cell, or once every cell is stored, where the history keeps the step (at
// cell 0 below): its place is had before the first cell is stored.
TEST(CApiFailedWrite, AWriteThatFailsPartWayLeavesTheTableAsItWas) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Op& op : writes()) {
    for (const int32_t at : {1, 2, op.cells, 0}) {
      if (at == 0 && !op.undoable) continue;
      SCOPED_TRACE(std::string(op.name) + ", failing at " +
                   (at == 0 ? "the step's place" : "cell " + std::to_string(at)));
      SpreadsheetWrapper* h = makeTable();
      const TableState before = stateOf(h);
      ASSERT_EQ(before.alphaRows, (std::vector<int32_t>{0, 3}));
      if (at == 0) {
        ASSERT_EQ(ss_test_fail_next_history_place(h), 0);
      } else {
        ASSERT_EQ(ss_test_fail_cell_write_after(h, at), 0);
      }
      // A command's failure is the history's (-11); the selection's writes pass the exception on.
      const int32_t failure = op.undoable ? SS_ERROR_OPERATION_FAILED : SS_ERROR_INTERNAL;
      EXPECT_EQ(op.call(h), failure);
      EXPECT_EQ(ss_get_last_error_code(h), failure);
      EXPECT_STRNE(ss_get_last_error(h), "");
      ASSERT_EQ(ss_test_fail_cell_write_after(h, 0), 0);
      EXPECT_TRUE(stateOf(h) == before);
      // The history still replays the steps it had, and the write works once memory is there.
      EXPECT_EQ(ss_redo(h), 0);
      EXPECT_EQ(ss_undo(h), 0);
      EXPECT_EQ(ss_undo(h), 0);
      EXPECT_EQ(ss_redo(h), 0);
      EXPECT_TRUE(stateOf(h) == before);
      EXPECT_EQ(op.call(h), 0) << ss_get_last_error(h);
      if (op.undoable) {
        EXPECT_EQ(ss_undo(h), 0);
        EXPECT_TRUE(stateOf(h).cells == before.cells);
      }
      ss_destroy(h);
    }
  }
}

// A fill down over 64 rows of two columns that runs out of memory part way puts back what it
// wrote without first copying what it wrote: with every record copy failing from the start,
// as when the memory it would take is not there, it still changes nothing, keeps no step and
// says so.
TEST(CApiFailedWrite, AFillThatFailsPartWayPutsBackWithoutCopyingWhatItWrote) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const int32_t at : {2, 65, 128}) {
    SCOPED_TRACE("write failing at cell " + std::to_string(at));
    SpreadsheetWrapper* h = ss_create();
    ASSERT_EQ(ss_set_cell_text(h, 0, 0, std::string(4096, 'x').c_str()), 0);
    ASSERT_EQ(ss_set_cell_number(h, 0, 1, 2.5), 0);
    ss_clear_history(h);
    const TableState before = stateOf(h);
    ASSERT_EQ(ss_test_fail_cell_write_after(h, at), 0);
    // The fill's own snapshot of rows 1-64 copies nothing: they hold nothing yet.
    ASSERT_EQ(ss_test_fail_record_copy_after(h, 1), 0);
    EXPECT_EQ(ss_fill_down(h, 0, 0, 64, 1), SS_ERROR_OPERATION_FAILED);
    const std::string message = ss_get_last_error(h);
    ASSERT_EQ(ss_test_fail_cell_write_after(h, 0), 0);
    ASSERT_EQ(ss_test_fail_record_copy_after(h, 0), 0);
    EXPECT_EQ(message.find("could not all be put back"), std::string::npos) << message;
    EXPECT_TRUE(stateOf(h) == before);
    SS_Range used{};
    ASSERT_EQ(ss_get_used_range(h, &used), 0);
    EXPECT_EQ(used.end_row, 0);
    EXPECT_EQ(ss_can_undo(h), 0);
    ss_destroy(h);
  }
}

// The write fails part way and putting back what it wrote fails too. A write with an undo step
// keeps the step and says so: undo puts the table back, redo makes the whole write. A selection
// write, which keeps no step, says that the cells it wrote stay.
TEST(CApiFailedWrite, AWriteWhosePutBackFailsKeepsItsStepAndSaysSo) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Op& op : writes()) {
    // What the whole write makes, on a table of its own.
    SpreadsheetWrapper* reference = makeTable();
    ASSERT_EQ(op.call(reference), 0) << ss_get_last_error(reference);
    const TableState written = stateOf(reference);
    ss_destroy(reference);
    for (const int32_t at : {2, op.cells}) {
      SCOPED_TRACE(std::string(op.name) + ", failing at cell " + std::to_string(at));
      SpreadsheetWrapper* h = makeTable();
      const TableState before = stateOf(h);
      ASSERT_EQ(ss_test_fail_cell_write_after(h, at), 0);
      ASSERT_EQ(ss_test_fail_put_back_after(h, 1), 0);
      const int32_t failure = op.undoable ? SS_ERROR_OPERATION_FAILED : SS_ERROR_INTERNAL;
      EXPECT_EQ(op.call(h), failure);
      const std::string message = ss_get_last_error(h);
      EXPECT_NE(message.find("could not all be put back"), std::string::npos) << message;
      ASSERT_EQ(ss_test_fail_cell_write_after(h, 0), 0);
      ASSERT_EQ(ss_test_fail_put_back_after(h, 0), 0);
      const TableState failed = stateOf(h);
      EXPECT_FALSE(sameCells(failed, before));
      if (!op.undoable) {
        EXPECT_EQ(failed.undo, before.undo);
        EXPECT_EQ(failed.redo, before.redo);
        ss_destroy(h);
        continue;
      }
      EXPECT_NE(message.find("undo puts them back"), std::string::npos) << message;
      EXPECT_EQ(failed.canRedo, 0);
      EXPECT_EQ(failed.undo, written.undo);
      EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      EXPECT_TRUE(sameCells(stateOf(h), before));
      EXPECT_EQ(description(h, 0), before.undo);
      EXPECT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      EXPECT_TRUE(sameCells(stateOf(h), written));
      ss_destroy(h);
    }
  }
}

// What the table shows and what the history holds between a write and its undo: as written, or
// with rows 2 and 3 swapped since, so that the undo and the redo run where the swap is taken back.
struct Setting {
  const char* name;
  bool swapped;
};
constexpr Setting kSettings[] = {{"as written", false}, {"rows swapped since", true}};

SpreadsheetWrapper* written(const Op& op, const Setting& setting) {
  SpreadsheetWrapper* h = makeTable();
  EXPECT_EQ(op.call(h), 0) << ss_get_last_error(h);
  if (setting.swapped) {
    EXPECT_EQ(ss_swap_rows(h, 1, 2), 0) << ss_get_last_error(h);
  }
  return h;
}

// Undoes the last step with memory running out at each record it puts back in turn, until one
// past the last, where the undo succeeds: each failure says that nothing changed, and changed
// nothing.
void expectFailedUndosChangeNothing(SpreadsheetWrapper* h) {
  const TableState done = stateOf(h);
  int32_t failures = 0;
  for (int32_t at = 1; at <= 64; ++at) {
    ASSERT_EQ(ss_test_fail_put_back_after(h, at), 0);
    const int32_t result = ss_undo(h);
    const std::string message = ss_get_last_error(h);
    ASSERT_EQ(ss_test_fail_put_back_after(h, 0), 0);
    if (result == 0) break;
    SCOPED_TRACE("undo failing at record " + std::to_string(at));
    ++failures;
    EXPECT_EQ(result, SS_ERROR_OPERATION_FAILED);
    EXPECT_NE(message.find("nothing changed"), std::string::npos) << message;
    EXPECT_TRUE(stateOf(h) == done);
  }
  EXPECT_GT(failures, 0);
}

// An undo or redo that fails part way, memory running out at any record it puts back or any cell
// it writes, keeps its step where it was and the table as the step had it, and says that nothing
// changed; the same call with memory back ends where it would have.
TEST(CApiFailedWrite, AnUndoOrRedoThatFailsPartWayChangesNothing) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Op& op : writes()) {
    if (!op.undoable) continue;
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(std::string(op.name) + ", " + setting.name);
      SpreadsheetWrapper* h = written(op, setting);
      const TableState done = stateOf(h);
      expectFailedUndosChangeNothing(h);
      const TableState undone = stateOf(h);
      EXPECT_EQ(undone.canRedo, 1);
      EXPECT_EQ(undone.redo, done.undo);
      // Every cell the redo writes in turn.
      for (int32_t at = 1; at <= op.cells; ++at) {
        SCOPED_TRACE("redo failing at cell " + std::to_string(at));
        ASSERT_EQ(ss_test_fail_cell_write_after(h, at), 0);
        EXPECT_EQ(ss_redo(h), SS_ERROR_OPERATION_FAILED);
        const std::string message = ss_get_last_error(h);
        ASSERT_EQ(ss_test_fail_cell_write_after(h, 0), 0);
        EXPECT_NE(message.find("nothing changed"), std::string::npos) << message;
        EXPECT_TRUE(stateOf(h) == undone);
      }
      EXPECT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      EXPECT_TRUE(stateOf(h) == done);
      ss_destroy(h);
    }
  }
}

// The undo of a row or column delete puts the lines back and then their cells: when that fails,
// the lines go again.
TEST(CApiFailedWrite, AFailedUndoOfADeleteLeavesTheLinesOut) {
  ASSERT_EQ(ss_initialize(), 0);
  const Op deletes[] = {
      {"delete rows", 0, [](auto* h) { return ss_delete_rows(h, 1, 2); }},
      {"delete a column", 0, [](auto* h) { return ss_delete_columns(h, 1, 1); }},
  };
  for (const Op& op : deletes) {
    SCOPED_TRACE(op.name);
    SpreadsheetWrapper* reference = makeTable();
    const TableState before = stateOf(reference);
    ss_destroy(reference);
    SpreadsheetWrapper* h = written(op, kSettings[0]);
    expectFailedUndosChangeNothing(h);
    EXPECT_TRUE(sameCells(stateOf(h), before));
    ss_destroy(h);
  }
}

std::vector<std::string> mergesOf(SpreadsheetWrapper* h) {
  SS_Range regions[4]{};
  int32_t n = 0;
  EXPECT_EQ(ss_get_all_merged_regions(h, regions, 4, &n), 0) << ss_get_last_error(h);
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; ++i) {
    const SS_Range& r = regions[i];
    out.push_back(std::to_string(r.start_row) + "," + std::to_string(r.start_col) + ":" +
                  std::to_string(r.end_row) + "," + std::to_string(r.end_col));
  }
  return out;
}

// The undo of a merge puts its cells back and drops the region; its redo merges and clears the
// other cells. Either one failing part way, at any record it puts back or any cell it clears,
// leaves the cells and the merges as they were and says so; with memory back it completes.
TEST(CApiFailedWrite, AFailedUndoOrRedoOfAMergeChangesNothing) {
  ASSERT_EQ(ss_initialize(), 0);
  SpreadsheetWrapper* h = makeTable();
  const TableState original = stateOf(h);
  ASSERT_EQ(ss_merge_cells(h, 0, 0, 2, 1), 0) << ss_get_last_error(h);
  const TableState merged = stateOf(h);
  const std::vector<std::string> regions = mergesOf(h);
  ASSERT_EQ(regions.size(), 1u);
  struct Run {
    const char* name;
    std::function<int32_t(SpreadsheetWrapper*)> call;
    std::function<int32_t(SpreadsheetWrapper*, int64_t)> failAt;
  };
  const Run runs[] = {
      {"undo", ss_undo, ss_test_fail_put_back_after},
      {"redo", ss_redo, ss_test_fail_cell_write_after},
      // After the cells are back: the region's removal is told.
      {"undo failing at a notice", ss_undo, ss_test_fail_report_after},
      {"redo", ss_redo, ss_test_fail_cell_write_after},
  };
  for (const Run& run : runs) {
    const TableState at = stateOf(h);
    const std::vector<std::string> mergesAt = mergesOf(h);
    int32_t failures = 0;
    for (int32_t point = 1; point <= 16; ++point) {
      SCOPED_TRACE(std::string(run.name) + " failing at " + std::to_string(point));
      ASSERT_EQ(run.failAt(h, point), 0);
      const int32_t result = run.call(h);
      const std::string message = ss_get_last_error(h);
      ASSERT_EQ(run.failAt(h, 0), 0);
      if (result == 0) break;
      ++failures;
      EXPECT_EQ(result, SS_ERROR_OPERATION_FAILED);
      EXPECT_NE(message.find("nothing changed"), std::string::npos) << message;
      EXPECT_TRUE(stateOf(h) == at);
      EXPECT_EQ(mergesOf(h), mergesAt);
    }
    EXPECT_GT(failures, 0) << run.name;
  }
  // Undone and done again.
  EXPECT_TRUE(stateOf(h) == merged);
  EXPECT_EQ(mergesOf(h), regions);
  EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  EXPECT_TRUE(sameCells(stateOf(h), original));
  EXPECT_TRUE(mergesOf(h).empty());
  ss_destroy(h);
}

// A redo whose write fails part way and whose putting back fails too is kept as done, as a first
// run is, with what this run found: its undo puts the table back as before the redo. The putting
// back's own way back stores no record, so a second fault point set for it is never met: the
// text says that the cells the write left stay, never that some hold nothing.
TEST(CApiFailedWrite, ARedoWhosePutBackFailsIsKeptAsDoneWithWhatItFound) {
  ASSERT_EQ(ss_initialize(), 0);
  for (const Op& op : writes()) {
    if (!op.undoable) continue;
    for (const Setting& setting : kSettings) {
      for (const int32_t times : {1, 2}) {
        for (const int32_t at : {2, op.cells}) {
          SCOPED_TRACE(std::string(op.name) + ", " + setting.name + ", write failing at cell " +
                       std::to_string(at) + ", put-back failing " + std::to_string(times) +
                       " time(s)");
          SpreadsheetWrapper* h = written(op, setting);
          const TableState done = stateOf(h);
          ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
          const TableState undone = stateOf(h);
          ASSERT_EQ(ss_test_fail_cell_write_after(h, at), 0);
          ASSERT_EQ(ss_test_fail_put_backs_after(h, 1, times), 0);
          EXPECT_EQ(ss_redo(h), SS_ERROR_OPERATION_FAILED);
          const std::string message = ss_get_last_error(h);
          ASSERT_EQ(ss_test_fail_cell_write_after(h, 0), 0);
          ASSERT_EQ(ss_test_fail_put_back_after(h, 0), 0);
          EXPECT_NE(message.find("could not all be put back: they stay"), std::string::npos)
              << message;
          const TableState failed = stateOf(h);
          EXPECT_FALSE(sameCells(failed, undone));
          EXPECT_EQ(failed.canRedo, 0);
          EXPECT_EQ(failed.undo, done.undo);
          EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
          EXPECT_TRUE(stateOf(h) == undone);
          EXPECT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
          EXPECT_TRUE(stateOf(h) == done);
          ss_destroy(h);
        }
      }
    }
  }
}

// An undo whose putting back fails at its first record changes nothing and says so, whatever
// else is set to fail after it: its way back takes the cells that the putting back replaced back
// as they are, storing and copying no record and telling nobody, so neither a second putting back
// nor a notice set to fail is met, and no text claims that some cells hold nothing.
TEST(CApiFailedWrite, AnUndoWhosePutBackFailsHasAWayBackThatCannotFail) {
  ASSERT_EQ(ss_initialize(), 0);
  struct SecondFault {
    const char* name;
    std::function<void(SpreadsheetWrapper*)> arm;
  };
  const SecondFault faults[] = {
      {"a second putting back",
       [](auto* h) { EXPECT_EQ(ss_test_fail_put_backs_after(h, 1, 2), 0); }},
      {"the first notice", [](auto* h) {
         EXPECT_EQ(ss_test_fail_put_back_after(h, 1), 0);
         EXPECT_EQ(ss_test_fail_report_after(h, 1), 0);
       }}};
  for (const Op& op : writes()) {
    if (!op.undoable) continue;
    for (const Setting& setting : kSettings) {
      for (const SecondFault& fault : faults) {
        SCOPED_TRACE(std::string(op.name) + ", " + setting.name + ", failing at " + fault.name);
        SpreadsheetWrapper* h = written(op, setting);
        const TableState done = stateOf(h);
        ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
        const TableState undone = stateOf(h);
        ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
        fault.arm(h);
        EXPECT_EQ(ss_undo(h), SS_ERROR_OPERATION_FAILED);
        const std::string message = ss_get_last_error(h);
        ASSERT_EQ(ss_test_fail_put_back_after(h, 0), 0);
        ASSERT_EQ(ss_test_fail_report_after(h, 0), 0);
        EXPECT_NE(message.find("nothing changed"), std::string::npos) << message;
        EXPECT_TRUE(stateOf(h) == done);
        EXPECT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
        EXPECT_TRUE(stateOf(h) == undone);
        EXPECT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
        EXPECT_TRUE(stateOf(h) == done);
        ss_destroy(h);
      }
    }
  }
}

}  // namespace
}  // namespace c_api_failed_write_test
