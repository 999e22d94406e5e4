/*
 * Changes the shape of the fuzzy-search tree in three ways, by rebuild, split and merge, and
 * checks that its entries survive. Most tests build an index from generated rows, alter it and
 * then compare counts or searches. The split-and-merge test runs expectWhole before and after each
 * pass, so a lost row is pinned to the step that lost it. The last test writes nodes by hand
 * through mutableNodes, because it needs exact leaf sizes.
 */
#include <gtest/gtest.h>

#include <set>

#include "hmt_test_util.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {
namespace {

using namespace fixture;

TEST(HMTRebalance, InsertionsPastTheThresholdRebuild) {
  struct Case {
    std::size_t entries;
    std::uint64_t threshold;
  };
  // 5,000 entries give a threshold of 1,000 and 20,000 give 2,000, so the two cases together show
  // that the threshold is not one fixed share of the size.
  for (const Case c : {Case{5000, 1000}, Case{20'000, 2000}}) {
    HMTIndex index;
    buildFrom(index, makeColumn(ColumnKind::Random, c.entries, c.entries));
    ASSERT_EQ(index.getRebalanceThreshold(), c.threshold);
    // Stops one change short of the threshold: 999 insertions for the first case, with rows 5001
    // to 5999, which do not clash with the built rows 0 to 4999.
    for (std::uint64_t i = 1; i < c.threshold; ++i)
      index.insert("new" + std::to_string(i), c.entries + i);
    EXPECT_EQ(index.getChangesSinceRebalance(), c.threshold - 1);
    // This insertion reaches the threshold and rebuilds inside the call, so the counter reads 0
    // straight afterwards. The first case then holds 5,000 + 999 + 1 = 6,000 entries.
    index.insert("last", c.entries + c.threshold);
    EXPECT_EQ(index.getChangesSinceRebalance(), 0u) << c.entries;
    EXPECT_FALSE(index.isRebalancing());
    EXPECT_EQ(countSubtreeEntries(index.root(), index.nodes()), c.entries + c.threshold);
    // Generated texts contain no digits, so this hit can only be the entry inserted before the
    // rebuild.
    EXPECT_EQ(index.exactSearch("new1").size(), 1u);
  }
}

TEST(HMTRebalance, RebuildOfAnEmptyIndexOnlyResetsTheCounter) {
  HMTIndex index;
  index.remove("x");
  index.rebuild();
  EXPECT_EQ(index.getChangesSinceRebalance(), 0u);
  EXPECT_EQ(index.root(), kNoId);
}

// Every row reachable exactly once, and every search still exact.
void expectWhole(HMTIndex& index, const std::vector<Row>& rows) {
  ASSERT_NO_THROW(index.validate());
  std::vector<Entry> all;
  collectEntries(index.root(), index.nodes(), all);
  // A multiset keeps repeats, which a set would hide. Equal sizes plus one hit per expected row
  // leave no room for a stray or doubled entry.
  std::multiset<std::uint64_t> seen;
  for (const Entry& e : all) seen.insert(e.externalId);
  ASSERT_EQ(seen.size(), rows.size());
  for (const Row& r : rows) ASSERT_EQ(seen.count(r.row), 1u) << r.row;
  for (const char* q : {"ABCD", "DA", "BBBBB"}) {
    // The distances do not depend on k, so one slow pass per query serves all four limits.
    const auto truth = oracleDistances(rows, q);
    for (std::uint32_t k = 0; k <= 3; ++k)
      EXPECT_EQ(rowsOf(index.fuzzySearch(q, static_cast<std::uint8_t>(k))),
                rowsOf(oracleSearch(rows, truth, k)))
          << q << " k=" << k;
  }
}

TEST(HMTRebalance, SplitAndMergeKeepEveryRowOnce) {
  HMTConfig config;
  config.minSplitSize = 100;  // a tree of small list leaves
  HMTIndex index(config);
  const std::vector<Row> rows = makeColumn(ColumnKind::ShortCode, 3000, 9);
  buildFrom(index, rows);
  const std::size_t before = index.nodes().size();
  expectWhole(index, rows);
  // The merge pass below works on the tree these splits leave behind, so the order of the two
  // passes matters.
  EXPECT_GT(index.splitOverfullNodes(20), 0u);
  EXPECT_GT(index.nodes().size(), before);
  expectWhole(index, rows);
  EXPECT_GT(index.mergeUnderfullNodes(20), 0u);
  expectWhole(index, rows);
}

TEST(HMTRebalance, SplittingTheRootMakesANewRoot) {
  HMTIndex index;
  std::vector<Row> rows;
  for (std::uint64_t i = 0; i < 60; ++i)
    rows.push_back({(i % 2 ? "left" : "right") + std::to_string(i), i});
  buildFrom(index, rows);
  // Saved first, because the split replaces the root and index.root() then names another node.
  const std::uint32_t oldRoot = index.root();
  const SplitResult r = index.splitNode(oldRoot);
  EXPECT_EQ(r.split, 1);
  EXPECT_NE(index.root(), oldRoot);
  EXPECT_EQ(index.nodes()[index.root()].children.size(), 2u);
  ASSERT_NO_THROW(index.validate());
  EXPECT_EQ(countSubtreeEntries(index.root(), index.nodes()), 60u);
}

TEST(HMTRebalance, SplitAndMergeRefuseWhatTheyCannotDo) {
  HMTIndex index;
  // The inner catch checks the message and throws again, since EXPECT_THROW itself only sees the
  // type. The index is still empty, so id 0 names no node.
  EXPECT_THROW(
      {
        try {
          index.splitNode(0);
        } catch (const HMTException& e) {
          EXPECT_STREQ(e.what(), "Invalid node ID for split");
          throw;
        }
      },
      HMTException);
  index.insert("one", 0);
  // A single entry cannot be shared between two nodes. This refusal is reported in the result, not
  // thrown.
  const SplitResult one = index.splitNode(index.root());
  EXPECT_EQ(one.newNodeId, kNoId);
  EXPECT_EQ(one.split, 0);

  HMTConfig config;
  config.minSplitSize = 100;
  HMTIndex tree(config);
  buildFrom(tree, makeColumn(ColumnKind::Random, 3000, 2));
  std::uint32_t leaf = kNoId, internal = kNoId;
  // Takes the first leaf and the first internal node, passing over the root so that it plays no
  // part in the refused merge.
  for (std::uint32_t i = 0; i < tree.nodes().size(); ++i) {
    if (tree.nodes()[i].kind == kLeafNode && leaf == kNoId) leaf = i;
    if (tree.nodes()[i].kind == kInternalNode && i != tree.root() && internal == kNoId)
      internal = i;
  }
  ASSERT_NE(leaf, kNoId);
  ASSERT_NE(internal, kNoId);
  EXPECT_EQ(tree.mergeNodes(leaf, internal), kNoId);
}

TEST(HMTRebalance, MergePassPairsListedNodesInOrder) {
  // Three small leaves under one root (limit 3: the leaves' 2 entries are listed, the root's 3
  // children are not): only the first two merge.
  HMTConfig config;
  config.nodeCapacity = 10;
  HMTIndex index(config);
  // Creates node 0 and puts a pivot text in the pool, both of which the hand-made root reuses.
  index.insert("seed", 0);
  NodeArray& nodes = index.mutableNodes();
  StringPool& pool = index.stringPool();
  Node root;
  root.kind = kInternalNode;
  root.pivot = nodes[0].pivot;
  std::uint64_t row = 1;
  for (const char* base : {"aaaa", "bbbb", "cccc"}) {
    Node leaf;
    leaf.kind = kLeafNode;
    for (int i = 0; i < 2; ++i)
      leaf.entries.push_back({pool.add(std::string(base) + std::to_string(i)), row++});
    leaf.pivot = leaf.entries[0].stringId;
    // The two texts of a leaf differ in their last digit only, as in "aaaa0" and "aaaa1", so the
    // farthest entry is 1 from the pivot.
    leaf.radius = 1;
    leaf.parentDistance = boundedEditDistance(pool.get(root.pivot), pool.get(leaf.pivot), 3);
    rebuildLeafTexts(leaf, pool);
    nodes.push_back(std::move(leaf));
    root.children.push_back(static_cast<std::uint32_t>(nodes.size() - 1));
    // Parent and child both record this distance, and the two copies have to agree.
    root.childDistances.push_back(nodes.back().parentDistance);
    root.radius = 4;
  }
  nodes[0] = std::move(root);  // the seed leaf's place becomes the root
  ASSERT_NO_THROW(index.validate());
  EXPECT_EQ(index.mergeUnderfullNodes(10), 1u);
  EXPECT_EQ(nodes[0].children.size(), 2u);
  // Node 1 keeps its place and takes the two entries of node 2, making 4, while node 3 is left
  // with its own 2.
  EXPECT_EQ(nodes[1].entries.size(), 4u);
  EXPECT_EQ(nodes[3].entries.size(), 2u);
  EXPECT_EQ(index.fuzzySearch("bbbb1", 0).size(), 1u);
  ASSERT_NO_THROW(index.validate());
}

}  // namespace
}  // namespace tablarium::hmt
