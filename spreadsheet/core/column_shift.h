#pragma once
// How stored column numbers change in one structure change: columns inserted, deleted or one
// column moved. What is kept per column (types, formats, indexes and what hangs on them) is
// re-keyed with it so that it stays with its column; a deleted column's entries go.
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace tablarium {

struct ColumnShift {
  enum class Kind : std::uint8_t { Insert, Delete, Move };
  Kind kind = Kind::Insert;
  // Insert and Delete: `count` columns at `at`. Move: the column at `at` goes to `to`, the
  // columns between closing the gap.
  std::uint64_t at = 0;
  std::uint64_t count = 0;
  std::uint64_t to = 0;

  static ColumnShift insert(std::uint64_t at, std::uint64_t count) {
    return {Kind::Insert, at, count, 0};
  }
  static ColumnShift erase(std::uint64_t at, std::uint64_t count) {
    return {Kind::Delete, at, count, 0};
  }
  static ColumnShift move(std::uint64_t from, std::uint64_t to) {
    return {Kind::Move, from, 1, to};
  }

  // The first column whose number may change.
  std::uint64_t first() const noexcept { return kind == Kind::Move && to < at ? to : at; }

  // Where column `c` is now; none for a deleted column (and one pushed past the largest number).
  std::optional<std::uint64_t> map(std::uint64_t c) const noexcept {
    switch (kind) {
      case Kind::Insert:
        if (c < at) return c;
        if (count > std::numeric_limits<std::uint64_t>::max() - c) return std::nullopt;
        return c + count;
      case Kind::Delete:
        if (c < at) return c;
        if (c - at < count) return std::nullopt;
        return c - count;
      case Kind::Move:
        if (c == at) return to;
        if (at < c && c <= to) return c - 1;
        if (to <= c && c < at) return c + 1;
        return c;
    }
    return c;
  }

  // Re-keys a map keyed by column number in place: entries move with their columns, those of a
  // deleted column go. Only the entries from first() on are touched in an ordered map.
  template <class Map>
  void apply(Map& m) const {
    std::vector<typename Map::node_type> moved;
    auto it = m.begin();
    if constexpr (requires { m.lower_bound(std::uint64_t{0}); }) it = m.lower_bound(first());
    while (it != m.end()) {
      const auto next = std::next(it);
      if (map(it->first) != it->first) moved.push_back(m.extract(it));
      it = next;
    }
    for (auto& node : moved) {
      const std::optional<std::uint64_t> c = map(node.key());
      if (!c) continue;
      node.key() = *c;
      m.insert(std::move(node));
    }
  }
};

}  // namespace tablarium
