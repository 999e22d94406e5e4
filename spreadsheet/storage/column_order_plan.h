#pragma once
// Turning a logical-to-physical column order into single-column moves that bring the stored
// columns into that order.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tablarium {

// One move: the column at physical position `from` is taken out and put back so that it ends at
// position `to`; the columns between close the gap (as a drag of one column does).
struct ColumnMove {
  std::uint64_t from;
  std::uint64_t to;
  friend bool operator==(const ColumnMove&, const ColumnMove&) = default;
};

// order[L] is the physical column shown at logical column L. Applied in turn, the moves leave at
// position L what was at order[L]. Columns that are already in a suitable relative order stay
// put, so a single dragged column costs a single move. Absent when the order is not a
// permutation of 0 .. order.size() - 1.
std::optional<std::vector<ColumnMove>> planColumnMoves(const std::vector<std::uint64_t>& order);

}  // namespace tablarium
