#pragma once
// Empties the values of a range as one undoable step. Only the cells the range stores are read,
// written and kept for undo, so clearing whole columns of a large table costs what they hold,
// not what they span. Each stored cell is written as an empty value, as a cell-by-cell clear
// would write it (styles stay); undo puts back exactly what was stored.
#include <optional>
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {

class Sheet;

class ClearRangeCommand : public BaseCommand {
 public:
  // The sheet must outlive the command.
  ClearRangeCommand(Sheet& sheet, const CellRange& range);
  // A refused write puts back what this run changed and answers false.
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Clear range A1:C10", "Clear range B3"
  Sheet* cellsSheet() const override { return &sheet_; }

 private:
  Sheet& sheet_;
  CellRange range_;
  std::optional<CellSnapshot> before_;
};

}  // namespace tablarium
