/*
 * Keeps the columns read last behind the provider and evicts the least recently used one. The map
 * holds the values and the list their order of use, oldest first, so both must change together.
 */
#include "spreadsheet/services/indexing/manager/column_value_cache.h"

#include <utility>

namespace tablarium {
namespace {
const ColumnValues kNoColumnValues;
}

void ColumnValueCache::setProvider(ColumnDataProvider provider) {
  // Columns cached from the old provider would otherwise answer for the new one.
  provider_ = std::move(provider);
  clear();
}

std::shared_ptr<const ColumnValues> ColumnValueCache::values(std::uint64_t column) {
  const auto it = values_.find(column);
  if (it != values_.end()) {
    order_.remove(column);
    order_.push_back(column);
    return it->second;
  }
  // Read before evicting: if the provider throws, the cache is unchanged.
  auto values = std::make_shared<const ColumnValues>(provider_(column));
  if (values_.size() >= kCapacity && !order_.empty()) {
    values_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(column);
  return values_[column] = std::move(values);
}

const ColumnValues& ColumnValueCache::valuesOrNone(std::uint64_t column) {
  // The reference relies on the cache's own copy: eviction, drop or clear may end it.
  return provider_ ? *values(column) : kNoColumnValues;
}

std::size_t ColumnValueCache::countOf(std::uint64_t column) const {
  const auto it = values_.find(column);
  return it != values_.end() ? it->second->size() : provider_(column).size();
}

void ColumnValueCache::drop(std::uint64_t column) {
  // Every edit drops its column, which is seldom cached.
  if (values_.erase(column) != 0) order_.remove(column);
}

void ColumnValueCache::clear() {
  values_.clear();
  order_.clear();
}

}  // namespace tablarium
