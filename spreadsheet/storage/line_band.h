#pragma once
// The lines a change takes away, followed through the reorders made after it: where each of them
// stands as the reorders are made (ReorderList::followed). A change may take away a million lines
// and the reorders after it may number as many, so the band is kept as runs of consecutive lines
// in a treap ordered by line: each node knows how many lines its subtree holds and carries the
// shift its children have still to take, which makes every question and every reorder O(log n)
// in the runs, and a band of any size one run to start with.
//
// A value owned by its caller; not safe to use from several threads at once. A call that fails
// for memory fails before it changes anything.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tablarium {

class LineBand {
 public:
  // The lines first .. first + count - 1.
  LineBand(std::uint64_t first, std::uint64_t count);

  bool empty() const noexcept { return root_ == kNone; }
  bool holds(std::uint64_t line) const noexcept;
  // Where a line outside the band stands once the band is gone.
  std::uint64_t rank(std::uint64_t line) const noexcept { return line - countBelow(line); }
  // The band's line at `from` and the line at `to` changed places.
  void swap(std::uint64_t from, std::uint64_t to);
  // The line at `from` was taken out and put back at `to`, those between closing up.
  void move(std::uint64_t from, std::uint64_t to);

 private:
  using Index = std::uint32_t;
  static constexpr Index kNone = ~Index{0};

  // The lines first .. first + count - 1, in order between those of the left subtree and the
  // right one. `pending` is added to every line of both subtrees and not yet to their nodes.
  struct Node {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t lines = 0;  // of the whole subtree
    std::uint64_t pending = 0;
    Index left = kNone;
    Index right = kNone;
    std::uint32_t priority = 0;
  };

  std::uint64_t countBelow(std::uint64_t line) const noexcept;
  bool erase(std::uint64_t line);
  void insert(std::uint64_t line);
  // Adds `by` (modulo 2^64, so that it may take one off) to the lines from `low` to `high`.
  void shift(std::uint64_t low, std::uint64_t high, std::uint64_t by);

  // Makes sure that `more` nodes can be made and every node freed without allocating, so that
  // nothing fails once a change has begun to cut the tree.
  void room(std::size_t more);
  Index make(std::uint64_t first, std::uint64_t count) noexcept;
  std::uint64_t linesOf(Index t) const noexcept { return t == kNone ? 0 : nodes_[t].lines; }
  void add(Index t, std::uint64_t by) noexcept;
  void pushDown(Index t) noexcept;
  void update(Index t) noexcept;
  // Cuts `t` into the lines below `line` and the others; a run across the cut becomes two.
  void split(Index t, std::uint64_t line, Index& below, Index& rest) noexcept;
  // Joins two trees whose lines are all below all those of `high`.
  Index merge(Index low, Index high) noexcept;

  std::vector<Node> nodes_;
  std::vector<Index> free_;
  Index root_ = kNone;
  std::uint32_t random_ = 0x9E3779B9u;  // the priorities' sequence, the same on every run
};

}  // namespace tablarium
