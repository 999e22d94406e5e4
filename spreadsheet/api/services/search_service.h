#pragma once
// The facade's find and replace over the active sheet: find all, find next or previous with
// wrap-around, and replace in matching cells. Replacements write straight into the sheet; they
// are not commands and cannot be undone.
//
// Holds the sheet, does not own it. One caller at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/result.h"

namespace tablarium {

class Sheet;

struct ServiceSearchOptions {
  bool caseSensitive = false;
  bool wholeCell = false;
  bool searchFormulas = false;
  bool searchValues = true;
  bool indexExact = false;
  bool indexPattern = false;
  bool reserved1 = false;
  bool reserved2 = false;
  std::int32_t direction = 0;  // 0 forward, anything else backward
};

class SearchService {
 public:
  void setUseIndexes(bool on) noexcept { useIndexes_ = on; }
  bool canUseIndexes() const;
  void initialize() noexcept { ready_ = true; }
  void dispose() noexcept {
    sheet_ = nullptr;
    customRange_ = false;
  }
  bool isReady() const noexcept { return ready_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet);

  Result<std::vector<CellAddress>> findAll(const std::string& text,
                                           const ServiceSearchOptions& options) const;
  Result<CellAddress> findNext(const std::string& text, const CellAddress& from,
                               const ServiceSearchOptions& options) const;
  Result<std::int32_t> replaceAll(const std::string& find, const std::string& replacement,
                                  const ServiceSearchOptions& options);
  Result<bool> replaceInCell(const CellAddress& address, const std::string& find,
                             const std::string& replacement, const ServiceSearchOptions& options);
  void setSearchRange(const CellRange& range) noexcept {
    searchRange_ = range;
    customRange_ = true;
  }
  void resetSearchRange();
  const CellRange& searchRange() const noexcept { return searchRange_; }

 private:
  CellRange activeRange() const;
  bool cellMatches(const CellAddress& address, const std::string& text,
                   const ServiceSearchOptions& options) const;

  Sheet* sheet_ = nullptr;
  CellRange searchRange_;
  bool customRange_ = false;
  bool ready_ = false;
  bool useIndexes_ = false;
};

}  // namespace tablarium
