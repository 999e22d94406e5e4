// Column types and column indexes follow their columns through column inserts, deletes and
// moves, and through the undo and redo of each: every read that hangs on them (exact and typo
// search, index queries and builds, filters) answers for the column where it shows now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "tests/support/c_api_reads.h"

namespace column_shift {

using tablarium::testing::noRange;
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

// The typo search of a column answers from its typo index alone: a column without one has no
// hits, right after a write as after its other indexes are built; an indexed column edited since
// its build is found with the edit, also after a column delete and its undo.
TEST(CApiColumnShift, TypoHitsOfAColumnComeFromItsTypoIndexAndItsEdits) {
  ASSERT_EQ(ss_initialize(), 0);
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  for (int32_t column : {1, 2}) {
    ASSERT_EQ(ss_set_cell_text(h, 0, column, "head"), 0);
    ASSERT_EQ(ss_set_cell_text(h, 1, column, "Lisboa"), 0);
  }
  const auto typoHits = [&](int32_t column) {
    SS_SearchHit hits[8];
    int32_t n = -1;
    EXPECT_EQ(
        ss_fuzzy_search_in_column(h, "Lisbon", column, 0.0, SS_FUZZY_MODE_EXACT, 1, hits, 8, &n),
        0);
    return n;
  };
  EXPECT_EQ(typoHits(2), 0) << "no typo index, just written";
  ASSERT_EQ(ss_set_column_type(h, 1, kLisboa.type), 0);
  ASSERT_EQ(ss_build_column_index(h, 1), 0) << ss_get_last_error(h);
  ASSERT_EQ(ss_build_hmt_index(h, 1), 0) << ss_get_last_error(h);
  waitForIndexes(h);
  EXPECT_EQ(typoHits(2), 0) << "no typo index, later";
  ASSERT_EQ(typoHits(1), 1);
  ASSERT_EQ(ss_set_cell_text(h, 2, 1, "Lisbom"), 0);
  EXPECT_EQ(typoHits(1), 2) << "edited since the build";
  ASSERT_EQ(ss_delete_columns(h, 1, 1), 0);
  EXPECT_EQ(typoHits(1), 0) << "after the delete";
  ASSERT_EQ(ss_undo(h), 0);
  EXPECT_EQ(typoHits(1), 2) << "after undo";
  waitForIndexes(h);
  EXPECT_EQ(typoHits(1), 2) << "after undo, built";
  ASSERT_EQ(ss_redo(h), 0);
  ASSERT_EQ(ss_undo(h), 0);
  waitForIndexes(h);
  EXPECT_EQ(typoHits(1), 2) << "after redo and undo";
  EXPECT_EQ(typoHits(2), 0) << "no typo index, after the undo";
  ss_destroy(h);
}

}  // namespace column_shift
