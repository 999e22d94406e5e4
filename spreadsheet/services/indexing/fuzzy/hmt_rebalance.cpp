// Rebuilding the fuzzy index after many insertions, and the explicit split and merge passes.
// Split and merge keep every entry reachable exactly once: a split's new node is attached beside
// the old one (a new root when the root splits), a merged-away node is detached from its parent,
// and the covering radii on the way up are raised again.
#include <algorithm>
#include <cmath>

#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {

// The caller must hold the writer lock, as nodes_ and root_ are replaced. Entries are collected
// from the root, so nodes detached by merges are dropped and the array is compacted.
void HMTIndex::rebuildLocked() {
  if (root_ == kNoId) {
    changes_ = 0;
    return;
  }
  std::vector<Entry> all;
  collectEntries(root_, nodes_, all);
  if (all.empty()) {
    changes_ = 0;
    return;
  }
  // Built aside and swapped in, so a failure leaves the old tree whole.
  NodeArray fresh;
  // Taken now, because the move below gives the list away before the threshold needs its size.
  const std::size_t count = all.size();
  const std::uint32_t root = buildTree(fresh, std::move(all), 0);
  convertLeavesToBK(fresh, root);
  nodes_ = std::move(fresh);
  root_ = root;
  changes_ = 0;
  // With 10,000 entries and a ratio of 0.2 the next rebuild is due after 2,000 changes, unless the
  // configured minimum is higher.
  threshold_ = std::max<std::uint64_t>(
      config_.minRebalanceChanges,
      static_cast<std::uint64_t>(static_cast<double>(count) * config_.rebalanceRatio));
}

// A caller that finds the flag already set returns at once. A failed rebuild has not reset
// changes_, so the next call tries again.
void HMTIndex::maybeRebalance() {
  if (changes_ < threshold_) return;
  std::uint8_t expected = 0;
  if (!rebalancing_.compare_exchange_strong(expected, 1)) return;
  try {
    rebuildLocked();
  } catch (...) {
    // The insertion itself succeeded; the tree stays as it was.
  }
  rebalancing_.exchange(0);
}

void HMTIndex::rebuild() {
  std::unique_lock writer(lock_);
  rebuildLocked();
}

// A measure of the node's own fullness, not of the entries below it: an internal node counts its
// children and a BK-mode leaf counts as 1. A BK node with two used slots and one far child gives
// 4.
std::uint64_t HMTIndex::nodeEntryCount(const Node& n) const {
  switch (n.kind) {
    case kInternalNode:
      return n.children.size();
    case kLeafNode:
      return n.leafMode == kBKMode ? 1 : n.entries.size();
    case kBKNode: {
      std::uint64_t links = n.farChildren.size();
      for (std::uint32_t s : n.slots) links += s != kNoId;
      return 1 + links;
    }
    default:
      return 0;
  }
}

std::uint64_t HMTIndex::splitOverfullNodes(std::uint64_t maximum) {
  std::unique_lock writer(lock_);
  if (nodes_.empty() || maximum == 0) return 0;
  const auto limit =
      static_cast<std::uint64_t>(std::floor(static_cast<double>(config_.nodeCapacity) * 0.9));
  std::uint64_t count = 0;
  // A capacity of 50 gives a limit of 45, so 46 entries call for a split. The size is read afresh
  // each round, so nodes appended by a split are visited in the same pass.
  for (std::size_t i = 0; i < nodes_.size() && count < maximum; ++i) {
    if (nodeEntryCount(nodes_[i]) <= limit) continue;
    if (splitNode(static_cast<std::uint32_t>(i)).split) ++count;
  }
  return count;
}

