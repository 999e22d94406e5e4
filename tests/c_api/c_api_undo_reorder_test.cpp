// Undo and redo put back the cells they changed wherever those cells are now, through the column
// swaps, row swaps and row moves that are no undo steps themselves. Checked against a model in
// which every cell keeps its identity as the table reorders it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "c_api/tablarium.h"

namespace undo_reorder {

constexpr int32_t kRows = 9;  // compared: the header, four rows of the file and empty ones
// The file's four columns and three empty ones to their right, so that writes past column D are
// compared too.
constexpr int32_t kColumns = 7;

// Each text below the header joins its column's letter and its row's index, so a failure that
// shows c2 in the wrong place also tells where that cell came from.
const char* const kFile = "a,b,c,d\na1,b1,c1,d1\na2,b2,c2,d2\na3,b3,c3,d3\na4,b4,c4,d4\n";

// The table as rows and columns that keep their identity: the lines shown, in order, and each
// cell's text by the identities of its row and column. A step is undone and redone on the lines
// and cells it made, wherever they are then; the lines it brings back go where it found them.
class Model {
 public:
  struct Write {
    int32_t row;
    int32_t column;
    std::string text;
  };

  Model() {
    const char* letters = "abcd";
    // Rows take the identities 0 to 8 and columns 9 to 15. Both draw on one counter, so no
    // identity ever stands for both a row and a column. The text c2, for example, is stored under
    // row 2 and column 11.
    for (int32_t r = 0; r < kRows; ++r) rows_.push_back(nextId_++);
    for (int32_t c = 0; c < kColumns; ++c) columns_.push_back(nextId_++);
    for (std::size_t r = 0; r < 5; ++r) {
      for (std::size_t c = 0; c < 4; ++c)
        texts_[{rows_[r], columns_[c]}] =
            std::string(1, letters[c]) + (r == 0 ? "" : std::to_string(r));
    }
  }
  // Writes each cell as one step (or as part of the open batch).
  void write(const std::vector<Write>& cells) {
    // The old texts are read here, before record() applies the atom, because undo puts back
    // exactly what is captured now. A cell without an entry gets an empty one from the map's
    // operator[], so its old text is "".
    Atom atom{Atom::Kind::Write};
    for (const Write& w : cells) {
      const std::pair<int, int> id{line(false, w.row), line(true, w.column)};
      atom.cells.push_back({id, texts_[id], w.text});
    }
    record(std::move(atom));
  }
  void write(const std::vector<std::pair<int32_t, int32_t>>& cells, const std::string& text) {
    std::vector<Write> writes;
    for (const auto& [r, c] : cells) writes.push_back({r, c, text});
    write(writes);
  }
  // A write that keeps no step (the selection's): no undo touches it.
  void writeUnrecorded(const std::vector<std::pair<int32_t, int32_t>>& cells,
                       const std::string& text) {
    for (const auto& [r, c] : cells) texts_[{line(false, r), line(true, c)}] = text;
  }
  void insert(bool columns, int32_t at, int32_t count) {
    // The new lines get identities never used before, so no stored text can show through them: an
    // inserted row or column starts out empty.
    Atom atom{Atom::Kind::Insert, columns, at};
    for (int32_t k = 0; k < count; ++k) atom.ids.push_back(nextId_++);
    record(std::move(atom));
  }
  void erase(bool columns, int32_t at, int32_t count) {
    Atom atom{Atom::Kind::Delete, columns, at};
    // Only the lines leave the table. Their texts stay in texts_ under the old identities, so
    // putting the lines back on undo also brings back what they held. Asking line() for each
    // position first creates any that the model has not reached yet.
    for (int32_t k = 0; k < count; ++k) atom.ids.push_back(line(columns, at + k));
    record(std::move(atom));
  }
  void moveColumn(int32_t from, int32_t to) {
    // A move onto its own place records no step and leaves the redo list alone. The random test
    // does draw such moves, and its undo count depends on this.
    if (from != to) record(Atom(Atom::Kind::Move, true, from, to, {line(true, from)}));
  }
  void beginBatch() { batch_.emplace(); }
  // Needs an open batch, since the optional is dereferenced unchecked. The batch is closed before
  // its step is kept, and an empty batch leaves both the undo and the redo list as they were.
  void endBatch() {
    Step step = std::move(*batch_);
    batch_.reset();
    if (!step.empty()) keep(std::move(step));
  }
  bool canUndo() const { return !done_.empty(); }
  bool canRedo() const { return !undone_.empty(); }
  // The caller must check canUndo() first, because back() on an empty list is undefined. Atoms are
  // reverted last to first, since each one's position was recorded with the earlier atoms of the
  // step already applied. The step then moves to the redo list unchanged.
  void undo() {
    Step step = std::move(done_.back());
    done_.pop_back();
    for (auto atom = step.rbegin(); atom != step.rend(); ++atom) apply(*atom, false);
    undone_.push_back(std::move(step));
  }
  // Needs canRedo(). Atoms run in their recorded order, and the step goes straight back onto done_
  // rather than through keep(), which would drop the steps still waiting to be redone.
  void redo() {
    Step step = std::move(undone_.back());
    undone_.pop_back();
    for (const Atom& atom : step) apply(atom, true);
    done_.push_back(std::move(step));
  }
  void swapColumns(int32_t a, int32_t b) { swapLines(columns_, a, b); }
  void swapRows(int32_t a, int32_t b) { swapLines(rows_, a, b); }
  void moveRow(int32_t from, int32_t to) {
    const int id = line(false, from);
    // Called only to grow the list to cover the target. After the erase it is one shorter, and the
    // insertion point must still lie inside it or at its end. Moving row 1 to 3 turns rows 0 1 2 3
    // 4 into 0 2 3 1 4.
    line(false, to);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, id);
  }
  std::string text(int32_t r, int32_t c) {
    // Looks up with find(), so reading a blank cell adds no entry to texts_. The row and column
    // lists may still grow through line(), which is why this method is not const.
    const auto it = texts_.find({line(false, r), line(true, c)});
    return it == texts_.end() ? std::string() : it->second;
  }

