// Searches of the fuzzy index. They read the node array and the pool only, under the reader side
// of the index lock, and compute every query distance directly with the query's own cut-off.
#include <algorithm>
#include <shared_mutex>

#include "platform/unicode.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_parallel.h"

namespace tablarium::hmt {

namespace {

// Texts per task when a leaf is cut into chunks: about 0.1 ms of work, enough to pay for the
// hand-over.
constexpr std::size_t kChunkTexts = 4096;

// A stored distance or radius of 4 was cut off: the real one may be anything larger.
constexpr bool isBound(std::uint8_t d) {
  return d < kTreeFar;
}

struct Searcher {
  const NodeArray& nodes;
  const StringPool& pool;
  const OsaQuery& query;
  std::uint32_t k;
  platform::TaskPool* tasks;
  const CancellationToken& token;
  const HMTConfig& config;

  std::uint32_t distanceTo(std::uint32_t stringId, std::uint32_t cutoff) const {
    return query.distance(pool.get(stringId), cutoff);
  }

  // Optimal string alignment is not a metric (CA-AC-ABC: 1 + 1 < 3), so the tree cannot prune
  // by the triangle inequality on it directly. The Damerau-Levenshtein distance D is a metric
  // and D <= OSA <= 2D; every bound below goes through D.

  // A child at stored distance c whose radius r bounds the sum of stored distances down to any
  // text below it: that text x has D(p, x) <= c + r, and the query D(q, p) >= ceil(e / 2), where
  // e is the query's distance to the parent's pivot p (computed with the cut-off 2k + 13).
  bool reachable(std::uint32_t e, std::uint8_t c, std::uint8_t r) const {
    if (!isBound(c) || !isBound(r)) return true;
    return (e + 1) / 2 <= std::uint32_t{c} + r + k;
  }
  std::uint32_t pivotDistance(const Node& n) const { return distanceTo(n.pivot, 2 * k + 13); }

  void scanRange(const Node& leaf, const LeafTexts::Group& g, std::size_t begin, std::size_t end,
                 std::uint32_t length, std::vector<SearchResult>& out) const {
    const char* base = g.bytes.data();
    std::uint64_t start = begin == 0 ? 0 : g.ends[begin - 1];
    const std::uint64_t classes = query.classes();
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t from = start;
      start = g.ends[i];
      if (classBound(classes, g.classes[i]) > k) continue;
      const std::uint32_t d = query.distance(
          std::string_view(base + from, static_cast<std::size_t>(start - from)), length, k);
      if (d > k) continue;
      g.forEachEntry(i, [&](std::uint32_t position) {
        const Entry e = leaf.entries[position];
        out.push_back({e.stringId, e.externalId, static_cast<std::uint8_t>(d)});
      });
    }
  }

  void scanLeaf(const Node& leaf, std::vector<SearchResult>& out) const {
    if (!leaf.texts) return;
    const std::size_t m = query.length();
    const auto lo = static_cast<std::uint32_t>(m > k ? m - k : 0);
    const std::uint64_t hi = std::uint64_t{m} + k;
    struct Chunk {
      const LeafTexts::Group* group;
      std::uint32_t length;
      std::size_t begin, end;
    };
    std::vector<Chunk> chunks;
    std::size_t candidates = 0;
    for (auto it = leaf.texts->byLength.lower_bound(lo);
         it != leaf.texts->byLength.end() && it->first <= hi; ++it) {
      const std::size_t n = it->second.textCount();
      candidates += n;
      for (std::size_t b = 0; b < n; b += kChunkTexts)
        chunks.push_back({&it->second, it->first, b, std::min(n, b + kChunkTexts)});
    }
    if (tasks == nullptr || candidates < 2 * kChunkTexts) {
      for (const Chunk& c : chunks) scanRange(leaf, *c.group, c.begin, c.end, c.length, out);
      return;
    }
    std::vector<std::vector<SearchResult>> parts(chunks.size());
    runClaimed(tasks, chunks.size(), [&](std::size_t i) {
      const Chunk& c = chunks[i];
      scanRange(leaf, *c.group, c.begin, c.end, c.length, parts[i]);
    });
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  }

