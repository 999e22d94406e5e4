/*
 * Builds and walks the nodes of a fuzzy index over pool strings. LeafEntries keeps a leaf's
 * identifiers and rows in few bytes, and rebuildLeafTexts derives from them the grouped texts,
 * whose positions point back into the entries, so the two must be kept in step. The pivot choosers
 * compare sampled candidates through the DistanceCache. bkInsert grows BK-trees inside the shared
 * NodeArray, which the counting and collecting functions walk with explicit stacks. Appending can
 * move that array, so a node reference must not be used across an insertion.
 */
#include "spreadsheet/services/indexing/fuzzy/hmt_node.h"

#include <algorithm>
#include <unordered_map>

#include "platform/memory.h"

#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {

namespace {

// Each byte carries 7 bits: 127 takes one byte, 128 two, and zero still takes one. Buffers are
// sized from this, so it must agree with putPacked.
std::size_t packedSize(std::uint32_t v) noexcept {
  std::size_t n = 1;
  while (v >= 0x80u) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Writes the lowest 7 bits first and sets the high bit on each byte but the last, so 300 becomes
// 0xAC 0x02. The caller must provide packedSize(v) bytes; the result points just past them.
std::uint8_t* putPacked(std::uint8_t* at, std::uint32_t v) noexcept {
  while (v >= 0x80u) {
    *at++ = static_cast<std::uint8_t>(v | 0x80u);
    v >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(v);
  return at;
}

void appendPacked(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + packedSize(v));
  putPacked(out.data() + at, v);
}

std::uint8_t widthFor(std::uint32_t id) noexcept {
  return id <= 0xFFu ? 1 : id <= 0xFFFFu ? 2 : id <= 0xFFFFFFu ? 3 : 4;
}

}  // namespace

void LeafEntries::widen(std::uint8_t width) {
  if (width <= width_) return;
  std::vector<std::uint8_t> wider;
  // Room is carried over as a number of entries, not bytes: a capacity of 400 at width 1 becomes
  // 800 at width 2, so an earlier reserve() still holds.
  wider.reserve(std::max(ids_.capacity() / width_, size_) * width);
  wider.resize(size_ * width);
  for (std::size_t i = 0; i < size_; ++i) {
    const std::uint32_t v = stringIdAt(i);
    for (std::uint8_t k = 0; k < width; ++k)
      wider[i * width + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  ids_.swap(wider);
  width_ = width;
}

void LeafEntries::reserve(std::size_t count, std::uint32_t idLimit) {
  // The limit is exclusive: 256 means identifiers up to 255, one byte each. Zero is handled apart
  // because 0 - 1 would wrap and ask for four bytes.
  widen(widthFor(idLimit == 0 ? 0 : idLimit - 1));
  ids_.reserve((size_ + count) * width_);
}

void LeafEntries::push_back(const Entry& e) {
  widen(widthFor(e.stringId));
  const std::size_t at = ids_.size();
  ids_.resize(at + width_);
  for (std::uint8_t k = 0; k < width_; ++k)
    ids_[at + k] = static_cast<std::uint8_t>(e.stringId >> (8 * k));
  // Rows stay implicit while each equals firstRow_ plus its position. With rows 5, 6, 9 the third
  // differs from 5 + 2, so 5 and 6 are written out and 9 follows; from then on each row is stored.
  if (size_ == 0 && rows_.empty()) {
    firstRow_ = e.externalId;
  } else if (rows_.empty() && e.externalId != firstRow_ + size_) {
    rows_.reserve(std::max<std::size_t>(ids_.capacity() / width_, size_ + 1));
    for (std::size_t i = 0; i < size_; ++i)
      rows_.push_back(static_cast<std::uint32_t>(firstRow_ + i));
  }
  if (!rows_.empty()) rows_.push_back(e.externalId);
  ++size_;
}

void LeafEntries::assign(const std::vector<Entry>& entries) {
  clear();
  std::uint32_t top = 0;
  for (const Entry& e : entries) top = std::max(top, e.stringId);
  reserve(entries.size(), top == kNoId ? kNoId : top + 1);
  for (const Entry& e : entries) push_back(e);
}

std::vector<Entry> LeafEntries::toVector() const {
  std::vector<Entry> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
  return out;
}

// Width returns to one byte, so a refilled list is compact again. Move assignment relies on this
// to leave its source consistent.
void LeafEntries::clear() noexcept {
  ids_.clear();
  rows_.clear();
  size_ = 0;
  firstRow_ = 0;
  width_ = 1;
}

void LeafEntries::shrink_to_fit() {
  ids_.shrink_to_fit();
  rows_.shrink_to_fit();
}

void LeafTexts::add(std::string_view text, std::uint32_t entryIndex) {
  Group& g = byLength[static_cast<std::uint32_t>(codePointCount(text))];
  g.bytes.append(text);
  g.ends.push_back(g.bytes.size());
  g.classes.push_back(letterClasses(text));
  if (packed) {
    // The look-up may have just created the group, so it takes the leaf's mode here. A text's
    // first position is a difference from 0, hence entryIndex goes in unchanged.
    g.isPacked = true;
    appendPacked(g.packed, entryIndex);
    g.entryEnds.push_back(static_cast<std::uint32_t>(g.packed.size()));
    return;
  }
  g.entries.push_back(entryIndex);
  g.entryEnds.push_back(static_cast<std::uint32_t>(g.entries.size()));
}

std::uint64_t LeafTexts::memoryBytes() const noexcept {
  std::uint64_t bytes = 0;
  for (const auto& [length, g] : byLength) {
    bytes += 64 + g.bytes.capacity() + g.ends.capacity() * sizeof(std::uint64_t) +
             g.classes.capacity() * sizeof(std::uint64_t) +
             (g.entryEnds.capacity() + g.entries.capacity()) * sizeof(std::uint32_t) +
             g.packed.capacity();
  }
  return bytes;
}

std::uint64_t nodeCapacityForLevel(std::uint32_t level) noexcept {
  if (level < 3) return 50;
  if (level < 5) return 100;
  if (level < 7) return 200;
  return 400;
}

void throwRowOutOfRange() {
  throw HMTException("Row out of range for a fuzzy index");
}

std::mt19937_64& shuffleGenerator() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

namespace {

std::vector<std::uint32_t> sampleOf(const std::vector<std::uint32_t>& ids, std::size_t limit) {
  // At or below the limit the order is left as it came, so small inputs give the same sample each
  // time.
  if (ids.size() <= limit) return ids;
  std::vector<std::uint32_t> copy = ids;
  std::shuffle(copy.begin(), copy.end(), shuffleGenerator());
  copy.resize(limit);
  return copy;
}

}  // namespace

std::uint32_t chooseRoutingObject(const StringPool& pool, const std::vector<std::uint32_t>& ids,
                                  DistanceCache& cache) {
  if (ids.empty()) return kNoId;
  if (ids.size() == 1) return ids.front();
  const std::vector<std::uint32_t> sample = sampleOf(ids, 50);
  std::uint32_t best = kNoId;
  std::uint64_t bestSum = 0;
  // The smallest sum of distances to the others wins: with x-y 1, x-z 1 and y-z 2 the sums are 2,
  // 3 and 3, so x is taken. A repeated identifier is counted each time and pulls the choice
  // towards itself.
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
  // When no pair differs the first two candidates stand, possibly the same identifier twice.
  // splitNode then finds its second half empty and gives up.
  if (best.distance == 0) best = {sample[0], sample[1], 0};
  return best;
}

// Descends by the distance to each node's text until that distance has no child, then hangs the
// new node there. An existing root stays the root. A row beyond 32 bits throws in append before
// the array changes.
std::uint32_t bkInsert(NodeArray& nodes, std::uint32_t root, std::uint32_t stringId,
                       std::uint64_t externalId, const StringPool& pool, DistanceCache& cache) {
  auto append = [&] {
    Node n;
    n.kind = kBKNode;
    n.pivot = stringId;
    n.externalId = narrowRow(externalId);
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
    // A link past the end of the array counts as missing and is overwritten, which is why the far
    // list is searched before adding to it.
    if (next == kNoId || next >= nodes.size()) {
      const std::uint32_t id = append();  // may move the array
      Node& owner = nodes[cur];
      if (d < 4) {
        owner.slots[d] = id;
      } else {
        auto it = std::find_if(owner.farChildren.begin(), owner.farChildren.end(),
                               [d](const auto& p) { return p.first == d; });
        if (it == owner.farChildren.end())
          owner.farChildren.emplace_back(d, id);
        else
          it->second = id;
      }
      return root;
    }
    cur = next;
  }
}

// The leaf itself is not changed: switching its mode and setting bkRoot is left to the caller. The
// tree's nodes go into the same array.
std::uint32_t buildBKTreeFromLeaf(std::uint32_t leaf, NodeArray& nodes, const StringPool& pool,
                                  DistanceCache& cache) {
  if (nodes[leaf].leafMode == kBKMode) return nodes[leaf].bkRoot;
  if (nodes[leaf].entries.empty()) return kNoId;
  const std::vector<Entry> entries = nodes[leaf].entries.toVector();  // the array may move below
  std::uint32_t root = kNoId;
  for (const Entry& e : entries)
    root = bkInsert(nodes, root, e.stringId, e.externalId, pool, cache);
  return root;
}

// Leaves above depth 3 or with more than 500 entries stay lists. So does one of radius 4, since
// that value may stand for any greater distance.
bool shouldUseBKTree(const Node& node, std::uint32_t depth, std::uint64_t entryCount) noexcept {
  if (depth < 3 || entryCount > 500) return false;
  if ((node.kind == kInternalNode || node.kind == kLeafNode) && node.radius > 3) return false;
  return true;
}

// Each row has its own node, equal texts included, so nodes and entries are equal in number. The
// explicit stack matters there: 10,000 rows of one text form a slot 0 chain 10,000 deep.
std::uint64_t countBKNodes(std::uint32_t node, const NodeArray& nodes) {
  std::uint64_t count = 0;
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    // Unused slots are pushed too and dropped here, as their identifier lies outside the array.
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
      count += n.leafMode == kBKMode ? countBKNodes(n.bkRoot, nodes) : n.entries.size();
    } else if (n.kind == kBKNode) {
      // countBKNodes walks everything below, so pushing the children here would count them twice.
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
      // The stack returns the last push first, so children go on in reverse to come out in stored
      // order.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    } else if (n.kind == kLeafNode) {
      if (n.leafMode == kBKMode)
        stack.push_back(n.bkRoot);
      else
        for (const Entry& e : n.entries) out.push_back(e);
    } else if (n.kind == kBKNode) {
      out.push_back({n.pivot, n.externalId});
      // Far children are pushed before the slots so that they come out after them.
      for (auto it = n.farChildren.rbegin(); it != n.farChildren.rend(); ++it)
        stack.push_back(it->second);
      for (auto it = n.slots.rbegin(); it != n.slots.rend(); ++it) stack.push_back(*it);
    }
  }
}

// Works in passes: number the distinct identifiers, measure each length group, lay out the texts,
// then fill in positions. The leaf is touched only at the end, so a failure midway leaves its old
// texts in place.
void rebuildLeafTexts(Node& leaf, const StringPool& pool) {
  auto texts = std::make_shared<LeafTexts>();
  const std::size_t n = leaf.entries.size();
  // Each distinct string identifier once, in order of first entry. A leaf holding much of the
  // pool looks identifiers up in an array over the pool, a small one in a hash map.
  constexpr std::uint32_t kUnseen = kNoId;
  std::vector<std::uint32_t> slotOfId;
  std::unordered_map<std::uint32_t, std::uint32_t> slotOfIdSmall;
  const bool dense = n * 4 >= pool.size();
  if (dense) slotOfId.assign(pool.size(), kUnseen);
  std::vector<std::uint32_t> distinctOf;
  platform::reserveLargePages(distinctOf, n);
  distinctOf.resize(n);
  std::vector<std::uint32_t> distinctIds;
  std::vector<std::uint32_t> distinctCounts;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t id = leaf.entries.stringIdAt(i);
    std::uint32_t* slot = nullptr;
    if (dense && id < slotOfId.size()) {
      slot = &slotOfId[id];
    } else {
      slot = &slotOfIdSmall.try_emplace(id, kUnseen).first->second;
    }
    if (*slot == kUnseen) {
      *slot = static_cast<std::uint32_t>(distinctIds.size());
      distinctIds.push_back(id);
      distinctCounts.push_back(0);
    }
    distinctOf[i] = *slot;
    ++distinctCounts[*slot];
  }
  // The swap releases the memory at once, where clear() would keep the capacity.
  std::vector<std::uint32_t>().swap(slotOfId);