SplitResult HMTIndex::splitNode(std::uint32_t id) {
  if (id >= nodes_.size()) throw HMTException("Invalid node ID for split");
  const SplitResult none{id, kNoId, 0};
  const Node& x = nodes_[id];
  if (x.kind == kBKNode) return none;
  if (x.kind == kLeafNode && (x.leafMode == kBKMode || x.entries.size() < 2)) return none;
  if (x.kind == kInternalNode && x.children.size() < 2) return none;

  std::vector<std::uint32_t> ids;
  if (x.kind == kInternalNode) {
    for (std::uint32_t c : x.children) ids.push_back(c < nodes_.size() ? nodes_[c].pivot : kNoId);
  } else {
    for (const Entry& e : x.entries) ids.push_back(e.stringId);
  }
  const PivotPair pivots = chooseSplitPivots(pool_, ids, cache_);
  Node first, second;
  first.kind = second.kind = x.kind;
  first.pivot = pivots.first;
  second.pivot = pivots.second;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::uint8_t d1 = cache_.distance(pool_, pivots.first, ids[i]);
    const std::uint8_t d2 = cache_.distance(pool_, pivots.second, ids[i]);
    // A tie goes to the first half. When both pivots hold the same text everything does, and the
    // split is abandoned below before nodes_ has changed.
    Node& g = d2 < d1 ? second : first;
    const std::uint8_t d = d2 < d1 ? d2 : d1;
    if (x.kind == kInternalNode) {
      g.children.push_back(x.children[i]);
      g.childDistances.push_back(d);
    } else {
      g.entries.push_back(x.entries[i]);
      g.radius = std::max(g.radius, d);
    }
  }
  if (second.children.empty() && second.entries.empty()) return none;

  // The path ends with id, its parent just before it: in {7, 3, 12} node 12 splits under 3. An
  // empty path gets no parent link below.
  const std::vector<std::uint32_t> path = pathTo(id);
  first.parentDistance = x.parentDistance;
  // The first half takes over the old position, so the parent's link to it stays valid. From here
  // on x must not be read: its content is replaced and the append may move it.
  nodes_[id] = std::move(first);
  nodes_.push_back(std::move(second));
  const auto newId = static_cast<std::uint32_t>(nodes_.size() - 1);
  // The children now hang from new pivots, so the distance each one keeps to its parent is
  // rewritten. The new leaves have no texts until these are rebuilt.
  for (std::uint32_t n : {id, newId}) {
    Node& g = nodes_[n];
    if (g.kind == kInternalNode) {
      for (std::size_t i = 0; i < g.children.size(); ++i)
        if (g.children[i] < nodes_.size())
          nodes_[g.children[i]].parentDistance = g.childDistances[i];
      refreshRadius(n);
    } else {
      rebuildLeafTexts(g, pool_);
    }
  }

  if (path.size() == 1) {
    // The root split: a new root over both halves.
    Node root;
    root.kind = kInternalNode;
    root.pivot = nodes_[id].pivot;
    const std::uint8_t d = cache_.distance(pool_, root.pivot, nodes_[newId].pivot);
    root.children = {id, newId};
    root.childDistances = {0, d};
    nodes_[id].parentDistance = 0;
    nodes_[newId].parentDistance = d;
    nodes_.push_back(std::move(root));
    root_ = static_cast<std::uint32_t>(nodes_.size() - 1);
    refreshRadius(root_);
  } else if (path.size() >= 2) {
    // The half kept at id has a new pivot too, so its distance in the parent is measured again
    // along with that of the added half.
    const std::uint32_t parent = path[path.size() - 2];
    const std::uint32_t pp = nodes_[parent].pivot;
    const std::uint8_t dx = cache_.distance(pool_, pp, nodes_[id].pivot);
    const std::uint8_t dy = cache_.distance(pool_, pp, nodes_[newId].pivot);
    Node& p = nodes_[parent];
    for (std::size_t i = 0; i < p.children.size(); ++i)
      if (p.children[i] == id) p.childDistances[i] = dx;
    p.children.push_back(newId);
    p.childDistances.push_back(dy);
    nodes_[id].parentDistance = dx;
    nodes_[newId].parentDistance = dy;
    refreshRadius(parent);
    refreshPath(std::vector<std::uint32_t>(path.begin(), path.end() - 1));
  }
  return {id, newId, 1};
}