 private:
  // One reversible change. Everything it touches is named by identity, and only the place where
  // lines go in is a position.
  struct Atom {
    enum class Kind { Write, Insert, Delete, Move };
    explicit Atom(Kind k, bool onColumns = false, int32_t first = 0, int32_t target = 0,
                  std::vector<int> lines = {})
        : kind(k), columns(onColumns), at(first), to(target), ids(std::move(lines)) {}
    Kind kind;
    // True when the atom acts on columns, false for rows; not used by writes.
    bool columns;
    // Where lines are inserted or were deleted; for a move, the place the line came from.
    int32_t at;
    // Used by moves only: the line's position once the move is done.
    int32_t to;
    std::vector<int> ids;  // the lines inserted, deleted or moved
    // For each cell written, its row and column identities, the text before and the text after.
    std::vector<std::tuple<std::pair<int, int>, std::string, std::string>> cells;
  };
  using Step = std::vector<Atom>;

  std::vector<int>& lines(bool columns) { return columns ? columns_ : rows_; }
  // The identity shown at a position; lines past the known ones are empty ones of their own.
  int line(bool columns, int32_t at) {
    // The list grows on demand up to the position asked for, so any position from 0 up is valid. A
    // swap with row 1048575 therefore fills the row list to 1048576 entries.
    std::vector<int>& all = lines(columns);
    while (all.size() <= static_cast<std::size_t>(at)) all.push_back(nextId_++);
    return all[static_cast<std::size_t>(at)];
  }
  void swapLines(std::vector<int>& all, int32_t a, int32_t b) {
    // Growing to the larger position covers both before they are indexed. The flag that line()
    // wants is recovered by checking which of the two lists was passed in.
    line(&all == &columns_, std::max(a, b));
    std::swap(all[static_cast<std::size_t>(a)], all[static_cast<std::size_t>(b)]);
  }
  void take(bool columns, const std::vector<int>& ids) {
    // Lines are found by identity, not position, so it does not matter where reorders have carried
    // them or whether they still stand side by side.
    std::erase_if(lines(columns),
                  [&](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
  }
  void put(bool columns, int32_t at, const std::vector<int>& ids) {
    // Makes sure at least that many lines stand before the insertion point, because the list may
    // be shorter than the position asked for. At 0 nothing is needed.
    if (at > 0) line(columns, at - 1);
    lines(columns).insert(lines(columns).begin() + at, ids.begin(), ids.end());
  }
  void apply(const Atom& atom, bool forward) {
    switch (atom.kind) {
      case Atom::Kind::Write:
        // Writes by identity reach the cell wherever its row and column are shown now, and even
        // while one of them is deleted.
        for (const auto& [id, before, after] : atom.cells) texts_[id] = forward ? after : before;
        return;
      case Atom::Kind::Insert:
      case Atom::Kind::Delete:
        // Redoing an insert and undoing a delete both bring lines in; the other two cases take
        // them out. Undoing a delete compares false with false and so goes to put().
        if (forward == (atom.kind == Atom::Kind::Insert)) {
          put(atom.columns, atom.at, atom.ids);
        } else {
          take(atom.columns, atom.ids);
        }
        return;
      case Atom::Kind::Move:
        // The line comes out first, so both positions count in the list without it. With columns A
        // B C D, moving 0 to 2 leaves B C D and then gives B C A D. Undo takes A out wherever it
        // is now and puts it at 0.
        take(atom.columns, atom.ids);
        put(atom.columns, forward ? atom.to : atom.at, atom.ids);
        return;
    }
  }
  void record(Atom atom) {
    // Applied at once even inside a batch, so that later calls of the same batch see the result,
    // such as a write into a row just inserted.
    apply(atom, true);
    if (batch_) {
      batch_->push_back(std::move(atom));
      return;
    }
    Step step;
    step.push_back(std::move(atom));
    keep(std::move(step));
  }
  void keep(Step step) {
    done_.push_back(std::move(step));
    // A new step ends the chance to redo the ones undone before it. The swaps and row moves never
    // come through here, so they leave the redo list standing.
    undone_.clear();
  }

  // The index is the position shown and the value is the line's identity. Reorders change only
  // these two lists and never touch texts_.
  std::vector<int> rows_;
  std::vector<int> columns_;
  // Keyed by row identity, then column identity. Entries are never removed, so deleted lines keep
  // their texts for a later undo.
  std::map<std::pair<int, int>, std::string> texts_;
  int nextId_ = 0;
  std::vector<Step> done_;
  std::vector<Step> undone_;
  // Holds a value only between beginBatch() and endBatch(); record() collects atoms here instead
  // of making a step of each.
  std::optional<Step> batch_;
};

void expectTable(SpreadsheetWrapper* h, Model& model, const std::string& when,
                 int32_t rows = kRows) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      SS_CellValue v{};
      // A failed read ends this function only, not the test that called it, so callers look at
      // HasFatalFailure(). A wrong text is reported and the comparison goes on, so one call lists
      // every cell that differs.
      ASSERT_EQ(ss_get_cell(h, r, c, &v), 0) << ss_get_last_error(h);
      EXPECT_EQ(v.text, model.text(r, c)) << when << ", row " << r << " column " << c;
    }
  }
}

