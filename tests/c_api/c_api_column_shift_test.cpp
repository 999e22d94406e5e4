// Column types and column indexes follow their columns through column inserts, deletes and
// moves, and through the undo and redo of each: every read that hangs on them (exact and typo
// search, index queries and builds, filters) answers for the column where it shows now.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"
#include "tests/support/c_api_reads.h"
#include "tests/support/test_gate.h"

namespace column_shift {

using tablarium::testing::noRange;
using tablarium::testing::TestGate;
using tablarium::testing::waitForIndexes;

// What one column of the table is: its declared type, values below the header, the queries that
// find them and the filter that keeps one of them.
struct Kind {
  const char* name;
  int32_t type;
  const char* header;
  const char* values[2];
  int32_t valueType;  // SS_VALUE_TEXT, _NUMBER or _BOOLEAN
  const char* exact;  // ss_find_in_column finds it in row `exactRow`
  int32_t exactRow;
  const char* typo;    // ss_fuzzy_search(_in_column) finds `exact` from it (text kinds)
  const char* filter;  // ss_filter_apply_pattern keeps the header and row `exactRow`
  bool hmt;
};

// clang-format off
//                  name       type header  values               value type        exact     row typo      filter    hmt
const Kind kPorto  {"text",    1,   "h0",  {"Porto", "Faro"},   SS_VALUE_TEXT,    "Porto",  1,  "Portu",  "%Port%", true};
const Kind kLisboa {"text",    1,   "h1",  {"Lisboa", "Braga"}, SS_VALUE_TEXT,    "Lisboa", 1,  "Lisbon", "%Lis%",  true};
const Kind kNumber {"number",  2,   "h1",  {"12", "34"},        SS_VALUE_NUMBER,  "34",     2,  nullptr,  ">=20",   false};
const Kind kBoolean{"boolean", 3,   "h1",  {"true", "false"},   SS_VALUE_BOOLEAN, nullptr,  1,  nullptr,  "true",   false};
// clang-format on

// Which kind each column shows, from column 0; none where a column has nothing.
using Layout = std::vector<const Kind*>;

void writeColumn(SpreadsheetWrapper* h, int32_t column, const Kind& kind) {
  ASSERT_EQ(ss_set_cell_text(h, 0, column, kind.header), 0);
  for (int32_t r = 0; r < 2; ++r) {
    const std::string text = kind.values[r];
    const SS_Range cell{r + 1, column, r + 1, column};
    const double number = kind.valueType == SS_VALUE_NUMBER ? std::stod(text) : 0.0;
    ASSERT_EQ(ss_set_range_value(h, &cell, kind.valueType, text.c_str(), number, text == "true"),
              0);
  }
  ASSERT_EQ(ss_set_column_type(h, column, kind.type), 0);
  ASSERT_EQ(ss_build_column_index(h, column), 0) << ss_get_last_error(h);
  if (kind.hmt) {
    ASSERT_EQ(ss_build_hmt_index(h, column), 0);
  }
}

std::vector<int32_t> visibleRows(SpreadsheetWrapper* h) {
  std::vector<int32_t> rows(16);
  int32_t n = 0;
  EXPECT_EQ(ss_get_visible_rows(h, rows.data(), 16, &n), 0);
  rows.resize(static_cast<std::size_t>(n));
  return rows;
}

// Every read of a column that hangs on its type or its indexes answers for what it shows now.
void expectColumn(SpreadsheetWrapper* h, int32_t column, const Kind* kind) {
  SCOPED_TRACE("column " + std::to_string(column) + " " + (kind ? kind->name : "empty"));
  int32_t type = -1;
  const int32_t typeCode = ss_get_column_type(h, column, &type);
  if (kind == nullptr) {
    EXPECT_EQ(typeCode, SS_ERROR_NOT_FOUND);
    EXPECT_EQ(ss_has_column_index(h, column), 0);
    EXPECT_EQ(ss_has_hmt_index(h, column), 0);
    EXPECT_EQ(ss_build_column_index(h, column), SS_ERROR_OPERATION_FAILED);
    return;
  }
  ASSERT_EQ(typeCode, 0);
  EXPECT_EQ(type, kind->type);
  EXPECT_EQ(ss_has_column_index(h, column), 1);
  EXPECT_EQ(ss_has_hmt_index(h, column), kind->hmt ? 1 : 0);
  int32_t hmt = -1, art = -1, range = -1, boolean = -1;
  ASSERT_EQ(ss_get_column_indexes(h, column, &hmt, &art, &range, &boolean), 0);
  EXPECT_EQ(range, kind->type == 2 ? 1 : 0);
  EXPECT_EQ(boolean, kind->type == 3 ? 1 : 0);

  SS_SearchHit hits[8];
  int32_t n = 0;
  if (kind->exact != nullptr) {
    const SS_SearchOptions whole = [] {
      SS_SearchOptions o = noRange();
      o.whole_cell = true;
      return o;
    }();
    ASSERT_EQ(ss_find_in_column(h, kind->exact, column, &whole, hits, 8, &n), 0);
    ASSERT_EQ(n, 1) << kind->exact;
    EXPECT_EQ(hits[0].row, kind->exactRow);
    EXPECT_EQ(hits[0].column, column);
  }
  if (kind->typo != nullptr) {
    ASSERT_EQ(
        ss_fuzzy_search_in_column(h, kind->typo, column, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n),
        0);
    ASSERT_EQ(n, 1) << kind->typo;
    EXPECT_EQ(hits[0].row, kind->exactRow);
    EXPECT_EQ(hits[0].column, column);
    EXPECT_STREQ(hits[0].text, kind->exact);
    ASSERT_EQ(ss_fuzzy_search(h, kind->typo, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n), 0);
    ASSERT_EQ(n, 1) << kind->typo;
    EXPECT_EQ(hits[0].row, kind->exactRow);
    EXPECT_EQ(hits[0].column, column);
  }
  EXPECT_EQ(ss_build_column_index(h, column), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_filter_apply_pattern(h, column, kind->filter), 0) << ss_get_last_error(h);
  EXPECT_EQ(visibleRows(h), (std::vector<int32_t>{0, kind->exactRow})) << kind->filter;
  ASSERT_EQ(ss_filter_clear_all(h), 0);
}

void expectLayout(SpreadsheetWrapper* h, const Layout& layout, const char* when) {
  SCOPED_TRACE(when);
  waitForIndexes(h);
  for (std::size_t c = 0; c < layout.size(); ++c)
    expectColumn(h, static_cast<int32_t>(c), layout[c]);
}

struct Edit {
  const char* name;
  int32_t (*run)(SpreadsheetWrapper*);
  // Where A (Porto) and B (the kind under test) show after the edit: 0, 1, 2 or -1 (gone).
  int32_t portoAt;
  int32_t subjectAt;
};

int32_t insertBeforeA(SpreadsheetWrapper* h) {
  return ss_insert_columns(h, 0, 1);
}
int32_t deleteA(SpreadsheetWrapper* h) {
  return ss_delete_columns(h, 0, 1);
}
int32_t moveBToFrontAndCommit(SpreadsheetWrapper* h) {
  const int32_t moved = ss_move_column(h, 1, 0);
  return moved != 0 ? moved : ss_commit_column_order(h);
}

Layout layoutOf(int32_t portoAt, int32_t subjectAt, const Kind& subject) {
  Layout layout(3, nullptr);
  if (portoAt >= 0) layout[static_cast<std::size_t>(portoAt)] = &kPorto;
  if (subjectAt >= 0) layout[static_cast<std::size_t>(subjectAt)] = &subject;
  return layout;
}

TEST(CApiColumnShift, TypesAndIndexesFollowTheirColumnsThroughEditsUndoAndRedo) {
  ASSERT_EQ(ss_initialize(), 0);
  const Edit edits[] = {
      {"insert a column before A", insertBeforeA, 1, 2},
      {"delete A", deleteA, -1, 0},
      {"move B before A and commit", moveBToFrontAndCommit, 1, 0},
  };
  for (const Kind* kind : {&kLisboa, &kNumber, &kBoolean}) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(edit.name) + " with B " + kind->name);
      SpreadsheetWrapper* h = ss_create();
      ASSERT_NE(h, nullptr);
      writeColumn(h, 0, kPorto);
      writeColumn(h, 1, *kind);
      waitForIndexes(h);
      const Layout before = layoutOf(0, 1, *kind);
      const Layout after = layoutOf(edit.portoAt, edit.subjectAt, *kind);
      expectLayout(h, before, "before");
      ASSERT_EQ(edit.run(h), 0) << ss_get_last_error(h);
      expectLayout(h, after, "after the edit");
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      expectLayout(h, before, "after undo");
      ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      expectLayout(h, after, "after redo");
      ss_destroy(h);
    }
  }
}

