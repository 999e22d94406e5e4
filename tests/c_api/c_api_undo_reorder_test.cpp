// Undo and redo put back the cells they changed wherever those cells are now, through the column
// swaps, row swaps and row moves that are no undo steps themselves. Checked against a model in
// which every cell keeps its identity as the table reorders it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "c_api/tablarium.h"

namespace undo_reorder {

constexpr int32_t kRows = 6;  // the header, four rows of the file and an empty one
constexpr int32_t kColumns = 5;

const char* const kFile = "a,b,c,d\na1,b1,c1,d1\na2,b2,c2,d2\na3,b3,c3,d3\na4,b4,c4,d4\n";

// One cell of the model: where it stood in the file and what it shows.
struct ModelCell {
  int id;
  std::string text;
};

class Model {
 public:
  Model() {
    const char* letters = "abcd";
    for (int32_t r = 0; r < kRows; ++r) {
      for (int32_t c = 0; c < kColumns; ++c) {
        std::string text;
        if (r < 5 && c < 4) text = std::string(1, letters[c]) + (r == 0 ? "" : std::to_string(r));
        cell(r, c) = {r * kColumns + c, text};
      }
    }
  }
  // Writes `text` into the cells and keeps what they held, by identity, for undo and redo.
  void write(const std::vector<std::pair<int32_t, int32_t>>& cells, const std::string& text) {
    step_.clear();
    for (const auto& [r, c] : cells) {
      step_.push_back({cell(r, c).id, cell(r, c).text, text});
      cell(r, c).text = text;
    }
  }
  void undo() { put(false); }
  void redo() { put(true); }
  void swapColumns(int32_t a, int32_t b) {
    for (int32_t r = 0; r < kRows; ++r) std::swap(cell(r, a), cell(r, b));
  }
  void swapRows(int32_t a, int32_t b) { std::swap(row(a), row(b)); }
  void moveRow(int32_t from, int32_t to) {
    const Row moved = row(from);
    const int32_t step = from < to ? 1 : -1;
    for (int32_t r = from; r != to; r += step) row(r) = row(r + step);
    row(to) = moved;
  }
  const std::string& text(int32_t r, int32_t c) { return cell(r, c).text; }

 private:
  using Row = std::array<ModelCell, kColumns>;
  struct Change {
    int id;
    std::string before;
    std::string after;
  };
  Row& row(int32_t r) { return grid_[static_cast<std::size_t>(r)]; }
  ModelCell& cell(int32_t r, int32_t c) { return row(r)[static_cast<std::size_t>(c)]; }
  void put(bool after) {
    for (const Change& change : step_) {
      for (Row& cells : grid_) {
        for (ModelCell& cell : cells) {
          if (cell.id == change.id) cell.text = after ? change.after : change.before;
        }
      }
    }
  }
  std::array<Row, kRows> grid_;
  std::vector<Change> step_;
};

void expectTable(SpreadsheetWrapper* h, Model& model, const std::string& when) {
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      SS_CellValue v{};
      ASSERT_EQ(ss_get_cell(h, r, c, &v), 0) << ss_get_last_error(h);
      EXPECT_EQ(v.text, model.text(r, c)) << when << ", row " << r << " column " << c;
    }
  }
}

// A reorder the history keeps no step of, made on the table and on the model alike.
struct Reorder {
  const char* name;
  void (*run)(SpreadsheetWrapper*, Model&);
};

// An undoable write, on the table and on the model alike.
struct Edit {
  const char* name;
  void (*run)(SpreadsheetWrapper*, Model&);
};

// clang-format off
const Reorder kReorders[] = {
    {"swap columns C and D", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_swap_columns(h, 2, 3), 0); m.swapColumns(2, 3); }},
    {"swap columns C and D, commit the order", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_swap_columns(h, 2, 3), 0); m.swapColumns(2, 3);
       ASSERT_EQ(ss_commit_column_order(h), 0); }},
    {"swap rows 3 and 4", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_swap_rows(h, 2, 3), 0); m.swapRows(2, 3); }},
    {"move row 3 to 5", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_move_row(h, 2, 4), 0); m.moveRow(2, 4); }},
    {"move row 5 to 2, swap columns A and C", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_move_row(h, 4, 1), 0); m.moveRow(4, 1);
       ASSERT_EQ(ss_swap_columns(h, 0, 2), 0); m.swapColumns(0, 2); }},
};

const Edit kEdits[] = {
    {"one cell", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_set_cell_text(h, 2, 2, "X"), 0); m.write({{2, 2}}, "X"); }},
    {"a range, empty cells too", [](SpreadsheetWrapper* h, Model& m) {
       const SS_Range range{2, 2, 3, 4};
       ASSERT_EQ(ss_set_range_value(h, &range, SS_VALUE_TEXT, "Y", 0.0, false), 0);
       m.write({{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}}, "Y"); }},
    {"a batch of cells", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_begin_batch(h, "two cells"), 0);
       ASSERT_EQ(ss_set_cell_text(h, 2, 2, "P"), 0);
       ASSERT_EQ(ss_set_cell_text(h, 3, 3, "P"), 0);
       ASSERT_EQ(ss_end_batch(h), 0);
       m.write({{2, 2}, {3, 3}}, "P"); }},
    {"a cleared range", [](SpreadsheetWrapper* h, Model& m) {
       const SS_Range range{2, 1, 2, 3};
       ASSERT_EQ(ss_clear_range(h, &range), 0);
       m.write({{2, 1}, {2, 2}, {2, 3}}, ""); }},
    {"a fill down", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_fill_down(h, 1, 2, 3, 2), 0);
       m.write({{2, 2}, {3, 2}}, "c1"); }},
};
// clang-format on

TEST(CApiUndoReorder, UndoAndRedoFindTheirCellsWhereTheyAreNow) {
  ASSERT_EQ(ss_initialize(), 0);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tablarium_undo_reorder_" + std::to_string(getpid()) + ".csv"))
                               .string();
  std::ofstream(path, std::ios::binary) << kFile;
  for (const Edit& edit : kEdits) {
    for (const Reorder& reorder : kReorders) {
      SCOPED_TRACE(std::string(edit.name) + ", then " + reorder.name);
      SpreadsheetWrapper* h = ss_create();
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(ss_load_csv(h, path.c_str()), 0) << ss_get_last_error(h);
      Model model;
      expectTable(h, model, "loaded");
      edit.run(h, model);
      reorder.run(h, model);
      expectTable(h, model, "reordered");
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      model.undo();
      expectTable(h, model, "undone");
      ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      model.redo();
      expectTable(h, model, "redone");
      // Reordered again between the undo and the redo.
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      model.undo();
      reorder.run(h, model);
      ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      model.redo();
      expectTable(h, model, "undone, reordered, redone");
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      model.undo();
      expectTable(h, model, "undone again");
      ss_destroy(h);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace undo_reorder