// A reorder the history keeps no step of, made on the table and on the model alike.
struct Reorder {
  const char* name;
  // A plain function pointer is enough, since the lambdas in the tables below capture nothing.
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
       // Committing the order has no counterpart in the model: the cells shown must stay as the
       // swap left them.
       ASSERT_EQ(ss_commit_column_order(h), 0); }},
    {"swap rows 3 and 4", [](SpreadsheetWrapper* h, Model& m) {
       // The names count rows from 1 with the header as row 1, while the calls count from 0, so
       // rows 3 and 4 are the indexes 2 and 3.
       ASSERT_EQ(ss_swap_rows(h, 2, 3), 0); m.swapRows(2, 3); }},
    {"move row 3 to 5", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_move_row(h, 2, 4), 0); m.moveRow(2, 4); }},
    {"move row 5 to 2, swap columns A and C", [](SpreadsheetWrapper* h, Model& m) {
       // Moves lines on both axes. The cell at row 2, column 2 is pushed down to row 3 by the row
       // move and then taken to column 0 by the swap.
       ASSERT_EQ(ss_move_row(h, 4, 1), 0); m.moveRow(4, 1);
       ASSERT_EQ(ss_swap_columns(h, 0, 2), 0); m.swapColumns(0, 2); }},
};

// Every edit writes the cell at row 2, column 2, and every reorder above carries that cell
// elsewhere. In each pairing, an undo that went by the old position would change the wrong cell.
const Edit kEdits[] = {
    {"one cell", [](SpreadsheetWrapper* h, Model& m) {
       ASSERT_EQ(ss_set_cell_text(h, 2, 2, "X"), 0); m.write({{2, 2}}, "X"); }},
    {"a range, empty cells too", [](SpreadsheetWrapper* h, Model& m) {
       // First row, first column, last row, last column. Column 4 lies past the file's data, so
       // undo has to turn two of the six cells back into empty ones.
       const SS_Range range{2, 2, 3, 4};
       ASSERT_EQ(ss_set_range_value(h, &range, SS_VALUE_TEXT, "Y", 0.0, false), 0);
       m.write({{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}}, "Y"); }},
    {"a batch of cells", [](SpreadsheetWrapper* h, Model& m) {
       // Two calls on the table but one undo step, which the model matches with a single write of
       // both cells.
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
       // Copies c1 from row 1 into rows 2 and 3. The source row is not part of the model's step.
       ASSERT_EQ(ss_fill_down(h, 1, 2, 3, 2), 0);
       m.write({{2, 2}, {3, 2}}, "c1"); }},
};
// clang-format on

