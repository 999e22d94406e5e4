#pragma once
// Commands that change the shape of a sheet: inserting, deleting and clearing rows and columns,
// moving a column in the column order, resizing. Row and column numbers are zero-based and go to
// the sheet as they are (Sheet's structure changes take physical columns, which column inserts
// and deletes make the logical ones by applying the column order first; moves and clears take
// logical ones). Deletions and clears keep a snapshot of the band they remove, taken when they
// run, so their size follows the band, not the sheet. A command marks itself executed when its
// change happened, so a batch or group that holds one undoes it with the rest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/history/command.h"
#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/column_order_plan.h"
#include "spreadsheet/storage/formula_rewrite.h"

namespace tablarium {

class Sheet;

// Inserts or deletes `count` rows or columns at `index`; undo does the opposite and puts a
// deleted band's snapshot back (cells, sizes, merged regions, and a column's types, formats and
// indexes), and the formula texts the change rewrote, which it puts back as they were rather
// than rewriting them again. Columns are the ones shown: a pending column order is applied as
// part of the step, and its undo makes that order pending again.
class BandCommand : public BaseCommand {
 public:
  enum class Axis { Rows, Columns };
  bool execute() override;
  bool undo() override;
  // "Insert 3 row(s) at 5", "Delete 2 row(s) from 5", "Insert 2 column(s) at C",
  // "Delete 1 column(s) from C".
  std::string getDescription() const override;
  // What the last run of a deletion removed (cells, sizes, merged regions); none before the
  // first and for an insertion.
  const std::optional<CellSnapshot>& removed() const noexcept { return removed_; }
  Sheet* cellsSheet() const override { return &sheet_; }
  void lineChanges(std::vector<LineChange>& out) const override;

 protected:
  BandCommand(Sheet& sheet, Axis axis, bool inserts, std::uint64_t index, std::uint64_t count);

 private:
  FormulaRewrites insertBand(const FormulaRewrites* undone);
  FormulaRewrites deleteBand(const FormulaRewrites* undone);
  // A deletion's undo: the lines, then their cells.
  void putBandBack();
  // The way back of a putBandBack whose cells failed.
  void takeLinesOut();

  Sheet& sheet_;
  Axis axis_;
  bool inserts_;
  std::uint64_t index_;
  std::uint64_t count_;
  std::optional<CellSnapshot> removed_;
  FormulaRewrites rewritten_;
  std::vector<ColumnMove> appliedOrder_;
  // An undo's lines are in but its cells are not, their way back having failed too.
  bool linesBack_ = false;
  // An undo changed the band but could not restore the column order it had applied, nor take the
  // band change back: the next undo restores only the order.
  bool bandUndone_ = false;
};

class InsertRowsCommand final : public BandCommand {
 public:
  InsertRowsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
      : BandCommand(sheet, Axis::Rows, true, index, count) {}
};

class DeleteRowsCommand final : public BandCommand {
 public:
  DeleteRowsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
      : BandCommand(sheet, Axis::Rows, false, index, count) {}
};

class InsertColumnsCommand final : public BandCommand {
 public:
  InsertColumnsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
      : BandCommand(sheet, Axis::Columns, true, index, count) {}
};

class DeleteColumnsCommand final : public BandCommand {
 public:
  DeleteColumnsCommand(Sheet& sheet, std::uint64_t index, std::uint64_t count)
      : BandCommand(sheet, Axis::Columns, false, index, count) {}
};

// Moves an entry of the logical column order, and the formula references with their columns so
// that every formula reads the data it read before; undo puts the order and the texts back.
// execute answers the sheet: true for from == to (nothing moves, nothing to undo), false when
// either is not below the column limit.
class MoveColumnCommand : public BaseCommand {
 public:
  MoveColumnCommand(Sheet& sheet, std::uint64_t from, std::uint64_t to);
  bool execute() override;
  // False when the last run moved nothing.
  bool undo() override;
  std::string getDescription() const override;  // "Move column A to C"
  Sheet* cellsSheet() const override { return &sheet_; }
  void lineChanges(std::vector<LineChange>& out) const override;

 private:
  Sheet& sheet_;
  std::uint64_t from_;
  std::uint64_t to_;
  bool moved_ = false;
  bool orderWasModified_ = false;
  FormulaRewrites rewritten_;
};

// Removes every stored cell of a (logical) row or column.
class ClearRowCommand : public BaseCommand {
 public:
  ClearRowCommand(Sheet& sheet, std::uint64_t index);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Clear row 3"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  std::uint64_t index_;
  std::optional<CellSnapshot> cleared_;
};

class ClearColumnCommand : public BaseCommand {
 public:
  ClearColumnCommand(Sheet& sheet, std::uint64_t index);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Clear column C"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  std::uint64_t index_;
  std::optional<CellSnapshot> cleared_;
};

class SetColumnWidthCommand : public BaseCommand {
 public:
  SetColumnWidthCommand(Sheet& sheet, std::uint64_t index, float width);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Resize column C"

 private:
  Sheet& sheet_;
  std::uint64_t index_;
  float size_;
  float old_ = 0.0f;
};

class SetRowHeightCommand : public BaseCommand {
 public:
  SetRowHeightCommand(Sheet& sheet, std::uint64_t index, float height);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Resize row 4"

 private:
  Sheet& sheet_;
  std::uint64_t index_;
  float size_;
  float old_ = 0.0f;
};

}  // namespace tablarium
