/*
 * Maps the columns a sheet shows to the columns it stores, and back, over a vector that is either
 * empty (the identity) or kSize long. set, move and swap fill it through makeEntries before
 * writing to it, and raise modified_. The way back takes two calls: logicalColumns builds an
 * inverse, which logicalColumn then searches. That inverse is a snapshot, so a reorder calls for a
 * new one.
 */
#include "spreadsheet/storage/column_order.h"

#include <algorithm>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

void ColumnOrder::makeEntries() {
  // Entries already there are kept: move and swap build on them, while set has to clear the old
  // order first.
  if (!map_.empty()) return;
  map_.resize(kSize);
  for (std::size_t i = 0; i < kSize; ++i) map_[i] = i;
}

std::int32_t ColumnOrder::physicalColumn(std::int32_t logical) const {
  if (logical < 0 || static_cast<std::size_t>(logical) >= map_.size()) return logical;
  // Entries are not checked when set; one past the 32-bit range fails here as a bad column.
  return ColumnIndex(map_[static_cast<std::size_t>(logical)]).asInt();
}

ColumnOrder::PhysicalToLogical ColumnOrder::logicalColumns() const {
  PhysicalToLogical inverse;
  if (!modified_) return inverse;
  inverse.reserve(map_.size());
  for (std::size_t logical = 0; logical < map_.size(); ++logical) {
    const std::uint64_t physical = map_[logical];
    if (physical <= static_cast<std::uint64_t>(kMaxIndex)) {
      // emplace leaves an existing key alone and the walk ascends, so of two entries naming column
      // 7 the lower logical one wins.
      inverse.emplace(static_cast<std::int32_t>(physical), static_cast<std::int32_t>(logical));
    }
  }
  return inverse;
}

std::int32_t ColumnOrder::logicalColumn(const PhysicalToLogical& inverse,
                                        std::int32_t physical) const {
  if (!modified_) return physical;
  const auto it = inverse.find(physical);
  // A column that no entry names, such as one past the map, stands for itself.
  return it != inverse.end() ? it->second : physical;
}

std::uint64_t ColumnOrder::logicalExtent(std::uint64_t lastPhysical) const noexcept {
  if (!modified_) return lastPhysical;
  // Columns past the map show themselves.
  std::uint64_t extent = lastPhysical >= map_.size() ? lastPhysical : 0;
  // Walking down meets the last match first. After move(2, 9) on the identity, logical 9 shows
  // column 2, so lastPhysical 2 gives 9.
  for (std::size_t logical = map_.size(); logical-- > 0;) {
    if (map_[logical] <= lastPhysical) return std::max<std::uint64_t>(extent, logical);
  }
  return extent;
}

bool ColumnOrder::isIdentityOver(std::uint64_t first, std::uint64_t count) const noexcept {
  for (std::uint64_t c = first; c < first + count && c < map_.size(); ++c) {
    if (map_[c] != c) return false;
  }
  return true;
}

void ColumnOrder::set(const std::vector<std::uint64_t>& order) {
  const std::size_t n = std::min(order.size(), kSize);
  bool modified = false;
  for (std::size_t i = 0; i < n && !modified; ++i) modified = order[i] != i;
  if (!modified) {
    reset();
    return;
  }
  map_.clear();
  makeEntries();
  // A short order leaves the identity in the tail: {1, 0} exchanges the first two columns and
  // touches no other.
  std::copy_n(order.begin(), n, map_.begin());
  modified_ = true;
}

void ColumnOrder::reset() {
  map_.clear();
  modified_ = false;
}

std::vector<std::uint64_t> ColumnOrder::shown(std::uint64_t lastColumn) const {
  if (!modified_ || lastColumn == 0) return {};
  const std::uint64_t n = std::min<std::uint64_t>(lastColumn + 100, kSize);
  return std::vector<std::uint64_t>(map_.begin(), map_.begin() + static_cast<std::ptrdiff_t>(n));
}

bool ColumnOrder::move(std::uint64_t from, std::uint64_t to) {
  if (from == to) return true;
  if (from >= kSize || to >= kSize) return false;
  makeEntries();
  const auto first = map_.begin();
  const auto f = static_cast<std::ptrdiff_t>(from);
  const auto t = static_cast<std::ptrdiff_t>(to);
  // The rotation carries one entry across the others: over 0 1 2 3, move(1, 3) gives 0 2 3 1 and
  // move(3, 1) gives 0 3 1 2.
  if (from < to) {
    std::rotate(first + f, first + f + 1, first + t + 1);
  } else {
    std::rotate(first + t, first + f, first + f + 1);
  }
  modified_ = true;
  return true;
}

bool ColumnOrder::swap(std::uint64_t a, std::uint64_t b) {
  if (a == b) return true;
  if (a >= kSize || b >= kSize) return false;
  makeEntries();
  std::swap(map_[a], map_[b]);
  modified_ = true;
  return true;
}

}  // namespace tablarium
