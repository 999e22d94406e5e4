#pragma once
// Moving the entries of a map keyed by row or column number when rows or columns are inserted,
// deleted or moved, so that an entry stays with its row or column.
#include <cstdint>
#include <limits>
#include <optional>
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

// Moves the entry of `from` to `to`; an absent entry clears `to`, since a column's width and type
// go with it, having none included.
template <class Map>
void move(Map& m, std::uint64_t from, std::uint64_t to) {
  auto it = m.find(from);
  if (it == m.end()) {
    m.erase(to);
    return;
  }
  auto v = std::move(it->second);
  m.erase(it);
  m.insert_or_assign(to, std::move(v));
}

template <class Map, class V>
void put(Map& m, std::uint64_t key, const std::optional<V>& v) {
  if (v) {
    m.insert_or_assign(key, *v);
  } else {
    m.erase(key);
  }
}

template <class Map>
auto take(Map& m, std::uint64_t key) -> std::optional<typename Map::mapped_type> {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  auto v = std::move(it->second);
  m.erase(it);
  return v;
}

}  // namespace tablarium::keyed_shift
