#include "spreadsheet/storage/column_order_plan.h"

#include <algorithm>

namespace tablarium {

namespace {

// Positions (ascending) of one longest strictly increasing subsequence of `values`.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& values) {
  std::vector<std::size_t> tailPos;  // tailPos[k]: position of the smallest tail of a run of k + 1
  std::vector<std::size_t> parent(values.size(), SIZE_MAX);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto it = std::lower_bound(tailPos.begin(), tailPos.end(), values[i],
                                     [&](std::size_t p, std::size_t v) { return values[p] < v; });
    const auto k = static_cast<std::size_t>(it - tailPos.begin());
    if (k > 0) parent[i] = tailPos[k - 1];
    if (it == tailPos.end()) {
      tailPos.push_back(i);
    } else {
      *it = i;
    }
  }
  std::vector<std::size_t> out(tailPos.size());
  std::size_t p = tailPos.empty() ? SIZE_MAX : tailPos.back();
  for (std::size_t k = out.size(); k-- > 0;) {
    out[k] = p;
    p = parent[p];
  }
  return out;
}

}  // namespace

std::optional<std::vector<ColumnMove>> planColumnMoves(const std::vector<std::uint64_t>& order) {
  const std::size_t n = order.size();
  // rank[x]: the position column x must end at.
  std::vector<std::size_t> rank(n, SIZE_MAX);
  for (std::size_t l = 0; l < n; ++l) {
    if (order[l] >= n || rank[order[l]] != SIZE_MAX) return std::nullopt;
    rank[order[l]] = l;
  }

  // Columns on a longest run already in target order never move; each other one is moved once,
  // in target order, to just after the column that precedes it in the target.
  std::vector<bool> placed(n, false);
  for (std::size_t p : longestIncreasing(rank)) placed[p] = true;  // position p holds column p

  std::vector<std::size_t> seq(n);  // seq[position] = column held there
  std::vector<std::size_t> pos(n);  // pos[column] = its position
  for (std::size_t i = 0; i < n; ++i) seq[i] = pos[i] = i;

  std::vector<ColumnMove> moves;
  for (std::size_t l = 0; l < n; ++l) {
    const std::size_t x = order[l];
    if (placed[x]) continue;
    const std::size_t from = pos[x];
    // Every column bound for a position before l is placed already, and the placed columns
    // stand in target order, so x goes right after the target's previous column.
    std::size_t to = 0;
    if (l > 0) {
      const std::size_t prev = pos[order[l - 1]];
      to = from < prev ? prev : prev + 1;
    }
    if (from != to) {
      moves.push_back({from, to});
      if (from < to) {
        std::rotate(seq.begin() + static_cast<std::ptrdiff_t>(from),
                    seq.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    seq.begin() + static_cast<std::ptrdiff_t>(to) + 1);
      } else {
        std::rotate(seq.begin() + static_cast<std::ptrdiff_t>(to),
                    seq.begin() + static_cast<std::ptrdiff_t>(from),
                    seq.begin() + static_cast<std::ptrdiff_t>(from) + 1);
      }
      for (std::size_t i = std::min(from, to); i <= std::max(from, to); ++i) pos[seq[i]] = i;
    }
    placed[x] = true;
  }
  return moves;
}

}  // namespace tablarium
