/*
 * Exercises the parts the index is made of on small hand-made inputs: the string pool, the choice
 * of routing objects and split pivots, BK-tree insertion, and the limits that shape nodes. The
 * tree functions work on identifiers, so these tests first put their texts into a pool and pass it
 * along with a distance cache.
 */
#include "spreadsheet/services/indexing/fuzzy/hmt_node.h"

#include <gtest/gtest.h>

namespace tablarium::hmt {
namespace {

TEST(StringPool, StoresNfcAndReusesReleasedIdentifiers) {
  StringPool pool;
  const std::uint32_t a = pool.add("cafe\xCC\x81");  // stored precomposed
  EXPECT_EQ(pool.get(a), "caf\xC3\xA9");
  const std::uint32_t t = pool.addTemporary("query");
  EXPECT_EQ(pool.references()[t].flags, StringRef::kTemporary);
  const std::size_t dataBefore = pool.data().size();
  EXPECT_EQ(pool.memoryUsage(), 2 * 8 + dataBefore + 4);
  pool.releaseTemporaries();
  EXPECT_EQ(pool.get(t), "");
  const std::uint32_t reused = pool.add("newer");
  EXPECT_EQ(reused, t);
  EXPECT_EQ(pool.get(reused), "newer");
  EXPECT_EQ(pool.data().size(), dataBefore + 5);  // the old bytes stay
  EXPECT_EQ(pool.get(99), "");
  // Identifiers 0 and 1 are in use, the second one again after its release, so the next is 2
  // although identifier 0 holds the same text.
  EXPECT_EQ(pool.add("caf\xC3\xA9"), 2u);  // equal texts are not shared
}

TEST(HMTNode, RoutingObjectAndPivotsPreferTheFirstOnTies) {
  StringPool pool;
  DistanceCache cache(100);
  const std::uint32_t ab = pool.add("ab"), ba = pool.add("cd");
  EXPECT_EQ(chooseRoutingObject(pool, {ab, ba}, cache), ab);  // distance 2 both ways
  EXPECT_EQ(chooseRoutingObject(pool, {}, cache), kNoId);
  EXPECT_EQ(chooseRoutingObject(pool, {ba}, cache), ba);

  std::vector<std::uint32_t> same;
  for (int i = 0; i < 5; ++i) same.push_back(pool.add("same"));
  const PivotPair p = chooseSplitPivots(pool, same, cache);
  EXPECT_EQ(p.first, same[0]);
  // All distances are 0 here, yet the two pivots must be different identifiers.
  EXPECT_EQ(p.second, same[1]);
  EXPECT_EQ(p.distance, 0);
  const PivotPair one = chooseSplitPivots(pool, {ab}, cache);
  EXPECT_EQ(one.first, ab);
  EXPECT_EQ(one.second, kNoId);
}

TEST(HMTNode, BKTreeKeepsEqualTexts) {
  StringPool pool;
  DistanceCache cache(100);
  NodeArray nodes;
  std::uint32_t root = kNoId;
  for (std::uint64_t row = 0; row < 3; ++row)
    root = bkInsert(nodes, root, pool.add("Smith"), row, pool, cache);
  root = bkInsert(nodes, root, pool.add("Smyth"), 3, pool, cache);
  root = bkInsert(nodes, root, pool.add("Johnson"), 4, pool, cache);
  EXPECT_EQ(countBKNodes(root, nodes), 5u);
  EXPECT_NE(nodes[root].slots[0], kNoId);  // the equal texts chain at distance 0
  EXPECT_NE(nodes[root].slots[1], kNoId);
  // "Johnson" is too far from "Smith" for a numbered slot and goes to the list of far children.
  ASSERT_EQ(nodes[root].farChildren.size(), 1u);
  EXPECT_EQ(nodes[root].farChildren[0].first, kTreeFar);
  std::vector<Entry> all;
  collectEntries(root, nodes, all);
  ASSERT_EQ(all.size(), 5u);
  // A node's own entry comes before those of its children, so the equal texts keep their insertion
  // order.
  EXPECT_EQ(all[0].externalId, 0u);
  EXPECT_EQ(all[1].externalId, 1u);
}

// Each limit is tried at its last accepted value and one step beyond: level 3, 500 entries, radius
// 3.
TEST(HMTNode, BKTreesOnlyForDeepSmallTightLeaves) {
  Node leaf;
  leaf.radius = 3;
  EXPECT_FALSE(shouldUseBKTree(leaf, 2, 10));
  EXPECT_TRUE(shouldUseBKTree(leaf, 3, 500));
  EXPECT_FALSE(shouldUseBKTree(leaf, 3, 501));
  leaf.radius = 4;
  EXPECT_FALSE(shouldUseBKTree(leaf, 3, 10));
  EXPECT_EQ(nodeCapacityForLevel(0), 50u);
  EXPECT_EQ(nodeCapacityForLevel(4), 100u);
  EXPECT_EQ(nodeCapacityForLevel(6), 200u);
  EXPECT_EQ(nodeCapacityForLevel(7), 400u);
}

}  // namespace
}  // namespace tablarium::hmt
