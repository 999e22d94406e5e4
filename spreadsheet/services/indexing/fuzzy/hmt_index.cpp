/*
 * Builds and maintains a tree over pooled texts: internal nodes part entries into distance bands
 * round a pivot text, and leaves hold entries as a list or hand them to a BK-tree. A build drops
 * the old tree, partitions recursively into a local node array, converts suitable leaves and only
 * then installs array, root and count. An insert walks down to one leaf and then widens radii back
 * up to the root. Nodes name each other by position in one array, so growing it may move nodes but
 * leaves their identifiers valid. Sums of distances and radii are capped at kTreeFar.
 */
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <shared_mutex>
#include <unordered_map>

#include "platform/unicode.h"
#include "spreadsheet/services/indexing/columns/build_stop.h"

namespace tablarium::hmt {

namespace {

// A set of 50,000 or more entries stays one leaf whatever its level: a search scans it anyway,
// and splitting it costs a distance per entry per level.
constexpr std::size_t kBigLeafEntries = 50'000;

// Whether `n` entries at `level` make one leaf rather than an internal node.
bool staysLeaf(const HMTConfig& config, std::size_t n, std::uint32_t level) {
  // The depth limit also ends the recursion when all entries lie equally far from the pivot: they
  // share one bucket, so splitting never shrinks the set. With the default configuration, 1,000
  // entries stay a leaf at every level.
  return level >= config.maxTreeDepth || n >= kBigLeafEntries || n <= config.minSplitSize ||
         n <= nodeCapacityForLevel(level);
}

// The candidates for a leaf's routing object: all its identifiers in order up to 50, else 50
// taken at random (the first 50 of a shuffle, drawn without shuffling millions).
std::vector<std::uint32_t> routingCandidates(const LeafEntries& entries) {
  constexpr std::size_t kLimit = 50;
  const std::size_t n = entries.size();
  std::vector<std::uint32_t> ids;
  if (n <= kLimit) {
    for (std::size_t i = 0; i < n; ++i) ids.push_back(entries.stringIdAt(i));
    return ids;
  }
  // A place absent from the map still holds its own index. With n = 100, i = 0 and j = 7, place 7
  // is picked and then holds 0, so a later draw of 7 yields 0 and no entry is taken twice.
  std::unordered_map<std::size_t, std::size_t> moved;  // the places a partial shuffle touched
  auto at = [&moved](std::size_t i) {
    const auto it = moved.find(i);
    return it == moved.end() ? i : it->second;
  };
  std::mt19937_64& gen = shuffleGenerator();
  for (std::size_t i = 0; i < kLimit; ++i) {
    // Drawing from i upwards means places below i are never read again, so only place j has to be
    // recorded.
    const std::size_t j = std::uniform_int_distribution<std::size_t>(i, n - 1)(gen);
    const std::size_t pick = at(j);
    moved[j] = at(i);
    ids.push_back(entries.stringIdAt(pick));
  }
  return ids;
}

std::uint8_t capped(unsigned value) {
  // The minimum is taken before narrowing, so a sum cannot wrap round to a small radius that would
  // wrongly prune.
  return static_cast<std::uint8_t>(std::min<unsigned>(value, kTreeFar));
}

}  // namespace

ValidationException::ValidationException(std::uint32_t nodeId, const std::string& detail)
    : HMTException("Validation failed at node " + std::to_string(nodeId) + ": " + detail),
      nodeId_(nodeId),
      detail_(detail) {}

// The threshold starts at the configured minimum; buildFrom scales it with the entry count.
HMTIndex::HMTIndex(const HMTConfig& config, platform::TaskPool* pool)
    : config_(config),
      taskPool_(pool),
      cache_(config.distanceCacheSize),
      threshold_(config.minRebalanceChanges) {}

void HMTIndex::build(const std::vector<Entry>& entries, const BuildProgressCallback& progress) {
  buildTaking(entries, progress);
}

void HMTIndex::buildTaking(std::vector<Entry> entries, const BuildProgressCallback& progress) {
  // The size is read before the callback runs and moves the entries away. The callback can run
  // only once, since it leaves the vector moved from.
  buildFrom(entries.size(), progress,
            [&](NodeArray& nodes) { return buildTree(nodes, std::move(entries), 0); });
}

void HMTIndex::buildTaking(LeafEntries entries, const BuildProgressCallback& progress) {
  const std::uint64_t n = entries.size();
  buildFrom(n, progress, [&](NodeArray& nodes) {
    // Only a set that really splits is expanded into full entries. An empty set does not get here,
    // because buildFrom returns before calling the callback.
    if (staysLeaf(config_, n, 0)) return buildLeaf(nodes, std::move(entries));
    return buildTree(nodes, entries.toVector(), 0);
  });
}

// Both `progress` and `tree` run with the mutex and the writer lock held, so neither may call a
// method of this index that takes them.
void HMTIndex::buildFrom(std::uint64_t n, const BuildProgressCallback& progress,
                         const std::function<std::uint32_t(NodeArray&)>& tree) {
  std::lock_guard guard(mutex_);
  std::unique_lock writer(lock_);
  // Whatever happens below, the old tree is gone: an empty build leaves an empty index, and so
  // does a cancelled or failed one, never a count without nodes.
  nodes_.clear();
  root_ = kNoId;
  entryCount_ = 0;
  cache_.clear();
  changes_ = 0;
  // An empty build sends no progress report and keeps the previous rebalance threshold.
  if (n == 0) return;

  auto report = [&](std::uint64_t processed, std::uint32_t phase) {
    if (progress) progress(BuildProgress{{}, processed, n, phase});
  };
  // This pass polls the token for each entry but reports sparsely: 10,000 entries give reports at
  // 1, 4,097, 8,193 and 10,000. Nothing here clears the token, so after a cancel the next build
  // throws at once unless resetCancellation has run. The tree phase polls BuildStop instead.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (token_.isCancelled()) throw OperationCancelledException("Build cancelled");
    if (progress && (i % 4096 == 0 || i + 1 == n)) report(i + 1, 0);
  }
  NodeArray nodes;
  report(0, 1);
  const std::uint32_t root = tree(nodes);
  report(0, 2);
  convertLeavesToBK(nodes, root);
  nodes_ = std::move(nodes);
  root_ = root;
  entryCount_ = n;
  report(n, 4);
  // With the defaults, 5,000 entries give 500, which is raised to 1,000, while 50,000 entries give
  // 5,000.
  threshold_ = std::max<std::uint64_t>(
      config_.minRebalanceChanges,
      static_cast<std::uint64_t>(static_cast<double>(n) * config_.rebalanceRatio));
}

