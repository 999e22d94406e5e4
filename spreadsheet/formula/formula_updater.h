#pragma once
// Rewrites the A1 references of a formula's text after rows or columns were inserted, deleted or
// moved, so that the formula keeps pointing at the same cells; and moves them with a copy of the
// formula, as a fill does.
//
// The text is read with the formula lexer's rules: string literals are left alone, references are
// found whatever their case, and "$" markers are carried over (absolute and relative references
// move alike). A reference left in place is copied exactly as written; a rewritten one gets its
// changed part (row number or column letters) written afresh. A range's changed part is always
// written afresh. A reference into deleted rows or columns, or one pushed beyond the largest
// writable row number (2^32-1) or column (2^31-1), becomes "#REF!".
//
// Text that looks like a reference but whose row number does not fit in 32 bits, or whose column
// letters pass column 2^31-1, is not a reference and is copied unchanged. Nothing here throws on
// the formula's content: the sheet calls these after its storage has already moved.
//
// Indexes are zero-based; counts are numbers of rows or columns. Pure functions, any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace tablarium {

class FormulaUpdater {
 public:
  FormulaUpdater() = delete;

  static std::string updateFormulaForInsertRows(std::string_view formula, std::uint64_t at,
                                                std::uint64_t count);
  static std::string updateFormulaForDeleteRows(std::string_view formula, std::uint64_t at,
                                                std::uint64_t count);
  static std::string updateFormulaForInsertColumns(std::string_view formula, std::uint64_t at,
                                                   std::uint64_t count);
  static std::string updateFormulaForDeleteColumns(std::string_view formula, std::uint64_t at,
                                                   std::uint64_t count);
  // The column at `from` is taken out and put in at `to`; the columns between close the gap.
  // Logs one "[DEBUG FormulaUpdater] " line before and one after, unless from == to or the text
  // is empty.
  static std::string updateFormulaForMoveColumn(std::string_view formula, std::uint64_t from,
                                                std::uint64_t to);
  // The formula of a cell copied `rows` down and `columns` right (negative: up, left): relative
  // rows and columns move with it, those marked "$" stay. A reference moved off the sheet (above
  // row 1, left of column A, or past the largest row or column) becomes "#REF!", a range when
  // either corner does.
  static std::string shiftReferences(std::string_view formula, std::int64_t rows,
                                     std::int64_t columns);
};

}  // namespace tablarium
