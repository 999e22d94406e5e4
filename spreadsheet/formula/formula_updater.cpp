/*
 * Rewrites the cell references inside a formula's text in a single left-to-right pass. Each public
 * method packs its bounded arguments into a Change (insert, delete or move along one axis) or a
 * Shift (both axes) and passes it to rewrite. That loop copies strings, numbers, names and other
 * characters through, and sends each reference it reads to the rewriteSingle or rewriteRange
 * overload for the given type. The helpers append to one output string and keep no state between
 * calls.
 */
#include "spreadsheet/formula/formula_updater.h"

#include <algorithm>
#include <string>

#include "platform/log.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {
namespace {

// Largest zero-based row whose number (index + 1) fits in 32 bits, and the largest column.
constexpr std::int64_t kLastRow = 0xFFFFFFFFLL - 1;
constexpr std::int64_t kLastColumn = kMaxIndex;
// Arguments are clamped here: far beyond every reference, small enough that sums stay in 64 bits.
constexpr std::int64_t kFar = std::int64_t{1} << 40;

enum class Axis { Rows, Columns };
enum class Kind { Insert, Delete, Move };

// The meaning of a and n depends on kind, so code reads them only after a switch or test on it.
struct Change {
  Kind kind;
  Axis axis;
  std::int64_t a;  // first inserted/deleted index, or the move's source
  std::int64_t n;  // count, or the move's target
};

// One "$?letters$?digits" reference as written.
struct Corner {
  // The views point into the formula text, so a Corner is usable only while that text lives.
  std::string_view text;
  bool colDollar = false;
  std::string_view letters;
  bool rowDollar = false;
  std::string_view digits;
  std::int64_t col = 0;
  std::int64_t row = 0;  // row number - 1, so a written row 0 gives -1
  bool fits = true;      // false: too large to be a reference
};

bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads one corner starting exactly at pos. Missing letters or digits give false and leave c
// partly filled, so callers use it only after true. A well-formed corner that is too large still
// gives true, with fits false, because rewrite needs its text to know how far to skip.
bool readCorner(std::string_view s, std::size_t pos, Corner& c) {
  std::size_t i = pos;
  c.colDollar = i < s.size() && s[i] == '$';
  if (c.colDollar) ++i;
  const std::size_t letters = i;
  while (i < s.size() && isLetter(s[i])) ++i;
  if (i == letters) return false;
  c.letters = s.substr(letters, i - letters);
  c.rowDollar = i < s.size() && s[i] == '$';
  if (c.rowDollar) ++i;
  const std::size_t digits = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == digits) return false;
  c.digits = s.substr(digits, i - digits);
  c.text = s.substr(pos, i - pos);

  c.fits = true;
  std::int64_t col = 0;
  // Letters count in base 26 with A as 1: AA is 1 * 26 + 1 = 27, so col is 26. Stopping at the
  // first value past the limit keeps a long letter run from overflowing; col is then only a
  // partial value, which rewrite ignores because fits is false.
  for (char ch : c.letters) {
    col = col * 26 + (upper(ch) - 'A' + 1);
    if (col - 1 > kLastColumn) {
      c.fits = false;
      break;
    }
  }
  c.col = col - 1;
  std::int64_t number = 0;
  for (char ch : c.digits) {
    number = number * 10 + (ch - '0');
    if (number > kLastRow + 1) {
      c.fits = false;
      break;
    }
  }
  c.row = number - 1;
  return true;
}

// A string literal as the lexer reads it: \" does not end it; an unterminated one runs to the end.
std::size_t endOfString(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') return i + 1;
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') ++i;
  }
  return s.size();
}

// A second point ends the number, so 1.2.3 is copied as 1.2 and then .3, just as Lexer::readNumber
// cuts it.
std::size_t endOfNumber(std::string_view s, std::size_t i) {
  bool point = false;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) continue;
    if (s[i] == '.' && !point) {
      point = true;
      continue;
    }
    break;
  }
  return i;
}

enum class Outcome { Keep, Moved, Gone };
struct Mapped {
  Outcome outcome;
  std::int64_t index;
};

// Maps one zero-based index through the change. Inserting 3 at 2 keeps 1 and sends 2 to 5;
// deleting 3 at 2 loses 2 to 4 and sends 5 to 2. A written row 0 arrives as -1, lies before every
// possible a and is kept.
Mapped mapIndex(const Change& ch, std::int64_t v) {
  std::int64_t to = v;
  switch (ch.kind) {
    case Kind::Insert:
      if (v < ch.a) return {Outcome::Keep, v};
      to = v + ch.n;
      break;
    case Kind::Delete:
      if (v < ch.a) return {Outcome::Keep, v};
      if (v - ch.a < ch.n) return {Outcome::Gone, v};
      to = v - ch.n;
      break;
    case Kind::Move: {
      // Moving 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2; moving 3 to 1 sends 3 to 1, 1 to 2 and 2 to
      // 3. Indexes outside the two ends stay.
      const std::int64_t from = ch.a, target = ch.n;
      if (v == from) {
        to = target;
      } else if (from < v && v <= target) {
        to = v - 1;
      } else if (target <= v && v < from) {
        to = v + 1;
      } else {
        return {Outcome::Keep, v};
      }
      break;
    }
  }
  // Pushed past what a reference can name: the cell it meant is gone.
  if (to > (ch.axis == Axis::Rows ? kLastRow : kLastColumn)) return {Outcome::Gone, v};
  return {Outcome::Moved, to};
}