// The file the tests load, removed when the test ends.
struct FileOnDisk {
  FileOnDisk()
      : path((std::filesystem::temp_directory_path() /
              ("tablarium_undo_reorder_" + std::to_string(getpid()) + ".csv"))
                 .string()) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any test loads it.
    std::ofstream(path, std::ios::binary) << kFile;
  }
  ~FileOnDisk() {
    // The overload that takes an error code reports a failed removal instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::string path;
};

// The caller owns the handle and must pass it to ss_destroy(). Null means that creating or loading
// failed; after a failed load the message is read before the handle is destroyed.
SpreadsheetWrapper* loaded(const std::string& path) {
  SpreadsheetWrapper* h = ss_create();
  if (h != nullptr && ss_load_csv(h, path.c_str()) != 0) {
    ADD_FAILURE() << ss_get_last_error(h);
    ss_destroy(h);
    return nullptr;
  }
  return h;
}

TEST(CApiUndoReorder, UndoAndRedoFindTheirCellsWhereTheyAreNow) {
  ASSERT_EQ(ss_initialize(), 0);
  const FileOnDisk file;
  const std::string& path = file.path;
  for (const Edit& edit : kEdits) {
    for (const Reorder& reorder : kReorders) {
      SCOPED_TRACE(std::string(edit.name) + ", then " + reorder.name);
      SpreadsheetWrapper* h = ss_create();
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(ss_load_csv(h, path.c_str()), 0) << ss_get_last_error(h);
      Model model;
      // Checks that table and model start out equal, so that a later difference comes from the
      // calls made since.
      expectTable(h, model, "loaded");
      edit.run(h, model);
      reorder.run(h, model);
      expectTable(h, model, "reordered");
      // The reorder came last, yet this undo must reverse the edit before it and leave the lines
      // in their new order.
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      model.undo();
      expectTable(h, model, "undone");
      ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
      model.redo();
      expectTable(h, model, "redone");
      // Reordered again between the undo and the redo.
      ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
      model.undo();
      // The reorder must not cost the table its redo step: the ss_redo() that follows has to
      // succeed, and has to find the cells after this second reorder.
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
}

// A call on the table and the model alike; a script is a list of them.
struct Op {
  const char* name;
  // Unlike the function pointers above, this can hold lambdas that capture. The makers below
  // capture by value, so an Op can be stored and run later, and more than once.
  std::function<void(SpreadsheetWrapper*, Model&)> run;
};

// clang-format off
Op insertRows(int32_t at, int32_t n) {
  return {"insert rows", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_insert_rows(h, at, n), 0) << ss_get_last_error(h); m.insert(false, at, n); }};
}
Op deleteRows(int32_t at, int32_t n) {
  return {"delete rows", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_delete_rows(h, at, n), 0) << ss_get_last_error(h); m.erase(false, at, n); }};
}
Op insertColumns(int32_t at, int32_t n) {
  return {"insert columns", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_insert_columns(h, at, n), 0) << ss_get_last_error(h); m.insert(true, at, n); }};
}
Op deleteColumns(int32_t at, int32_t n) {
  return {"delete columns", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_delete_columns(h, at, n), 0) << ss_get_last_error(h); m.erase(true, at, n); }};
}
Op moveColumn(int32_t from, int32_t to) {
  return {"move column", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_move_column(h, from, to), 0) << ss_get_last_error(h); m.moveColumn(from, to); }};
}
Op commit() {
  // The model is left out because committing must change nothing that is shown and adds no step to
  // the model.
  return {"commit the order", [](SpreadsheetWrapper* h, Model&) {
            ASSERT_EQ(ss_commit_column_order(h), 0) << ss_get_last_error(h); }};
}
Op swapColumns(int32_t a, int32_t b) {
  return {"swap columns", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_swap_columns(h, a, b), 0) << ss_get_last_error(h); m.swapColumns(a, b); }};
}
Op swapRows(int32_t a, int32_t b) {
  return {"swap rows", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_swap_rows(h, a, b), 0) << ss_get_last_error(h); m.swapRows(a, b); }};
}
Op moveRow(int32_t from, int32_t to) {
  return {"move row", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_move_row(h, from, to), 0) << ss_get_last_error(h); m.moveRow(from, to); }};
}
Op setText(int32_t r, int32_t c, std::string text) {
  return {"set a cell", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_set_cell_text(h, r, c, text.c_str()), 0) << ss_get_last_error(h);
            m.write({{r, c}}, text); }};
}
Op fillDown(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  return {"fill down", [=](SpreadsheetWrapper* h, Model& m) {
            // The sources are read from the model before the fill runs. Filling from row 1 to 3
            // over columns 0 and 1 gives four writes: a1 twice and b1 twice. The top row stays out
            // of the step, so undo leaves it alone.
            std::vector<Model::Write> cells;
            for (int32_t c = c1; c <= c2; ++c) {
              const std::string top = m.text(r1, c);
              for (int32_t r = r1 + 1; r <= r2; ++r) cells.push_back({r, c, top});
            }
            ASSERT_EQ(ss_fill_down(h, r1, c1, r2, c2), 0) << ss_get_last_error(h);
            m.write(cells); }};
}
Op fillRight(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  return {"fill right", [=](SpreadsheetWrapper* h, Model& m) {
            // The same as the fill down, turned sideways: the first column is the source and only
            // the columns after it are written.
            std::vector<Model::Write> cells;
            for (int32_t r = r1; r <= r2; ++r) {
              const std::string left = m.text(r, c1);
              for (int32_t c = c1 + 1; c <= c2; ++c) cells.push_back({r, c, left});
            }
            ASSERT_EQ(ss_fill_right(h, r1, c1, r2, c2), 0) << ss_get_last_error(h);
            m.write(cells); }};
}
// The selection's write, which keeps no undo step.
Op fillSelected(int32_t r1, int32_t c1, int32_t r2, int32_t c2, std::string text) {
  return {"fill the selection", [=](SpreadsheetWrapper* h, Model& m) {
            const SS_Range range{r1, c1, r2, c2};
            // The fill takes no range of its own and works on the selection, so that has to be set
            // first.
            ASSERT_EQ(ss_set_selection(h, &range), 0) << ss_get_last_error(h);
            ASSERT_EQ(ss_fill_selected(h, SS_VALUE_TEXT, text.c_str(), 0, false), 0)
                << ss_get_last_error(h);
            std::vector<std::pair<int32_t, int32_t>> cells;
            for (int32_t r = r1; r <= r2; ++r)
              for (int32_t c = c1; c <= c2; ++c) cells.emplace_back(r, c);
            m.writeUnrecorded(cells, text); }};
}
Op clearRange(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  return {"clear a range", [=](SpreadsheetWrapper* h, Model& m) {
            std::vector<Model::Write> cells;
            for (int32_t r = r1; r <= r2; ++r)
              for (int32_t c = c1; c <= c2; ++c) cells.push_back({r, c, ""});
            const SS_Range range{r1, c1, r2, c2};
            ASSERT_EQ(ss_clear_range(h, &range), 0) << ss_get_last_error(h);
            m.write(cells); }};
}
// A row inserted and written in one step.
Op insertRowAndWrite(int32_t at, int32_t column, std::string text) {
  return {"batch: insert a row, write it", [=](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_begin_batch(h, "row"), 0);
            // The model's batch is opened and closed along with the table's, so one undo takes
            // back both the text and the row. The insert is applied at once, so the write after it
            // lands in the new row.
            m.beginBatch();
            ASSERT_EQ(ss_insert_rows(h, at, 1), 0) << ss_get_last_error(h);
            m.insert(false, at, 1);
            ASSERT_EQ(ss_set_cell_text(h, at, column, text.c_str()), 0);
            m.write({{at, column}}, text);
            ASSERT_EQ(ss_end_batch(h), 0) << ss_get_last_error(h);
            m.endBatch(); }};
}
Op undo() {
  return {"undo", [](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h); m.undo(); }};
}
Op redo() {
  return {"redo", [](SpreadsheetWrapper* h, Model& m) {
            ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h); m.redo(); }};
}

