#pragma once
// Field-level CSV text: trimming, splitting one record into fields, quoting for the writers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablarium {

inline bool isAsciiWhiteSpace(unsigned char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Unicode white space removed at both ends; ASCII-only edges never leave the fast path.
std::string_view trimCsvText(std::string_view s);

// Splits one record (line ends inside quotes included) into fields. A quote at a field's start
// (blanks before it allowed) opens a quoted field: its text runs to the closing quote, a doubled
// quote inside is one quote, and what follows the closing quote up to the delimiter is appended
// less the blanks before the delimiter. A quote anywhere else is an ordinary character. The last
// field is always added; unquoted fields are not trimmed. Views point into `record` where the
// field is a plain slice of it, else into `scratch`, which is cleared and must stay untouched
// while the views are used. `quoted`, when given, gets 1 for each quoted field, else 0.
void splitCsvRecord(std::string_view record, char delimiter, std::vector<std::string_view>& fields,
                    std::string& scratch, std::vector<std::uint8_t>* quoted = nullptr);

// The same, as owned texts.
std::vector<std::string> splitCsvRecord(std::string_view record, char delimiter);

// Whether the bytes start with FF FE or FE FF, a UTF-16 byte order mark.
inline bool startsWithUtf16Mark(std::string_view bytes) noexcept {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

// A field that holds the separator, a quote, a line feed or a carriage return.
bool csvFieldNeedsQuotes(std::string_view text, char separator) noexcept;
// Writers quote those, and a text with white space at either end, which reading would trim.
bool csvValueNeedsQuotes(std::string_view text, char separator);
void appendCsvField(std::string& out, std::string_view text, char separator);

}  // namespace tablarium
