#pragma once
// The one lower-casing shared by every index, filter and search. A key built with one mapping and
// a query folded with another would lose candidates, so nothing else may lower-case for them.
//
// Full Unicode lower-case mapping of each code point on its own (İ becomes i + U+0307, Σ always
// σ): folding is then compatible with concatenation, so a folded prefix is a prefix of the folded
// text. Invalid UTF-8 bytes come out as U+FFFD. Pure; safe from any thread.
#include <string>
#include <string_view>

namespace tablarium {

// Replaces `out` with the folded text; reuse `out` across calls to avoid allocating per cell.
void foldCaseInto(std::string_view text, std::string& out);
std::string foldCase(std::string_view text);

// Whether foldCase(text) equals / starts with `folded` (a text already folded). ASCII cells are
// compared in place; only a cell with other characters is folded, into `scratch`.
bool foldedEquals(std::string_view text, std::string_view folded, std::string& scratch);
bool foldedStartsWith(std::string_view text, std::string_view folded, std::string& scratch);

}  // namespace tablarium