struct Script {
  const char* name;
  std::vector<Op> ops;
};

// The first script shows the pattern. Inserting a column at 1 gives A, new, B, C, D, and swapping
// 1 and 2 gives A, B, new, C, D. Undo must now remove column 2, not column 1, and redo puts the
// new column back at 1.
const std::vector<Script>& scripts() {
  static const std::vector<Script> all = {
      {"an inserted column swapped away", {insertColumns(1, 1), swapColumns(1, 2)}},
      {"an inserted row swapped away", {insertRows(1, 1), swapRows(1, 2)}},
      {"an edit, a column move, a swap",
       {setText(0, 0, "EDITED"), moveColumn(0, 2), swapColumns(0, 1)}},
      {"deleted columns, a row moved up", {deleteColumns(1, 2), moveRow(4, 1)}},
      {"deleted rows, columns swapped", {deleteRows(2, 2), swapColumns(1, 3)}},
      {"inserted rows, a row moved across them",
       {insertRows(2, 2), moveRow(1, 5), moveRow(6, 1), swapRows(2, 4)}},
      {"deleted rows, rows moved over where they were",
       {deleteRows(2, 2), moveRow(1, 3), swapRows(1, 2)}},
      {"a moved column, committed, swapped and moved again",
       {moveColumn(0, 3), commit(), swapColumns(3, 1), moveColumn(1, 0), swapColumns(0, 2)}},
      {"inserted columns written, swapped, a column deleted",
       {insertColumns(1, 2), setText(2, 1, "N"), swapColumns(1, 4), commit(),
        deleteColumns(0, 1), swapColumns(0, 2)}},
      {"a fill and a clear between row and column reorders",
       {fillDown(1, 0, 3, 1), swapRows(1, 3), insertRows(2, 1), clearRange(2, 0, 3, 2),
        moveRow(3, 1), swapColumns(0, 2)}},
      {"a batch that inserts a row, moved and swapped",
       {insertRowAndWrite(2, 1, "B"), moveRow(2, 4), swapColumns(1, 2), swapRows(1, 4)}},
      // The undo of a fill puts back only what it wrote, not its first row (column), written since.
      {"a fill down whose source row is written since",
       {fillDown(4, 0, 6, 1), fillSelected(4, 0, 4, 1, "zeta"), undo()}},
      {"a fill right whose source column is written since, rows swapped",
       {fillRight(1, 3, 2, 5), fillSelected(1, 3, 2, 3, "zeta"), swapRows(1, 2), undo()}},
      {"undone and redone between reorders",
       {insertRows(1, 1), setText(1, 0, "R"), swapRows(1, 3), undo(), moveRow(3, 1), undo(),
        swapColumns(0, 1), redo(), swapColumns(2, 0), redo(), swapRows(2, 1)}},
  };
  return all;
}
// clang-format on

