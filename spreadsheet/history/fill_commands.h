#pragma once
// Commands that change many cells from cells already in the sheet: fill down and right, auto
// fill (a numeric series or a repeated pattern) and replace over a list of cells. Each keeps a
// snapshot of the cells it overwrites, taken when it runs.
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {

class Sheet;

// Copies each cell of the range's first row (whole: value, formula, style) into every later row,
// the formula's relative references moved with the copy; an empty first-row cell empties the
// cells below it. A one-row range changes nothing and leaves the command not executed.
class FillDownCommand : public BaseCommand {
 public:
  FillDownCommand(Sheet& sheet, const CellRange& range);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Fill down A1:A5"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  CellRange range_;
  std::optional<CellSnapshot> before_;
};

// The same with rows and columns exchanged.
class FillRightCommand : public BaseCommand {
 public:
  FillRightCommand(Sheet& sheet, const CellRange& range);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Fill right A1:D1"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  CellRange range_;
  std::optional<CellSnapshot> before_;
};

// Copy: the target repeats the source from its top-left corner aligned to the target's, formulas
// moved as in a fill down. Series: the target continues each line of the source (each column
// when the target lies above or below it, each row when beside it) whose first two cells hold
// two numbers, two dates, two times or two date-times, by the step between them, counted from
// the line's first cell (1, 2 below 1, 2 gives 3, 4, ...); other lines are copied.
class AutoFillCommand : public BaseCommand {
 public:
  AutoFillCommand(Sheet& sheet, const CellRange& source, const CellRange& target, bool series);
  bool execute() override;
  bool undo() override;
  // "Auto fill (series) A1:A2 to A3:A6"
  std::string getDescription() const override;
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  bool alongColumns() const;
  void fill();

  Sheet& sheet_;
  CellRange source_;
  CellRange target_;
  bool series_;
  std::optional<CellSnapshot> before_;
};

// Replaces a text inside the shown text of each listed cell; a changed cell becomes a Text. An
// empty find text is refused (execute answers false, nothing changes).
class ReplaceCommand : public BaseCommand {
 public:
  ReplaceCommand(Sheet& sheet, std::vector<CellAddress> addresses, std::string find,
                 std::string replacement, bool caseSensitive);
  bool execute() override;
  bool undo() override;
  // "Replace 'x' with 'y' (3 cells)"
  std::string getDescription() const override;
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  std::vector<CellAddress> addresses_;
  std::string find_;
  std::string replacement_;
  bool caseSensitive_;
  std::optional<CellSnapshot> before_;
};

}  // namespace tablarium