std::uint8_t HMTIndex::leafRadius(const Node& leaf) {
  std::uint8_t r = 0;
  // A leaf holding much of the pool often names one text many times (a column of a few codes
  // never reaches the largest radius, so every entry is visited): each text is measured once.
  std::vector<bool> measured;
  // The marks cost one bit per pooled text, so they are used only when the leaf has at least a
  // quarter as many entries: 250 for a pool of 1,000. Otherwise the vector stays empty, the size
  // test below fails and every entry is measured.
  if (leaf.entries.size() * 4 >= pool_.size()) measured.assign(pool_.size(), false);
  for (const Entry& e : leaf.entries) {
    if (e.stringId < measured.size()) {
      if (measured[e.stringId]) continue;
      measured[e.stringId] = true;
    }
    r = std::max(r, DistanceCache::measure(pool_, leaf.pivot, e.stringId));
    if (r == kTreeFar) break;  // cannot grow further
  }
  return r;
}

std::uint32_t HMTIndex::buildLeaf(NodeArray& nodes, LeafEntries entries) {
  Node leaf;
  leaf.kind = kLeafNode;
  // The candidates must be read before the entries are moved into the leaf on the next step.
  leaf.pivot = chooseRoutingObject(pool_, routingCandidates(entries), cache_);
  leaf.entries = std::move(entries);
  rebuildLeafTexts(leaf, pool_);
  // Each distinct text once, as leafRadius measures them, but without a pass over the rows.
  std::uint8_t r = 0;
  for (const auto& [length, g] : leaf.texts->byLength) {
    for (std::size_t i = 0; i < g.textCount() && r != kTreeFar; ++i) {
      // firstEntry gives a position in the leaf's own entry list, so the entries must already be
      // in place and in the order the texts were grouped from.
      const std::uint32_t id = leaf.entries.stringIdAt(g.firstEntry(i));
      r = std::max(r, DistanceCache::measure(pool_, leaf.pivot, id));
    }
  }
  leaf.radius = r;
  nodes.push_back(std::move(leaf));
  return static_cast<std::uint32_t>(nodes.size() - 1);
}