void expectHistoryRoundTrip(SpreadsheetWrapper* h, Model& model) {
  // Counts the steps undone here. The redo loop goes by this count rather than by canRedo(),
  // because a script may end with steps already undone, and those should stay so.
  int steps = 0;
  while (model.canUndo()) {
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    model.undo();
    expectTable(h, model, "undone " + std::to_string(++steps));
  }
  // The model has no steps left at this point, so the table must not have any either; a reorder
  // wrongly kept as a step would show up here.
  EXPECT_EQ(ss_can_undo(h), 0);
  for (int k = 1; k <= steps; ++k) {
    ASSERT_EQ(ss_redo(h), 0) << ss_get_last_error(h);
    model.redo();
    expectTable(h, model, "redone " + std::to_string(k));
  }
  for (int k = 1; k <= steps; ++k) {
    ASSERT_EQ(ss_undo(h), 0) << ss_get_last_error(h);
    model.undo();
    expectTable(h, model, "undone again " + std::to_string(k));
  }
}

TEST(CApiUndoReorder, StructureStepsFollowTheLinesTheyMadeThroughReorders) {
  ASSERT_EQ(ss_initialize(), 0);
  const FileOnDisk file;
  for (const Script& script : scripts()) {
    SCOPED_TRACE(script.name);
    SpreadsheetWrapper* h = loaded(file.path);
    ASSERT_NE(h, nullptr);
    Model model;
    for (std::size_t k = 0; k < script.ops.size(); ++k) {
      script.ops[k].run(h, model);
      // An assertion that fails inside an Op leaves only that Op, so it has to be noticed here,
      // before table and model are compared. Breaking instead of returning still reaches
      // ss_destroy().
      if (HasFatalFailure()) break;
      expectTable(
          h, model,
          std::string("after ") + script.ops[k].name + " (call " + std::to_string(k + 1) + ")");
    }
    if (!HasFatalFailure()) expectHistoryRoundTrip(h, model);
    ss_destroy(h);
  }
}