// Destroys the handle however the test ends, which waits for its background work.
struct HandleEnd {
  SpreadsheetWrapper* h;
  ~HandleEnd() { ss_destroy(h); }
};

// Holds the first column copy of the index upkeep until the gate opens, so that no rebuild
// after an edit lands meanwhile; the wait is bounded, never a hang.
void holdUpkeep(void* gate) {
  static_cast<TestGate*>(gate)->pass(std::chrono::seconds(30));
}

// The typo search of a column answers from its typo index and from the cells written since that
// index's copy, whatever its other indexes were built from and whenever a background build ends:
// an indexed column edited since its build is found with the edit, also after its column index
// alone was built again, after a column delete and its undo; a text column typed into without a
// typo index (an inserted one too) is read cell by cell, right after the write as later; a text
// column indexed while empty gets an empty typo index that its writes reach; a typo index build
// that builds nothing says so.
TEST(CApiColumnShift, TypoHitsOfAColumnComeFromItsTypoIndexAndItsEdits) {
  ASSERT_EQ(ss_initialize(), 0);
  // Outlives the handle, whose pool threads may still be on their way into it.
  TestGate latch;
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  const HandleEnd end{h};
  for (int32_t column : {1, 2}) {
    ASSERT_EQ(ss_set_cell_text(h, 0, column, "head"), 0);
    ASSERT_EQ(ss_set_cell_text(h, 1, column, "Lisboa"), 0);
  }
  const auto typoHits = [&](int32_t column, const char* query = "Lisbon") {
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_fuzzy_search_in_column(h, query, column, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n),
              0);
    return n;
  };
  EXPECT_EQ(typoHits(2), 1) << "typed into, no typo index, just written";
  ASSERT_EQ(ss_set_column_type(h, 1, kLisboa.type), 0);
  ASSERT_EQ(ss_build_column_index(h, 1), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_build_hmt_index(h, 1), 0) << ss_get_last_error(h);
  waitForIndexes(h);
  EXPECT_EQ(typoHits(2), 1) << "typed into, no typo index, later";
  ASSERT_EQ(typoHits(1), 1);
  {
    ASSERT_EQ(ss_test_before_index_hold(h, holdUpkeep, &latch), 0);
    ASSERT_EQ(ss_set_cell_text(h, 2, 1, "Lisbom"), 0);
    EXPECT_EQ(typoHits(1), 2) << "edited since the build";
    ASSERT_EQ(ss_build_column_index(h, 1), 0) << ss_get_last_error(h);
    EXPECT_EQ(ss_has_hmt_index(h, 1), 1);
    EXPECT_EQ(typoHits(1), 2) << "edited since the typo index, its column index built again";
    ASSERT_EQ(ss_test_before_index_hold(h, nullptr, nullptr), 0);
    latch.open();
  }
  EXPECT_EQ(typoHits(1), 2) << "the rebuild after the edit let go";
  ASSERT_EQ(ss_delete_columns(h, 1, 1), 0);
  EXPECT_EQ(typoHits(1), 1) << "after the delete, the typed-into column";
  ASSERT_EQ(ss_undo(h), 0);
  EXPECT_EQ(typoHits(1), 2) << "after undo";
  waitForIndexes(h);
  EXPECT_EQ(typoHits(1), 2) << "after undo, built";
  ASSERT_EQ(ss_redo(h), 0);
  ASSERT_EQ(ss_undo(h), 0);
  waitForIndexes(h);
  EXPECT_EQ(typoHits(1), 2) << "after redo and undo";
  EXPECT_EQ(typoHits(2), 1) << "typed into, no typo index, after the undo";

  // An inserted column typed into.
  ASSERT_EQ(ss_insert_columns(h, 3, 1), 0);
  EXPECT_EQ(typoHits(3, "Hamburg"), 0);
  ASSERT_EQ(ss_set_cell_text(h, 1, 3, "Hamburg"), 0);
  ASSERT_EQ(ss_set_cell_text(h, 2, 3, "Homburg"), 0);
  EXPECT_EQ(typoHits(3, "Hamburg"), 2) << "inserted, typed into";
  {
    AsyncOperation* op = nullptr;
    ASSERT_EQ(ss_fuzzy_search_in_column_async(h, "Hamburg", 3, 0.0, SS_FUZZY_MODE_EXACT, 1, &op),
              0);
    for (int i = 0; i < 30000 && ss_async_is_complete(op) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ss_async_get_result(op), 0) << "inserted, typed into, in the background";
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_async_get_search_results(op, hits, 8, &n), 0);
    EXPECT_EQ(n, 2) << "inserted, typed into, in the background";
    ss_async_destroy(op);
  }
  waitForIndexes(h);
  EXPECT_EQ(typoHits(3, "Hamburg"), 2) << "inserted, typed into, later";

  // An empty column typed as text and indexed, then written.
  ASSERT_EQ(ss_set_column_type(h, 5, kLisboa.type), 0);
  ASSERT_EQ(ss_build_column_index(h, 5), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_build_hmt_index(h, 5), 0) << ss_get_last_error(h);
  EXPECT_EQ(ss_has_hmt_index(h, 5), 1) << "an empty typo index";
  EXPECT_EQ(typoHits(5), 0);
  ASSERT_EQ(ss_set_cell_text(h, 1, 5, "Lisboa"), 0);
  EXPECT_EQ(typoHits(5), 1) << "written after its empty typo index";
  waitForIndexes(h);
  EXPECT_EQ(ss_has_hmt_index(h, 5), 1);
  EXPECT_EQ(typoHits(5), 1) << "written after its empty typo index, later";

  // Columns with nothing to build a typo index of: not indexed as text, or not indexed at all.
  ASSERT_EQ(ss_set_column_type(h, 6, kNumber.type), 0);
  ASSERT_EQ(ss_build_column_index(h, 6), 0) << ss_get_last_error(h);
  for (int32_t column : {6, 7}) {
    EXPECT_EQ(ss_build_hmt_index(h, column), SS_ERROR_OPERATION_FAILED) << column;
    EXPECT_STREQ(ss_get_last_error(h), "Column is not indexed as text. No HMT index built.");
    EXPECT_EQ(ss_has_hmt_index(h, column), 0) << column;
  }
}