std::uint32_t HMTIndex::buildTree(NodeArray& nodes, std::vector<Entry> entries,
                                  std::uint32_t level) {
  const std::size_t n = entries.size();
  if (n == 0) return kNoId;
  BuildStop::check();
  if (staysLeaf(config_, n, level)) {
    // The compact copy is made first and the vector then swapped away, which frees its memory as
    // clear would not, so the two forms are not both held while the leaf is built.
    LeafEntries leaf(entries);
    std::vector<Entry>().swap(entries);
    return buildLeaf(nodes, std::move(leaf));
  }

  // The pivot comes from at most 1,000 evenly spaced entries. With n = 2,500 the step is 2 and
  // positions 0 to 1,998 are sampled; n is not zero here, so the step is at least 1.
  const std::size_t s = std::min<std::size_t>(n, 1000);
  const std::size_t step = n / s;
  std::vector<std::uint32_t> samples;
  samples.reserve(s);
  for (std::size_t i = 0; i < n && samples.size() < s; i += step)
    samples.push_back(entries[i].stringId);
  const std::uint32_t p = chooseRoutingObject(pool_, samples, cache_);

  std::vector<std::uint8_t> dist(n);
  for (std::size_t i = 0; i < n; ++i) {
    BuildStop::every(i);
    dist[i] = DistanceCache::measure(pool_, entries[i].stringId, p);
  }

  // The number of bands grows with the set and is capped lower at deeper levels. At level 0,
  // 40,000 entries give 40 bands, and 1,500 give 1, raised to 2 so that there is a bound to split
  // on.
  std::size_t w;
  if (level <= 2)
    w = std::max<std::size_t>(2, std::min<std::size_t>(50, n / 1000));
  else if (level <= 5)
    w = std::max<std::size_t>(2, std::min<std::size_t>(20, n / 500));
  else
    w = std::max<std::size_t>(2, std::min<std::size_t>(10, n / 200));
  // A copy is sorted because dist must stay aligned with entries for the assignment below.
  std::vector<std::uint8_t> sorted = dist;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint8_t> bounds;
  // The bounds are quantiles and may repeat. Sorted distances 1 1 2 2 3 3 4 4 with w = 4 give the
  // bounds 2, 3 and 4.
  for (std::size_t q = 1; q < w; ++q) bounds.push_back(sorted[(q * n) / w]);

  std::vector<std::vector<Entry>> buckets(w);
  for (std::size_t i = 0; i < n; ++i) {
    // The bucket number is the count of bounds strictly below the distance, so equal distances
    // share a bucket. With bounds 2, 3 and 4, distances 1 and 2 go to bucket 0, 3 to bucket 1, 4
    // to bucket 2, and bucket 3 stays empty.
    const auto b = static_cast<std::size_t>(
        std::count_if(bounds.begin(), bounds.end(), [&](std::uint8_t x) { return x < dist[i]; }));
    buckets[b].push_back(entries[i]);
  }
  // The buckets hold every entry now.
  std::vector<Entry>().swap(entries);
  std::vector<std::uint8_t>().swap(dist);

  Node internal;
  internal.kind = kInternalNode;
  internal.pivot = p;
  nodes.push_back(std::move(internal));
  // The parent is appended before its children and reached by index from here on, because the
  // recursion grows the array and would invalidate a reference.
  const auto self = static_cast<std::uint32_t>(nodes.size() - 1);
  for (auto& bucket : buckets) {
    if (bucket.empty()) continue;
    const std::uint32_t child = buildTree(nodes, std::move(bucket), level + 1);
    if (child == kNoId) continue;
    const std::uint8_t c = cache_.distance(pool_, p, nodes[child].pivot);
    // children and childDistances are parallel: position i in one belongs to position i in the
    // other, which coveringDistance relies on.
    nodes[self].children.push_back(child);
    nodes[self].childDistances.push_back(c);
    nodes[child].parentDistance = c;
    // The radius covers the child's entries, not just its pivot.
    nodes[self].radius = std::max(nodes[self].radius, capped(c + nodes[child].radius));
  }
  return self;
}