// Random calls, each checked against the model at once.
TEST(CApiUndoReorder, RandomStepsReordersUndoAndRedoMatchTheModel) {
  ASSERT_EQ(ss_initialize(), 0);
  const FileOnDisk file;
  constexpr int kSeeds = 60;
  constexpr int kCalls = 40;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    const auto pick = [&](int32_t low, int32_t high) {
      // Both ends are included: pick(1, 6) takes the remainder by 6 and adds 1. The generator is
      // seeded with the loop's number, so running a build again repeats the same calls for a seed.
      return low + static_cast<int32_t>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    SpreadsheetWrapper* h = loaded(file.path);
    ASSERT_NE(h, nullptr);
    Model model;
    std::string trail;
    for (int call = 0; call < kCalls && !HasFatalFailure(); ++call) {
      Op op;
      // Starts at 1, so the row inserts, row deletes, fills and clears stay off the header. The
      // largest fill ends at row 8 and column 5, still inside the cells that expectTable()
      // compares.
      const int32_t r = pick(1, 6);
      const int32_t c = pick(0, 4);
      switch (pick(0, 15)) {
        case 0:
          // The call's number makes the text unique within a seed, so a cell that ends up in the
          // wrong place can be traced to the call that wrote it.
          op = setText(pick(0, 7), pick(0, 5), "t" + std::to_string(call));
          break;
        case 1:
          op = fillDown(r, c, r + 2, c + 1);
          break;
        case 2:
          op = clearRange(r, c, r, c + 1);
          break;
        case 3:
          op = insertRows(r, pick(1, 2));
          break;
        case 4:
          op = deleteRows(r, pick(1, 2));
          break;
        case 5:
          op = insertColumns(c, 1);
          break;
        case 6:
          op = deleteColumns(c, pick(1, 2));
          break;
        case 7:
          op = moveColumn(pick(0, 5), pick(0, 5));
          break;
        case 8:
          op = commit();
          break;
        case 9:
          op = swapColumns(pick(0, 5), pick(0, 5));
          break;
        case 10:
          op = swapRows(pick(1, 7), pick(1, 7));
          break;
        case 11:
          op = moveRow(pick(1, 7), pick(1, 7));
          break;
        case 12:
          op = insertRowAndWrite(r, c, "b" + std::to_string(call));
          break;
        case 13:
        case 14:
          // Two draws in sixteen are undos and one is a redo. With nothing to undo the call is
          // skipped, since the model's undo() needs a step; a skipped call still counts towards
          // the forty.
          if (!model.canUndo()) continue;
          op = undo();
          break;
        default:
          if (!model.canRedo()) continue;
          op = redo();
          break;
      }
      // The trail grows by each call's name before the call runs, so a failure message ends with
      // the call that caused it.
      trail += std::string(op.name) + "; ";
      SCOPED_TRACE("seed " + std::to_string(seed) + ": " + trail);
      op.run(h, model);
      if (HasFatalFailure()) break;
      expectTable(h, model, "call " + std::to_string(call + 1));
      // Stops at a mere mismatch too, because every later comparison would only repeat the first
      // difference.
      if (HasFailure()) break;
    }
    if (!HasFailure()) expectHistoryRoundTrip(h, model);
    ss_destroy(h);
    if (HasFailure()) break;
  }
}

// Many reorders between a large step's lines and the others, made all at once when the step is
// undone or redone, on a table long enough that the rows they carry across are many.
TEST(CApiUndoReorder, ReordersAcrossALargeStepUndoneAndRedoneMatchTheModel) {
  ASSERT_EQ(ss_initialize(), 0);
  const FileOnDisk file;
  constexpr int32_t kLong = 400;  // rows written before the step
  constexpr int32_t kBand = 150;  // rows the step adds or takes away
  struct Case {
    const char* name;
    Op step;
  };
  const Case cases[] = {
      {"rows inserted", insertRows(100, kBand)},
      {"rows deleted", deleteRows(100, kBand)},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      const auto pick = [&](int32_t high) {
        // Here the range starts at 0 and includes its upper end, so pick(3) gives 0 to 3.
        return static_cast<int32_t>(random() % static_cast<std::uint32_t>(high + 1));
      };
      SpreadsheetWrapper* h = loaded(file.path);
      ASSERT_NE(h, nullptr);
      Model model;
      // One batch writes columns A and C of rows 5 to 399, right below the file's own rows. These
      // 790 cells are a single step that stays in the history beneath the one being tested.
      ASSERT_EQ(ss_begin_batch(h, "long"), 0);
      model.beginBatch();
      std::vector<Model::Write> cells;
      for (int32_t r = 5; r < kLong; ++r) {
        cells.push_back({r, 0, "r" + std::to_string(r)});
        cells.push_back({r, 2, "s" + std::to_string(r)});
      }
      for (const Model::Write& w : cells)
        ASSERT_EQ(ss_set_cell_text(h, w.row, w.column, w.text.c_str()), 0);
      model.write(cells);
      ASSERT_EQ(ss_end_batch(h), 0) << ss_get_last_error(h);
      model.endBatch();
      c.step.run(h, model);
      // The length after the insert, 550 rows. It also covers the delete case, which shows 400
      // written rows again once undone.
      const int32_t rows = kLong + kBand;
      // Each reorder exchanges a row of the band with one outside it, far or near.
      const auto reorder = [&](int count) {
        for (int k = 0; k < count && !HasFatalFailure(); ++k) {
          const int32_t inside = 100 + pick(kBand - 1);
          int32_t outside = pick(rows - 1);
          // Shifts a draw that falls inside the band past its end: 120 becomes 270. The outside
          // row is thus 0 to 99 or 250 to 549, never one of the band's positions 100 to 249.
          if (outside >= 100 && outside < 100 + kBand) outside += kBand;
          switch (pick(3)) {
            case 0:
              moveRow(inside, outside).run(h, model);
              break;
            case 1:
              moveRow(outside, inside).run(h, model);
              break;
            // Two of the four draws land here, so swaps are as frequent as both kinds of move
            // together.
            default:
              swapRows(inside, outside).run(h, model);
          }
        }
      };
      reorder(40);
      expectTable(h, model, "reordered", rows);
      // None of the forty reorders is a step, so this one undo must reach back past them all to
      // the insert or delete.
      undo().run(h, model);
      expectTable(h, model, "undone", rows);
      redo().run(h, model);
      expectTable(h, model, "redone", rows);
      undo().run(h, model);
      // Made while the step is undone, so that the redo also has reorders to follow.
      reorder(25);
      expectTable(h, model, "undone, reordered", rows);
      redo().run(h, model);
      expectTable(h, model, "undone, reordered, redone", rows);
      undo().run(h, model);
      expectTable(h, model, "undone again", rows);
      ss_destroy(h);
      if (HasFailure()) return;
    }
  }
}

