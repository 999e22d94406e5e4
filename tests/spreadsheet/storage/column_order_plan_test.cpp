/*
 * Checks planColumnMoves by replaying its moves on the stored order 0, 1, 2 and so on, then
 * comparing the result with the order asked for. Each entry of an order names the stored column
 * that ends at that position, and input that is no permutation must give no plan.
 */
#include "spreadsheet/storage/column_order_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace tablarium {
namespace {

std::vector<std::uint64_t> identity(std::size_t n) {
  std::vector<std::uint64_t> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// What the stored columns look like after the moves.
std::vector<std::uint64_t> applyMoves(std::size_t n, const std::vector<ColumnMove>& moves) {
  auto seq = identity(n);
  for (const auto& m : moves) {
    // The column is taken out before it is put back, so m.to is a position in the shortened list.
    const auto col = seq[m.from];
    seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(m.from));
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(m.to), col);
  }
  return seq;
}

TEST(ColumnOrderPlan, OneDraggedColumnIsOneMove) {
  auto order = identity(16384);
  // The order after dragging column 0 to 2 and column 16383 to 5.
  std::rotate(order.begin(), order.begin() + 1, order.begin() + 3);
  // Leaves 1, 2, 0, 3, 4, 16383, 5 at the front.
  std::rotate(order.begin() + 5, order.end() - 1, order.end());
  const auto moves = planColumnMoves(order);
  ASSERT_TRUE(moves);
  EXPECT_EQ(moves->size(), 2u);
  EXPECT_EQ(applyMoves(order.size(), *moves), order);

  EXPECT_TRUE(planColumnMoves(identity(16384))->empty());
}

TEST(ColumnOrderPlan, AnyPermutationEndsInOrder) {
  std::mt19937 rng(7);
  for (std::size_t n : {1u, 2u, 3u, 10u, 257u}) {
    for (int round = 0; round < 20; ++round) {
      auto order = identity(n);
      std::shuffle(order.begin(), order.end(), rng);
      const auto moves = planColumnMoves(order);
      ASSERT_TRUE(moves);
      EXPECT_EQ(applyMoves(n, *moves), order) << "n=" << n;
      // One column can stay where it is, so n - 1 moves are enough, and n = 1 must need none.
      EXPECT_LT(moves->size(), std::max<std::size_t>(n, 1));
    }
  }
  auto reversed = identity(100);
  std::reverse(reversed.begin(), reversed.end());
  const auto moves = planColumnMoves(reversed);
  ASSERT_TRUE(moves);
  // No two columns keep their relative order, so just one can stay.
  EXPECT_EQ(moves->size(), 99u);
  EXPECT_EQ(applyMoves(100, *moves), reversed);
}

TEST(ColumnOrderPlan, RefusesWhatIsNotAPermutation) {
  // Here 1 appears twice; below, 3 is out of range for three columns.
  EXPECT_FALSE(planColumnMoves({1, 1, 2}));
  EXPECT_FALSE(planColumnMoves({0, 3, 1}));
}

}  // namespace
}  // namespace tablarium