  // Sized first, so a leaf of a whole column carries no growth slack.
  const std::size_t d = distinctIds.size();
  texts->packed = n >= LeafTexts::kPackedEntries;
  std::vector<std::uint32_t> last;  // a packed text's last position so far
  if (texts->packed) {
    // From here on each text counts its packed bytes, not its entries.
    last.assign(d, 0);
    std::fill(distinctCounts.begin(), distinctCounts.end(), 0u);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t j = distinctOf[i], p = static_cast<std::uint32_t>(i);
      // Positions 3, 10 and 200 of one text are stored as 3, 7 and 190, which take 1 + 1 + 2 = 4
      // bytes.
      distinctCounts[j] += static_cast<std::uint32_t>(packedSize(p - last[j]));
      last[j] = p;
    }
    // The fill pass must form the same differences again, starting from 0, or its bytes would not
    // fit the space measured here.
    std::fill(last.begin(), last.end(), 0u);
  }
  std::vector<std::uint32_t> lengths(d);
  struct Size {
    std::size_t texts = 0, bytes = 0, entries = 0;
  };
  std::map<std::uint32_t, Size> sizes;
  for (std::size_t j = 0; j < d; ++j) {
    const std::string_view text = pool.get(distinctIds[j]);
    lengths[j] = static_cast<std::uint32_t>(codePointCount(text));
    Size& size = sizes[lengths[j]];
    ++size.texts;
    size.bytes += text.size();
    size.entries += distinctCounts[j];
  }
  for (const auto& [length, size] : sizes) {
    LeafTexts::Group& g = texts->byLength[length];
    g.bytes.reserve(size.bytes);
    g.ends.reserve(size.texts);
    g.classes.reserve(size.texts);
    g.entryEnds.reserve(size.texts);
    g.isPacked = texts->packed;
    if (g.isPacked) {
      g.packed.resize(size.entries);
    } else {
      platform::reserveLargePages(g.entries, size.entries);
      g.entries.resize(size.entries);
    }
  }
  // Each distinct text's first free place in its group's entry list.
  std::vector<std::uint32_t> cursor(d);
  for (std::size_t j = 0; j < d; ++j) {
    const std::string_view text = pool.get(distinctIds[j]);
    LeafTexts::Group& g = texts->byLength[lengths[j]];
    // A text starts where the previous one of its group ends: with counts 2 and 3, entryEnds
    // becomes 2, 5 and the cursors start at 0 and 2.
    cursor[j] = g.entryEnds.empty() ? 0 : g.entryEnds.back();
    g.bytes.append(text);
    g.ends.push_back(g.bytes.size());
    g.classes.push_back(letterClasses(text));
    g.entryEnds.push_back(cursor[j] + distinctCounts[j]);
  }
  std::vector<std::uint32_t>().swap(distinctCounts);
  // Group pointers per distinct text, so the fill below does no map look-up per entry.
  std::vector<LeafTexts::Group*> groupOf(d);
  // A std::map keeps its elements in place, so these pointers stay valid.
  for (std::size_t j = 0; j < d; ++j) groupOf[j] = &texts->byLength[lengths[j]];
  if (texts->packed) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t j = distinctOf[i], p = static_cast<std::uint32_t>(i);
      std::uint8_t* at = groupOf[j]->packed.data() + cursor[j];
      cursor[j] =
          static_cast<std::uint32_t>(putPacked(at, p - last[j]) - groupOf[j]->packed.data());
      last[j] = p;
    }
  } else {
    // Walking in entry order leaves each text's positions ascending, so firstEntry can read just
    // the first.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t j = distinctOf[i];
      groupOf[j]->entries[cursor[j]++] = static_cast<std::uint32_t>(i);
    }
  }
  leaf.texts = std::move(texts);
}

}  // namespace tablarium::hmt
