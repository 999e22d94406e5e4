/*
 * Decides which names and range texts are acceptable by scanning characters, and keeps the
 * accepted pairs in one ordered map. Adding, updating and renaming go through the same two checks,
 * so look-ups need no check of their own. Range texts are parsed anew whenever a search or the
 * statistics need cells, and import feeds each line through the ordinary add.
 */
#include "spreadsheet/api/services/named_ranges_service.h"

#include <array>

#include "platform/unicode.h"

namespace tablarium {
namespace {

// Plain scanners instead of regular expressions: names and range texts come from users and
// files.
bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Advances over one or more characters of the class; false when there is none.
template <class Pred>
bool skipSome(std::string_view text, std::size_t& i, Pred pred) {
  // The index is the caller's and stays where the run ended, so calls chain: on "B12" the letters
  // move it from 0 to 1 and the digits from 1 to 3.
  const std::size_t from = i;
  while (i < text.size() && pred(text[i])) ++i;
  return i > from;
}

// Letters then digits: "B12". Letters in either case, as the upper-cased text would match.
bool isCellReference(std::string_view text) {
  std::size_t i = 0;
  // The end test refuses trailing characters such as "B12x". Only the form counts: "A0" and very
  // long column letters pass too.
  return skipSome(text, i, isLetter) && skipSome(text, i, isDigit) && i == text.size();
}

bool isColumnSpan(std::string_view text) {
  std::size_t i = 0;
  // The size test must come before the character is read, since the letters may have used up the
  // text. "A:C" moves the index to 1, past the colon to 2, then to 3, the end.
  return skipSome(text, i, isLetter) && i < text.size() && text[i++] == ':' &&
         skipSome(text, i, isLetter) && i == text.size();
}

bool isRowSpan(std::string_view text) {
  std::size_t i = 0;
  return skipSome(text, i, isDigit) && i < text.size() && text[i++] == ':' &&
         skipSome(text, i, isDigit) && i == text.size();
}

bool isCellSpan(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Splits at the first colon only. In "A1:B2:C3" the right half is "B2:C3", which fails as a
  // single cell.
  return colon != std::string_view::npos && isCellReference(text.substr(0, colon)) &&
         isCellReference(text.substr(colon + 1));
}

bool isReservedWord(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kReserved = {
      "TRUE",    "FALSE", "AND", "OR",  "NOT",   "IF", "SUM", "COUNT",
      "AVERAGE", "MIN",   "MAX", "ABS", "ROUND", "PI", "E"};
  for (const std::string_view word : kReserved) {
    // Equal lengths keep the index below within both texts.
    if (word.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      const char c = name[i];
      // Only the name is upper-cased, so the words in the table must be written in capitals.
      same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == word[i];
    }
    if (same) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  return platform::trimWhiteSpace(text);
}

}  // namespace

bool NamedRangesService::isValidName(std::string_view name) {
  // The empty test must stay first, because front() needs a character.
  if (name.empty() || isDigit(name.front())) return false;
  // Any letters followed by digits count as a cell, so "TAX2024" is refused while "TAX_2024"
  // passes.
  if (isCellReference(name)) return false;
  for (const char c : name) {
    if (!isLetter(c) && !isDigit(c) && c != '_' && c != '.') return false;
  }
  return !isReservedWord(name);
}

bool NamedRangesService::isValidRange(std::string_view text) {
  if (text.empty()) return false;
  const std::size_t bang = text.find('!');
  if (bang == 0) return false;
  // The prefix must not be empty but is otherwise unchecked. "Sheet1!A1:B2" leaves "A1:B2";
  // "Sheet1!" leaves an empty text, which fails every form below.
  if (bang != std::string_view::npos) text = text.substr(bang + 1);
  return isCellSpan(text) || isCellReference(text) || isColumnSpan(text) || isRowSpan(text);
}

bool NamedRangesService::add(std::string_view name, std::string_view rangeText) {
  const std::string_view key = trimmed(name);
  if (!isValidName(key) || !isValidRange(rangeText)) return false;
  // emplace leaves an existing entry alone, so a taken name keeps its old range.
  return ranges_.emplace(std::string(key), std::string(rangeText)).second;
}

bool NamedRangesService::update(std::string_view name, std::string_view rangeText) {
  const auto it = ranges_.find(std::string(trimmed(name)));
  // Both tests precede the assignment, so a refused update keeps the stored text.
  if (it == ranges_.end() || !isValidRange(rangeText)) return false;
  it->second.assign(rangeText);
  return true;
}

std::string NamedRangesService::get(std::string_view name) const {
  const auto it = ranges_.find(std::string(trimmed(name)));
  return it == ranges_.end() ? std::string() : it->second;
}

bool NamedRangesService::remove(std::string_view name) {
  return ranges_.erase(std::string(trimmed(name))) != 0;
}

bool NamedRangesService::exists(std::string_view name) const {
  return ranges_.contains(std::string(trimmed(name)));
}

std::vector<std::string> NamedRangesService::getNames() const {
  std::vector<std::string> names;
  names.reserve(ranges_.size());
  for (const auto& [name, range] : ranges_) names.push_back(name);
  return names;
}

bool NamedRangesService::rename(std::string_view oldName, std::string_view newName) {
  const auto it = ranges_.find(std::string(trimmed(oldName)));
  const std::string_view key = trimmed(newName);
  // The old name is still in the map here, so renaming a name to itself fails. "total" to "Total"
  // works, as keys differ by case.
  if (it == ranges_.end() || !isValidName(key) || ranges_.contains(std::string(key))) return false;
  // The text is moved out first because erasing the entry ends the iterator.
  std::string range = std::move(it->second);
  ranges_.erase(it);
  ranges_.emplace(std::string(key), std::move(range));
  return true;
}

std::vector<std::string> NamedRangesService::findByRange(std::string_view rangeText) const {
  // Parsed once, before the loop, so an unreadable argument throws even when no names are defined.
  const CellRange wanted = CellRange::parse(rangeText);
  std::vector<std::string> names;
  for (const auto& [name, range] : ranges_) {
    if (CellRange::parse(range).intersects(wanted)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> NamedRangesService::findContaining(const CellAddress& cell) const {
  std::vector<std::string> names;
  for (const auto& [name, range] : ranges_) {
    if (CellRange::parse(range).contains(cell)) names.push_back(name);
  }
  return names;
}

NamedRangeStatistics NamedRangesService::getStatistics() const {
  NamedRangeStatistics stats;
  stats.names = ranges_.size();
  for (const auto& [name, range] : ranges_) {
    const CellRange parsed = CellRange::parse(range);
    ++stats.rangesRead;
    // Judged by the parsed size, not by whether the text has a colon.
    if (parsed.cellCount64() == 1)
      ++stats.singleCellRanges;
    else
      ++stats.multiCellRanges;
  }
  return stats;
}

std::vector<std::string> NamedRangesService::exportText() const {
  std::vector<std::string> lines;
  lines.reserve(ranges_.size());
  for (const auto& [name, range] : ranges_) lines.push_back(name + "=" + range);
  return lines;
}

bool NamedRangesService::importText(const std::vector<std::string>& lines) {
  bool all = true;
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    // Refuses a line with no "=" or with a second one. "Total=A1:A9" splits at position 5.
    if (eq == std::string::npos || line.find('=', eq + 1) != std::string::npos) {
      all = false;
      continue;
    }
    const std::string_view text(line);
    // A name already defined counts as a failure and keeps its range. Entries added from earlier
    // lines stay, as nothing is rolled back.
    if (!add(trimmed(text.substr(0, eq)), trimmed(text.substr(eq + 1)))) all = false;
  }
  return all;
}

}  // namespace tablarium
