#pragma once
// Runs one query program against the sheets of a Spreadsheet: "join" (left, right, inner or no
// modifier) and "sort" read the columns their sources name, filter, join or order the rows and
// write them with a header row into the output sheet, which is made when missing. Other operation
// names parse but are refused; WHERE conditions and group-by columns are carried, not evaluated.
//
// A source is read over the rows of its sheet, at least rows 1 to 1000 and down to the last
// stored row, and over columns A to Z; the output's headers come from columns A to J. A join of
// two sources gives at most kMaxJoinRows rows. The output's start cell must lie inside its sheet's
// table (table_bounds.h). Keeps no state between runs; one thread at a time.
#include <functional>
#include <string>

#include "spreadsheet/dsl/dsl_rows.h"

namespace tablarium {

class Spreadsheet;

// Asked now and then during a run; true stops it with DSLRunCancelled.
using DSLCancelCheck = std::function<bool()>;

class DSLRunCancelled : public InterpreterException {
 public:
  DSLRunCancelled() : InterpreterException("Run cancelled") {}
};

class DSLInterpreter {
 public:
  explicit DSLInterpreter(Spreadsheet& spreadsheet) noexcept : spreadsheet_(spreadsheet) {}
  // Raises ParserException for text that does not parse, InterpreterException for the run's own
  // failures, and passes on those of the sheets and of address and number conversions. Cells
  // written before a failure stay written.
  void execute(const std::string& program, const DSLCancelCheck& cancelled = {});

 private:
  Spreadsheet& spreadsheet_;
};

}  // namespace tablarium
