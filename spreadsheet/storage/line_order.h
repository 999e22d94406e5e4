#pragma once
// The order a run of swaps and moves leaves a span of lines in, worked out before any line moves,
// so that the store can then move every line of the span once. A move across a million lines
// shifts each of them by one: made one after another, a thousand such moves rewrite the span a
// thousand times. The order is kept as runs of lines that still stand together, in a treap by
// position, which makes each swap or move O(log n) in the runs.
//
// A value owned by its caller; not safe to use from several threads at once.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tablarium {

class LineOrder {
 public:
  // The lines first .. first + count - 1, each where it is.
  LineOrder(std::uint64_t first, std::uint64_t count);

  // Both lines lie within the span.
  void swap(std::uint64_t a, std::uint64_t b);
  // The line at `from` is taken out and put back at `to`, those between closing up.
  void move(std::uint64_t from, std::uint64_t to);
  // For each position of the span, the line that stands there now, counted from `first`.
  std::vector<std::uint32_t> sources() const;

 private:
  using Index = std::uint32_t;
  static constexpr Index kNone = ~Index{0};

  // The lines source .. source + count - 1, in order, between those of the left subtree and the
  // right one.
  struct Node {
    std::uint64_t source = 0;
    std::uint64_t count = 0;
    std::uint64_t lines = 0;  // of the whole subtree
    Index left = kNone;
    Index right = kNone;
    std::uint32_t priority = 0;
  };

  Index make(std::uint64_t source, std::uint64_t count);
  std::uint64_t linesOf(Index t) const noexcept { return t == kNone ? 0 : nodes_[t].lines; }
  void update(Index t) noexcept;
  // Cuts `t` into its first `k` lines and the others; a run across the cut becomes two.
  void split(Index t, std::uint64_t k, Index& low, Index& high);
  Index merge(Index low, Index high) noexcept;
  // Takes the line at position `at` out as a tree of its own.
  Index cut(std::uint64_t at);

  std::uint64_t first_;
  std::vector<Node> nodes_;
  Index root_ = kNone;
  std::uint32_t random_ = 0x9E3779B9u;  // the priorities' sequence, the same on every run
};

}  // namespace tablarium