  void searchBK(std::uint32_t root, std::vector<SearchResult>& out) const {
    std::vector<std::uint32_t> stack{root};
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      if (id >= nodes.size() || nodes[id].kind != kBKNode) continue;
      const Node& n = nodes[id];
      // Every text under slot s is at exactly s from this node, so with d = OSA(q, node) it is
      // at least max(ceil(d / 2) - s, ceil(s / 2) - d) from the query; the cut-off 2k + 6
      // settles every slot. Slot 0 holds equal texts: exactly d.
      const std::uint32_t d = distanceTo(n.pivot, 2 * k + 6);
      if (d <= k) out.push_back({n.pivot, n.externalId, static_cast<std::uint8_t>(d)});
      for (auto it = n.farChildren.rbegin(); it != n.farChildren.rend(); ++it)
        if (it->first < kTreeFar || d + k >= 2) stack.push_back(it->second);
      for (std::uint32_t s = 4; s-- > 1;)
        if (n.slots[s] != kNoId && (d + 1) / 2 <= k + s && (s + 1) / 2 <= k + d)
          stack.push_back(n.slots[s]);
      if (n.slots[0] != kNoId && d <= k) stack.push_back(n.slots[0]);
    }
  }

  // Depth-first in stored order, on this thread (a big leaf still runs in chunks).
  void searchSubtree(std::uint32_t node, std::vector<SearchResult>& out) const {
    std::vector<std::uint32_t> stack{node};
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      if (id >= nodes.size()) continue;
      const Node& n = nodes[id];
      if (n.kind == kInternalNode) {
        const std::uint32_t e = pivotDistance(n);
        for (std::size_t i = std::min(n.children.size(), n.childDistances.size()); i-- > 0;) {
          const std::uint32_t c = n.children[i];
          if (c < nodes.size() && reachable(e, n.childDistances[i], nodes[c].nodeRadius()))
            stack.push_back(c);
        }
      } else if (n.kind == kLeafNode) {
        if (n.leafMode == kBKMode)
          searchBK(n.bkRoot, out);
        else
          scanLeaf(n, out);
      } else if (n.kind == kBKNode) {
        searchBK(id, out);
      }
    }
  }

  void searchNode(std::uint32_t node, std::vector<SearchResult>& out) const {
    if (token.isCancelled()) return;
    searchSubtree(node, out);
  }

  // One task per reachable child down to maxParallelDepth; results in child order.
  std::vector<SearchResult> parallel(std::uint32_t node, std::uint64_t depth,
                                     bool checkToken) const {
    std::vector<SearchResult> out;
    const Node& n = nodes[node];
    if (n.kind != kInternalNode || depth >= config.maxParallelDepth) {
      if (checkToken)
        searchNode(node, out);
      else
        searchSubtree(node, out);
      return out;
    }
    const std::uint32_t e = pivotDistance(n);
    std::vector<std::uint32_t> qualifying;
    for (std::size_t i = 0; i < std::min(n.children.size(), n.childDistances.size()); ++i) {
      const std::uint32_t c = n.children[i];
      if (c < nodes.size() && reachable(e, n.childDistances[i], nodes[c].nodeRadius()))
        qualifying.push_back(c);
    }
    if (qualifying.size() < config.minParallelChildren || tasks == nullptr) {
      for (std::uint32_t c : qualifying) searchNode(c, out);
      return out;
    }
    std::vector<std::vector<SearchResult>> parts(qualifying.size());
    runClaimed(tasks, qualifying.size(),
               [&](std::size_t i) { parts[i] = parallel(qualifying[i], depth + 1, false); });
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

}  // namespace

std::vector<SearchResult> HMTIndex::fuzzySearch(std::string_view text, std::uint8_t maxDistance) {
  std::shared_lock reader(lock_);
  if (root_ == kNoId || root_ >= nodes_.size()) return {};
  const OsaQuery query(platform::toNfc(text));
  const Searcher s{nodes_, pool_, query, maxDistance, taskPool_, token_, config_};
  std::vector<SearchResult> results;
  if ((config_.parallelSearch & 1) && nodes_[root_].kind == kInternalNode)
    results = s.parallel(root_, 0, true);
  else
    s.searchNode(root_, results);
  std::sort(results.begin(), results.end());
  return results;
}

std::vector<SearchResult> HMTIndex::exactSearch(std::string_view text) {
  std::shared_lock reader(lock_);
  if (root_ == kNoId || root_ >= nodes_.size()) return {};
  const OsaQuery query(platform::toNfc(text));
  const Searcher s{nodes_, pool_, query, 0, taskPool_, token_, config_};
  std::vector<SearchResult> results;
  s.searchNode(root_, results);
  return results;
}

}  // namespace tablarium::hmt
