#pragma once
// The named ranges of one table: a map from a user-chosen name to the text of a cell range, the
// rules for acceptable names and well-formed range texts, look-ups by name and by cell, and a
// line-per-entry text form ("Total=A1:A9") for export and import.
//
// Names are trimmed of surrounding white space (Unicode's too) and keep their case; range texts
// are stored exactly as given. Cells are never read. No lock: one caller at a time.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

struct NamedRangeStatistics {
  std::uint64_t names = 0;
  std::uint64_t rangesRead = 0;
  std::uint64_t reserved = 0;  // nothing counts here
  std::uint64_t singleCellRanges = 0;
  std::uint64_t multiCellRanges = 0;
};

class NamedRangesService {
 public:
  using Map = std::map<std::string, std::string>;

  // Not empty, no leading digit, not readable as a cell address (B12), only ASCII letters,
  // digits, "_" and ".", and not a reserved word (TRUE, SUM, PI, E, ...), case-insensitively.
  static bool isValidName(std::string_view trimmedName);
  // "A1", "A1:B2", "A:C" or "2:5", letters in either case, optionally after a "Sheet1!" prefix;
  // no "$" and no blanks.
  static bool isValidRange(std::string_view rangeText);

  // False for an invalid name or range text, or a name already defined.
  bool add(std::string_view name, std::string_view rangeText);
  // False unless the name exists and the range text is valid.
  bool update(std::string_view name, std::string_view rangeText);
  // Empty when the name is not defined.
  std::string get(std::string_view name) const;
  bool remove(std::string_view name);
  bool exists(std::string_view name) const;
  const Map& getAll() const noexcept { return ranges_; }
  const Map& getMap() const noexcept { return ranges_; }
  std::vector<std::string> getNames() const;
  std::uint64_t count() const noexcept { return ranges_.size(); }
  // False when the old name is undefined or the new one invalid or taken.
  bool rename(std::string_view oldName, std::string_view newName);
  // The three below throw the range parser's error for a text it cannot read, given or stored
  // (a sheet prefix, whole rows or columns).
  std::vector<std::string> findByRange(std::string_view rangeText) const;
  std::vector<std::string> findContaining(const CellAddress& cell) const;
  NamedRangeStatistics getStatistics() const;
  void clear() noexcept { ranges_.clear(); }
  std::vector<std::string> exportText() const;
  // Each line with exactly one "=" is added (both sides trimmed); true only when every line was
  // well-formed and added. Later lines are still read after a bad one.
  bool importText(const std::vector<std::string>& lines);

 private:
  Map ranges_;
};

}  // namespace tablarium