void HMTIndex::convertLeavesToBK(NodeArray& nodes, std::uint32_t root) {
  if (root == kNoId) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{root, 0}};
  while (!stack.empty()) {
    // The pair is copied, not referenced, because it is popped at once.
    const auto [id, depth] = stack.back();
    stack.pop_back();
    if (id >= nodes.size()) continue;
    if (nodes[id].kind == kInternalNode) {
      for (std::uint32_t c : nodes[id].children) stack.emplace_back(c, depth + 1);
      continue;
    }
    if (nodes[id].kind != kLeafNode ||
        !shouldUseBKTree(nodes[id], depth, countSubtreeEntries(id, nodes)))
      continue;
    const std::uint32_t bk = buildBKTreeFromLeaf(id, nodes, pool_, cache_);
    if (bk == kNoId) continue;
    // The reference is taken only now, since building the BK nodes may have grown the array.
    Node& leaf = nodes[id];
    // The leaf node stays in the tree as the way into its BK-tree, keeping its pivot and radius.
    // Its list is emptied because the BK nodes carry the entries from here on.
    leaf.bkRoot = bk;
    leaf.leafMode = kBKMode;
    leaf.entries.clear();
    leaf.entries.shrink_to_fit();
    leaf.texts.reset();
  }
}

std::uint8_t HMTIndex::coveringDistance(const NodeArray& nodes, std::uint32_t parent,
                                        std::size_t childIndex) const {
  const Node& p = nodes[parent];
  const std::uint32_t child = p.children[childIndex];
  // A child outside the array yields 0, which leaves the caller's maximum unchanged. Otherwise a
  // pivot distance of 1 and a child radius of 2 give 3.
  if (child >= nodes.size()) return 0;
  return capped(unsigned{p.childDistances[childIndex]} + nodes[child].nodeRadius());
}

void HMTIndex::refreshRadius(std::uint32_t node) {
  // The radius is computed afresh and so may shrink, unlike in refreshPath, which only widens. A
  // BK-mode leaf is left alone: its list is empty, and measuring it would give 0.
  Node& n = nodes_[node];
  if (n.kind == kInternalNode) {
    std::uint8_t r = 0;
    for (std::size_t i = 0; i < n.children.size() && i < n.childDistances.size(); ++i)
      r = std::max(r, coveringDistance(nodes_, node, i));
    n.radius = r;
  } else if (n.kind == kLeafNode && n.leafMode == kListMode) {
    n.radius = leafRadius(n);
  }
}

// Returns the identifiers from the root to the target inclusive, or nothing if it is not reached.
// Only children of internal nodes are followed, so BK nodes are not found.
std::vector<std::uint32_t> HMTIndex::pathTo(std::uint32_t target) const {
  // Depth-first from the root, keeping the way down.
  std::vector<std::uint32_t> path;
  if (root_ == kNoId) return path;
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{root_, 0}};
  while (!stack.empty()) {
    auto& [id, next] = stack.back();
    if (id == target) {
      for (const auto& s : stack) path.push_back(s.first);
      return path;
    }
    const Node& n = nodes_[id];
    if (n.kind == kInternalNode && next < n.children.size()) {
      // The counter is advanced in the stack entry itself, so the walk resumes at the next child.
      // This must precede emplace_back, which may invalidate the references into the stack.
      const std::uint32_t c = n.children[next++];
      if (c < nodes_.size()) stack.emplace_back(c, 0);
    } else {
      stack.pop_back();
    }
  }
  return path;
}

