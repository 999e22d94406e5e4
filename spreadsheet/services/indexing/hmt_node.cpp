/*
 * Builds, measures and flattens the pieces of the fuzzy index tree: pivots for routing and
 * splitting, BK trees that replace a leaf's entry list, and the per-length text groups a leaf scan
 * reads. Nodes refer to one another by index into a shared array that moves when it grows, so
 * references into it must not outlive an append. The walks use an explicit stack, so a deep tree
 * does not deepen the call stack.
 */
#include "spreadsheet/services/indexing/hmt_node.h"

#include <algorithm>

#include "spreadsheet/services/indexing/edit_distance.h"

namespace tablarium::hmt {

// Groups by code points, not bytes. Text i of a group runs from ends[i - 1] (0 for the first) to
// ends[i]: adding "ab" and then "cde" and "fg" gives group 2 the bytes "abfg" and the ends 2 and
// 4. The ends, entries and classes must grow together, since one position indexes all three.
void LeafTexts::add(std::string_view text, std::uint32_t entryIndex) {
  Group& g = byLength[static_cast<std::uint32_t>(codePointCount(text))];
  g.bytes.append(text);
  g.ends.push_back(g.bytes.size());
  g.entries.push_back(entryIndex);
  g.classes.push_back(letterClasses(text));
}

std::uint64_t nodeCapacityForLevel(std::uint32_t level) noexcept {
  if (level < 3) return 50;
  if (level < 5) return 100;
  if (level < 7) return 200;
  return 400;
}

// One generator per thread, so concurrent builds need no lock. It is seeded at random, so pivots
// drawn from a shuffled sample can differ between builds of the same texts.
std::mt19937_64& shuffleGenerator() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

namespace {

std::vector<std::uint32_t> sampleOf(const std::vector<std::uint32_t>& ids, std::size_t limit) {
  if (ids.size() <= limit) return ids;
  std::vector<std::uint32_t> copy = ids;
  std::shuffle(copy.begin(), copy.end(), shuffleGenerator());
  copy.resize(limit);
  return copy;
}

}  // namespace

// Picks the sampled text with the smallest sum of distances to the others, the most central one.
// The sample of 50 caps the work at 50 * 49 = 2450 distance requests however many ids come in; on
// a tie the earlier candidate stays.
std::uint32_t chooseRoutingObject(const StringPool& pool, const std::vector<std::uint32_t>& ids,
                                  DistanceCache& cache) {
  if (ids.empty()) return kNoId;
  if (ids.size() == 1) return ids.front();
  const std::vector<std::uint32_t> sample = sampleOf(ids, 50);
  std::uint32_t best = kNoId;
  std::uint64_t bestSum = 0;
  for (std::uint32_t a : sample) {
    std::uint64_t sum = 0;
    for (std::uint32_t b : sample)
      if (a != b) sum += cache.distance(pool, a, b);
    if (best == kNoId || sum < bestSum) {
      best = a;
      bestSum = sum;
    }
  }
  return best;
}

// Returns the pair lying farthest apart among at most 20 sampled ids, which is up to 190 pairs.
// With fewer than two ids the second pivot is kNoId, so the caller has to check it before
// splitting.
PivotPair chooseSplitPivots(const StringPool& pool, const std::vector<std::uint32_t>& ids,
                            DistanceCache& cache) {
  if (ids.size() < 2) return {ids.empty() ? kNoId : ids.front(), kNoId, 0};
  const std::vector<std::uint32_t> sample = sampleOf(ids, 20);
  PivotPair best{sample[0], sample[1], 0};
  bool found = false;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    for (std::size_t j = i + 1; j < sample.size(); ++j) {
      const std::uint8_t d = cache.distance(pool, sample[i], sample[j]);
      if (!found || d > best.distance) {
        best = {sample[i], sample[j], d};
        found = true;
      }
    }
  }
  if (best.distance == 0) best = {sample[0], sample[1], 0};
  return best;
}

// Walks down from the root, at each node following the child filed under the new text's distance
// to that node, until that place is vacant. Distance 2 leads to slots[2], distance 5 to the far
// child with key 5. An equal text has distance 0 and goes down slot 0, so repeated texts get a
// node for each row.
std::uint32_t bkInsert(NodeArray& nodes, std::uint32_t root, std::uint32_t stringId,
                       std::uint64_t externalId, const StringPool& pool, DistanceCache& cache) {
  auto append = [&] {
    Node n;
    n.kind = kBKNode;
    n.pivot = stringId;
    n.externalId = externalId;
    nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(nodes.size() - 1);
  };
  if (root == kNoId) return append();
  std::uint32_t cur = root;
  for (;;) {
    const std::uint8_t d = cache.distance(pool, nodes[cur].pivot, stringId);
    std::uint32_t next = kNoId;
    if (d < 4) {
      next = nodes[cur].slots[d];
    } else {
      for (const auto& [key, child] : nodes[cur].farChildren)
        if (key == d) next = child;
    }
    // A child index outside the array counts as vacant and is overwritten below.
    if (next == kNoId || next >= nodes.size()) {
      const std::uint32_t id = append();  // may move the array
      Node& owner = nodes[cur];
      if (d < 4) {
        owner.slots[d] = id;
      } else {
        // Replaces an existing key instead of adding a second one, because the lookup above
        // expects one child per distance.
        auto it = std::find_if(owner.farChildren.begin(), owner.farChildren.end(),
                               [d](const auto& p) { return p.first == d; });
        if (it == owner.farChildren.end())
          owner.farChildren.emplace_back(d, id);
        else
          it->second = id;
      }
      // New nodes are attached below existing ones, so the root passed in remains the root.
      return root;
    }
    cur = next;
  }
}

