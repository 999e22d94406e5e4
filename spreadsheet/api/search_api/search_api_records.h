#pragma once
// The records of the search programming interface: options, results, criteria and statistics.
#include <cstdint>
#include <optional>
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium::api::search_api {

struct SearchOptions {
  CellRange range;  // A1:A1 stands for the default range
  bool caseSensitive = false;
  bool wholeCell = false;
  bool searchFormulas = false;
  bool searchValues = true;
  bool spareFlag = false;  // read by nothing; part of the cache key
  bool useRegex = false;
  bool searchByRows = true;
  bool wrapAround = true;
  std::int32_t spareValue = 0;  // read by nothing; its low byte is part of the cache key

  // Whether a find with these options may be answered by one made with `other`.
  bool sameSearchAs(const SearchOptions& other) const noexcept;
};

struct SearchResult {
  CellAddress address;
  CellValue value;
  std::string formula;
  std::string searchedText;  // the value's display text, or the formula text of a formula hit
  std::uint64_t matchStart = 0;
  std::uint64_t matchLength = 0;
  bool inFormula = false;
};

// kind: 0 equal, 1 not equal, 2 greater, 3 greater or equal, 4 less, 5 less or equal,
// 6 contains, 7 does not contain, 8 starts with, 9 ends with, 10 between value1 and value2.
struct SearchCriteria {
  static constexpr std::int32_t kMaxKind = 10;

  std::int32_t kind = 0;
  CellValue value1;
  CellValue value2;

  // Both throw std::invalid_argument for a kind outside 0 to 10.
  void checkKind() const;
  bool matches(const CellValue& value) const;
};

struct SearchStats {
  std::uint64_t cellsSearched = 0;
  std::uint64_t resultsFound = 0;
  std::uint64_t replacementsMade = 0;
  std::uint64_t errorsFound = 0;
  std::uint64_t regexMatches = 0;
  std::uint64_t lastSearchMs = 0;
};

}  // namespace tablarium::api::search_api
