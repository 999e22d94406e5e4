#pragma once
// Turning one CSV field into a CellValue (by column type or by inference) and values back into
// the text a file holds. No regular expressions and no allocation for numbers, booleans, dates,
// date-times and short texts.
//
// A value is built as it shows (a number "6.00" shows 6). When the text a writer would put into
// a file for it differs from the field, the field's text goes with it so that a save gives the
// file's own text back: as a RawTextForm beside the value for the common shapes ("6.00", a blank
// between date and time), which costs no text per cell, else as the value's raw text ("007",
// "1e3", "2024-1-5"). The functions without a form argument put every such text into the raw
// text.
#include <cstddef>
#include <string>
#include <string_view>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/storage/raw_text_form.h"

namespace tablarium {

// "^-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?$", the form inference takes for a number.
bool matchesInferredNumber(std::string_view t) noexcept;
// "^\d{4}-\d{2}-\d{2}$".
bool matchesIsoDate(std::string_view t) noexcept;

// The form that rebuilds `text` beside the plain number `value`; false when only the raw text
// does.
bool numberForm(double value, std::string_view text, RawTextForm& form) noexcept;
// A Number with precision Auto, not currency, decimal places unset, read from `text` (see
// above for the form).
CellValue numberFromText(double value, std::string_view text, RawTextForm& form);
CellValue numberFromText(double value, std::string_view text);
// Dates, times, date-times and errors read from `text`, as above. An error's kind comes from the
// error literal table.
CellValue dateFromText(const Date& d, std::string_view text);
CellValue timeFromText(const Time& t, std::string_view text);
CellValue dateTimeFromText(const DateTime& dt, std::string_view text, RawTextForm& form);
CellValue dateTimeFromText(const DateTime& dt, std::string_view text);
CellValue errorFromText(std::string_view text);

// The text a writer puts into a file for a Number: `raw` (the file's text, by default the
// value's raw text) when that still reads back as the same number, else the shortest text that
// reads back exactly. Display options are not used.
void appendNumberText(std::string& out, const CellValue& number, std::string_view raw);
inline void appendNumberText(std::string& out, const CellValue& number) {
  appendNumberText(out, number, number.rawText());
}
void appendShortestNumber(std::string& out, double value);
// For dates, times and date-times: `raw` (as above) when it still reads back as the same value,
// else the display text.
void appendDateText(std::string& out, const CellValue& value, std::string_view raw);
inline void appendDateText(std::string& out, const CellValue& value) {
  appendDateText(out, value, value.rawText());
}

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

// The same without making the value where a plain one of its kind is all it takes (no
// allocation for a long text): the kind and its parts, the raw text form beside a number or a
// date-time, or else the whole value.
struct ConvertedField {
  enum class Kind : std::uint8_t { Empty, Text, Number, Boolean, Date, DateTime, Value };
  Kind kind = Kind::Empty;
  RawTextForm form = RawTextForm::None;  // beside a Number or a DateTime
  bool boolean = false;
  double number = 0.0;
  Date date;
  DateTime dateTime;
  std::string_view text;  // Text: the text; Boolean: its raw text (views into the field)
  CellValue value;        // Value: any other value, with its raw text
  // An unquoted field with blanks around its value, or of blanks only: the field as the file
  // had it, which a save writes back; empty otherwise.
  std::string_view source;

  // The whole value, raw text included.
  CellValue toValue() const;
  // The same, with `source` as the raw text of a text, number, date, time or date-time (which a
  // store keeps as the cell's source text).
  CellValue toValueWithSource() const;
};
// A quoted field's text is taken as it stands (blanks inside quotes are part of the value);
// any other field is trimmed first.
void convertByType(std::string_view field, CellType type, ConvertedField& out, bool quoted = false);
void convertByInference(std::string_view field, ConvertedField& out, bool quoted = false);

}  // namespace tablarium