void HMTIndex::refreshPath(const std::vector<std::uint32_t>& path) {
  // Bottom-up: each ancestor's radius covers the child below it again.
  for (std::size_t i = path.size(); i-- > 1;) {
    // For the path 0, 4, 9, node 4 is widened from 9 first and then node 0 from 4. The last node's
    // radius must already be up to date; a path of one node changes nothing.
    const std::uint32_t parent = path[i - 1], child = path[i];
    Node& p = nodes_[parent];
    for (std::size_t j = 0; j < p.children.size(); ++j)
      if (p.children[j] == child)
        p.radius = std::max(p.radius, coveringDistance(nodes_, parent, j));
  }
}

std::uint32_t HMTIndex::findLeaf(std::uint32_t stringId, std::vector<std::uint32_t>& path) {
  std::uint32_t cur = root_;
  while (cur < nodes_.size()) {
    path.push_back(cur);
    const Node& n = nodes_[cur];
    if (n.kind == kLeafNode) return cur;
    if (n.kind != kInternalNode) return kNoId;
    std::uint32_t best = kNoId;
    int bestScore = 0;
    for (std::uint32_t c : n.children) {
      if (c >= nodes_.size()) continue;
      const int d = cache_.distance(pool_, stringId, nodes_[c].pivot);
      // The score is how far the text lies outside the child's radius: distance 3 with radius 1
      // scores 2, and anything inside scores 0. On a tie the earlier child wins.
      const int score = std::max(0, d - int{nodes_[c].nodeRadius()});
      if (best == kNoId || score < bestScore) {
        best = c;
        bestScore = score;
      }
    }
    if (best == kNoId) return kNoId;
    cur = best;
  }
  return kNoId;
}

void HMTIndex::insert(std::string_view text, std::uint64_t externalId) {
  narrowRow(externalId);  // before the text is pooled
  std::lock_guard guard(mutex_);
  std::unique_lock writer(lock_);
  const std::uint32_t sid = pool_.add(text);
  if (root_ == kNoId) {
    nodes_.clear();
    Node leaf;
    leaf.kind = kLeafNode;
    // The first text is its own pivot, so the new leaf needs no distance computed.
    leaf.pivot = sid;
    leaf.entries.push_back({sid, externalId});
    rebuildLeafTexts(leaf, pool_);
    nodes_.push_back(std::move(leaf));
    root_ = static_cast<std::uint32_t>(nodes_.size() - 1);
    ++entryCount_;
    ++changes_;
    return;
  }
  std::vector<std::uint32_t> path;
  const std::uint32_t leafId = findLeaf(sid, path);
  if (leafId != kNoId) {
    const std::uint8_t d = cache_.distance(pool_, nodes_[leafId].pivot, sid);
    if (nodes_[leafId].leafMode == kListMode) {
      Node& leaf = nodes_[leafId];
      leaf.entries.push_back({sid, externalId});
      if (!leaf.texts) leaf.texts = std::make_shared<LeafTexts>();
      // The position passed is that of the entry just appended, so this must follow the push_back.
      leaf.texts->add(pool_.get(sid), static_cast<std::uint32_t>(leaf.entries.size() - 1));
    } else {
      // The result goes through a local because bkInsert may grow the node array; the leaf is
      // looked up again afterwards.
      const std::uint32_t bk =
          bkInsert(nodes_, nodes_[leafId].bkRoot, sid, externalId, pool_, cache_);
      nodes_[leafId].bkRoot = bk;
    }
    // A BK-mode leaf's radius must cover its new entry too, and so must every ancestor's.
    nodes_[leafId].radius = std::max(nodes_[leafId].radius, d);
    refreshPath(path);
  }
  ++entryCount_;
  ++changes_;
  maybeRebalance();
}

