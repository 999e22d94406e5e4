#pragma once
// The facade's find and replace over the active sheet: find all, find next or previous with
// wrap-around, and replace in matching cells. Replacements write straight into the sheet; they
// are not commands and cannot be undone.
//
// Holds the sheet, does not own it. One caller at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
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

// What the facade asks of its find-and-replace service.
class ISearchService {
 public:
  virtual ~ISearchService() = default;
  virtual void initialize() = 0;
  virtual void dispose() = 0;
  virtual bool isReady() const = 0;
  virtual Result<std::vector<CellAddress>> findAll(const std::string& text,
                                                   const ServiceSearchOptions& options) const = 0;
  virtual Result<CellAddress> findNext(const std::string& text, const CellAddress& from,
                                       const ServiceSearchOptions& options) const = 0;
  virtual Result<std::int32_t> replaceAll(const std::string& find, const std::string& replacement,
                                          const ServiceSearchOptions& options) = 0;
  virtual Result<bool> replaceInCell(const CellAddress& address, const std::string& find,
                                     const std::string& replacement,
                                     const ServiceSearchOptions& options) = 0;
  virtual void setSearchRange(const CellRange& range) = 0;
  virtual void resetSearchRange() = 0;
};

// With index use switched on, a text index over a column of texts alone gives that column's
// candidates for a find-all over the used range (each confirmed on its cell); every other column
// is read from the store.
class SearchService : public ISearchService {
 public:
  void setUseIndexes(bool on) noexcept { useIndexes_ = on; }
  bool canUseIndexes() const;
  void initialize() noexcept override { ready_ = true; }
  void dispose() noexcept override {
    sheet_ = nullptr;
    customRange_ = false;
  }
  bool isReady() const noexcept override { return ready_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet);

  Result<std::vector<CellAddress>> findAll(const std::string& text,
                                           const ServiceSearchOptions& options) const override;
  Result<CellAddress> findNext(const std::string& text, const CellAddress& from,
                               const ServiceSearchOptions& options) const override;
  Result<std::int32_t> replaceAll(const std::string& find, const std::string& replacement,
                                  const ServiceSearchOptions& options) override;
  Result<bool> replaceInCell(const CellAddress& address, const std::string& find,
                             const std::string& replacement,
                             const ServiceSearchOptions& options) override;
  void setSearchRange(const CellRange& range) noexcept override {
    searchRange_ = range;
    customRange_ = true;
  }
  void resetSearchRange() override;
  const CellRange& searchRange() const noexcept { return searchRange_; }

 private:
  CellRange activeRange() const;
  bool cellMatches(const CellAddress& address, const std::string& text,
                   const ServiceSearchOptions& options) const;
  // The cell test on a stored value and formula as a store walk gives them.
  static bool storedCellMatches(const CellValue& value, std::string_view formula,
                                const std::string& text, const ServiceSearchOptions& options);

  Sheet* sheet_ = nullptr;
  CellRange searchRange_;
  bool customRange_ = false;
  bool ready_ = false;
  bool useIndexes_ = false;
};

}  // namespace tablarium