std::int64_t indexOf(const Corner& c, Axis axis) {
  return axis == Axis::Rows ? c.row : c.col;
}

// Writes the part on the changed axis afresh and copies the other as written: with rows changing,
// $b$07 sent to index 8 becomes $b$9.
void writeCorner(std::string& out, const Corner& c, Axis axis, std::int64_t index) {
  if (c.colDollar) out += '$';
  if (axis == Axis::Columns) {
    out += columnToLetters(static_cast<std::uint64_t>(index));
  } else {
    out += c.letters;
  }
  if (c.rowDollar) out += '$';
  if (axis == Axis::Rows) {
    out += std::to_string(index + 1);
  } else {
    out += c.digits;
  }
}

void rewriteSingle(std::string& out, const Corner& c, const Change& ch) {
  const Mapped m = mapIndex(ch, indexOf(c, ch.axis));
  switch (m.outcome) {
    case Outcome::Keep:
      out += c.text;
      break;
    case Outcome::Gone:
      out += "#REF!";
      break;
    case Outcome::Moved:
      writeCorner(out, c, ch.axis, m.index);
      break;
  }
}

void rewriteRange(std::string& out, const Corner& first, const Corner& second, const Change& ch) {
  std::int64_t i1 = indexOf(first, ch.axis);
  std::int64_t i2 = indexOf(second, ch.axis);
  if (ch.kind == Kind::Delete) {
    // Worked on the ordered pair, so a range written backwards (A10:A1) shrinks like A1:A10.
    const bool backwards = i1 > i2;
    std::int64_t lo = std::min(i1, i2), hi = std::max(i1, i2);
    const std::int64_t a = ch.a, n = ch.n;
    auto inBlock = [&](std::int64_t v) { return v >= a && v - a < n; };
    // The block is contiguous, so a range with both ends in it has no cell left.
    if (inBlock(lo) && inBlock(hi)) {
      out += "#REF!";
      return;
    }
    // An end inside the block moves to the nearest surviving edge. Deleting rows 3 to 5 (a = 2, n
    // = 3) turns A2:A4 into A2:A2. For A4:A10, lo goes from 3 to 2 and hi from 9 to 6, giving
    // A3:A7.
    if (inBlock(lo)) lo = a;
    if (inBlock(hi)) hi = std::max(a - 1, lo);
    auto afterBlock = [&](std::int64_t v) { return v >= a && v - a >= n; };
    // Must follow the trimming and test the new values: a trimmed end is at most a, so it is not
    // moved a second time.
    if (afterBlock(lo)) lo -= n;
    if (afterBlock(hi)) hi -= n;
    i1 = backwards ? hi : lo;
    i2 = backwards ? lo : hi;
  } else {
    // Each corner maps on its own, so an insert between them widens the range: 3 rows at index 2
    // turn A1:A5 into A1:A8. Keep also carries a valid index, which is why only Gone needs a test.
    const Mapped m1 = mapIndex(ch, i1);
    const Mapped m2 = mapIndex(ch, i2);
    if (m1.outcome == Outcome::Gone || m2.outcome == Outcome::Gone) {
      out += "#REF!";
      return;
    }
    i1 = m1.index;
    i2 = m2.index;
  }
  writeCorner(out, first, ch.axis, i1);
  out += ':';
  writeCorner(out, second, ch.axis, i2);
}

// A copy moved by (rows, columns): relative parts move, "$" parts stay.
struct Shift {
  std::int64_t rows;
  std::int64_t columns;
};

// The corner moved by the shift, false when it leaves the sheet.
bool shiftCorner(const Corner& c, const Shift& sh, std::int64_t& row, std::int64_t& col) {
  row = c.rowDollar ? c.row : c.row + sh.rows;
  col = c.colDollar ? c.col : c.col + sh.columns;
  return row >= 0 && row <= kLastRow && col >= 0 && col <= kLastColumn;
}

// Compares each part with its old value, so an unmoved part keeps its spelling: b07 moved one
// column right becomes C07.
void writeShifted(std::string& out, const Corner& c, std::int64_t row, std::int64_t col) {
  if (c.colDollar) out += '$';
  if (col == c.col) {
    out += c.letters;
  } else {
    out += columnToLetters(static_cast<std::uint64_t>(col));
  }
  if (c.rowDollar) out += '$';
  if (row == c.row) {
    out += c.digits;
  } else {
    out += std::to_string(row + 1);
  }
}

void rewriteSingle(std::string& out, const Corner& c, const Shift& sh) {
  std::int64_t row = 0, col = 0;
  if (!shiftCorner(c, sh, row, col)) {
    out += "#REF!";
  } else if (row == c.row && col == c.col) {
    out += c.text;
  } else {
    writeShifted(out, c, row, col);
  }
}

