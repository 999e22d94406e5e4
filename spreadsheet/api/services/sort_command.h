#pragma once
// A sort of a range as one undoable step. It keeps only the new row order (4 bytes a row):
// execute moves every stored record of the range's rows into that order, undo moves them back by
// the inverse, so no cell of the range is copied. The sheet must outlive the command.
#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/history/command.h"

namespace tablarium {

class Sheet;

class SortCommand : public BaseCommand {
 public:
  // Row i of the range takes the row that was at range row order[i].
  SortCommand(Sheet& sheet, const CellRange& range, std::vector<std::uint32_t> order);
  // False, with nothing changed, when the order does not fit the range.
  bool execute() override;
  // False, doing nothing, unless the last run was an execute.
  bool undo() override;
  bool canUndo() const override { return applied_; }
  std::string getDescription() const override { return description(); }
  std::string description() const;  // "Sort range A1:C20"

 private:
  Sheet& sheet_;
  CellRange range_;
  std::vector<std::uint32_t> order_;
  bool applied_ = false;
};

}  // namespace tablarium