// A step whose lines the reorders since took past where the column order or the row limit
// reaches is refused and changes nothing.
TEST(CApiUndoReorder, AnUndoThatCannotFollowItsLinesIsRefused) {
  ASSERT_EQ(ss_initialize(), 0);
  const FileOnDisk file;
  // Back in, the deleted line would push the last column of the order, or the last row, past it.
  const Script cases[] = {
      {"a column deleted, the first swapped with the last",
       {deleteColumns(0, 1), swapColumns(0, 16383)}},
      {"a row deleted, the first swapped with the last", {deleteRows(1, 1), swapRows(0, 1048575)}},
      {"a row deleted, the first moved to the last", {deleteRows(1, 1), moveRow(0, 1048575)}},
  };
  // In the column case the swap leaves a column at index 16383, and putting the deleted one back
  // at 0 would push it to 16384. In the row cases the header sits at 1048575 and would go to
  // 1048576.
  for (const Script& script : cases) {
    SCOPED_TRACE(script.name);
    SpreadsheetWrapper* h = loaded(file.path);
    ASSERT_NE(h, nullptr);
    Model model;
    for (const Op& op : script.ops) op.run(h, model);
    expectTable(h, model, "reordered");
    EXPECT_NE(ss_undo(h), 0);
    // Copied into a string of its own before other calls are made on the handle.
    const std::string error = ss_get_last_error(h);
    EXPECT_NE(error.find("cannot be undone"), std::string::npos) << error;
    EXPECT_NE(error.find("steps before it"), std::string::npos) << error;
    // The model was not undone, so this compares with the reordered state and shows that the
    // refused undo left these cells alone.
    expectTable(h, model, "refused");
    // The refused step stays on the undo list and does not move to the redo list.
    EXPECT_EQ(ss_can_undo(h), 1);
    EXPECT_EQ(ss_can_redo(h), 0);
    ss_destroy(h);
  }
}

// A sheet that stores rows past the limit (here pushed there by an insert) undoes a step whose
// rows the reorders since took to its last stored row: they are rows it holds.
TEST(CApiUndoReorder, RowsStoredPastTheLimitAreFollowed) {
  ASSERT_EQ(ss_initialize(), 0);
  const FileOnDisk file;
  SpreadsheetWrapper* h = loaded(file.path);
  ASSERT_NE(h, nullptr);
  Model model;
  // Row a4 goes to index 1048575 and the insert pushes it to 1048578. The delete brings it to
  // 1048577, where the next swap trades it with the header.
  swapRows(4, 1048575).run(h, model);
  insertRows(1, 3).run(h, model);  // the last row a4 now at 1048578
  deleteRows(1, 1).run(h, model);
  swapRows(0, 1048577).run(h, model);
  expectTable(h, model, "reordered");
  // Two steps are undone, the delete and then the insert. The first puts a row back at 1 and so
  // pushes the header from 1048577 to 1048578, which must be accepted here, unlike in the refused
  // cases above.
  if (!HasFatalFailure()) expectHistoryRoundTrip(h, model);
  ss_destroy(h);
}

}  // namespace undo_reorder