// A column given its typo index keeps one through what comes after, its emptied cells too, and
// ss_has_hmt_index says so; its typo hits are what its cells hold.
TEST(CApiColumnShift, ATypoIndexedColumnKeepsItsTypoIndexThroughEditsAndUndo) {
  ASSERT_EQ(ss_initialize(), 0);
  using Steps = std::vector<std::function<int32_t(SpreadsheetWrapper*)>>;
  const auto type = [](int32_t row, const char* text) {
    return [row, text](SpreadsheetWrapper* h) { return ss_set_cell_text(h, row, 6, text); };
  };
  const auto undo = [](SpreadsheetWrapper* h) { return ss_undo(h); };
  const auto index = [](SpreadsheetWrapper* h) { return ss_build_hmt_index(h, 6); };
  const auto deleteIt = [](SpreadsheetWrapper* h) { return ss_delete_columns(h, 6, 1); };
  const auto clear = [](SpreadsheetWrapper* h) {
    const SS_Range all{0, 6, 20, 6};
    return ss_clear_range(h, &all);
  };
  struct Case {
    const char* name;
    Steps steps;
    int32_t hits;  // of the typo in column G
  };
  const Case cases[] = {
      {"typed, undone, indexed, deleted, undone",
       {type(2, "Prague"), undo, index, deleteIt, undo},
       0},
      {"indexed, deleted, undone", {type(2, "Prague"), index, deleteIt, undo}, 1},
      {"indexed, cleared, deleted, undone", {type(2, "Prague"), index, clear, deleteIt, undo}, 0},
      {"indexed, a number typed over, deleted, undone",
       {type(2, "Prague"), index, type(2, "12"), deleteIt, undo},
       0},
      {"indexed, rows moved, deleted, undone",
       {type(2, "Prague"), index, [](SpreadsheetWrapper* h) { return ss_move_row(h, 2, 5); },
        deleteIt, undo},
       1},
      {"indexed, filled down, deleted, undone",
       {type(2, "Prague"), index, [](SpreadsheetWrapper* h) { return ss_fill_down(h, 2, 6, 4, 6); },
        deleteIt, undo},
       3},
      {"indexed, moved away and back, committed, deleted, undone",
       {type(2, "Prague"), index, [](SpreadsheetWrapper* h) { return ss_move_column(h, 6, 2); },
        [](SpreadsheetWrapper* h) { return ss_move_column(h, 2, 6); },
        [](SpreadsheetWrapper* h) { return ss_commit_column_order(h); }, deleteIt, undo},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpreadsheetWrapper* h = ss_create();
    ASSERT_NE(h, nullptr);
    const HandleEnd end{h};
    ASSERT_EQ(ss_set_cell_text(h, 0, 0, "head"), 0);
    ASSERT_EQ(ss_set_cell_text(h, 1, 0, "Lisboa"), 0);
    // Column G: an empty text column.
    ASSERT_EQ(ss_set_column_type(h, 6, kLisboa.type), 0);
    ASSERT_EQ(ss_build_column_index(h, 6), 0) << ss_get_last_error(h);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      ASSERT_EQ(c.steps[k](h), 0) << "step " << k << ": " << ss_get_last_error(h);
      waitForIndexes(h);
    }
    EXPECT_EQ(ss_has_hmt_index(h, 6), 1);
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_fuzzy_search_in_column(h, "Pragie", 6, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n),
              0);
    EXPECT_EQ(n, c.hits);
  }
}

