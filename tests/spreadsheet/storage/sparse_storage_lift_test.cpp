// Cells lifted out of the store while a write replaces them: given back exactly when the write
// fails, freed when it is kept.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {
namespace sparse_storage_lift_test {
namespace {

using Spans = std::vector<SparseStorage::ColumnSpans>;

// Every stored record with the file text kept beside its value, in address order.
struct StoreState {
  std::map<std::pair<std::int32_t, std::int32_t>,
           std::pair<OptimizedCell, std::optional<std::string>>>
      cells;
  std::pair<std::uint64_t, std::uint64_t> bounds;
  std::uint64_t count = 0;
  bool operator==(const StoreState&) const = default;
};

StoreState stateOf(const SparseStorage& st) {
  StoreState s;
  for (const auto& [a, rec] : st.copyCellMap()) {
    s.cells[{a.row.asInt(), a.col.asInt()}] = {rec, st.getSourceText(a)};
  }
  s.bounds = st.getBounds();
  s.count = st.getCellCount();
  return s;
}

bool inSpans(const Spans& spans, std::int32_t row, std::int32_t col) {
  for (const auto& c : spans) {
    if (static_cast<std::int32_t>(c.column) != col) continue;
    for (const auto& s : c.spans) {
      if (static_cast<std::uint32_t>(row) >= s.first && static_cast<std::uint32_t>(row) <= s.last)
        return true;
    }
  }
  return false;
}

// Numbers over three blocks (one with the file's own text), long texts with styles and
// formulas, values the side table keeps, and a column of one cell far down.
void fill(SparseStorage& st) {
  CellStyle bold;
  bold.bold = true;
  for (std::int32_t r = 0; r < 600; ++r) {
    st.setCellValue(CellAddress(r, 0), CellValue(r * 1.5));
    if (r % 3 == 0) {
      st.setCellValue(CellAddress(r, 1),
                      CellValue("a text too long for a slot, row " + std::to_string(r)));
      if (r % 2 == 0) st.setCellStyle(CellAddress(r, 1), bold);
      if (r % 5 == 0) st.setFormula(CellAddress(r, 1), "=A" + std::to_string(r + 1));
    }
    if (r % 50 == 0)
      st.setCellValue(CellAddress(r, 2), CellValue(9.99, NumberPrecision::Auto, true, -1));
  }
  CellValue sourced(7.0);
  sourced.setRawText("007");
  st.setCellValue(CellAddress(7, 0), sourced);
  st.setCellValue(CellAddress(1000, 5), CellValue("alone"));
}

// What a write stores in the lifted rows: other values of every kind the fixture has, a long
// text rewritten until its column's dead texts would call for a compaction, and a new column.
void writeInto(SparseStorage& st, const Spans& spans) {
  for (const auto& c : spans) {
    for (const auto& s : c.spans) {
      for (std::uint32_t r = s.first; r <= std::min(s.last, 700u); r += 2) {
        const CellAddress a(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c.column));
        st.setCellValue(a, CellValue("written into row " + std::to_string(r) + " of the lift"));
      }
      const CellAddress first(static_cast<std::int32_t>(s.first),
                              static_cast<std::int32_t>(c.column));
      for (char k = 'a'; k < 'i'; ++k) st.setCellValue(first, CellValue(std::string(20000, k)));
      st.setCellValue(first, CellValue(1.25, NumberPrecision::Auto, true, -1));
    }
  }
}

struct Case {
  const char* name;
  Spans spans;
};

std::vector<Case> cases() {
  constexpr std::uint32_t kLast = static_cast<std::uint32_t>(kMaxIndex);
  return {
      {"whole blocks", {{0, {{0, 511}}}}},
      {"blocks cut at both ends", {{0, {{100, 300}}}, {1, {{10, 20}, {250, 260}}}}},
      {"scattered cells", {{1, {{3, 3}, {6, 6}, {300, 300}}}, {2, {{0, kLast}}}}},
      {"a whole column", {{5, {{0, kLast}}}}},
      {"a column that stores nothing", {{9, {{0, 10}}}}},
      {"every column",
       {{0, {{0, kLast}}}, {1, {{0, kLast}}}, {2, {{0, kLast}}}, {5, {{0, kLast}}}}},
  };
}

TEST(SparseStorageLift, TakesOutTheSpansCellsAndOnlyThem) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SparseStorage st;
    fill(st);
    const StoreState before = stateOf(st);
    SparseStorage::Lift lift(st);
    lift.take(c.spans);
    StoreState expected = before;
    std::erase_if(expected.cells,
                  [&](const auto& e) { return inSpans(c.spans, e.first.first, e.first.second); });
    const StoreState lifted = stateOf(st);
    EXPECT_EQ(lifted.cells, expected.cells);
    EXPECT_EQ(lifted.count, expected.cells.size());
  }
}

TEST(SparseStorageLift, AWriteThatFailsGetsTheCellsBackAsTheyWere) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SparseStorage st;
    fill(st);
    const StoreState before = stateOf(st);
    {
      SparseStorage::Lift lift(st);
      lift.take(c.spans);
      writeInto(st, c.spans);
    }
    EXPECT_TRUE(stateOf(st) == before);
    // The store goes on working over the cells given back.
    writeInto(st, c.spans);
    st.removeRange(CellRange(CellAddress(0, 0), CellAddress(kMaxIndex, kMaxIndex)));
    EXPECT_EQ(st.getCellCount(), 0u);
  }
}

TEST(SparseStorageLift, AKeptWriteLeavesWhatRemovingTheCellsFirstWould) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SparseStorage reference;
    fill(reference);
    for (const auto& col : c.spans) {
      for (const auto& s : col.spans) {
        reference.removeRange(CellRange(
            CellAddress(static_cast<std::int32_t>(s.first), static_cast<std::int32_t>(col.column)),
            CellAddress(static_cast<std::int32_t>(s.last), static_cast<std::int32_t>(col.column))));
      }
    }
    writeInto(reference, c.spans);
    SparseStorage st;
    fill(st);
    {
      SparseStorage::Lift lift(st);
      lift.take(c.spans);
      writeInto(st, c.spans);
      lift.keep();
    }
    EXPECT_TRUE(stateOf(st) == stateOf(reference));
    const StorageMemory kept = st.memoryUsage();
    EXPECT_EQ(kept.idEntries, reference.memoryUsage().idEntries);
  }
}

}  // namespace
}  // namespace sparse_storage_lift_test
}  // namespace tablarium
