#pragma once
// Commands that change cell values one by one or as a group. Each keeps a snapshot of what it
// overwrote, taken when it runs, and undo puts that snapshot back: values, formulas, styles and
// the file's own text of imported values.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {

class Sheet;

// Writes one value as a person enters it: in place of a formula the cell held too. The sheet must
// outlive the command (as for every command here).
class SetValueCommand : public BaseCommand {
 public:
  SetValueCommand(Sheet& sheet, const CellAddress& address, CellValue value);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Set value at B3"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  CellAddress address_;
  CellValue value_;
  std::optional<CellSnapshot> before_;
};

// Sets the formula text of a cell, keeping the rest of it.
class SetFormulaCommand : public BaseCommand {
 public:
  SetFormulaCommand(Sheet& sheet, const CellAddress& address, std::string formula);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Set formula at C7"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  CellAddress address_;
  std::string formula_;
  std::optional<CellSnapshot> before_;
};

// Writes the payload of one value (its type, without display options, raw text or formula) into
// every cell of a range, row by row, in place of the formulas they held; or a list of values as
// they are, one a cell in row-major order until the list runs out. The cells are told as one
// change (Sheet::CellBatch), so a long range costs what its cells do.
class SetRangeCommand : public BaseCommand {
 public:
  SetRangeCommand(Sheet& sheet, const CellRange& range, const CellValue& value);
  // An empty description gives "Set range A1:B2".
  SetRangeCommand(Sheet& sheet, const CellRange& range, std::vector<CellValue> values,
                  std::string description);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Set range A1:B2"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  CellRange range_;
  CellValue value_;
  std::optional<std::vector<CellValue>> values_;
  std::string description_;
  std::optional<CellSnapshot> before_;
};

// Commands run as one, in the order added; undone in reverse. A member that fails makes the
// members run before it undo, so the group leaves the sheet as it found it.
class CommandGroup : public BaseCommand {
 public:
  explicit CommandGroup(std::string description);
  void add(std::unique_ptr<ICommand> command);
  std::size_t size() const noexcept { return commands_.size(); }
  bool execute() override;
  // Stops at the first member whose undo fails and answers false; one that throws leaves the
  // group done (undoMembers).
  bool undo() override;
  std::string getDescription() const override { return description_; }
  // That of its members when all share one.
  Sheet* cellsSheet() const override;
  void lineChanges(std::vector<LineChange>& out) const override {
    appendLineChanges(commands_, out);
  }

 private:
  std::vector<std::unique_ptr<ICommand>> commands_;
  std::string description_;
};

}  // namespace tablarium