void rewriteRange(std::string& out, const Corner& first, const Corner& second, const Shift& sh) {
  std::int64_t row1 = 0, col1 = 0, row2 = 0, col2 = 0;
  if (!shiftCorner(first, sh, row1, col1) || !shiftCorner(second, sh, row2, col2)) {
    out += "#REF!";
    return;
  }
  writeShifted(out, first, row1, col1);
  out += ':';
  writeShifted(out, second, row2, col2);
}

// One pass over the text, token by token as the lexer cuts it, extended by the "$" markers.
// `ch` is a Change or a Shift.
template <class How>
std::string rewrite(std::string_view s, const How& ch) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      const std::size_t end = endOfString(s, i);
      out += s.substr(i, end - i);
      i = end;
      continue;
    }
    // Quotes and numbers are tested before letters, so "A1" inside a string is never seen as a
    // reference, while 2A1 is copied as 2 and then read as the reference A1.
    if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
      const std::size_t end = endOfNumber(s, i);
      out += s.substr(i, end - i);
      i = end;
      continue;
    }
    if (isLetter(c) || c == '$') {
      Corner first;
      if (!readCorner(s, i, first)) {
        // A name (or a lone "$"): its whole letter run goes, so no tail of it reads as a reference.
        std::size_t end = i + (c == '$' ? 1 : 0);
        while (end < s.size() && isLetter(s[end])) ++end;
        // At least one character is consumed here, the "$" or a letter, so the loop moves on. In
        // SUM(A1) this copies SUM, and the bracket is met on the next turn.
        out += s.substr(i, end - i);
        i = end;
        continue;
      }
      const std::size_t firstEnd = i + first.text.size();
      Corner second;
      // A range needs the colon right after the first corner and a full corner right after the
      // colon. In A1:SUM the second read fails, so A1 is rewritten alone and the colon and the
      // name are copied by later turns.
      if (firstEnd < s.size() && s[firstEnd] == ':' && readCorner(s, firstEnd + 1, second)) {
        const std::size_t end = firstEnd + 1 + second.text.size();
        // One corner that is too large leaves the whole range as written, including the corner
        // that would fit.
        if (first.fits && second.fits) {
          rewriteRange(out, first, second, ch);
        } else {
          out += s.substr(i, end - i);
        }
        i = end;
      } else {
        if (first.fits) {
          rewriteSingle(out, first, ch);
        } else {
          out += first.text;
        }
        i = firstEnd;
      }
      continue;
    }
    // Blanks, operators and bytes outside ASCII pass through one at a time; unlike the lexer, this
    // loop does not throw on a character it does not know.
    out += c;
    ++i;
  }
  return out;
}

std::int64_t clamp(std::uint64_t v) {
  // Compared while still unsigned, so a value above the signed range becomes kFar instead of
  // turning negative.
  return v > static_cast<std::uint64_t>(kFar) ? kFar : static_cast<std::int64_t>(v);
}

}  // namespace

std::string FormulaUpdater::updateFormulaForInsertRows(std::string_view formula, std::uint64_t at,
                                                       std::uint64_t count) {
  return rewrite(formula, Change{Kind::Insert, Axis::Rows, clamp(at), clamp(count)});
}

std::string FormulaUpdater::updateFormulaForDeleteRows(std::string_view formula, std::uint64_t at,
                                                       std::uint64_t count) {
  return rewrite(formula, Change{Kind::Delete, Axis::Rows, clamp(at), clamp(count)});
}

std::string FormulaUpdater::updateFormulaForInsertColumns(std::string_view formula,
                                                          std::uint64_t at, std::uint64_t count) {
  return rewrite(formula, Change{Kind::Insert, Axis::Columns, clamp(at), clamp(count)});
}

std::string FormulaUpdater::updateFormulaForDeleteColumns(std::string_view formula,
                                                          std::uint64_t at, std::uint64_t count) {
  return rewrite(formula, Change{Kind::Delete, Axis::Columns, clamp(at), clamp(count)});
}

std::string FormulaUpdater::updateFormulaForMoveColumn(std::string_view formula, std::uint64_t from,
                                                       std::uint64_t to) {
  if (formula.empty() || from == to) return std::string(formula);
  TBL_LOG("[DEBUG FormulaUpdater] ", "updateFormulaForMoveColumn: fromCol=", from, " toCol=", to,
          " formula='", formula, "'");
  std::string result = rewrite(formula, Change{Kind::Move, Axis::Columns, clamp(from), clamp(to)});
  TBL_LOG("[DEBUG FormulaUpdater] ", "Result: '", result, "'");
  return result;
}

std::string FormulaUpdater::shiftReferences(std::string_view formula, std::int64_t rows,
                                            std::int64_t columns) {
  if (formula.empty() || (rows == 0 && columns == 0)) return std::string(formula);
  // The bound keeps c.row + sh.rows within 64 bits, and a shift that large still pushes a relative
  // part off the sheet, so clamping does not change the result.
  const auto bound = [](std::int64_t v) { return std::clamp(v, -kFar, kFar); };
  return rewrite(formula, Shift{bound(rows), bound(columns)});
}

}  // namespace tablarium
