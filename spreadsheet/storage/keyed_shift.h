#pragma once
// Moving the entries of a map keyed by row or column number when rows or columns are inserted,
// deleted or moved, so that an entry stays with its row or column.
#include <cstdint>
#include <limits>
#include <utility>

namespace tablarium::keyed_shift {

// A key pushed past the largest number is dropped.
template <class Map>
Map forInsert(const Map& m, std::uint64_t at, std::uint64_t count) {
  Map out;
  for (const auto& [k, v] : m) {
    if (k < at) {
      out.emplace(k, v);
    } else if (count <= std::numeric_limits<std::uint64_t>::max() - k) {
      out.emplace(k + count, v);
    }
  }
  return out;
}

template <class Map>
Map forDelete(const Map& m, std::uint64_t at, std::uint64_t count) {
  Map out;
  for (const auto& [k, v] : m) {
    if (k < at) {
      out.emplace(k, v);
    } else if (k - at >= count) {
      out.emplace(k - count, v);
    }
  }
  return out;
}

}  // namespace tablarium::keyed_shift
