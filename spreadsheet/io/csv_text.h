#pragma once
// Field-level CSV text: trimming, splitting one record into fields, quoting for the writers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tablarium {

inline bool isAsciiWhiteSpace(unsigned char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Unicode white space removed at both ends; ASCII-only edges never leave the fast path.
std::string_view trimCsvText(std::string_view s);

// Splits one record (already trimmed, line feeds inside quotes included) into fields. A quote
// toggles quoting (also in the middle of a field), a doubled quote inside quotes is one quote,
// the delimiter outside quotes ends a field, the last field is always added; fields are not
// trimmed. Views point into `record` where the field is a plain slice of it, else into
// `scratch`, which is cleared and must stay untouched while the views are used.
void splitCsvRecord(std::string_view record, char delimiter, std::vector<std::string_view>& fields,
                    std::string& scratch);

// The same, as owned texts.
std::vector<std::string> splitCsvRecord(std::string_view record, char delimiter);

// Writers quote a field that holds the separator, a quote, a line feed or a carriage return.
bool csvFieldNeedsQuotes(std::string_view text, char separator) noexcept;
void appendCsvField(std::string& out, std::string_view text, char separator);

}  // namespace tablarium