// Appends the tree's nodes but leaves the leaf itself unchanged; switching its mode and root is up
// to the caller. The first entry becomes the root, and an empty leaf gives kNoId.
std::uint32_t buildBKTreeFromLeaf(std::uint32_t leaf, NodeArray& nodes, const StringPool& pool,
                                  DistanceCache& cache) {
  if (nodes[leaf].leafMode == kBKMode) return nodes[leaf].bkRoot;
  if (nodes[leaf].entries.empty()) return kNoId;
  const std::vector<Entry> entries = nodes[leaf].entries;  // the array may move below
  std::uint32_t root = kNoId;
  for (const Entry& e : entries)
    root = bkInsert(nodes, root, e.stringId, e.externalId, pool, cache);
  return root;
}

// Depth 3 with 500 entries and radius 3 qualifies; depth 2, 501 entries or, on an internal or leaf
// node, radius 4 does not.
bool shouldUseBKTree(const Node& node, std::uint32_t depth, std::uint64_t entryCount) noexcept {
  if (depth < 3 || entryCount > 500) return false;
  if ((node.kind == kInternalNode || node.kind == kLeafNode) && node.radius > 3) return false;
  return true;
}

std::uint64_t countBKNodes(std::uint32_t node, const NodeArray& nodes) {
  std::uint64_t count = 0;
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    // Vacant slots are pushed as kNoId, and the range test drops them here.
    if (id >= nodes.size() || nodes[id].kind != kBKNode) continue;
    ++count;
    for (std::uint32_t s : nodes[id].slots) stack.push_back(s);
    for (const auto& [d, c] : nodes[id].farChildren) stack.push_back(c);
  }
  return count;
}

std::uint64_t countSubtreeEntries(std::uint32_t node, const NodeArray& nodes) {
  std::uint64_t count = 0;
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (id >= nodes.size()) continue;
    const Node& n = nodes[id];
    if (n.kind == kInternalNode) {
      for (std::uint32_t c : n.children) stack.push_back(c);
    } else if (n.kind == kLeafNode) {
      // A BK node holds one entry, so counting nodes counts rows, repeats included.
      count += n.leafMode == kBKMode ? countBKNodes(n.bkRoot, nodes) : n.entries.size();
    } else if (n.kind == kBKNode) {
      count += countBKNodes(id, nodes);
    }
  }
  return count;
}

void collectEntries(std::uint32_t node, const NodeArray& nodes, std::vector<Entry>& out) {
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (id >= nodes.size()) continue;
    const Node& n = nodes[id];
    if (n.kind == kInternalNode) {
      // Pushed in reverse so that they pop in stored order: children 7, 8, 9 go on as 9, 8, 7 and
      // come off as 7, 8, 9.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    } else if (n.kind == kLeafNode) {
      if (n.leafMode == kBKMode)
        stack.push_back(n.bkRoot);
      else
        out.insert(out.end(), n.entries.begin(), n.entries.end());
    } else if (n.kind == kBKNode) {
      out.push_back({n.pivot, n.externalId});
      // Far children go on before the slots, so slots 0 upwards are visited first.
      for (auto it = n.farChildren.rbegin(); it != n.farChildren.rend(); ++it)
        stack.push_back(it->second);
      for (auto it = n.slots.rbegin(); it != n.slots.rend(); ++it) stack.push_back(*it);
    }
  }
}

void rebuildLeafTexts(Node& leaf, const StringPool& pool) {
  auto texts = std::make_shared<LeafTexts>();
  // Sized first, so a leaf of a whole column carries no growth slack: the groups hold a second
  // copy of every text and three words a row.
  std::vector<std::uint32_t> lengths(leaf.entries.size());
  // For "ab", "x" and "cd" this holds 1: (1, 1) and 2: (2, 4).
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> sizes;  // texts, bytes
  for (std::size_t i = 0; i < leaf.entries.size(); ++i) {
    const std::string_view text = pool.get(leaf.entries[i].stringId);
    lengths[i] = static_cast<std::uint32_t>(codePointCount(text));
    auto& [count, bytes] = sizes[lengths[i]];
    ++count;
    bytes += text.size();
  }
  for (const auto& [length, size] : sizes) {
    LeafTexts::Group& g = texts->byLength[length];
    g.bytes.reserve(size.second);
    g.ends.reserve(size.first);
    g.entries.reserve(size.first);
    g.classes.reserve(size.first);
  }
  for (std::size_t i = 0; i < leaf.entries.size(); ++i) {
    const std::string_view text = pool.get(leaf.entries[i].stringId);
    LeafTexts::Group& g = texts->byLength[lengths[i]];
    g.bytes.append(text);
    g.ends.push_back(g.bytes.size());
    // Stores the position in leaf.entries, which a search uses to find the row, so reordering or
    // removing entries calls for another rebuild.
    g.entries.push_back(static_cast<std::uint32_t>(i));
    g.classes.push_back(letterClasses(text));
  }
  // Put in place once complete; another holder of the former groups keeps them unchanged.
  leaf.texts = std::move(texts);
}

}  // namespace tablarium::hmt
