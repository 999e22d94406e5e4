#pragma once
// Turning one CSV field into a CellValue (by column type or by inference) and numbers back into
// text. No regular expressions and no allocation for numbers, booleans, dates and short texts.
//
// A number read from a file remembers what it takes to write the file's own text back: nothing
// when the shortest exact form is that text ("42", "1.5"), the count of fraction digits when a
// fixed form rebuilds it ("6.00" keeps decimal places 2), and the raw text only for forms that
// cannot be rebuilt ("007", "1e3").
#include <cstddef>
#include <string>
#include <string_view>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

// "^-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?$", the form inference takes for a number.
bool matchesInferredNumber(std::string_view t) noexcept;
// "^\d{4}-\d{2}-\d{2}$".
bool matchesIsoDate(std::string_view t) noexcept;

// The strict whole-text conversion: optional sign, digits with an optional fraction (".5" and
// "5." included), optional exponent; nothing else, no blanks, no inf or nan, no overflow.
bool parseStrictDouble(std::string_view t, double& out) noexcept;
// Optional sign and decimal digits only, within range.
bool parseStrictInt32(std::string_view t, std::int32_t& out) noexcept;
bool parseStrictInt64(std::string_view t, std::int64_t& out) noexcept;
bool parseStrictUInt32(std::string_view t, std::uint32_t& out) noexcept;  // digits only

// A Number with precision Auto, not currency, carrying what rebuilds `text` (see above).
CellValue numberFromText(double value, std::string_view text);

// The text a writer puts into a file for a Number: its raw text when that still reads back as
// the same number, else its fixed form with the value's decimal places when that reads back
// exactly, else the shortest text that reads back exactly. Display options are not used.
void appendNumberText(std::string& out, const CellValue& number);
void appendShortestNumber(std::string& out, double value);

// Unicode-lower-cased and trimmed text is one of true, yes, y, 1, on, t, male.
bool parseCsvBoolean(std::string_view text);
// The word lists of inference: true, yes, y, on, male / false, no, n, off, female (any case).
// Returns 1 for true, 0 for false, -1 for no boolean word.
int inferredBooleanWord(std::string_view t) noexcept;

// Dates and times of a typed column or a cell list. A date is year-first only: three parts
// joined by "-", the year of at least four digits; anything else fails ("05-01-2024" too).
bool tryParseCsvDate(std::string_view text, Date& out) noexcept;
bool tryParseCsvTime(std::string_view text, Time& out) noexcept;  // three parts joined by ":"
// Date and time joined by one "T", or else by one " ".
bool tryParseCsvDateTime(std::string_view text, DateTime& out) noexcept;
// The same, throwing "Invalid date format", "Invalid time format" or "Invalid datetime format".
CellValue parseCsvDate(std::string_view text);
CellValue parseCsvTime(std::string_view text);
CellValue parseCsvDateTime(std::string_view text);

// "#N/A", "#NUM!", "#REF!", "#NAME?", "#NULL!", "#TYPE!", "#CYCLE!", "#DIV/0!", "#VALUE!",
// matched exactly; any other text gives VALUE.
ErrorType errorTypeFromLiteral(std::string_view text) noexcept;
// The literal of the table above for each error kind, so that it reads back as itself.
std::string_view errorLiteral(ErrorType e) noexcept;

// By column type: the trimmed field; empty gives Empty; a field that does not convert under
// its type gives Text of the trimmed field.
CellValue parseFieldByType(std::string_view field, CellType type);
// By inference: Empty, a boolean word, a number, an ISO date, else Text.
CellValue inferValue(std::string_view field);

}  // namespace tablarium
