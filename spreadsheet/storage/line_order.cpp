/*
 * Works out where swaps and moves leave a span of lines, as a tree of runs read from left to
 * right. No position is stored: it is the number of lines before a line, found from the subtree
 * totals, so taking a line out or putting it in renumbers the rest by itself. swap and move cut
 * single lines out, split the tree at the target and merge them back in; sources then reads off
 * the result.
 */
#include "spreadsheet/storage/line_order.h"

#include <algorithm>
#include <utility>

namespace tablarium {

LineOrder::LineOrder(std::uint64_t first, std::uint64_t count) : first_(first) {
  if (count != 0) root_ = make(0, count);
}

LineOrder::Index LineOrder::make(std::uint64_t source, std::uint64_t count) {
  // xorshift: cheap, and fixed, so a run is the same every time.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  Node n;
  n.source = source;
  n.count = count;
  n.lines = count;
  n.priority = random_;
  nodes_.push_back(n);
  return static_cast<Index>(nodes_.size() - 1);
}

void LineOrder::update(Index t) noexcept {
  Node& n = nodes_[t];
  n.lines = linesOf(n.left) + n.count + linesOf(n.right);
}

void LineOrder::split(Index t, std::uint64_t k, Index& low, Index& high) {
  if (t == kNone) {
    low = high = kNone;
    return;
  }
  const std::uint64_t left = linesOf(nodes_[t].left);
  const std::uint64_t count = nodes_[t].count;
  if (k <= left) {
    // The remainder comes back in a local because make may reallocate nodes_, which would leave a
    // reference to nodes_[t].left dangling.
    Index below = kNone;
    split(nodes_[t].left, k, low, below);
    nodes_[t].left = below;
    high = t;
  } else if (k >= left + count) {
    Index above = kNone;
    split(nodes_[t].right, k - left - count, above, high);
    nodes_[t].right = above;
    low = t;
  } else {
    // The run is cut in two; its second half becomes a node of its own.
    const std::uint64_t within = k - left;
    // With 4 lines to the left and a run of 6, k = 7 keeps the run's first 3 lines here and starts
    // the new node at source + 3.
    const Index rest = make(nodes_[t].source + within, count - within);
    high = merge(rest, nodes_[t].right);
    nodes_[t].count = within;
    nodes_[t].right = kNone;
    low = t;
  }
  update(t);
}

LineOrder::Index LineOrder::merge(Index low, Index high) noexcept {
  if (low == kNone) return high;
  if (high == kNone) return low;
  if (nodes_[low].priority >= nodes_[high].priority) {
    nodes_[low].right = merge(nodes_[low].right, high);
    update(low);
    return low;
  }
  nodes_[high].left = merge(low, nodes_[high].left);
  update(high);
  return high;
}

LineOrder::Index LineOrder::cut(std::uint64_t at) {
  Index below = kNone;
  Index rest = kNone;
  Index line = kNone;
  Index above = kNone;
  split(root_, at, below, rest);
  split(rest, 1, line, above);
  root_ = merge(below, above);
  return line;
}

void LineOrder::swap(std::uint64_t a, std::uint64_t b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  const Index low = cut(a - first_);
  // With `a` out, the line at `b` stands one place lower. Swapping 1 and 3 in 0 .. 4 leaves 0 2 4,
  // then 0 3 2 4, then 0 3 2 1 4.
  const Index high = cut(b - 1 - first_);
  Index below = kNone;
  Index above = kNone;
  split(root_, a - first_, below, above);
  root_ = merge(merge(below, high), above);
  split(root_, b - first_, below, above);
  root_ = merge(merge(below, low), above);
}

void LineOrder::move(std::uint64_t from, std::uint64_t to) {
  if (from == to) return;
  const Index line = cut(from - first_);
  Index below = kNone;
  Index above = kNone;
  // `to` is counted with the line already out, which makes it the final position in both
  // directions: in 0 .. 4, move(1, 3) gives 0 2 3 1 4.
  split(root_, to - first_, below, above);
  root_ = merge(merge(below, line), above);
}

std::vector<std::uint32_t> LineOrder::sources() const {
  std::vector<std::uint32_t> out;
  out.reserve(linesOf(root_));
  std::vector<Index> path;
  for (Index t = root_; t != kNone || !path.empty();) {
    // `path` holds the nodes whose left subtree is still being read.
    if (t != kNone) {
      path.push_back(t);
      t = nodes_[t].left;
      continue;
    }
    t = path.back();
    path.pop_back();
    const Node& n = nodes_[t];
    // Offsets, not line numbers: for four lines from 10, move(10, 12) gives 1 2 0 3.
    for (std::uint64_t k = 0; k < n.count; ++k)
      out.push_back(static_cast<std::uint32_t>(n.source + k));
    t = n.right;
  }
  return out;
}

}  // namespace tablarium
