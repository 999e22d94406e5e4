/*
 * Converts between A1 text and zero-based row and column indexes, for single cells and for ranges.
 * Parsing upper-cases the text, splits it into letters and digits, checks both and builds the
 * guarded index types; writing reverses this and adds one to the row. Range parsing hands each
 * corner to the address parser and lets the CellRange constructor sort them. Bad letters and row
 * numbers below one end in an exception.
 */
#include "spreadsheet/core/cell_address.h"

#include <stdexcept>

#include "platform/unicode.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/number_parse.h"

namespace tablarium {

namespace detail {
void throwIndexNegative(bool column) {
  throw InvalidAddressException(column ? "Column index cannot be negative"
                                       : "Row index cannot be negative");
}
void throwIndexTooLarge(bool column) {
  throw InvalidAddressException(column ? "Column index too large" : "Row index too large");
}
void throwIndexNegativeAfterSubtraction(bool column) {
  throw InvalidAddressException(column ? "Column index cannot be negative after subtraction"
                                       : "Row index cannot be negative after subtraction");
}
}  // namespace detail

namespace {

bool isAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// `upper` is already upper-cased; `original` is quoted in messages.
std::int32_t lettersToIndex(std::string_view upper, std::string_view original) {
  std::int64_t value = 0;
  // A separate pass, so a bad character is reported even when the letters before it already exceed
  // the index range.
  for (char c : upper) {
    if (!isAsciiUpper(c))
      throw InvalidAddressException("Invalid column letter: " + std::string(original));
  }
  for (char c : upper) {
    // Bijective base 26, where A counts as 1 and there is no zero digit: "AB" gives 1, then 1 * 26
    // + 2 = 28, hence index 27.
    value = value * 26 + (c - 'A' + 1);
    // Seven letters can exceed the 32-bit index: refuse rather than wrap.
    if (value - 1 > kMaxIndex) detail::throwIndexTooLarge(true);
  }
  return static_cast<std::int32_t>(value - 1);
}

}  // namespace

std::string columnToLetters(std::uint64_t column) {
  if (column > static_cast<std::uint64_t>(kMaxIndex)) detail::throwIndexTooLarge(true);
  // Seven letters are enough for 2^31-1, so eight bytes suffice; the buffer fills from the end
  // because the last letter is found first.
  char buf[8];
  std::size_t pos = sizeof buf;
  std::uint64_t n = column;
  for (;;) {
    buf[--pos] = static_cast<char>('A' + n % 26);
    if (n < 26) break;
    // The extra -1 makes up for the missing zero digit: 27 writes 'B' (27 % 26 = 1), then 27 / 26
    // - 1 = 0 writes 'A', giving "AB".
    n = n / 26 - 1;
  }
  return std::string(buf + pos, sizeof buf - pos);
}

std::string ColumnIndex::toLetters() const {
  if (v_ < 0) return {};
  return columnToLetters(static_cast<std::uint64_t>(v_));
}

std::int32_t parseColumnLetters(std::string_view text) {
  if (text.empty()) throw InvalidAddressException("Empty column letter");
  return lettersToIndex(platform::toUpper(text), text);
}

std::int32_t lettersToColumn(std::string_view text) {
  return parseColumnLetters(text);
}

CellAddress CellAddress::parse(std::string_view text) {
  if (text.empty()) throw InvalidAddressException("Empty cell address");
  const std::string upper = platform::toUpper(text);
  std::size_t letters = 0;
  while (letters < upper.size() && isAsciiUpper(upper[letters])) ++letters;
  if (letters == 0 || letters == upper.size())
    throw InvalidAddressException("Invalid cell address format: " + std::string(text));
  const std::string_view digits = std::string_view(upper).substr(letters);
  for (char c : digits) {
    if (!isAsciiDigit(c))
      throw InvalidAddressException("Invalid row number in address: " + std::string(text));
  }
  const std::int32_t rowNumber = parseInt32(digits);
  if (rowNumber < 1)
    throw InvalidAddressException("Row number must be positive: " + std::string(text));
  const std::string_view columnPart = std::string_view(upper).substr(0, letters);
  return CellAddress(RowIndex(rowNumber - 1), ColumnIndex(lettersToIndex(columnPart, columnPart)));
}

std::string CellAddress::toString() const {
  std::string s = col.toLetters();
  // Widened to 64 bits first, since row 2^31-1 plus one does not fit in 32.
  s += std::to_string(static_cast<std::int64_t>(row.asInt()) + 1);
  return s;
}

CellRange CellRange::parse(std::string_view text) {
  if (text.empty()) throw InvalidRangeException("Empty cell range");
  // The first colon splits, so "A1:B2:C3" leaves "B2:C3" as the second corner, which fails on its
  // row digits.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // Outside the try below, so a bad single cell surfaces as InvalidAddressException, not
    // InvalidRangeException.
    const CellAddress a = CellAddress::parse(text);
    return CellRange(a, a);
  }
  try {
    const CellAddress a = CellAddress::parse(text.substr(0, colon));
    const CellAddress b = CellAddress::parse(text.substr(colon + 1));
    return CellRange(a, b);
  } catch (const InvalidAddressException& e) {
    throw InvalidRangeException(e.what());  // a corner of a range: the range is what is wrong
  }
}

std::string CellRange::toString() const {
  if (start == end) return start.toString();
  return start.toString() + ":" + end.toString();
}

}  // namespace tablarium
