#pragma once
// Computes the value of a formula on every read, reading referenced cells from a sheet.
//
// A formula never fails its reader: circular references give the error value CYCLE, every other
// failure VALUE. The one exception is the first token of the formula itself ("=$A1", "=#",
// an unterminated string at the start), whose InvalidFormulaException evaluate() passes on.
//
// Within one top-level evaluate() the value of a referenced formula cell whose evaluation met no
// circular reference is remembered, so a cell reached on several paths is computed once. Parsed
// trees are kept across calls in a bounded cache keyed by formula text.
//
// A sheet that also implements ISheetRevision has these values kept past the call: later
// evaluations of the same sheet at the same revision reuse them (up to about two million values,
// then the store starts afresh), so reading a running total again costs a look-up per link met.
// Each kept value remembers the cells and ranges it read. A sheet that reports a single-cell
// write through cellChanged keeps every value the write does not reach, directly or through
// other values; any other change of its revision drops them all. So writing a running total row
// by row, each write reading its new cell, evaluates each link once.
//
// Chains of references of any length evaluate (a running total down a million rows): past a few
// dozen levels the chain is continued on a stack of cells kept on the heap, with the same cycle
// detection and the same values as a plain recursion. Operator chains (=A1+A2+...+A10000) are
// walked in a loop. What still recurses is a single formula's own nesting; beyond
// kMaxEvaluationDepth nodes the evaluation is VALUE instead of overflowing the stack.
//
// Thread-safety: evaluate() may run on several threads at once, for the same or different
// sheets; each call keeps its own state, and the tree cache and the kept values have their own
// locks, never held while the sheet is read. The sheet must not change while an evaluation
// reads it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/formula/function_library.h"
#include "spreadsheet/formula/parsed_formula_cache.h"

namespace tablarium {

class RetainedValues;

// Reached only by a formula nested that deep in itself (the parser allows 256 levels of
// parentheses, signs and calls, and each can hold a few operators).
inline constexpr int kMaxEvaluationDepth = 512;

class FormulaEvaluator {
 public:
  FormulaEvaluator();
  virtual ~FormulaEvaluator();
  FormulaEvaluator(const FormulaEvaluator&) = delete;
  FormulaEvaluator& operator=(const FormulaEvaluator&) = delete;

  // The value of the formula in `cell`. Text that does not begin with "=" is returned as a text
  // value. Cells are read with sheet.getCell; ranges through walkStoredCells.
  virtual CellValue evaluate(std::string_view formulaText, const ISheet& sheet,
                             CellAddress cell) const;

  // The sheet's cell changed by one write, which took its revision from `before` to `after`: the
  // kept values that read it, directly or through other values, are dropped; the rest stay valid
  // at `after`. Call it for every such write, under the same exclusion as the write itself.
  void cellChanged(const ISheet& sheet, const CellAddress& cell, std::uint64_t before,
                   std::uint64_t after) const;

  const FunctionLibrary& functions() const noexcept { return functions_; }

 private:
  class Walk;

  FunctionLibrary functions_;
  mutable ParsedFormulaCache trees_;
  std::unique_ptr<RetainedValues> retained_;
};

}  // namespace tablarium