// Typo hits of "Hamburgh": whole sheet, in the column, and in the column in the background.
struct TypoHits {
  int32_t sheet = -1;
  int32_t column = -1;
  int32_t background = -1;
  bool operator==(const TypoHits&) const = default;
};

void PrintTo(const TypoHits& t, std::ostream* os) {
  *os << "{sheet " << t.sheet << ", column " << t.column << ", background " << t.background << "}";
}

TypoHits hamburghHits(SpreadsheetWrapper* h, int32_t column) {
  TypoHits t;
  SS_SearchHit hits[8];
  EXPECT_EQ(ss_fuzzy_search(h, "Hamburgh", 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &t.sheet), 0);
  EXPECT_EQ(ss_fuzzy_search_in_column(h, "Hamburgh", column, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8,
                                      &t.column),
            0);
  AsyncOperation* op = nullptr;
  EXPECT_EQ(
      ss_fuzzy_search_in_column_async(h, "Hamburgh", column, 0.0, SS_FUZZY_MODE_EXACT, 1, &op), 0);
  if (op == nullptr) return t;
  for (int i = 0; i < 30000 && ss_async_is_complete(op) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ss_async_get_result(op), 0);
  EXPECT_EQ(ss_async_get_search_results(op, hits, 8, &t.background), 0);
  ss_async_destroy(op);
  return t;
}