std::uint64_t HMTIndex::mergeUnderfullNodes(std::uint64_t maximum) {
  std::unique_lock writer(lock_);
  if (nodes_.empty()) return 0;
  const auto limit =
      static_cast<std::uint64_t>(std::floor(static_cast<double>(config_.nodeCapacity) * 0.3));
  std::vector<UnderflowNode> listed;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const std::uint64_t n = nodeEntryCount(nodes_[i]);
    // A capacity of 50 gives 15, so nodes holding 1 to 14 are listed. Empty ones, such as those
    // left by earlier merges, are passed over.
    if (n > 0 && n < limit) listed.push_back({static_cast<std::uint32_t>(i), n, limit});
  }
  if (listed.size() <= 1 || maximum == 0) return 0;
  std::uint64_t count = 0;
  // Neighbours in the list are paired, 0 with 1 and 2 with 3, so no node is used twice in one
  // pass; an odd last one is left.
  for (std::size_t i = 0; i + 1 < listed.size() && count < maximum; i += 2)
    if (mergeNodes(listed[i].nodeId, listed[i + 1].nodeId) != kNoId) ++count;
  return count;
}

std::uint32_t HMTIndex::mergeNodes(std::uint32_t a, std::uint32_t b) {
  if (a >= nodes_.size() || b >= nodes_.size() || a == b) return kNoId;
  if (nodes_[a].kind != nodes_[b].kind) return kNoId;
  const std::uint8_t kind = nodes_[a].kind;
  if (kind == kBKNode) return a;
  if (kind == kLeafNode && (nodes_[a].leafMode == kBKMode || nodes_[b].leafMode == kBKMode))
    return a;
  if (kind != kLeafNode && kind != kInternalNode) return kNoId;

  const std::vector<std::uint32_t> pathA = pathTo(a), pathB = pathTo(b);
  // b must leave its parent, and its entries must stay reachable under a: refuse the root, one
  // node inside the other, and a reachable b going into an unreachable a.
  if (b == root_ || a == root_) return kNoId;
  if (std::find(pathA.begin(), pathA.end(), b) != pathA.end() ||
      std::find(pathB.begin(), pathB.end(), a) != pathB.end())
    return kNoId;
  if (!pathB.empty() && pathA.empty()) return kNoId;

  if (kind == kLeafNode) {
    // b keeps its place in the array but is emptied, and its texts are rebuilt so that they do not
    // name entries it no longer has.
    LeafEntries moved = std::move(nodes_[b].entries);
    nodes_[b].entries.clear();
    rebuildLeafTexts(nodes_[b], pool_);
    Node& x = nodes_[a];
    x.entries.insert(x.entries.end(), moved.begin(), moved.end());
    x.radius = leafRadius(x);
    rebuildLeafTexts(x, pool_);
  } else {
    std::vector<std::uint32_t> moved = std::move(nodes_[b].children);
    nodes_[b].children.clear();
    nodes_[b].childDistances.clear();
    for (std::uint32_t c : moved) {
      // The stored distances were measured to b's pivot and say nothing about a's, so each is
      // computed anew.
      const std::uint8_t d =
          c < nodes_.size() ? cache_.distance(pool_, nodes_[a].pivot, nodes_[c].pivot) : 0;
      nodes_[a].children.push_back(c);
      nodes_[a].childDistances.push_back(d);
      if (c < nodes_.size()) nodes_[c].parentDistance = d;
    }
    refreshRadius(a);
  }
  if (pathB.size() >= 2) {
    Node& parent = nodes_[pathB[pathB.size() - 2]];
    // Going backwards, an erase shifts only links already checked.
    for (std::size_t i = parent.children.size(); i-- > 0;) {
      if (parent.children[i] != b) continue;
      parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(i));
      parent.childDistances.erase(parent.childDistances.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // The ancestors of a must cover what it took in; those of b have only lost entries, so their
  // radii still hold.
  refreshPath(pathA);
  return a;
}

}  // namespace tablarium::hmt
