#pragma once
// The last few columns read through the sheet's data provider, for search confirmation and the
// row texts of a column index object. Not thread-safe: the index manager's lock guards it.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "spreadsheet/core/i_index_manager.h"

namespace tablarium {

class ColumnValueCache {
 public:
  void setProvider(ColumnDataProvider provider);
  bool hasProvider() const { return static_cast<bool>(provider_); }
  // The column's values; reads them through the provider unless cached. Needs a provider.
  std::shared_ptr<const ColumnValues> values(std::uint64_t column);
  // Empty without a provider.
  const ColumnValues& valuesOrNone(std::uint64_t column);
  // How many values the column holds, without keeping a copy read for it. Needs a provider.
  std::size_t countOf(std::uint64_t column) const;
  void drop(std::uint64_t column);
  void clear();

 private:
  static constexpr std::size_t kCapacity = 3;
  ColumnDataProvider provider_;
  std::map<std::uint64_t, std::shared_ptr<const ColumnValues>> values_;
  std::list<std::uint64_t> order_;
};

}  // namespace tablarium