bool HMTIndex::remove(std::string_view text) {
  std::lock_guard guard(mutex_);
  std::unique_lock writer(lock_);
  (void)platform::toNfc(text);
  ++changes_;
  return false;
}

std::uint64_t HMTIndex::memoryUsage() const {
  // What is held, not what the pool's own count (8 bytes a reference) says.
  std::uint64_t bytes = pool_.references().capacity() * sizeof(StringRef) +
                        pool_.data().capacity() + nodes_.capacity() * sizeof(Node);
  for (const Node& n : nodes_) {
    bytes += n.children.capacity() * sizeof(std::uint32_t) + n.childDistances.capacity() +
             n.farChildren.capacity() * sizeof(n.farChildren[0]) + n.entries.memoryBytes();
    if (n.texts) bytes += n.texts->memoryBytes();
  }
  return bytes;
}

std::string HMTIndex::getStatsText() const {
  std::uint64_t internal = 0, leaves = 0, bk = 0, entries = 0;
  for (const Node& n : nodes_) {
    if (n.kind == kInternalNode) ++internal;
    if (n.kind == kLeafNode) {
      ++leaves;
      // A list leaf contributes its list and each BK node one entry, so a BK-mode leaf adds
      // nothing itself and its entries are not counted twice.
      if (n.leafMode == kListMode) entries += n.entries.size();
    }
    if (n.kind == kBKNode) {
      ++bk;
      ++entries;
    }
  }
  const double bytes = static_cast<double>(memoryUsage());
  // An index without entries reports 0 bytes per entry instead of dividing by zero.
  const double perEntry = entries ? bytes / static_cast<double>(entries) : 0.0;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "HMT Index Stats:\n  Total nodes: %" PRIu64 "\n  - M-tree internal: %" PRIu64
                "\n  - M-tree leaf: %" PRIu64 "\n  - BK nodes: %" PRIu64
                "\n  Total entries: %" PRIu64
                "\n  Memory usage: %.2f KB (%.1f bytes/entry)\n  Changes since rebalance: %" PRIu64
                " / %" PRIu64,
                static_cast<std::uint64_t>(nodes_.size()), internal, leaves, bk, entries,
                bytes / 1024.0, perEntry, changes_, threshold_);
  return buf;
}

std::uint32_t HMTIndex::depth() const {
  // Depth counts the nodes on the longest way down, BK nodes included: an empty index gives 0 and
  // a single list leaf 1.
  if (root_ == kNoId || root_ >= nodes_.size()) return 0;
  // Post-order without recursion: BK chains of equal texts can be long.
  std::vector<std::uint32_t> memo(nodes_.size(), 0);
  // The flag is false on the first visit, when the children are pushed, and true on the second,
  // when their depths are in memo.
  std::vector<std::pair<std::uint32_t, bool>> stack{{root_, false}};
  auto kids = [&](const Node& n, auto&& fn) {
    if (n.kind == kInternalNode) {
      for (std::uint32_t c : n.children) fn(c);
    } else if (n.kind == kLeafNode) {
      if (n.leafMode == kBKMode) fn(n.bkRoot);
    } else {
      // Slots are passed on unfiltered; both users of kids drop identifiers outside the array.
      for (std::uint32_t s : n.slots) fn(s);
      for (const auto& [d, c] : n.farChildren) fn(c);
    }
  };
  std::vector<bool> seen(nodes_.size(), false);
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    const Node& n = nodes_[id];
    if (!expanded) {
      // A node reached twice is expanded once, which also keeps the walk finite if links form a
      // cycle.
      if (seen[id]) continue;
      seen[id] = true;
      stack.emplace_back(id, true);
      kids(n, [&](std::uint32_t c) {
        if (c < nodes_.size()) stack.emplace_back(c, false);
      });
      continue;
    }
    std::uint32_t deepest = 0;
    kids(n, [&](std::uint32_t c) {
      if (c < nodes_.size()) deepest = std::max(deepest, memo[c]);
    });
    memo[id] = 1 + deepest;
  }
  return memo[root_];
}

}  // namespace tablarium::hmt