// An inserted column typed into, which got its text index but no typo index, is read by every typo
// search; deleting it and taking the delete back (also after a redo) brings that back with its
// cells.
TEST(CApiColumnShift, AnUndoneColumnDeleteKeepsTheTypoSearchOfATypedColumn) {
  ASSERT_EQ(ss_initialize(), 0);
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  const HandleEnd end{h};
  ASSERT_EQ(ss_set_cell_text(h, 0, 0, "head"), 0);
  ASSERT_EQ(ss_set_cell_text(h, 1, 0, "Lisboa"), 0);
  ASSERT_EQ(ss_insert_columns(h, 1, 1), 0);
  ASSERT_EQ(ss_set_cell_text(h, 1, 1, "Hamburg"), 0);
  ASSERT_EQ(ss_set_cell_text(h, 2, 1, "Hamburgo"), 0);
  for (int i = 0; i < 10000 && ss_has_column_index(h, 1) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waitForIndexes(h);
  ASSERT_EQ(ss_has_column_index(h, 1), 1) << "the typed column got its text index";
  const TypoHits both{2, 2, 2};
  EXPECT_EQ(hamburghHits(h, 1), both) << "before the delete";
  ASSERT_EQ(ss_delete_columns(h, 1, 1), 0);
  {
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(ss_fuzzy_search(h, "Hamburgh", 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n), 0);
    EXPECT_EQ(n, 0) << "deleted";
  }
  ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  EXPECT_EQ(hamburghHits(h, 1), both) << "after undo";
  waitForIndexes(h);
  EXPECT_EQ(hamburghHits(h, 1), both) << "after undo, built";
  ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  waitForIndexes(h);
  EXPECT_EQ(hamburghHits(h, 1), both) << "after redo and undo";
}

// The undo of a column delete returns before the column's indexes are built again: they are built
// on the pool from a copy of its cells taken there. Until then the column counts as rebuilding,
// has none of them, and its exact and typo searches read its cells, an edit made meanwhile too;
// afterwards it has them all again and they answer the same.
TEST(CApiColumnShift, AnUndoneColumnDeleteBuildsItsIndexesInTheBackground) {
  ASSERT_EQ(ss_initialize(), 0);
  // Outlives the handle, whose pool threads may still be on their way into it.
  TestGate latch;
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  const HandleEnd end{h};
  // Held from the first write: a copier the writes started could otherwise be past its hold
  // point already and copy the undone column unheld. The one copier holds every copy.
  ASSERT_EQ(ss_test_before_index_hold(h, holdUpkeep, &latch), 0);
  // More rows than a rebuild builds at once on the writer's thread.
  constexpr int32_t kRows = 600;
  ASSERT_EQ(ss_set_cell_text(h, 0, 1, "city"), 0);
  for (int32_t r = 1; r <= kRows; ++r) {
    const std::string text = r == 7 ? "Lisboa" : "Town" + std::to_string(r);
    ASSERT_EQ(ss_set_cell_text(h, r, 1, text.c_str()), 0);
  }
  ASSERT_EQ(ss_set_column_type(h, 1, kLisboa.type), 0);
  ASSERT_EQ(ss_build_column_index(h, 1), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_build_hmt_index(h, 1), 0) << ss_get_last_error(h);
  waitForIndexes(h);
  const SS_SearchOptions whole = [] {
    SS_SearchOptions o = noRange();
    o.whole_cell = true;
    return o;
  }();
  const auto rowsOf = [&](bool typo, const char* query) {
    SS_SearchHit hits[8];
    int32_t n = -1;
    const int32_t code =
        typo ? ss_fuzzy_search_in_column(h, query, 1, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n)
             : ss_find_in_column(h, query, 1, &whole, hits, 8, &n);
    EXPECT_EQ(code, 0) << query;
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < n; ++i) rows.push_back(hits[i].row);
    return rows;
  };
  const auto expectAnswers = [&](int32_t indexed, const std::vector<int32_t>& lisboa,
                                 const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(ss_has_column_index(h, 1), indexed);
    EXPECT_EQ(ss_has_hmt_index(h, 1), indexed);
    EXPECT_EQ(ss_is_index_rebuilding(h), 1 - indexed);
    EXPECT_EQ(rowsOf(false, "Lisboa"), lisboa);
    EXPECT_EQ(rowsOf(true, "Lisbon"), lisboa);
    EXPECT_EQ(rowsOf(false, "Town500"), std::vector<int32_t>{500});
  };
  expectAnswers(1, {7}, "before the delete");
  ASSERT_EQ(ss_delete_columns(h, 1, 1), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
  expectAnswers(0, {7}, "after undo, its copy held");
  ASSERT_EQ(ss_set_cell_text(h, 300, 1, "Lisboa"), 0);
  expectAnswers(0, {7, 300}, "written after undo, its copy held");
  ASSERT_EQ(ss_test_before_index_hold(h, nullptr, nullptr), 0);
  latch.open();
  for (int i = 0; i < 10000 && ss_has_hmt_index(h, 1) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waitForIndexes(h);
  expectAnswers(1, {7, 300}, "after undo, built");
}

}  // namespace column_shift
