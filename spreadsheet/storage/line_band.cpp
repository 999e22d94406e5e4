/*
 * Keeps a set of line numbers current while lines are swapped and moved, as runs in a tree ordered
 * by line. A change reserves nodes with room, cuts the tree with split and joins the parts with
 * merge. A shift of many lines is noted on one subtree's root and handed down by pushDown when a
 * later cut or join passes there. The const queries cannot hand it down, so they add up the
 * pending shifts on their way instead.
 */
#include "spreadsheet/storage/line_band.h"

#include <algorithm>
#include <new>

namespace tablarium {

LineBand::LineBand(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return;
  room(1);
  root_ = make(first, count);
}

bool LineBand::holds(std::uint64_t line) const noexcept {
  std::uint64_t shifted = 0;  // what the nodes above add to this one
  for (Index t = root_; t != kNone;) {
    const Node& n = nodes_[t];
    // The node's `first` already includes its own `pending`, which therefore joins `shifted` only
    // for the children.
    const std::uint64_t first = n.first + shifted;
    if (line >= first && line - first < n.count) return true;
    shifted += n.pending;
    t = line < first ? n.left : n.right;
  }
  return false;
}

std::uint64_t LineBand::countBelow(std::uint64_t line) const noexcept {
  std::uint64_t below = 0;
  std::uint64_t shifted = 0;
  for (Index t = root_; t != kNone;) {
    const Node& n = nodes_[t];
    const std::uint64_t first = n.first + shifted;
    if (line <= first) {
      shifted += n.pending;
      t = n.left;
      continue;
    }
    below += linesOf(n.left);
    if (line - first <= n.count) return below + (line - first);
    below += n.count;
    shifted += n.pending;
    t = n.right;
  }
  return below;
}

void LineBand::swap(std::uint64_t from, std::uint64_t to) {
  // `to` must lie outside the band unless it equals `from`: insert does not look for a line
  // already held.
  erase(from);
  insert(to);
}

void LineBand::move(std::uint64_t from, std::uint64_t to) {
  // Taken out before the shift, so that the lines between have an empty place to close onto. With
  // a band 3 .. 5, move(1, 4) leaves 2, 3 and 5.
  const bool held = erase(from);
  // A shift keeps the band's order: the lines between close up onto the one taken out.
  if (from < to) {
    shift(from, to, ~std::uint64_t{0});
  } else {
    shift(to, from, 1);
  }
  if (held) insert(to);
}

bool LineBand::erase(std::uint64_t line) {
  room(2);
  Index below = kNone;
  Index rest = kNone;
  Index at = kNone;
  Index above = kNone;
  split(root_, line, below, rest);
  split(rest, line + 1, at, above);
  root_ = merge(below, above);
  if (at == kNone) return false;
  // Runs are never empty, so the cuts at `line` and `line + 1` leave a single node here, and one
  // index frees the whole piece.
  free_.push_back(at);
  return true;
}

void LineBand::insert(std::uint64_t line) {
  room(2);
  const Index added = make(line, 1);
  Index below = kNone;
  Index rest = kNone;
  split(root_, line, below, rest);
  root_ = merge(merge(below, added), rest);
}

void LineBand::shift(std::uint64_t low, std::uint64_t high, std::uint64_t by) {
  room(2);
  Index below = kNone;
  Index rest = kNone;
  Index inside = kNone;
  Index above = kNone;
  split(root_, low, below, rest);
  split(rest, high + 1, inside, above);
  if (inside != kNone) add(inside, by);
  root_ = merge(merge(below, inside), above);
}

void LineBand::room(std::size_t more) {
  // No node may get the index kNone, which stands for an absent child.
  if (nodes_.size() + more > kNone) throw std::bad_alloc();
  if (nodes_.capacity() - nodes_.size() < more)
    nodes_.reserve(std::max(nodes_.size() * 2, nodes_.size() + more));
  // With a place for every index, the push_back in erase cannot allocate.
  free_.reserve(nodes_.capacity());
}

LineBand::Index LineBand::make(std::uint64_t first, std::uint64_t count) noexcept {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  Node node{.first = first, .count = count, .lines = count, .priority = random_};
  if (!free_.empty()) {
    const Index t = free_.back();
    free_.pop_back();
    nodes_[t] = node;
    return t;
  }
  nodes_.push_back(node);
  return static_cast<Index>(nodes_.size() - 1);
}

void LineBand::add(Index t, std::uint64_t by) noexcept {
  nodes_[t].first += by;
  nodes_[t].pending += by;
}

void LineBand::pushDown(Index t) noexcept {
  Node& n = nodes_[t];
  if (n.pending == 0) return;
  if (n.left != kNone) add(n.left, n.pending);
  if (n.right != kNone) add(n.right, n.pending);
  n.pending = 0;
}

void LineBand::update(Index t) noexcept {
  Node& n = nodes_[t];
  n.lines = n.count + linesOf(n.left) + linesOf(n.right);
}

void LineBand::split(Index t, std::uint64_t line, Index& below, Index& rest) noexcept {
  if (t == kNone) {
    below = rest = kNone;
    return;
  }
  // The children's `first` must be up to date before the recursion compares it with `line`.
  pushDown(t);
  const std::uint64_t first = nodes_[t].first;
  const std::uint64_t end = first + nodes_[t].count;
  if (end <= line) {
    Index inner = kNone;
    split(nodes_[t].right, line, inner, rest);
    nodes_[t].right = inner;
    update(t);
    below = t;
  } else if (first >= line) {
    Index inner = kNone;
    split(nodes_[t].left, line, below, inner);
    nodes_[t].left = inner;
    update(t);
    rest = t;
  } else {
    // The run crosses the cut: its lines from `line` on become a node of their own.
    const Index tail = make(line, end - line);
    // For a run 10 .. 19 cut at 13, this node keeps 10 .. 12 and its left subtree; the tail takes
    // 13 .. 19 and goes ahead of the right subtree.
    nodes_[t].count = line - first;
    rest = merge(tail, nodes_[t].right);
    nodes_[t].right = kNone;
    update(t);
    below = t;
  }
}

LineBand::Index LineBand::merge(Index low, Index high) noexcept {
  if (low == kNone) return high;
  if (high == kNone) return low;
  if (nodes_[low].priority > nodes_[high].priority) {
    // Handed down before linking: a tree joined under a node with a shift still pending would
    // later take that shift too.
    pushDown(low);
    const Index joined = merge(nodes_[low].right, high);
    nodes_[low].right = joined;
    update(low);
    return low;
  }
  pushDown(high);
  const Index joined = merge(low, nodes_[high].left);
  nodes_[high].left = joined;
  update(high);
  return high;
}

}  // namespace tablarium
